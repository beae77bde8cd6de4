/*
 * Brings up a server, a program and, for device tests, a Modbus peer, in the order in which they
 * depend on each other. The settings are filled in from the running peer and saved before the
 * program starts, so that it finds the connection there. Input then goes to the program through
 * xdotool, while results are read from the device itself. The held file dialog is a shell script
 * that talks to the test through small files in its folder, whose presence or content marks each
 * step.
 */
#include "tests/support/xvfb_program.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace kestrix::test {

void ProgramOnXvfbTest::SetUp() {
    auto started = Xvfb::start();
    if (!started) GTEST_SKIP() << Xvfb::missing_reason();
    // The server moves into its member before the screen reader is built from it, as the local
    // object is gone after SetUp.
    x.emplace(std::move(*started));
    screen.emplace(*x, shots.path());
}

::testing::AssertionResult ProgramOnXvfbTest::start_program(const std::vector<std::string>& args,
                                                            const KestrixProcess::Env& env) {
    KestrixProcess::Env all = x->environment(config.path());
    all.insert(all.end(), env.begin(), env.end());
    if (auto p = KestrixProcess::start(args, all)) program.emplace(std::move(*p));
    if (!program) return ::testing::AssertionFailure() << "the program did not start";
    // An empty result means no visible window yet, so the search is repeated until one is mapped.
    window = wait_for([&] { return x->window_of_class("Kestrix"); }, 30s);
    if (!window) return ::testing::AssertionFailure() << "no Kestrix window appeared";
    return ::testing::AssertionSuccess();
}

bool ProgramOnXvfbTest::xdotool(std::vector<std::string> args) const {
    args.insert(args.begin(), "xdotool");
    return x->run(args).has_value();
}

bool ProgramOnXvfbTest::focus_main_window() const {
    // Needs a window, so start_program must have succeeded before.
    return xdotool({"windowfocus", "--sync", std::to_string(*window)});
}

bool ProgramOnXvfbTest::key(const std::string& keys) const { return xdotool({"key", "--clearmodifiers", keys}); }

bool ProgramOnXvfbTest::type(const std::string& text) const {
    return xdotool({"type", "--delay", std::to_string(typing_delay.count()), text});
}

bool ProgramOnXvfbTest::click(ScreenPoint p) const {
    // Move and click go in one xdotool command, which runs them in order.
    return xdotool({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y), "click", "1"});
}

void DeviceOnXvfbTest::SetUp() {
#if defined(__SANITIZE_ADDRESS__)
    // These tests type at a person's pace and read the screen between the keys; under
    // AddressSanitizer, with the other tests beside them, frames come too late for that
    // pace. The plain build runs them; the headless key tests run under the sanitizer.
    GTEST_SKIP() << "typed at a person's pace: run in the plain build";
#endif
    ProgramOnXvfbTest::SetUp();
    // GTEST_SKIP in the base class returns only from the base's SetUp, so without this check a
    // peer would be started for a skipped test.
    if (IsSkipped()) return;
    peer = ModbusPeer::start({});
    ASSERT_TRUE(peer);
    settings.conn = peer->settings();
    settings.auto_connect = true;
    settings.default_window.address = 100;
    settings.default_window.quantity = 10;
    settings.default_window.scan_rate = 250;
}

::testing::AssertionResult DeviceOnXvfbTest::start(const std::vector<std::string>& args,
                                                   const KestrixProcess::Env& env) {
    if (!save_settings_to(settings_file_in(config.path()), settings).ok())
        return ::testing::AssertionFailure() << "the settings could not be saved";
    if (auto started = start_program(args, env); !started) return started;
    if (!focus_main_window()) return ::testing::AssertionFailure() << "the main window took no focus";
    return ::testing::AssertionSuccess();
}

std::optional<std::uint16_t> DeviceOnXvfbTest::device_register(std::uint16_t address) const {
    // This waits for an answer, not for a certain value. A test that expects a change has to
    // repeat the call until the value is right.
    auto values = wait_for([&] { return read_holding_registers(*peer, 1, address, 1); }, 30s);
    if (!values) return std::nullopt;
    return values->front();
}

