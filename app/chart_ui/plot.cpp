/*
 * Draws named lines as an interactive plot in the current ImGui window and keeps each plot's view,
 * drag, hidden lines and column results per widget id in the context's memory. In one frame
 * show_plot lets the mouse move the stored view, runs the content callback to collect lines and
 * bound requests, applies a finished zoom, a fit and then the requests, stores the view and draws.
 * The callback has to run before a finished drag is judged, because the legend's entries come from
 * its lines. Sparse lines go through decimate_line to polylines; dense ones become one bar per
 * pixel column from a LineColumns kept between frames.
 */
#include "app/chart_ui/plot.h"

#include "app/chart_ui/context_memory.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace kestrix {

namespace {

// What a plot keeps from frame to frame.
struct PlotState {
    PlotView view;
    std::optional<ImGuiMouseButton> drag;  // the button of a drag begun on the plot
    ImVec2 drag_origin;
    // Names rather than indices, so a line stays hidden when the content adds its lines in another
    // order; lines of the same name are hidden together.
    std::set<std::string> hidden;  // legend entries switched off
    bool shown = false;             // the plot has been shown
    std::map<const ChartSample*, LineColumns> columns;  // by the address of the line's points
};

// show_plot holds this reference while the content callback runs; a std::map does not move its
// entries, so it stays good even if the callback looks up another plot's state.
PlotState& state_of(ImGuiID id) { return context_memory<PlotState>(id); }

ImU32 with_alpha(ImGuiCol colour, float alpha) {
    ImVec4 c = ImGui::GetStyleColorVec4(colour);
    c.w = alpha;
    return ImGui::GetColorU32(c);
}

// The rectangle of each legend entry, in line order.
struct LegendLayout {
    ImRect box;
    std::vector<ImRect> entries;
};

// entries[i] belongs to lines[i], an index match that the click test and the legend drawing both
// rely on. The box is as wide as the longest name needs: with a text height of 13 a row is 15 and
// the swatch 9, so three lines make a box 10 + 45 = 55 pixels high. No lines give an empty layout.
LegendLayout legend_layout(const std::vector<PlotContent::Line>& lines, LegendCorner corner, const ImRect& area) {
    LegendLayout out;
    if (lines.empty()) return out;
    const float row = ImGui::GetTextLineHeight() + 2;
    const float swatch = row - 6;
    const float pad = 5;
    float width = 0;
    for (const auto& line : lines) width = std::max(width, ImGui::CalcTextSize(line.name.c_str()).x);
    const ImVec2 size(pad * 2 + swatch + 4 + width, pad * 2 + row * static_cast<float>(lines.size()));
    const float inset = 8;
    ImVec2 min(area.Max.x - inset - size.x, area.Min.y + inset);
    if (corner == LegendCorner::bottom_right) min.y = area.Max.y - inset - size.y;
    if (corner == LegendCorner::top_left) min.x = area.Min.x + inset;
    out.box = ImRect(min, min + size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ImVec2 at(min.x + pad, min.y + pad + row * static_cast<float>(i));
        out.entries.emplace_back(at, ImVec2(min.x + size.x - pad, at.y + row));
    }
    return out;
}

// The lines' extent, for the double click that fits the view.
std::optional<PlotView> lines_extent(const std::vector<PlotContent::Line>& lines, const std::set<std::string>& hidden) {
    std::optional<PlotView> out;
    for (const auto& line : lines) {
        // Hidden lines take no part, and the points of the others count whether in view or not.
        // When none is finite the result is empty and the caller keeps its view.
        if (hidden.count(line.name)) continue;
        for (const ChartSample& p : line.points) {
            const double y = line.map(p.y);
            if (!std::isfinite(p.x) || !std::isfinite(y)) continue;
            if (!out) out = PlotView{p.x, p.x, y, y};
            out->x_min = std::min(out->x_min, p.x);
            out->x_max = std::max(out->x_max, p.x);
            out->y_min = std::min(out->y_min, y);
            out->y_max = std::max(out->y_max, y);
        }
    }
    return out;
}

// Scratch lists reused from frame to frame.
struct Scratch {
    std::vector<ChartSample> reduced;
    std::vector<ImVec2> path;
};

// A line with fewer points in view than twice the columns: the reduced points to
// pixels, each segment cut to the area (so that values far outside keep the direction
// of the line), joined into polylines.
void draw_polyline(ImDrawList& draw, const PlotContent::Line& line, const PlotView& view, const ClipRect& area,
                   Scratch& scratch) {
    auto& reduced = scratch.reduced;
    auto& path = scratch.path;
    // The reduced points carry values already put through line.map, so below they go straight to
    // y_to_pixel.
    decimate_line(line.points, view.x_min, view.x_max, std::max(1, static_cast<int>(area.right - area.left)),
                  line.map, reduced);
    const double slack = line.width + 2;
    const ClipRect bounds{area.left - slack, area.top - slack, area.right + slack, area.bottom + slack};
    path.clear();
    const auto flush = [&] {
        if (path.size() >= 2) draw.AddPolyline(path.data(), static_cast<int>(path.size()), line.colour, 0, line.width);
        path.clear();
    };
    for (std::size_t i = 1; i < reduced.size(); ++i) {
        double x0 = x_to_pixel(view, area, reduced[i - 1].x), y0 = y_to_pixel(view, area, reduced[i - 1].y);
        double x1 = x_to_pixel(view, area, reduced[i].x), y1 = y_to_pixel(view, area, reduced[i].y);
        // A NaN left in by decimate_line as a gap marker ends the polyline here, so the points on
        // either side of it are not joined.
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
            flush();
            continue;
        }
        const double end_x = x1, end_y = y1;
        if (!clip_segment(x0, y0, x1, y1, bounds)) {
            flush();
            continue;
        }
        const ImVec2 a(static_cast<float>(x0), static_cast<float>(y0));
        // If the clip moved the start of this segment, it no longer meets the end of the last one
        // and a new polyline has to begin.
        if (path.empty() || path.back().x != a.x || path.back().y != a.y) {
            flush();
            path.push_back(a);
        }
        path.emplace_back(static_cast<float>(x1), static_cast<float>(y1));
        if (x1 != end_x || y1 != end_y) flush();  // the line leaves the area here
    }
    // One point has no segment, so it is shown as a dot with the line's width as radius; a NaN
    // point fails the comparisons and draws nothing.
    if (reduced.size() == 1) {
        const double x = x_to_pixel(view, area, reduced[0].x), y = y_to_pixel(view, area, reduced[0].y);
        if (x >= area.left && x <= area.right && y >= area.top && y <= area.bottom)
            draw.AddCircleFilled(ImVec2(static_cast<float>(x), static_cast<float>(y)), line.width, line.colour);
    }
    flush();
}

