// The real program on a virtual X server of its own, as GoogleTest fixtures for
// end-to-end tests:
// - ProgramOnXvfbTest starts the server (and a screen reader) for each test, starts the
//   program when the test asks, and drives it with xdotool at a person's pace;
// - DeviceOnXvfbTest adds a pymodbus peer on 127.0.0.1 that the program connects to by
//   itself and polls, and reads back what the device holds with libmodbus;
// - HeldFileDialog stands in for the desktop's file dialog and stays open until the test
//   lets it go.
//
//   class KeyboardEndToEnd : public DeviceOnXvfbTest {};
//   TEST_F(KeyboardEndToEnd, DigitsTypedOnACellReachTheDevice) {
//       ASSERT_TRUE(start());                     // its window polls registers 100 to 109
//       auto cell = screen->wait_for_word("103");
//       ASSERT_TRUE(cell) << screen->last();
//       ASSERT_TRUE(click(*cell));
//       ASSERT_TRUE(type("57"));
//       ASSERT_TRUE(key("Return"));
//       EXPECT_TRUE(wait_for([&] { return device_register(103) == 57; }, 30s));
//   }
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/settings.h"
#include "tests/support/kestrix_process.h"
#include "tests/support/peers.h"
#include "tests/support/screen_text.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace kestrix::test {

class ProgramOnXvfbTest : public ::testing::Test {
protected:
    // Starts the virtual X server and a screen reader on it; the test is skipped, with the
    // reason, where Xvfb is not installed.
    void SetUp() override;

    // Starts the program on the server with these arguments and environment changes
    // (applied after the display's own, which put its settings in `config`) and waits up
    // to 30 s for its main window: `program` and `window`. A failure says whether the
    // program did not start or showed no window.
    ::testing::AssertionResult start_program(const std::vector<std::string>& args = {},
                                             const KestrixProcess::Env& env = {});

    // Runs xdotool on the server with these arguments; false when it failed.
    bool xdotool(std::vector<std::string> args) const;
    // Gives the main window the keyboard focus, waiting until it has it.
    bool focus_main_window() const;
    // Presses keys as xdotool names them ("Return", "ctrl+o"), with the modifiers held at
    // the time released for them.
    bool key(const std::string& keys) const;
    // Types the text one character at a time, `typing_delay` apart.
    bool type(const std::string& text) const;
    // Moves the pointer to the point, waiting until it is there, and clicks the left button.
    bool click(ScreenPoint p) const;

    // The pace of a person typing.
    std::chrono::milliseconds typing_delay{100};
    std::optional<Xvfb> x;
    // The program's settings folder, the test's own files, the screenshots.
    TempDir config, files, shots;
    std::optional<ScreenReader> screen;
    std::optional<KestrixProcess> program;
    std::optional<unsigned long> window;
};

class DeviceOnXvfbTest : public ProgramOnXvfbTest {
protected:
    // Skipped under AddressSanitizer (frames come too late there for a person's pace; the
    // plain build runs these tests) and where Xvfb is not installed; then starts the peer
    // (the test fails when it does not come up) and sets `settings`.
    void SetUp() override;

    // Saves `settings` as the program's, starts it as start_program does and gives its
    // main window the keyboard focus.
    ::testing::AssertionResult start(const std::vector<std::string>& args = {}, const KestrixProcess::Env& env = {});

    // The holding register of unit 1 as the device holds it, read again while the device
    // does not answer (on a loaded machine the peer may miss a read's time-out); nothing
    // when it gave no answer for 30 s.
    std::optional<std::uint16_t> device_register(std::uint16_t address) const;
    // The coil of unit 1 as the device holds it, read in the same way.
    std::optional<bool> device_coil(std::uint16_t address) const;

    std::unique_ptr<ModbusPeer> peer;
    // What start() saves: after SetUp, the program connects to the peer by itself and its
    // first new window polls holding registers 100 to 109 four times a second. A test may
    // change it before start().
    Settings settings = default_settings();
};

// A stand-in for the desktop's file dialog: a script named zenity in a folder of its own.
// A program started with environment() finds it first on its PATH and, with no session
// bus and no runtime folder, asks no desktop portal and runs it. The script notes its
// process id and its signal state, says it is open, waits until the test lets it go,
// then answers `answer` (or cancels, exiting with 1, when that is empty). Let go before
// it opens, it answers at once.
class HeldFileDialog {
public:
    // Writes the script.
    explicit HeldFileDialog(const std::string& answer = {});

    // Whether the script was written and can run.
    bool ready() const { return ready_; }
    // The script's path, for running it in-process.
    std::string program() const { return dir_.file("zenity"); }
    // The environment changes that make a program use it: its folder before this
    // process's PATH (or /usr/bin:/bin when that is not set), no session bus and no
    // runtime folder.
    KestrixProcess::Env environment() const;
    // Whether a program has opened the dialog.
    bool opened() const;
    // Lets the dialog go, which then answers; false when it could not be told.
    bool release() const;
    // The dialog's process, once it has opened.
    std::optional<pid_t> pid() const;
    // Whether the dialog's process, once opened, has ended (gone, or a zombie).
    bool ended() const;
    // Whether it has ended and the program has reaped it, which the program does as it takes
    // the dialog's answer (a zombie has ended but its answer may still be on its way).
    bool reaped() const;
    // The blocked and ignored signals it started with: its "SigBlk:" and "SigIgn:" lines of
    // /proc/<pid>/status, as read there.
    std::string signal_state() const;

private:
    TempDir dir_;
    bool ready_ = false;
};

// Whether the "SigBlk:" and "SigIgn:" lines of a /proc/<pid>/status (as
// HeldFileDialog::signal_state gives them) say that no signal is blocked and none of the
// standard signals (1 to 31) is ignored. The C library's own two signals above them are
// ignored in every child it starts and are no program's business. Signal n is bit n - 1.
bool signals_at_default(std::string_view status_lines);

}  // namespace kestrix::test
