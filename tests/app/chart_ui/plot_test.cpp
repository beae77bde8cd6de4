/*
 * Runs the plot through whole ImGui frames with made-up mouse input, then checks the view it
 * reports, the vertices it draws and the values it passes to the label formatter. Tests go through
 * the fixture's frame(), which feeds the input and then shows the plot in a window of fixed size,
 * so a gesture is written as a series of calls: press, move, release. The view outlives a frame,
 * so what a call returns depends on the calls before it.
 */
#include "app/chart_ui/plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <tuple>

#include "tests/support/gui_driver.h"
#include <limits>

namespace kestrix {
namespace {

PlotConfig tall_plot() {
    PlotConfig config;
    config.height = 400;
    return config;
}

// The plot alone in a window filling the screen, on the driver's headless context.
class HeadlessPlot : public testing::Test {
protected:
    // One frame; the mouse at `mouse` (when given) with the given buttons held.
    PlotShown frame(const std::function<void(PlotContent&)>& content, std::optional<ImVec2> mouse = std::nullopt,
                    bool left = false, bool right = false, float wheel = 0, PlotConfig config = tall_plot()) {
        if (mouse) gui.mouse_move(*mouse);
        // Both button states are sent on every call, so a call that leaves them out releases the
        // buttons. That is how the tests end a drag or a click.
        gui.mouse_button(ImGuiMouseButton_Left, left);
        gui.mouse_button(ImGuiMouseButton_Right, right);
        if (wheel != 0) gui.mouse_wheel(wheel);
        PlotShown shown;
        gui.frame([&](GuiContext&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1000, 600));
            // Without NoMove, ImGui could take a left drag as moving the window, and positions
            // worked out from an earlier frame would no longer fit.
            ImGui::Begin("Chart", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            shown = show_plot("plot", config, content);
            // ImGui derives an ID from the current window's ID stack, so it has to be taken
            // between Begin and End to match the plot's own.
            id_ = ImGui::GetID("plot");
            ImGui::End();
        });
        return shown;
    }

    // Turns fractions of the plot area into screen coordinates. Screen y grows downwards, so fy
    // 0.25 lies in the upper part, where the y values are high.
    static ImVec2 at(const PlotShown& shown, double fx, double fy) {
        const ClipRect& a = shown.area;
        return ImVec2(float(a.left + (a.right - a.left) * fx), float(a.top + (a.bottom - a.top) * fy));
    }