std::optional<bool> DeviceOnXvfbTest::device_coil(std::uint16_t address) const {
    // A coil that is off is still an answer and ends the wait. The result then holds false, so
    // testing the optional alone does not tell whether the coil is on.
    auto values = wait_for([&] { return read_coils(*peer, 1, address, 1); }, 30s);
    if (!values) return std::nullopt;
    return values->front();
}

HeldFileDialog::HeldFileDialog(const std::string& answer) {
    const std::string zenity = dir_.file("zenity");
    // The answer stands between single quotes in the script, so it must not contain one.
    const std::string answered = answer.empty() ? "exit 1\n" : "printf '%s\\n' '" + answer + "'\nexit 0\n";
    // The process id and signal state first, written whole before "started" says it is
    // open. It also ends once its folder has gone (the test ended without letting it go).
    ready_ = write_file(zenity, "#!/bin/sh\n"
                                "grep -E '^Sig(Blk|Ign):' /proc/$$/status > '" + dir_.file("signals") + "'\n"
                                "echo $$ > '" + dir_.file("pid.new") + "' && mv '" + dir_.file("pid.new") + "' '" +
                                    dir_.file("pid") + "'\n"
                                "touch '" + dir_.file("started") + "'\n"
                                "while [ ! -e '" + dir_.file("release") + "' ] && [ -d '" + dir_.path() +
                                    "' ]; do sleep 0.1; done\n" + answered) &&
             ::chmod(zenity.c_str(), 0755) == 0;
}

KestrixProcess::Env HeldFileDialog::environment() const {
    const char* path = std::getenv("PATH");
    return {{"PATH", dir_.path() + ":" + std::string(path ? path : "/usr/bin:/bin")},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"XDG_RUNTIME_DIR", std::nullopt}};
}

// The script makes this file after those with its signals and process id, so both can be read once
// this is true.
bool HeldFileDialog::opened() const { return std::filesystem::exists(dir_.file("started")); }

// The script looks only for the file's existence, about every 0.1 s; its content does not matter.
bool HeldFileDialog::release() const { return write_file(dir_.file("release"), ""); }

std::optional<pid_t> HeldFileDialog::pid() const {
    const auto text = read_file_if_present(dir_.file("pid"));
    if (!text || text->empty()) return std::nullopt;
    return static_cast<pid_t>(std::stol(*text));
}

bool HeldFileDialog::reaped() const {
    const auto p = pid();
    // A zombie keeps its /proc entry until its parent collects it, so a missing entry means that
    // it was reaped. Before the dialog opens there is no process id, and the answer is false.
    return p && !read_file_if_present("/proc/" + std::to_string(*p) + "/stat");
}

bool HeldFileDialog::ended() const {
    const auto p = pid();
    if (!p) return false;
    // The state is the field after the command name in parentheses: Z for a zombie.
    const auto stat = read_file_if_present("/proc/" + std::to_string(*p) + "/stat");
    if (!stat) return true;
    // Searched from the end, as the command name may itself hold parentheses. In "123 (zenity) Z
    // 1" the last ")" is at index 11 and the state at 13.
    const auto close = stat->rfind(')');
    return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z';
}

std::string HeldFileDialog::signal_state() const { return read_file_if_present(dir_.file("signals")).value_or(""); }

bool signals_at_default(std::string_view status_lines) {
    auto mask = [&](std::string_view name) -> std::optional<std::uint64_t> {
        const auto at = status_lines.find(name);
        if (at == std::string_view::npos) return std::nullopt;
        // strtoull skips the blank after the colon and stops at the line's end.
        return std::strtoull(std::string(status_lines.substr(at + name.size())).c_str(), nullptr, 16);
    };
    const auto blocked = mask("SigBlk:");
    const auto ignored = mask("SigIgn:");
    // A missing line gives false, since an empty optional never equals 0. The mask keeps bits 0 to
    // 30: an ignored SIGPIPE (13) is 0x1000 and fails, while 0x180000000, signals 32 and 33, is
    // masked away and passes.
    return blocked == 0u && ignored && (*ignored & 0x7FFFFFFFu) == 0;
}

}  // namespace kestrix::test
