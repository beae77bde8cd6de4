// The real program under a virtual X server, typed at a person's pace (xdotool type
// --delay 100) against a pymodbus peer on 127.0.0.1, read back with libmodbus: a hex
// value typed on a cell from its first letter reaches the device whole, and keys typed
// into the main window while the file dialog is open are dropped when it closes, never
// written. The file dialog is a stand-in zenity first on the PATH that waits until the
// test lets it go (no session bus, so the desktop portal is not asked).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "core/settings/settings.h"
#include "tests/support/kestrix_process.h"
#include "tests/support/peers.h"
#include "tests/support/screen_text.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace kestrix::test {
namespace {

class KeyboardUserEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "typed at a person's pace: run in the plain build";
#endif
        auto started = Xvfb::start();
        if (!started) GTEST_SKIP() << Xvfb::missing_reason();
        x.emplace(std::move(*started));
        peer = ModbusPeer::start({});
        ASSERT_TRUE(peer);
        screen.emplace(*x, shots.path());
    }

    // Starts the program, which connects to the peer by itself; its first new window
    // polls holding registers 100 to 109 four times a second. `env` adds to the display's.
    void start(KestrixProcess::Env env = {}) {
        Settings settings = default_settings();
        settings.conn = peer->settings();
        settings.auto_connect = true;
        settings.default_window.address = 100;
        settings.default_window.quantity = 10;
        settings.default_window.scan_rate = 250;
        settings.hints_seen = {"H-1"};
        settings.show_hints = false;  // no first-edit hint beside the dialog
        ASSERT_TRUE(save_settings_to(settings_file_in(config.path()), settings).ok());
        KestrixProcess::Env all = x->environment(config.path());
        all.insert(all.end(), env.begin(), env.end());
        if (auto p = KestrixProcess::start({}, all)) program.emplace(std::move(*p));
        ASSERT_TRUE(program);
        window = wait_for([&] { return x->window_of_class("Kestrix"); }, 30s);
        ASSERT_TRUE(window) << "no Kestrix window appeared";
        ASSERT_TRUE(focus_main_window());
    }

    bool focus_main_window() { return xdotool({"windowfocus", "--sync", std::to_string(*window)}); }
    bool xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return x->run(args).has_value();
    }
    bool key(const std::string& keys) { return xdotool({"key", "--clearmodifiers", keys}); }
    bool type(const std::string& text) { return xdotool({"type", "--delay", "100", text}); }
    bool click(ScreenPoint p) {
        return xdotool({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y), "click", "1"});
    }
    // What the device holds, read again while it does not answer (on a loaded machine the
    // peer may miss a read's time-out); nothing when it gave no answer for 30 s.
    std::optional<std::uint16_t> device_register(std::uint16_t address) {
        auto values = wait_for([&] { return read_holding_registers(*peer, 1, address, 1); }, 30s);
        if (!values) return std::nullopt;
        return values->front();
    }
    // The transactions of the counters line ("Tx = 123: Err = 0: ..."), read from the screen.
    std::optional<std::uint64_t> transactions_on_screen() {
        auto text = screen->read();
        if (!text) return std::nullopt;
        static const std::regex line(R"(Tx\s*=\s*(\d+))");
        std::smatch m;
        if (!std::regex_search(*text, m, line)) return std::nullopt;
        return std::stoull(m[1].str());
    }

    std::optional<Xvfb> x;
    std::unique_ptr<ModbusPeer> peer;
    TempDir config, files, shots;
    std::optional<ScreenReader> screen;
    std::optional<KestrixProcess> program;
    std::optional<unsigned long> window;
};

// Register 103 shown in hex (Alt+Shift+H) and c5 typed on it: the write dialog opens with
// c5, and Enter writes 0x00C5.
TEST_F(KeyboardUserEndToEnd, AHexValueTypedFromItsFirstLetterReachesTheDeviceWhole) {
    start();
    auto cell = screen->wait_for_word("103");
    ASSERT_TRUE(cell) << "the poll window never showed register 103; " << screen->last();
    ASSERT_TRUE(click(*cell));
    ASSERT_TRUE(key("alt+shift+h"));
    ASSERT_TRUE(screen->wait_until_words_shown({"0x0067"})) << "register 103 is not shown in hex: " << screen->last();
    ASSERT_TRUE(type("c5"));
    EXPECT_TRUE(screen->wait_until_shown({"Write Single Register", "c5"})) << screen->last();
    ASSERT_TRUE(key("Return"));
    const auto written = wait_for([&] { return device_register(103) == 0x00C5; }, 30s);
    EXPECT_TRUE(written) << "the device holds " << device_register(103).value_or(0) << ", not 0x00C5 (197)";
    EXPECT_EQ(device_register(104), 104) << "the next register was left alone";
}

// Cell 100 selected, Ctrl+O opens the file dialog; 77 and Enter typed into the main window
// meanwhile; the dialog is cancelled. The program draws again, opens no write dialog and
// the device still holds 100, on two reads a second apart.
TEST_F(KeyboardUserEndToEnd, KeysTypedWhileTheFileDialogIsOpenAreDroppedNotWritten) {
    TempDir stand_in;
    const std::string started = stand_in.file("started");
    const std::string release = stand_in.file("release");
    const std::string zenity = stand_in.file("zenity");
    ASSERT_TRUE(write_file(zenity, "#!/bin/sh\ntouch '" + started + "'\nwhile [ ! -e '" + release +
                                       "' ]; do sleep 0.1; done\nexit 1\n"));
    ASSERT_EQ(::chmod(zenity.c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    start({{"PATH", stand_in.path() + ":" + std::string(path ? path : "/usr/bin:/bin")},
           {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
           {"XDG_RUNTIME_DIR", std::nullopt}});
    auto cell = screen->wait_for_word("100");
    ASSERT_TRUE(cell) << screen->last();
    ASSERT_TRUE(click(*cell));

    ASSERT_TRUE(key("ctrl+o"));
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(started); }, 20s)) << "Ctrl+O opened no file dialog";
    ASSERT_TRUE(focus_main_window());
    ASSERT_TRUE(type("77"));
    ASSERT_TRUE(key("Return"));
    const auto before = wait_for([&] { return transactions_on_screen(); }, 30s);
    ASSERT_TRUE(before) << screen->last();
    ASSERT_TRUE(write_file(release, ""));

    // The frames come back: the counters go on.
    ASSERT_TRUE(wait_for(
        [&] {
            const auto now = transactions_on_screen();
            return now && *now > *before + 4;
        },
        30s))
        << "the program did not draw again after the dialog closed: " << screen->last();
    for (int read = 0; read < 2; ++read) {
        if (read > 0) std::this_thread::sleep_for(1s);  // two readings a second apart
        EXPECT_EQ(device_register(100), 100) << "reading " << read << ": the typed 77 was written";
        auto text = screen->read();
        ASSERT_TRUE(text) << screen->last();
        EXPECT_FALSE(ocr_has(*text, "Write Single Register")) << "reading " << read << ": a write dialog opened: "
                                                              << screen->last();
        EXPECT_TRUE(ocr_has(*text, "Tx =")) << screen->last();
    }
    ASSERT_TRUE(x->request_close(*window));
    EXPECT_EQ(program->wait(30s).value_or(-3), 0);
}

}  // namespace
}  // namespace kestrix::test
