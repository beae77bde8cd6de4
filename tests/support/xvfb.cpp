/*
 * Runs a virtual X server as a child process and reaches it through command-line tools and, for
 * closing a window, Xlib. An Xvfb object owns the server process from start() until its destructor
 * ends it, and its display name is what points each tool at that server. The tools go through
 * run_tool, which turns a start failure, a signal or a non-zero exit into an empty result.
 */
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace kestrix::test {

namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";

// Entries are matched by the name before "=". An inherited variable that is also in the given list
// is left out, so the child never sees two values: DISPLAY=:0 with DISPLAY=:5 given leaves only
// DISPLAY=:5.
std::vector<std::string> environment_with(const std::vector<std::string>& entries) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& set : entries) replaced = replaced || set.substr(0, set.find('=')) == name;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), entries.begin(), entries.end());
    return env;
}

}  // namespace

std::optional<std::string> run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& set) {
    std::vector<std::string> argv_path = argv;
    // A bare name is taken from /usr/bin without searching PATH. The argument list must not be
    // empty.
    if (argv_path[0].find('/') == std::string::npos) argv_path[0] = "/usr/bin/" + argv_path[0];
    const std::vector<std::string> env = environment_with(set);
    auto child = start_child(argv_path, ChildStderr::discard, &env);
    if (!child) return std::nullopt;
    ::close(child->in);
    LineReader out(child->out);
    std::string text;
    while (auto line = out.line(30s)) text += *line + "\n";
    out.close();
    int status = 0;
    // A signal may interrupt the wait, so it is repeated; the status is valid only once the child
    // has been collected.
    while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

std::string Xvfb::missing_reason() {
    if (::access(kXvfb, X_OK) != 0) return "Xvfb is not installed (Debian package xvfb); GUI end-to-end tests skipped";
    return "Xvfb did not start; GUI end-to-end tests skipped";
}

std::optional<Xvfb> Xvfb::start() {
    if (::access(kXvfb, X_OK) != 0) return std::nullopt;
    // With -displayfd 1 the server writes its display number to standard output, which is the pipe
    // read below. With -noreset it does not reset when its last client disconnects, as happens
    // between short-lived tools.
    auto child = start_child({kXvfb, "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"},
                             ChildStderr::discard);
    if (!child) return std::nullopt;
    ::close(child->in);
    LineReader out(child->out);
    auto number = out.line(20s);
    out.close();
    Xvfb x;
    // The process id is stored before the number is checked, so that an early return still ends
    // the server.
    x.pid_ = child->pid;
    if (!number || number->empty()) return std::nullopt;  // x's destructor ends the server
    x.display_ = ":" + *number;
    return x;
}

// The moved-from object gives up the process id; otherwise its destructor would end the server
// that the new object now owns.
Xvfb::Xvfb(Xvfb&& o) noexcept : pid_(o.pid_), display_(std::move(o.display_)) { o.pid_ = -1; }

Xvfb::~Xvfb() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Collects the server after SIGTERM, so no zombie is left and the server has gone when the
    // destructor returns.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

KestrixProcess::Env Xvfb::environment(const std::string& config_home) const {
    // Under AddressSanitizer the program's leak check is off: SDL, Mesa and D-Bus keep
    // process-wide state until the end, and telling theirs from ours needs the slow
    // unwinder, which makes the GUI too slow to test. The GUI code's own leaks are
    // checked by the headless frame tests, which run it in-process.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asan_options = asan && *asan ? std::string(asan) + ":" : std::string();
    // Put last because a later option overrides an earlier one: "verbosity=1" becomes
    // "verbosity=1:detect_leaks=0".
    asan_options += "detect_leaks=0";
    return {{"DISPLAY", display_},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"XDG_CONFIG_HOME", config_home},
            {"ASAN_OPTIONS", asan_options}};
}

std::optional<std::string> Xvfb::run(const std::vector<std::string>& argv) const {
    return run_tool(argv, {"DISPLAY=" + display_});
}

std::optional<unsigned long> Xvfb::window_of_class(const std::string& wm_class) const {
    auto out = run({"xdotool", "search", "--onlyvisible", "--class", wm_class});
    if (!out || out->empty()) return std::nullopt;
    // The ids come one per line, and stoul stops at the first newline, so the first one is taken.
    return std::stoul(*out);
}

std::optional<std::string> Xvfb::property(unsigned long window, const std::string& name) const {
    auto out = run({"xprop", "-id", std::to_string(window), name});
    if (!out) return std::nullopt;
    while (!out->empty() && out->back() == '\n') out->pop_back();
    return out;
}

bool Xvfb::request_close(unsigned long window) const {
    Display* dpy = XOpenDisplay(display_.c_str());
    if (!dpy) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(dpy, window, False, NoEventMask, &event);
    XFlush(dpy);
    XCloseDisplay(dpy);
    // True means only that the event was sent. The program may still refuse or ask first, so a
    // test has to wait for the window to go.
    return sent != 0;
}

bool Xvfb::screenshot(const std::string& png_path) const {
    return run({"import", "-window", "root", png_path}).has_value();
}

std::optional<std::uint32_t> Xvfb::pixel(const std::string& png_path, int x, int y) {
    auto out = run_tool({"convert", png_path, "-format",
                         "%[hex:u.p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"},
                        {"MAGICK_THREAD_LIMIT=1"});
    if (!out || out->size() < 6) return std::nullopt;
    // Only the first six hex digits are used, so a trailing alpha value is ignored: "FF8000FF"
    // gives 0xFF8000.
    return static_cast<std::uint32_t>(std::stoul(out->substr(0, 6), nullptr, 16));
}

}  // namespace kestrix::test
