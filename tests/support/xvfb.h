// End-to-end GUI tests under a virtual X server: each test starts its own Xvfb on a free
// display number (Xvfb picks it: -displayfd) and ends it; conditions are waited for with
// a deadline, never with a fixed sleep.
//
//   auto x = Xvfb::start();
//   if (!x) GTEST_SKIP() << Xvfb::missing_reason();
//   auto p = KestrixProcess::start({}, x->environment());
//   auto w = wait_for([&] { return x->window_of_class("Kestrix"); }, 20s);
//
// xvfb_program.h makes these steps a test fixture (and one with a Modbus peer beside the
// program).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/kestrix_process.h"
#include "tests/support/process.h"

namespace kestrix::test {

using namespace std::chrono_literals;

// Polls the condition every 20 ms until it gives a value or the deadline passes.
template <class F>
auto wait_for(F&& condition, std::chrono::milliseconds deadline) -> decltype(condition()) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (auto value = condition()) return value;
        if (std::chrono::steady_clock::now() >= end) return {};
        ::usleep(20'000);
    }
}

// Runs a program (a name under /usr/bin, or a path) to its end, at most 30 s, in this
// process's environment with the given "NAME=value" entries set; its standard output, or
// nothing when it could not start or failed.
std::optional<std::string> run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& set = {});

class Xvfb {
public:
    // Starts Xvfb (1280 x 800, 24 bits) on a display it picks; nothing when it is missing
    // or does not come up.
    static std::optional<Xvfb> start();
    // Why start() gave nothing, for GTEST_SKIP.
    static std::string missing_reason();

    Xvfb(Xvfb&& o) noexcept;
    Xvfb& operator=(Xvfb&&) = delete;
    ~Xvfb();

    // ":N"
    const std::string& display() const { return display_; }
    // The environment changes for a program on this display: DISPLAY set, WAYLAND_DISPLAY
    // removed, the settings in the given folder (XDG_CONFIG_HOME), and no session bus
    // (DBUS_SESSION_BUS_ADDRESS removed), so that a file dialog is zenity's window on this
    // display and not a portal's on the desktop of whoever runs the tests.
    KestrixProcess::Env environment(const std::string& config_home) const;

    // Runs a program with DISPLAY set to this server; its standard output, or nothing
    // when it failed.
    std::optional<std::string> run(const std::vector<std::string>& argv) const;
    // The first shown (mapped) top-level window whose WM_CLASS names the class (xdotool
    // search --onlyvisible): a window is found by its class as soon as it is made, before
    // it is mapped, and focusing it then fails.
    std::optional<unsigned long> window_of_class(const std::string& wm_class) const;
    // A property of a window as xprop prints it ("WM_CLASS(STRING) = ...").
    std::optional<std::string> property(unsigned long window, const std::string& name) const;
    // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
    bool request_close(unsigned long window) const;
    // A PNG of the whole screen (ImageMagick's import).
    bool screenshot(const std::string& png_path) const;
    // One pixel of a PNG as 0xRRGGBB, read by ImageMagick's convert.
    static std::optional<std::uint32_t> pixel(const std::string& png_path, int x, int y);

private:
    Xvfb() = default;
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace kestrix::test
