#include "app/chart_ui/chart_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/chart_ui/chart_actions.h"
#include "app/chart_ui/plot.h"
#include "app/master_app/style.h"
#include "core/base/file_io.h"
#include "core/settings/settings.h"
#include "tests/support/gui_driver.h"
#include "tests/support/peers.h"
#include "tests/support/tempdir.h"

#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace kestrix {
namespace {

using namespace std::chrono_literals;
using test::GuiDriver;
using test::GuiTestApp;

// A window reading holding registers 10.. with the given rows linked to chart series.
PollWindow linked_window(std::vector<std::pair<std::size_t, std::uint8_t>> links, std::uint32_t scan_ms = 1000) {
    PollWindow w = new_poll_window(1, 3, 10, 4, scan_ms);
    for (auto [row, series] : links) w.table.chart_links[row] = series;
    return w;
}

std::string last_message(const MasterApp& app) {
    if (app.dialogs.empty() || app.dialogs.back().kind != DialogKind::MessageBox) return {};
    return dialog_title(app.dialogs.back()) + ": " + app.dialogs.back().state_as<MessageBoxState>()->text;
}

TEST(ChartActions, LinkLabelsNameTheLastLinkedCellOfEachSeries) {
    GuiTestApp t;
    EXPECT_EQ(chart_link_labels(t.app), (std::array<std::optional<ChartLinkLabel>, kChartSeriesCount>{}));
    PollWindow one_based = linked_window({{0, 14}});  // series byte 14 feeds series 3
    one_based.OneBased = true;
    one_based.table.address = 0;
    ASSERT_TRUE(add_window(t.app, one_based, std::nullopt).added);
    ASSERT_TRUE(add_window(t.app, linked_window({{1, 4}, {3, 4}, {2, 7}}), std::nullopt).added);
    t.app.windows.back().document.modified = true;
    const auto labels = chart_link_labels(t.app);
    EXPECT_EQ(labels[2], (ChartLinkLabel{"1", "Master1"}));
    EXPECT_EQ(labels[4], (ChartLinkLabel{"13", "Master2"}));  // the later row, title without " *"
    EXPECT_EQ(labels[7], (ChartLinkLabel{"12", "Master2"}));
    EXPECT_FALSE(labels[0]);
    // A later window replaces an earlier one for the same series.
    ASSERT_TRUE(add_window(t.app, linked_window({{0, 2}}), std::nullopt).added);
    EXPECT_EQ(chart_link_labels(t.app)[2], (ChartLinkLabel{"10", "Master3"}));
}

TEST(ChartActions, StartStopClearAndTheViewBox) {
    GuiTestApp t;
    MasterApp& app = t.app;
    const auto t0 = std::chrono::steady_clock::now();
    const LocalTime wall = make_local_time(2026, 3, 7, 14, 0, 0, 0);
    app.chart_points[3] = {{1, 2}};
    app.chart_stopped_by_limit = true;
    app.chart_pan_offset = 40;
    chart_start(app, t0, wall);
    EXPECT_TRUE(app.chart_points[3].empty());  // never appended to an older recording
    EXPECT_EQ(app.chart_started, t0);
    EXPECT_EQ(app.chart_started_wall, wall);
    EXPECT_EQ(app.chart_pan_offset, 0);
    EXPECT_FALSE(app.chart_stopped_by_limit);

    app.chart_points[3] = {{1, 2}};
    chart_clear(app);  // the recording goes on from its old start
    EXPECT_TRUE(app.chart_points[3].empty());
    EXPECT_EQ(app.chart_started, t0);

    app.chart_view.action = 2;  // Continue, span 100 s, running for 150 s
    EXPECT_EQ(chart_frame_view(app, t0 + 150s), (PlotView{0, 150, 0, 100}));
    EXPECT_EQ(chart_frame_view(app, t0 - 5s), (PlotView{0, 100, 0, 100}));  // a clock before the start
    app.chart_points[0] = {{1, 2}};
    chart_stop(app);
    EXPECT_FALSE(app.chart_started);
    EXPECT_EQ(app.chart_points[0].size(), 1u);
    EXPECT_EQ(app.chart_started_wall, wall);  // kept: the axis goes on showing its times
    EXPECT_EQ(chart_frame_view(app, t0 + 150s), (PlotView{0, 100, 0, 100}));
    app.chart_view.time_unit = 1;
    app.chart_view.x_axis_max = 5;
    EXPECT_EQ(chart_span(app), 300);

    EXPECT_TRUE(any_chart_series_visible(app));
    app.chart_series_shown.fill(false);
    EXPECT_FALSE(any_chart_series_visible(app));
    app.chart_series_shown[11] = true;
    app.chart_series.resize(11);  // a series without an entry is not shown
    EXPECT_FALSE(any_chart_series_visible(app));
}

TEST(ChartActions, CsvTextAndExportsThatFail) {
    GuiTestApp t;
    MasterApp& app = t.app;
    app.chart_points[1] = {{0.25, 42}, {1.0005, -1.5}};
    ChartExportOptions options;
    options.separator = CsvSeparator::tab;
    EXPECT_EQ(chart_csv_text(app, 1, options, local_now()), "0.250\t42\n1.000\t-1.5\n");
    options.separator = CsvSeparator::semicolon;
    options.time_column = 1;
    const LocalTime start = to_local_time(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'120)));
    app.chart_started_wall = start;
    // Each point's seconds truncated to whole milliseconds, with the offset of its instant.
    const auto at = [&](std::int64_t ms) {
        LocalTime t = start;
        t.unix_ms += ms;
        t.utc_offset_s = system_utc_offset(t.unix_ms).value_or(0);
        return format_local_ms(t);
    };
    EXPECT_EQ(chart_csv_text(app, 1, options, local_now()), at(250) + ";42\n" + at(1000) + ";-1.5\n");

    test::TempDir dir;
    const std::string kept = (std::filesystem::path(dir.path()) / "kept.csv").string();
    ASSERT_TRUE(write_chart_export(app, kept, "old"));
    EXPECT_TRUE(app.dialogs.empty());
    // A path that cannot be written: the "Export" box with F-7, and nothing else changes.
    EXPECT_FALSE(write_chart_export(app, (std::filesystem::path(dir.path()) / "missing" / "x.csv").string(), "new"));
    EXPECT_EQ(last_message(app), "Export: File open error.");
    std::filesystem::create_directory(std::filesystem::path(dir.path()) / "folder");
    EXPECT_FALSE(write_chart_export(app, (std::filesystem::path(dir.path()) / "folder").string(), "new"));
    EXPECT_EQ(test::read_file_if_present(kept).value(), "old");
}

TEST(ChartActions, PngDrawsEverySeriesWithItsThemeAndWhiteBackground) {
    GuiTestApp t;
    MasterApp& app = t.app;
    app.chart_points[0] = {{0, 0}, {100, 100}};
    app.chart_series_shown.fill(false);  // hidden series are drawn too
    struct Case {
        bool dark_theme, white_background;
        std::uint8_t background;
    };
    for (const Case& c : {Case{true, false, 20}, Case{true, true, 255}, Case{false, false, 255}}) {
        app.chart_view.white_background = c.white_background;
        const std::string png = chart_png(app, c.dark_theme);
        int w = 0, h = 0, n = 0;
        unsigned char* pixels =
            stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), int(png.size()), &w, &h, &n, 3);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pixels[0], c.background);
        const unsigned char* end = pixels + (10 * 800 + 790) * 3;  // series 1 ends at the top right
        const ChartSeries& s = app.chart_series[0];
        EXPECT_EQ((std::array<unsigned char, 3>{end[0], end[1], end[2]}), (std::array{s.red, s.green, s.blue}));
        stbi_image_free(pixels);
    }
}

