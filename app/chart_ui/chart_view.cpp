/*
 * Computes the chart's geometry and names from plain values, with no state and no drawing. The
 * view box comes first; its y range is then what right_axis_map is given to place right-axis
 * series on the left scale.
 */
#include "app/chart_ui/chart_view.h"

#include <algorithm>
#include <cmath>

namespace kestrix {

double chart_span_seconds(std::uint32_t x_axis_max, std::uint32_t time_unit) {
    return static_cast<double>(x_axis_max) * chart_unit_factor(time_unit);
}

double chart_unit_factor(std::uint32_t time_unit) { return time_unit == 1 ? 60.0 : 1.0; }

PlotView chart_view_bounds(std::uint32_t action, double span, double pan_offset, double elapsed, double y_left_min,
                           double y_left_max) {
    PlotView view{0, span, y_left_min, y_left_max};
    switch (static_cast<ChartEndAction>(action)) {
        case ChartEndAction::keep_going:
            // With a span of 60, an elapsed time of 75 widens the box to 0..75, while 20 leaves it
            // at 0..60.
            view.x_max = std::isnan(elapsed) ? span : std::max(span, elapsed);
            break;
        case ChartEndAction::auto_pan:
            view.x_min = pan_offset;
            view.x_max = span + pan_offset;
            break;
        default:
            break;
    }
    // Keeps the box from having no height when the limits are equal or reversed: 5 and 5 give
    // 5..5.000000001.
    const double least = y_left_min + 1e-9;
    view.y_max = std::isnan(least) ? y_left_max : std::max(y_left_max, least);
    return view;
}

bool chart_view_imposed(bool reset_view, bool running, const ChartPointLists& points) {
    return reset_view || running ||
           std::all_of(points.begin(), points.end(), [](const auto& list) { return list.empty(); });
}

std::optional<ValueMap> right_axis_map(double y_right_min, double y_right_max, double y_min, double y_max) {
    // Written as a negation so that a limit that is not a number is refused too; equal limits
    // would divide by zero below. Right 0..10 on left 0..100 gives the factor 10, so 4 is drawn at
    // 40.
    if (!(y_right_min < y_right_max)) return std::nullopt;
    return ValueMap{y_right_min, (y_max - y_min) / (y_right_max - y_right_min), y_min};
}

std::string chart_series_name(const ChartSeries& series, std::size_t index) {
    return series.name.empty() ? "Series " + std::to_string(index + 1) : series.name;
}

LegendCorner chart_legend_corner(std::uint32_t legend_position) {
    switch (legend_position) {
        case 1: return LegendCorner::bottom_right;
        case 2: return LegendCorner::top_left;
        default: return LegendCorner::top_right;
    }
}

}  // namespace kestrix
