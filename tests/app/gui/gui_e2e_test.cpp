// The real program under a virtual X server, and its start failures.
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/bin/gui_loader.h"
#include "core/files/mbp.h"
#include "core/files/mbw.h"
#include "tests/support/kestrix_process.h"
#include "tests/support/screen_text.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"
#include "tests/support/xvfb_program.h"

namespace kestrix::test {
namespace {

bool port_accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class GuiEndToEnd : public ProgramOnXvfbTest {};

TEST_F(GuiEndToEnd, MainWindowHasTheTitleClassSizeAndIconAndClosesWithExitCodeZero) {
    ASSERT_TRUE(start_program());
    EXPECT_EQ(x->property(*window, "WM_CLASS"), "WM_CLASS(STRING) = \"Kestrix\", \"Kestrix\"");
    EXPECT_EQ(x->property(*window, "WM_NAME"), "WM_NAME(STRING) = \"Kestrix\"");
    const std::string geometry = x->run({"xwininfo", "-id", std::to_string(*window)}).value_or("");
    EXPECT_NE(geometry.find("Width: 1000\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Height: 700\n"), std::string::npos) << geometry;
    // The icon is set just after the window is mapped: on a busy machine it may not be there yet.
    std::string icon;
    wait_for([&] {
        icon = x->run({"xprop", "-id", std::to_string(*window), "-notype", "32c", "_NET_WM_ICON"}).value_or("");
        return icon.rfind("_NET_WM_ICON = 512, 512, ", 0) == 0;
    }, 10s);
    EXPECT_EQ(icon.rfind("_NET_WM_ICON = 512, 512, ", 0), 0u) << icon.substr(0, 80);

    ASSERT_TRUE(x->request_close(*window));
    EXPECT_EQ(program->wait(30s), 0);
    // Closing saved the settings.
    EXPECT_TRUE(std::filesystem::exists(settings_file_in(config.path())));
}

TEST_F(GuiEndToEnd, AWorkspaceNamedOnTheCommandLineNamesTheMainWindow) {
    const std::string doc = files.file("boiler.mbp");
    ASSERT_TRUE(write_file(doc, write_poll_document(new_poll_window(1, 3, 0, 4, 1000))));
    Workspace ws = default_workspace();
    ws.documents.push_back({doc, {}});
    const std::string workspace = files.file("plant.old.mbw");
    ASSERT_TRUE(write_file(workspace, write_workspace_xml(ws)));

    ASSERT_TRUE(start_program({workspace}));
    auto titled = wait_for([&] { return x->property(*window, "WM_NAME") == "WM_NAME(STRING) = \"Kestrix - plant.old\""; }, 30s);
    EXPECT_TRUE(titled) << x->property(*window, "WM_NAME").value_or("");
    ASSERT_TRUE(x->request_close(*window));
    EXPECT_EQ(program->wait(30s), 0);
}

// The keyboard reaches the frame through the platform layer's key-event list: Escape
// closes the message box that reports a document that could not be opened.
TEST_F(GuiEndToEnd, EscapeClosesTheBoxThatReportsAMissingDocument) {
    ASSERT_TRUE(start_program({config.file("missing.mbp")}));
    // Words OCR reads surely in the box's "<path> was not found." ("not" has been read as "net").
    ASSERT_TRUE(screen->wait_until_shown({"missing", "found"})) << screen->last();
    ASSERT_TRUE(focus_main_window());
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_TRUE(screen->wait_until_gone({"missing", "found"})) << "Escape did not close the box; " << screen->last();
    ASSERT_TRUE(x->request_close(*window));
    EXPECT_EQ(program->wait(30s), 0);
}

// The program starts here without start_program: the port is read from its first lines
// before its window is waited for.
TEST_F(GuiEndToEnd, TheControlServerBesideTheGuiAnswersAndAppQuitEndsOnlyTheServer) {
    auto p = KestrixProcess::start({"--control-port", "0", "--token", "s3cret"}, x->environment(config.path()));
    ASSERT_TRUE(p);
    std::optional<std::uint16_t> port;
    while (!port) {
        auto line = p->err_line(30s);
        ASSERT_TRUE(line) << "the control server did not report its port";
        EXPECT_EQ(line->find("s3cret"), std::string::npos) << "a given token is never echoed";
        port = listening_port(*line);
    }
    window = wait_for([&] { return x->window_of_class("Kestrix"); }, 30s);
    ASSERT_TRUE(window);

    const std::string port_text = std::to_string(*port);
    auto [code, version] = run_ctl_binary({"app.version", "--port", port_text, "--token", "s3cret"});
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(version.empty());
    EXPECT_NE(run_ctl_binary({"app.version", "--port", port_text, "--token", "wrong"}).first, 0);

    EXPECT_EQ(run_ctl_binary({"app.quit", "--port", port_text, "--token", "s3cret"}).first, 0);
    EXPECT_TRUE(wait_for([&] { return !port_accepts(*port); }, 30s)) << "the server still listens after app.quit";
    // The GUI goes on: its window is there and answers a close.
    EXPECT_FALSE(p->wait(0ms));
    ASSERT_TRUE(x->window_of_class("Kestrix"));
    ASSERT_TRUE(x->request_close(*window));
    EXPECT_EQ(p->wait(30s), 0);
}

// A Wayland compositor for one test: weston's X11 back end in the test's own Xvfb, on a
// socket of its own in a private runtime folder. (Weston's headless back end offers no
// seat, and SDL does not start there.)
class Weston {
public:
    static constexpr const char* kBinary = "/usr/bin/weston";

