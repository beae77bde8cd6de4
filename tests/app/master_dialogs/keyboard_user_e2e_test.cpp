// The real program under a virtual X server, typed at a person's pace (xdotool type
// --delay 100) against a pymodbus peer on 127.0.0.1, read back with libmodbus: a hex
// value typed on a cell from its first letter reaches the device whole, and keys typed
// into the main window while the file dialog is open are dropped when it closes, never
// written, while keys typed right after it returns arrive. The file dialog is a stand-in
// zenity first on the PATH that waits until the test lets it go (no session bus, so the
// desktop portal is not asked).
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "core/files/mbp.h"
#include "tests/support/largest_documents.h"
#include "tests/support/xvfb_program.h"

namespace kestrix::test {
namespace {

class KeyboardUserEndToEnd : public DeviceOnXvfbTest {
protected:
    void SetUp() override {
        DeviceOnXvfbTest::SetUp();
        settings.hints_seen = {"H-1"};
        settings.show_hints = false;  // no first-edit hint beside the dialog
    }

    // The transactions of the counters line ("Tx = 123: Err = 0: ..."), read from the screen.
    // Each reading is another attempt: a still screen (while the file dialog is open) that
    // OCR misreads at one scale ("Tx = ll") is read at another the next time.
    std::optional<std::uint64_t> transactions_on_screen() {
        auto text = screen->read({}, counter_reads_++);
        if (!text) return std::nullopt;
        static const std::regex line(R"(Tx\s*=\s*(\d+))");
        std::smatch m;
        if (!std::regex_search(*text, m, line)) return std::nullopt;
        return std::stoull(m[1].str());
    }

private:
    int counter_reads_ = 0;
};

// Register 103 shown in hex (Alt+Shift+H) and c5 typed on it: the write dialog opens with
// c5, and Enter writes 0x00C5.
TEST_F(KeyboardUserEndToEnd, AHexValueTypedFromItsFirstLetterReachesTheDeviceWhole) {
    ASSERT_TRUE(start());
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
    HeldFileDialog dialog;
    ASSERT_TRUE(dialog.ready());
    ASSERT_TRUE(start({}, dialog.environment()));
    auto cell = screen->wait_for_word("100");
    ASSERT_TRUE(cell) << screen->last();
    ASSERT_TRUE(click(*cell));

    ASSERT_TRUE(key("ctrl+o"));
    ASSERT_TRUE(wait_for([&] { return dialog.opened(); }, 20s)) << "Ctrl+O opened no file dialog";
    ASSERT_TRUE(focus_main_window());
    ASSERT_TRUE(type("77"));
    ASSERT_TRUE(key("Return"));
    const auto before = wait_for([&] { return transactions_on_screen(); }, 30s);
    ASSERT_TRUE(before) << screen->last();
    ASSERT_TRUE(dialog.release());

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

// Ctrl+O, and the dialog answers with the largest poll document, which takes a while to
// open. Shift+F8 pressed the moment the dialog has returned, while that document is being
// opened, is the next frame's: "Set Slave ID for all windows" opens. Only what came while
// the dialog was open is dropped.
TEST_F(KeyboardUserEndToEnd, KeysTypedRightAfterTheFileDialogReturnsArrive) {
    const std::string large = files.file("largest.mbp");
    ASSERT_TRUE(write_file(large, write_poll_document(largest_poll_window())));
    HeldFileDialog dialog(large);
    ASSERT_TRUE(dialog.ready());
    ASSERT_TRUE(start({}, dialog.environment()));
    ASSERT_TRUE(screen->wait_until_words_shown({"109"})) << screen->last();
    ASSERT_TRUE(key("ctrl+o"));
    ASSERT_TRUE(wait_for([&] { return dialog.opened(); }, 20s)) << "Ctrl+O opened no file dialog";
    ASSERT_TRUE(dialog.release());
    // The program reaps the dialog as it takes its answer, and goes on to open the file.
    ASSERT_TRUE(wait_for([&] { return dialog.reaped(); }, 20s)) << "the dialog did not return";
    ASSERT_TRUE(key("shift+F8"));
    EXPECT_TRUE(screen->wait_until_shown({"Set Slave ID for all windows"})) << "Shift+F8 was lost: " << screen->last();
    EXPECT_TRUE(screen->wait_until_shown({"largest.mbp"})) << "the document did not open: " << screen->last();
    ASSERT_TRUE(x->request_close(*window));
    EXPECT_EQ(program->wait(30s), 0);
}

}  // namespace
}  // namespace kestrix::test
