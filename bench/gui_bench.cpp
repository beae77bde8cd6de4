// The GUI's frame cost and its idle behaviour:
// - Frame: CPU time of one update() on a headless ImGui context with 20 poll windows of
//   125 rows (budget: median at most 2 ms), once with nothing arriving and once with a
//   poll result for every window in every frame (the median of 5 runs is the figure to
//   hold against the 2 ms).
// - FrameAfter10000Dialogs: the frame cost after 10,000 boxes and dialogs were opened and
//   closed, as a ratio to the cost at the start of the same run (should stay about 1).
// - IdleLoop: the real run loop (SDL2, OpenGL 3 under a virtual X server of its own) with
//   4 poll windows for 3 s: frames per second (the update asks for one every 100 ms, so
//   about 10) and the process's CPU time as a share of one core (budget: under 3 %).
#include <benchmark/benchmark.h>
#include <imgui_internal.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/gui/fonts.h"
#include "app/gui/platform/sdl_toolkit.h"
#include "app/master_app/update.h"
#include "app/master_dialogs/dialog_host.h"

extern char** environ;

namespace {

using namespace kestrix;

class NullShell final : public WindowShell {
public:
    void set_title(const std::string&) override {}
    void set_always_on_top(bool) override {}
    void close() override {}
    std::optional<bool> desktop_prefers_dark() override { return true; }
};
class NullClipboard final : public Clipboard {
public:
    std::optional<std::string> text() override { return std::nullopt; }
    void set_text(const std::string&) override {}
};
class NullFileDialog final : public FileDialog {
public:
    std::vector<std::string> open_files(const FileDialogRequest&) override { return {}; }
    std::optional<std::string> open_file(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> save_file(const FileDialogRequest&) override { return std::nullopt; }
};
class NullUrlOpener final : public UrlOpener {
public:
    Result<void, std::string> open(const std::string&) override { return {}; }
};
class NullTextures final : public TextureStore {
public:
    std::optional<ImTextureID> texture(const std::string&, const std::function<RgbaImage()>&) override { return std::nullopt; }
};

// The settings stay out of the user's folder.
void private_config_folder() {
    static const std::string folder = [] {
        std::string t = (std::filesystem::temp_directory_path() / "kestrix-gui-bench-XXXXXX").string();
        if (!::mkdtemp(t.data())) return std::string("/nonexistent");
        return t;
    }();
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
}

MasterApp app_with_windows(int count, std::uint32_t rows) {
    private_config_folder();
    auto traffic = std::make_shared<TrafficLog>();
    Settings settings = default_settings();
    settings.show_hints = false;
    MasterApp app = new_master_app(settings, start_engine(traffic), traffic);
    app.screen_rect = ScreenRect{{0, 0}, {1600, 1000}};
    app.window_area = ScreenRect{{0, 80}, {1600, 980}};
    for (int i = 0; i < count; ++i) {
        PollWindow w = new_poll_window(1, 3, 0, rows, 1000);
        for (std::uint32_t r = 0; r < rows; ++r) w.table.values[r] = static_cast<std::uint16_t>(r * 7 + i);
        (void)add_window(app, std::move(w), std::nullopt);
    }
    return app;
}

// A headless ImGui context (1600 x 1000, the program's fonts, 60 frames a second) with
// desktop services that do nothing, for as long as it lives.
class HeadlessFrames {
public:
    HeadlessFrames() : context_(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1600, 1000);
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        load_app_fonts(*io.Fonts);
        io.Fonts->Build();
    }
    ~HeadlessFrames() {
        ImGui::DestroyContext(context_);
        forget_app_fonts();
    }
    HeadlessFrames(const HeadlessFrames&) = delete;
    HeadlessFrames& operator=(const HeadlessFrames&) = delete;