// A line with more points in view than pixels can show: one bar per column over the
// values the line covers there, as thick as the line.
void draw_columns(ImDrawList& draw, const PlotContent::Line& line, LineColumns& kept, const PlotView& view,
                  const ClipRect& area) {
    const int columns = std::max(1, static_cast<int>(area.right - area.left));
    const auto found = kept.update(line.points, view.x_min, view.x_max, columns, line.map);
    const double half = line.width / 2;
    const std::size_t count = found.ranges.size();
    // Positions come from found.x_lo and found.x_hi, not from the view: update may lay its columns
    // on a grid that starts left of the view and has one column more.
    const double step = (found.x_hi - found.x_lo) / static_cast<double>(count);
    for (std::size_t c = 0; c < count; ++c) {
        const auto [low, high] = found.ranges[c];
        if (std::isnan(low)) continue;
        const double left = std::max(x_to_pixel(view, area, found.x_lo + step * static_cast<double>(c)), area.left);
        if (left > area.right) break;
        const double right = x_to_pixel(view, area, found.x_lo + step * static_cast<double>(c + 1));
        if (right < area.left) continue;
        // Half the width is added on both sides, so a flat stretch still shows: with width 2 and
        // values at pixels 90 to 100 the bar runs from 89 to 101. The limits one pixel outside the
        // area keep far values from giving huge coordinates.
        const double top = std::max(y_to_pixel(view, area, high) - half, area.top - 1);
        const double bottom = std::min(y_to_pixel(view, area, low) + half, area.bottom + 1);
        if (!(top <= bottom)) continue;
        draw.AddRectFilled(ImVec2(static_cast<float>(left), static_cast<float>(top)),
                           ImVec2(static_cast<float>(std::min(right, area.right)), static_cast<float>(bottom)),
                           line.colour);
    }
}

// The number of points of a line within the view.
std::size_t points_in_view(std::span<const ChartSample> points, const PlotView& view) {
    // Two binary searches, so counting stays cheap for long series; they need points sorted by x
    // and x_min no greater than x_max.
    const auto begin = std::lower_bound(points.begin(), points.end(), view.x_min,
                                        [](const ChartSample& p, double x) { return p.x < x; });
    const auto end = std::upper_bound(begin, points.end(), view.x_max,
                                      [](double x, const ChartSample& p) { return x < p.x; });
    return static_cast<std::size_t>(end - begin);
}

}  // namespace