TEST(ChartSettings, SavedOnceAboutASecondAfterTheLastChange) {
    GuiTestApp t;
    GuiDriver gui;
    push_dialog(t.app, DialogEntry(DialogKind::Chart));
    gui.frames(t.app, 2);
    std::filesystem::remove(t.settings_file());
    // Title, title flag and legend flag are never stored in the settings file.
    t.app.chart_view.title = "Boiler";
    t.app.chart_view.title_visible = true;
    t.app.chart_view.show_legend = true;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 1300ms) {
        gui.frames(t.app);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(std::filesystem::exists(t.settings_file()));
    // A change and its undoing within the second: one write, with the value from before.
    t.app.chart_view.y_left_max = 250;
    gui.frames(t.app, 2);
    t.app.chart_view.y_left_max = 100;
    gui.frames(t.app);
    EXPECT_FALSE(std::filesystem::exists(t.settings_file()));
    const auto changed = std::chrono::steady_clock::now();
    while (!std::filesystem::exists(t.settings_file()) && std::chrono::steady_clock::now() - changed < 5s) {
        gui.frames(t.app);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - changed, 1000ms);
    const auto text = test::read_file_if_present(t.settings_file());
    ASSERT_TRUE(text.has_value());
    const auto stored = settings_from_text(text.value());
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value().chart.y_left_max, 100);
    EXPECT_EQ(text.value().find("Boiler"), std::string::npos);
}

// ---- the window on the headless context ----

// The centre of the item labelled `label` at the root of a window: the mouse moves over
// the window row by row until ImGui reports that item hovered.
std::optional<ImVec2> find_chart_item(GuiDriver& gui, MasterApp& app, ImGuiWindow* window, const char* label) {
    const ImGuiID id = window->GetID(label);
    const float row = ImGui::GetFrameHeightWithSpacing();
    for (float y = window->DC.CursorStartPos.y + row / 2; y < window->Pos.y + window->Size.y; y += row / 2) {
        for (float x = window->DC.CursorStartPos.x + 4; x < window->Pos.x + window->Size.x; x += 16) {
            gui.mouse_move(ImVec2(x, y));
            gui.frames(app);
            if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2(x, y);
        }
    }
    return std::nullopt;
}