    // One update() of the app with no input, drawn.
    void frame(MasterApp& app) {
        FrameInput input;
        ImGui::NewFrame();
        GuiContext gui{platform_, input, std::nullopt};
        update(app, gui);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }

private:
    ImGuiContext* context_;
    NullShell shell_;
    NullClipboard clipboard_;
    NullFileDialog file_dialog_;
    NullUrlOpener url_opener_;
    NullTextures textures_;
    Platform platform_{shell_, clipboard_, file_dialog_, url_opener_, textures_};
};

void frames_of_20_windows(benchmark::State& state, bool results) {
    MasterApp app = app_with_windows(20, 125);
    HeadlessFrames frames;
    std::uint16_t tick = 0;
    const auto frame = [&] {
        if (results) {
            std::vector<EngineEvent> events;
            for (const WindowEntry& w : app.windows) {
                EngineEvent e;
                e.slot = w.document.poll_id.value_or(0);
                if (auto state = poll_state(*app.engine, e.slot)) e.generation = state->generation;
                e.values = std::vector<std::uint16_t>(125, tick);
                events.push_back(std::move(e));
            }
            ++tick;
            for (const EngineEvent& e : events) handle_poll_result(app, e, local_now());
        }
        frames.frame(app);
    };
    for (int i = 0; i < 3; ++i) frame();  // the windows settle at their places
    for (auto _ : state) frame();
    state.counters["windows"] = static_cast<double>(app.windows.size());
}

void BM_FrameWith20WindowsIdle(benchmark::State& state) { frames_of_20_windows(state, false); }
void BM_FrameWith20WindowsResults(benchmark::State& state) { frames_of_20_windows(state, true); }

// Five runs, reported as mean, median and spread.
void add_budget_statistic(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_FrameWith20WindowsIdle)->Apply(add_budget_statistic);
BENCHMARK(BM_FrameWith20WindowsResults)->Apply(add_budget_statistic);

// ---- a long run's dialogs ----

// The frame cost after a long run has opened and closed 10,000 boxes and dialogs, beside
// the cost at the start in the same run (4 poll windows, one dialog open): ImGui never
// frees a window, so were every entry a window of its own the frames would walk ever more
// of them. `ratio` (after / start) should stay about 1.
void BM_FrameAfter10000Dialogs(benchmark::State& state) {
    MasterApp app = app_with_windows(4, 20);
    HeadlessFrames frames;
    const auto frame = [&] { frames.frame(app); };
    // The median time of a frame over 200 frames, in milliseconds.
    const auto median_frame_ms = [&] {
        std::vector<double> ms;
        for (int i = 0; i < 200; ++i) {
            const auto start = std::chrono::steady_clock::now();
            frame();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::ranges::nth_element(ms, ms.begin() + ms.size() / 2);
        return ms[ms.size() / 2];
    };
    show_message(app, "Connection", "No connection");
    for (int i = 0; i < 3; ++i) frame();
    const double start_ms = median_frame_ms();
    for (int opened = 0; opened < 10000; opened += 2) {
        show_message(app, "Connection", "Connection closed by server.");
        push_dialog(app, DialogEntry(DialogKind::Traffic));
        frame();
        app.dialogs.resize(1);  // closed, as Escape closes them
    }
    frame();
    for (auto _ : state) frame();
    const double after_ms = median_frame_ms();
    state.counters["start_ms"] = start_ms;
    state.counters["after_ms"] = after_ms;
    state.counters["ratio"] = after_ms / start_ms;
    state.counters["imgui_windows"] = ImGui::GetCurrentContext()->Windows.Size;
}
BENCHMARK(BM_FrameAfter10000Dialogs)->Unit(benchmark::kMillisecond);

// ---- the real loop ----

struct VirtualX {
    pid_t pid = -1;
    std::string display;
    ~VirtualX() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

bool start_virtual_x(VirtualX& x) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr};
    const int rc = posix_spawn(&x.pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        x.pid = -1;
        return false;
    }
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    if (number.empty()) return false;
    x.display = ":" + number;
    return true;
}

double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_IdleLoop(benchmark::State& state) {
    VirtualX x;
    if (!start_virtual_x(x)) {
        state.SkipWithError("Xvfb is not installed or did not start");
        return;
    }
    ::setenv("DISPLAY", x.display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    const auto run_for = std::chrono::seconds(3);
    for (auto _ : state) {
        MasterApp app = app_with_windows(4, 20);
        SdlToolkit toolkit;
        std::optional<std::chrono::steady_clock::time_point> started;
        double cpu_at_start = 0;
        std::uint64_t frames_at_start = 0;
        std::uint64_t frames = 0;
        double cpu = 0;
        // The first second (window, fonts, shaders) is not counted.
        auto ran = toolkit.run(MainWindowOptions{}, [&](GuiContext& gui) {
            update(app, gui);
            ++frames;
            const auto now = std::chrono::steady_clock::now();
            if (!started) {
                if (frames == 10) {
                    started = now;
                    cpu_at_start = cpu_seconds();
                    frames_at_start = frames;
                }
                return;
            }
            if (now - *started >= run_for) {
                cpu = cpu_seconds() - cpu_at_start;
                frames -= frames_at_start;
                gui.platform.shell.close();
            }
        });
        if (!ran) {
            state.SkipWithError(ran.error().c_str());
            return;
        }
        const double seconds = std::chrono::duration<double>(run_for).count();
        state.counters["frames_per_s"] = static_cast<double>(frames) / seconds;
        state.counters["presented_of_all"] =
            static_cast<double>(toolkit.frames_presented()) / static_cast<double>(toolkit.frames_run());
        state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / seconds;
        state.counters["cpu_budget_share"] = (100.0 * cpu / seconds) / 3.0;
    }
}
BENCHMARK(BM_IdleLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
