// A plot widget on Dear ImGui's draw lists: named lines of a chosen colour and width
// over one x and one y axis, with grid, tick labels (the x labels from a formatter the
// caller gives), an optional legend in a chosen corner, zoom to a dragged rectangle,
// panning, wheel zoom, a double click that fits the view to the lines, and a view
// remembered per id from frame to frame.
//
// Lines are drawn from the caller's points without copying them: each line is reduced
// to the points its pixel columns need (decimate_line), so a frame's cost follows the
// plot's width, not the length of the series.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/chart_ui/plot_view.h"

namespace kestrix {

// The label of an x tick: its value and the visible range lo to hi.
using TickFormatter = std::function<std::string(double value, double lo, double hi)>;

struct PlotConfig {
    float height = 150;      // pixels; the width is all that is available
    TickFormatter x_labels;  // empty: the plain number labels
    ImGuiMouseButton zoom_button = ImGuiMouseButton_Left;  // drag a rectangle to zoom
    ImGuiMouseButton pan_button = ImGuiMouseButton_Right;  // drag to move the view
    std::optional<LegendCorner> legend;                    // none: no legend
    float legend_alpha = 0.75f;                            // of the legend's background
};

// What the content of a plot may do while the plot is shown.
class PlotContent {
public:
    // The view shown from this frame on: these bounds replace whatever the user zoomed
    // or panned to.
    void request_x_bounds(double lo, double hi);
    void request_y_bounds(double lo, double hi);
    // A line through `points` (sorted by x), values drawn through `map`. The points must
    // stay valid until the plot is shown, which is before show_plot returns. Values
    // that are not a number break the line.
    void add_line(std::string name, std::span<const ChartSample> points, ValueMap map, ImU32 colour, float width);

    struct Line {
        std::string name;
        std::span<const ChartSample> points;
        ValueMap map;
        ImU32 colour = 0;
        float width = 1;
    };
    std::optional<std::pair<double, double>> x_request, y_request;
    std::vector<Line> lines;
};

// Shows the plot with the widget id `id` at the cursor, filling it with the style
// colour ImGuiCol_FrameBg and writing its labels in ImGuiCol_Text. `content` is called
// once, after the user's input of this frame has moved the view. Returns the view shown
// and the screen area of the axes.
struct PlotShown {
    PlotView view;
    ClipRect area;
};
PlotShown show_plot(const char* id, const PlotConfig& config, const std::function<void(PlotContent&)>& content);

// The view that the plot with this id (as ImGui::GetID gives it in the window that
// shows it) keeps in the current context; none before it was first shown.
std::optional<PlotView> remembered_plot_view(ImGuiID id);

}  // namespace kestrix