    test::GuiDriver gui{ImVec2(1000, 600)};
    // Zero until the first frame() call has run.
    ImGuiID id_ = 0;
};

const auto nothing = [](PlotContent&) {};

TEST_F(HeadlessPlot, RequestsSetTheViewAndTheViewIsRemembered) {
    const PlotShown shown = frame([](PlotContent& c) {
        c.request_x_bounds(0, 100);
        c.request_y_bounds(-5, 5);
    });
    EXPECT_EQ(shown.view, (PlotView{0, 100, -5, 5}));
    EXPECT_GT(shown.area.right - shown.area.left, 500);
    EXPECT_EQ(remembered_plot_view(id_), (PlotView{0, 100, -5, 5}));
    EXPECT_EQ(frame(nothing).view, (PlotView{0, 100, -5, 5}));  // kept without a request
}

TEST_F(HeadlessPlot, LeftDragZoomsRightDragPansAndRequestsWin) {
    const auto set = [](PlotContent& c) {
        c.request_x_bounds(0, 100);
        c.request_y_bounds(0, 10);
    };
    PlotShown shown = frame(set);
    // Left drag from a quarter to three quarters of the area: that part of the view.
    frame(nothing, at(shown, 0.25, 0.25), true);
    frame(nothing, at(shown, 0.5, 0.5), true);
    frame(nothing, at(shown, 0.75, 0.75), true);
    // The release frame reports the zoom. On 0..100 by 0..10 the fractions 0.25 and 0.75 give x
    // 25..75; y counts from the top, so they give 7.5 and 2.5.
    PlotView v = frame(nothing, at(shown, 0.75, 0.75)).view;
    EXPECT_NEAR(v.x_min, 25, 0.5);
    EXPECT_NEAR(v.x_max, 75, 0.5);
    EXPECT_NEAR(v.y_min, 2.5, 0.1);
    EXPECT_NEAR(v.y_max, 7.5, 0.1);

    // Right drag by a tenth of the width to the right shows earlier data.
    shown = frame(set);
    frame(nothing, at(shown, 0.5, 0.5), false, true);
    frame(nothing, at(shown, 0.6, 0.5), false, true);
    v = frame(nothing, at(shown, 0.6, 0.5)).view;
    // A tenth of the width is 10 of the 100 units, so 0..100 moves to -10..90. The mouse kept its
    // height, so y stays.
    EXPECT_NEAR(v.x_min, -10, 0.5);
    EXPECT_NEAR(v.x_max, 90, 0.5);
    EXPECT_NEAR(v.y_min, 0, 0.01);

    // The wheel zooms around the mouse; a request in the same frame overrides all of it.
    v = frame(nothing, at(shown, 0.5, 0.5), false, false, 1).view;
    EXPECT_LT(v.x_max - v.x_min, 100);
    frame(nothing, at(shown, 0.2, 0.2), true);
    v = frame(set, at(shown, 0.8, 0.8), true).view;
    EXPECT_EQ(frame(set, at(shown, 0.8, 0.8)).view, (PlotView{0, 100, 0, 10}));
}

TEST_F(HeadlessPlot, LongLinesAreDrawnReducedAndFarValuesStayFinite) {
    std::vector<ChartSample> points;
    // x runs from 0 to just under 1000 and the sine repeats about every 628 points, so many points
    // share each pixel column.
    for (int i = 0; i < 1'000'000; ++i) points.push_back({i * 0.001, std::sin(i * 0.01)});
    // 1e300 is finite as a double but overflows the float of a vertex position; infinity and NaN
    // follow. The last two points are ordinary again.
    std::vector<ChartSample> wild = {{0, 0}, {10, 1e300}, {20, -std::numeric_limits<double>::infinity()},
                                     {30, NAN}, {40, 0.5}, {50, 0.5}};
    const auto content = [&](PlotContent& c) {
        c.request_x_bounds(0, 1000);
        c.request_y_bounds(-1, 1);
        c.add_line("Series 1", points, ValueMap{}, IM_COL32(255, 0, 0, 255), 1.5f);
        c.add_line("Series 2", wild, ValueMap{}, IM_COL32(0, 255, 0, 255), 1.5f);
    };
    frame(content);
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    // A million points reduced to a few per pixel column.
    EXPECT_LT(data->TotalVtxCount, 200'000);
    // The lower bound catches a line that was not drawn at all.
    EXPECT_GT(data->TotalVtxCount, 1000);
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            ASSERT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y));
            ASSERT_LT(std::fabs(v.pos.y), 5000);
        }
}

TEST_F(HeadlessPlot, LegendClickHidesALineAndTheFormatterGetsTheRange) {
    std::vector<ChartSample> points = {{0, 1}, {1, 2}};
    std::vector<std::tuple<double, double, double>> calls;
    PlotConfig config = tall_plot();
    config.legend = LegendCorner::top_left;
    config.x_labels = [&](double v, double lo, double hi) {
        calls.emplace_back(v, lo, hi);
        // The same text for every label keeps the labels from changing the vertex counts compared
        // below.
        return std::string("t");
    };
    const auto content = [&](PlotContent& c) {
        c.request_x_bounds(0, 10);
        c.request_y_bounds(0, 3);
        c.add_line("Series 1", points, ValueMap{}, IM_COL32(255, 0, 0, 255), 1.5f);
    };
    const auto vertices = [] { return ImGui::GetDrawData()->TotalVtxCount; };
    PlotShown shown = frame(content, std::nullopt, false, false, 0, config);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(calls.empty());
    for (const auto& [v, lo, hi] : calls) {
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 10);
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 10);
    }
    const int with_line = vertices();
    // The first legend entry sits just inside the top left corner.
    const ImVec2 entry(float(shown.area.left + 20), float(shown.area.top + 8 + 5 + 4));
    // A click takes two frames, one with the button down and one with it up.
    frame(content, entry, true, false, 0, config);
    frame(content, entry, false, false, 0, config);
    const int hidden = vertices();
    EXPECT_LT(hidden, with_line);
    EXPECT_EQ(frame(content, entry, false, false, 0, config).view, (PlotView{0, 10, 0, 3}));
    frame(content, entry, true, false, 0, config);
    frame(content, entry, false, false, 0, config);
    // The second click brings the line back, with exactly the vertex count of the first frame.
    EXPECT_EQ(vertices(), with_line);
}

}  // namespace
}  // namespace kestrix