    static std::optional<Weston> start(const Xvfb& x, const std::string& runtime_dir) {
        const std::string socket = "kestrix-test-" + std::to_string(::getpid());
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "XDG_RUNTIME_DIR") env.push_back(entry);
        }
        env.push_back("DISPLAY=" + x.display());
        env.push_back("XDG_RUNTIME_DIR=" + runtime_dir);
        auto child = start_child({kBinary, "--backend=x11-backend.so", "--socket=" + socket, "--use-pixman", "--width=1200",
                                  "--height=760", "--idle-time=0"},
                                 ChildStderr::discard, &env);
        if (!child) return std::nullopt;
        ::close(child->in);
        Weston w;
        w.pid_ = child->pid;
        w.out_ = child->out;
        w.socket_ = socket;
        if (!wait_for([&] { return std::filesystem::exists(runtime_dir + "/" + socket); }, 30s)) return std::nullopt;
        return w;
    }
    Weston(Weston&& o) noexcept : pid_(std::exchange(o.pid_, -1)), out_(std::exchange(o.out_, -1)), socket_(o.socket_) {}
    Weston& operator=(Weston&&) = delete;
    ~Weston() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        if (out_ >= 0) ::close(out_);
    }
    const std::string& socket() const { return socket_; }

private:
    Weston() = default;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string socket_;
};