void PlotContent::request_x_bounds(double lo, double hi) { x_request = {lo, hi}; }
void PlotContent::request_y_bounds(double lo, double hi) { y_request = {lo, hi}; }

void PlotContent::add_line(std::string name, std::span<const ChartSample> points, ValueMap map, ImU32 colour,
                           float width) {
    lines.push_back(Line{std::move(name), points, map, colour, width});
}

std::optional<PlotView> remembered_plot_view(ImGuiID id) {
    // Looking up the state creates it when the id is new, so the shown flag, not the presence of
    // an entry, tells whether there is a view to report.
    const PlotState& state = state_of(id);
    if (!state.shown) return std::nullopt;
    return state.view;
}

PlotShown show_plot(const char* id, const PlotConfig& config, const std::function<void(PlotContent&)>& content) {
    ImGuiIO& io = ImGui::GetIO();
    PlotState& state = state_of(ImGui::GetID(id));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 60.0f), std::max(config.height, 60.0f));
    ImGui::InvisibleButton(id, size,
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    const bool hovered = ImGui::IsItemHovered();
    const ImRect frame(origin, origin + size);
    const float line = ImGui::GetTextLineHeight();
    const ImRect area(frame.Min + ImVec2(ImGui::CalcTextSize("-8.88888e+88").x + 10, line / 2 + 4),
                      frame.Max - ImVec2(line + 4, line + 8));
    const ClipRect pixels{area.Min.x, area.Min.y, area.Max.x, area.Max.y};
    const ImVec2 mouse = io.MousePos;

    // The user's input moves the view first; the content's requests then override it.
    PlotView view = normalised(state.view);
    if (hovered) {
        ImGui::SetItemUsingMouseWheel();
        // Each wheel step up leaves 0.9 of the range and each step down divides it by 0.9, so
        // equal steps up and down cancel out.
        if (io.MouseWheel != 0) view = zoom_around(view, pixels, mouse.x, mouse.y, std::pow(0.9, io.MouseWheel));
    }
    if (ImGui::IsItemActivated()) {
        // A drag starts only if the press was inside the axes; a press on the labels activates the
        // button but moves nothing.
        for (ImGuiMouseButton b : {config.zoom_button, config.pan_button}) {
            if (ImGui::IsMouseClicked(b) && area.Contains(io.MouseClickedPos[b])) {
                state.drag = b;
                state.drag_origin = io.MouseClickedPos[b];
            }
        }
    }
    bool zoom_released = false;
    if (state.drag && !ImGui::IsMouseDown(*state.drag)) {
        zoom_released = *state.drag == config.zoom_button;
        // A finished pan is dropped at once, while a finished zoom keeps its state until the
        // content has named the lines, for the legend test below.
        if (!zoom_released) state.drag.reset();
    }
    // The motion before the press belongs to no drag.
    if (state.drag == config.pan_button && config.pan_button != config.zoom_button && !zoom_released &&
        !ImGui::IsItemActivated())
        view = pan_by_pixels(view, pixels, io.MouseDelta.x, io.MouseDelta.y);
    const bool fit = hovered && ImGui::IsMouseDoubleClicked(config.zoom_button);

    PlotContent plot;
    content(plot);
    const LegendLayout legend = config.legend ? legend_layout(plot.lines, *config.legend, area) : LegendLayout{};

    if (zoom_released) {
        const ImVec2 start = state.drag_origin;
        state.drag.reset();
        bool on_legend = false;
        for (std::size_t i = 0; i < legend.entries.size(); ++i) {
            // A legend click needs press and release on the same entry and then does not zoom.
            // erase returns 0 for a name that was not hidden, which is then inserted, so the click
            // toggles it.
            if (legend.entries[i].Contains(start) && legend.entries[i].Contains(mouse)) {
                on_legend = true;
                const std::string& name = plot.lines[i].name;
                if (!state.hidden.erase(name)) state.hidden.insert(name);
            }
        }
        // A plain click gives a rectangle too small for zoom_to_rectangle, which returns nothing
        // and leaves the view alone.
        if (!on_legend)
            if (auto zoomed = zoom_to_rectangle(view, pixels, start.x, start.y, mouse.x, mouse.y)) view = *zoomed;
    }
    if (fit)
        if (auto extent = lines_extent(plot.lines, state.hidden)) view = *extent;
    // Each request replaces its own axis only. The view is normalised again because requested
    // bounds may be equal or reversed, and the axis conversions divide by the range.
    if (plot.x_request) std::tie(view.x_min, view.x_max) = *plot.x_request;
    if (plot.y_request) std::tie(view.y_min, view.y_max) = *plot.y_request;
    view = normalised(view);
    state.view = view;
    state.shown = true;

    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 grid = ImGui::GetColorU32(ImGuiCol_Border);
    draw.AddRectFilled(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg));

    for (double v : axis_ticks(view.x_min, view.x_max, std::max(2, static_cast<int>(area.GetWidth() / 110)))) {
        const float x = static_cast<float>(x_to_pixel(view, pixels, v));
        draw.AddLine(ImVec2(x, area.Min.y), ImVec2(x, area.Max.y), grid);
        const std::string label = config.x_labels ? config.x_labels(v, view.x_min, view.x_max) : number_label(v);
        const float w = ImGui::CalcTextSize(label.c_str()).x;
        // Centred under its tick, but kept inside the frame at either end.
        const float left = std::clamp(x - w / 2, frame.Min.x, std::max(frame.Min.x, frame.Max.x - w));
        draw.AddText(ImVec2(left, area.Max.y + 4), text, label.c_str());
    }
    for (double v : axis_ticks(view.y_min, view.y_max, std::max(2, static_cast<int>(area.GetHeight() / 40)))) {
        const float y = static_cast<float>(y_to_pixel(view, pixels, v));
        draw.AddLine(ImVec2(area.Min.x, y), ImVec2(area.Max.x, y), grid);
        const std::string label = number_label(v);
        const float w = ImGui::CalcTextSize(label.c_str()).x;
        draw.AddText(ImVec2(area.Min.x - 6 - w, y - line / 2), text, label.c_str());
    }

    draw.PushClipRect(area.Min, area.Max, true);
    static thread_local Scratch scratch;
    std::map<const ChartSample*, LineColumns> columns;
    // Above two points per pixel column, bars take over from polylines: an area 800 wide switches
    // at more than 1600 points in view.
    const std::size_t dense = 2 * static_cast<std::size_t>(std::max(1.0f, area.GetWidth()));
    for (const auto& l : plot.lines) {
        if (state.hidden.count(l.name) || l.points.empty()) continue;
        if (points_in_view(l.points, view) <= dense) {
            draw_polyline(draw, l, view, pixels, scratch);
            continue;
        }
        // What was worked out for this buffer in earlier frames; buffers not drawn in
        // this frame are forgotten.
        auto known = state.columns.extract(l.points.data());
        // Dense lines over the same buffer share one entry: the first moves the kept value across,
        // the second finds it already here, and update works all columns out anew if its map
        // differs.
        LineColumns& kept = columns[l.points.data()];
        if (known) kept = std::move(known.mapped());
        draw_columns(draw, l, kept, view, pixels);
    }
    state.columns = std::move(columns);
    if (state.drag && *state.drag == config.zoom_button) {
        const ImVec2 a(std::min(state.drag_origin.x, mouse.x), std::min(state.drag_origin.y, mouse.y));
        const ImVec2 b(std::max(state.drag_origin.x, mouse.x), std::max(state.drag_origin.y, mouse.y));
        draw.AddRectFilled(a, b, with_alpha(ImGuiCol_Text, 0.15f));
        draw.AddRect(a, b, text);
    }
    if (config.legend && !plot.lines.empty()) {
        draw.AddRectFilled(legend.box.Min, legend.box.Max, with_alpha(ImGuiCol_FrameBg, config.legend_alpha));
        draw.AddRect(legend.box.Min, legend.box.Max, grid);
        for (std::size_t i = 0; i < plot.lines.size(); ++i) {
            const ImRect& r = legend.entries[i];
            const bool shown = !state.hidden.count(plot.lines[i].name);
            // Has to match the swatch size in legend_layout, where the row height less 6 was
            // reserved.
            const float swatch = r.GetHeight() - 6;
            const ImVec2 s(r.Min.x, r.Min.y + 3);
            if (shown) draw.AddRectFilled(s, s + ImVec2(swatch, swatch), plot.lines[i].colour);
            else draw.AddRect(s, s + ImVec2(swatch, swatch), plot.lines[i].colour);
            draw.AddText(ImVec2(s.x + swatch + 4, r.Min.y + 1),
                         shown ? text : ImGui::GetColorU32(ImGuiCol_TextDisabled), plot.lines[i].name.c_str());
        }
    }
    draw.PopClipRect();
    draw.AddRect(area.Min, area.Max, grid);
    return PlotShown{view, pixels};
}

}  // namespace kestrix
