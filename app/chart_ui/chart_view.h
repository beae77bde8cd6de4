// What the Real Time Chart window works out each frame without drawing anything: the
// span, the view box handed to the plot, the mapping of right-axis series onto the
// left scale, and the names and legend corner of the plot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/chart_ui/plot_view.h"
#include "core/model/chart.h"

namespace kestrix {

// The x span in seconds: x_axis_max minutes when time_unit is 1, else seconds.
double chart_span_seconds(std::uint32_t x_axis_max, std::uint32_t time_unit);
// 60 for minutes (time_unit 1), else 1: what the time-axis labels take.
double chart_unit_factor(std::uint32_t time_unit);

// The view box: x from 0 to the span (Continue: to the elapsed seconds when larger;
// Auto panning: from the pan offset over one span), y from y_left_min to the larger of
// y_left_max and y_left_min + 1e-9. `elapsed` is the running recording's seconds (0
// when stopped); one that is not a number counts as the span.
PlotView chart_view_bounds(std::uint32_t action, double span, double pan_offset, double elapsed, double y_left_min,
                           double y_left_max);

// Whether the plot is given the view box this frame: on request (Start, Apply), while
// recording, and while nothing is recorded; otherwise the user's zoom stays.
bool chart_view_imposed(bool reset_view, bool running, const ChartPointLists& points);

// The map that draws a right-axis series on the left scale: y_right_min to y_min and
// y_right_max to y_max. None (values drawn as they are) unless y_right_min < y_right_max.
std::optional<ValueMap> right_axis_map(double y_right_min, double y_right_max, double y_min, double y_max);

// The series title, or "Series {index + 1}" when it is empty.
std::string chart_series_name(const ChartSeries& series, std::size_t index);

// Corner of the legend for legend_position: 1 bottom right, 2 top left, else top right.
LegendCorner chart_legend_corner(std::uint32_t legend_position);

}  // namespace kestrix