// The program on a Wayland desktop: its window appears with the title bar libdecor's
// plugin draws (its title read from the screen), the control server beside it answers,
// and a close request (SIGTERM, which the program takes as one) ends it with 0.
TEST_F(GuiEndToEnd, RunsOnWaylandWithItsTitleBarAndClosesWithExitCodeZero) {
    if (::access(Weston::kBinary, X_OK) != 0)
        GTEST_SKIP() << "weston is not installed (Debian package weston); the Wayland end-to-end test is skipped";
    TempDir runtime;
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    auto weston = Weston::start(*x, runtime.path());
    ASSERT_TRUE(weston) << "weston did not come up on the virtual X server";

    KestrixProcess::Env env = x->environment(config.path());
    std::erase_if(env, [](const auto& e) { return e.first == "DISPLAY" || e.first == "WAYLAND_DISPLAY"; });
    env.push_back({"DISPLAY", std::nullopt});
    env.push_back({"WAYLAND_DISPLAY", weston->socket()});
    env.push_back({"XDG_RUNTIME_DIR", runtime.path()});
    env.push_back({"SDL_VIDEODRIVER", "wayland"});
    auto p = KestrixProcess::start({"--control-port", "0", "--token", "s3cret"}, env);
    ASSERT_TRUE(p);
    std::optional<std::uint16_t> port;
    std::string said;
    while (!port) {
        auto line = p->err_line(30s);
        ASSERT_TRUE(line) << "the control server did not report its port; the program said:\n" << said;
        said += *line + "\n";
        port = listening_port(*line);
    }

    // The title bar shows the main window's title, and the window its menus.
    const std::string shot = config.file("wayland.png");
    std::string text;
    // On a busy machine the first frames under weston come slowly: read again until they show.
    const bool shown = wait_for([&] {
        if (!x->screenshot(shot)) {
            text = "(no screenshot)";
            return false;
        }
        text = run_tool({"tesseract", shot, "-"}, {"OMP_THREAD_LIMIT=1"}).value_or("(tesseract failed)");
        return text.find("Kestrix") != std::string::npos && text.find("Connection") != std::string::npos;
    }, 90s);
    EXPECT_TRUE(shown) << "read from the screen:\n" << text << "\nsee " << shot;

    auto [code, version] = run_ctl_binary({"app.version", "--port", std::to_string(*port), "--token", "s3cret"});
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(version.size() > 2 && version.front() == '"' && version.back() == '"') << version;

    ASSERT_EQ(::kill(p->pid(), SIGTERM), 0);
    EXPECT_EQ(p->wait(30s), 0);
}

// A copy of the program beside a module that cannot be loaded, or without a module.
TEST(GuiStartFailure, AnUnloadableModuleOrNoDisplayIsAnErrorWithExitCodeOne) {
    TempDir dir;
    const std::string binary = dir.file("kestrix");
    std::filesystem::copy_file(kestrix_binary(), binary);
    ::chmod(binary.c_str(), 0755);
    const KestrixProcess::Env no_display{{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};

    struct Case {
        const char* what;
        std::optional<std::string> module;  // its content; none: no module file
        std::string binary;
    };
    const Case cases[] = {
        {"no module", std::nullopt, binary},
        {"a damaged module", std::string("\x7f" "ELF not really"), binary},
        {"no display", std::nullopt, kestrix_binary()},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir.file(kGuiModuleName));
        if (c.module) {
            ASSERT_TRUE(write_file(dir.file(kGuiModuleName), *c.module));
        }
        auto p = KestrixProcess::start_binary(c.binary, {}, no_display);
        ASSERT_TRUE(p) << c.what;
        // The window system's libraries may say something of their own first.
        std::optional<std::string> error;
        while (auto line = p->err_line(30s)) {
            if (line->rfind("Error: ", 0) == 0) error = line;
        }
        ASSERT_TRUE(error) << c.what;
        EXPECT_GT(error->size(), 7u) << c.what;
        EXPECT_EQ(p->wait(30s), 1) << c.what;
    }
    // The headless program needs no module at all.
    auto headless = KestrixProcess::start_binary(binary, {"--headless", "--control-stdio"}, no_display);
    ASSERT_TRUE(headless);
    ASSERT_TRUE(headless->write("{\"id\":1,\"cmd\":\"app.version\"}\n"));
    auto reply = headless->out_line(30s);
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->find("\"ok\":true"), std::string::npos) << *reply;
    headless->close_stdin();
    EXPECT_EQ(headless->wait(30s), 0);
}

// The program itself links no window-system or GPU library: only the GUI module does.
TEST(GuiStartFailure, TheProgramLinksNoWindowSystemLibrary) {
    auto p = Process::start({"/usr/bin/ldd", kestrix_binary()});
    if (!p) GTEST_SKIP() << "ldd is missing";
    std::string all;
    while (auto line = p->read_line(30s)) all += *line + "\n";
    ASSERT_FALSE(all.empty());
    for (const char* lib : {"SDL", "libGL", "libEGL", "X11", "xcb", "wayland", "dbus", "vulkan", "xkbcommon"}) {
        EXPECT_EQ(all.find(lib), std::string::npos) << lib << " in\n" << all;
    }
}

}  // namespace
}  // namespace kestrix::test