class ChartWindow : public ::testing::Test {
protected:
    void SetUp() override {
        peer = test::ModbusPeer::start({});
        ASSERT_TRUE(peer);
        ASSERT_TRUE(connect(*t.app.engine, peer->settings()).ok());
        // Rows 0 and 2 (addresses 10 and 12) feed series 3; row 1 feeds series 5.
        ASSERT_TRUE(add_window(t.app, linked_window({{0, 2}, {1, 4}, {2, 2}}, 50), std::nullopt).added);
        push_dialog(t.app, DialogEntry(DialogKind::Chart));
        gui.frames(t.app, 2);
        const auto windows = gui.windows_titled("Real Time Chart");
        ASSERT_EQ(windows.size(), 1u);
        window = windows[0];
    }

    // Frames until the condition holds after at least one, at most 10 seconds.
    bool frames_until(const std::function<bool()>& condition) {
        gui.frames(t.app);
        return gui.frames_until(t.app, condition);
    }

    void click(const char* label) {
        const auto at = find_chart_item(gui, t.app, window, label);
        ASSERT_TRUE(at) << label;
        gui.click(*at);
        gui.frames(t.app, 2);
    }

    GuiTestApp t;
    GuiDriver gui{ImVec2(1200, 800)};
    std::unique_ptr<test::ModbusPeer> peer;
    ImGuiWindow* window = nullptr;
};

TEST_F(ChartWindow, RecordsTheLinkedCellsAndExportsThePicture) {
    EXPECT_GE(window->Size.x, 600);  // a resizable tool window of its own size
    t.app.chart_series[2].offset = 100;
    // Nothing is recorded before Start.
    gui.frames(t.app, 5);
    for (const auto& list : t.app.chart_points) EXPECT_TRUE(list.empty());

    click("Start");
    ASSERT_TRUE(t.app.chart_started);
    ASSERT_TRUE(t.app.chart_started_wall);
    ASSERT_TRUE(frames_until([&] { return t.app.chart_points[2].size() >= 6 && t.app.chart_points[4].size() >= 3; }));
    // Both linked cells of series 3 feed its list, with the offset added; times ascend.
    for (std::size_t i = 0; i < t.app.chart_points[2].size(); ++i) {
        const double v = t.app.chart_points[2][i].y;
        EXPECT_TRUE(v == 100 + test::peer_holding_register(10) || v == 100 + test::peer_holding_register(12)) << v;
        if (i > 0) {
            EXPECT_GE(t.app.chart_points[2][i].x, t.app.chart_points[2][i - 1].x);
        }
    }
    EXPECT_EQ(t.app.chart_points[4][0].y, test::peer_holding_register(11));
    // While recording, the plot shows the view box.
    EXPECT_EQ(remembered_plot_view(chart_plot_id()), (PlotView{0, 100, 0, 100}));

    click("Stop");
    ASSERT_FALSE(t.app.chart_started);
    const std::size_t kept = t.app.chart_points[2].size();
    gui.frames(t.app, 10);
    EXPECT_EQ(t.app.chart_points[2].size(), kept);

    test::TempDir dir;
    const std::string path = (std::filesystem::path(dir.path()) / "chart.png").string();
    gui.file_dialog.answers.push_back({path});
    click("Save to PNG\u2026");
    ASSERT_EQ(gui.file_dialog.requests.size(), 1u);
    EXPECT_EQ(gui.file_dialog.requests[0].request.filters[0].name, "PNG");
    EXPECT_EQ(gui.file_dialog.requests[0].request.filters[0].extensions, std::vector<std::string>{"png"});
    const auto png = test::read_file_if_present(path);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png.value(), chart_png(t.app, dark_theme_active()));
    // A cancelled dialog writes nothing.
    click("Save to PNG\u2026");
    EXPECT_EQ(gui.file_dialog.requests.size(), 2u);
    EXPECT_TRUE(t.app.dialogs.size() == 1);
}

TEST_F(ChartWindow, RestartAtEndStartsANewRecordingWithANewClock) {
    t.app.chart_view.action = 1;  // Restart at end
    t.app.chart_view.x_axis_max = 1;
    click("Start");
    ASSERT_TRUE(t.app.chart_started);
    const auto first_start = *t.app.chart_started;
    const LocalTime first_wall = *t.app.chart_started_wall;
    ASSERT_TRUE(frames_until([&] { return t.app.chart_started && *t.app.chart_started != first_start; }));
    EXPECT_GT(t.app.chart_started_wall->unix_ms, first_wall.unix_ms + 900);
    for (const auto& list : t.app.chart_points) {
        for (const auto& p : list) EXPECT_LT(p.x, 1.5);
    }
}

}  // namespace
}  // namespace kestrix
