// The arithmetic of the plot widget, free of any GUI: the view (the data ranges shown
// on the two axes) and how zooming, panning and the wheel change it, the mapping
// between data and pixels, the tick values of an axis, and the reduction of a long
// time-sorted series to what one pixel column can show.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/model/chart.h"
#include "core/model/chartimg.h"  // ClipRect

namespace kestrix {

// The data ranges shown: x_min < x_max and y_min < y_max once normalised.
struct PlotView {
    double x_min = 0;
    double x_max = 1;
    double y_min = 0;
    double y_max = 1;

    bool operator==(const PlotView&) const = default;
};

// The smallest range an axis may show, relative to its magnitude, so that zooming
// in never reaches a range that the doubles cannot tell apart.
inline constexpr double kMinRelativeRange = 1e-12;

// Sorts each pair of ends and widens a range that is empty, reversed or not finite to
// something drawable (a bad range becomes 0 to 1; an empty one is widened around its
// value). Never fails.
PlotView normalised(PlotView view);

// The corner of the plot area that holds the legend.
enum class LegendCorner { top_right, bottom_right, top_left };

// The plot's screen area is a ClipRect in pixels.
// Data x to a pixel column and data y to a pixel row of `area`, and back.
double x_to_pixel(const PlotView& view, const ClipRect& area, double x);
double y_to_pixel(const PlotView& view, const ClipRect& area, double y);
double pixel_to_x(const PlotView& view, const ClipRect& area, double px);
double pixel_to_y(const PlotView& view, const ClipRect& area, double py);

// The view that shows the dragged rectangle between two pixel positions. None when
// the rectangle is narrower or lower than `min_pixels` (a click, not a drag).
std::optional<PlotView> zoom_to_rectangle(const PlotView& view, const ClipRect& area, double px0, double py0,
                                          double px1, double py1, double min_pixels = 4);
// The view moved with the mouse by (dx, dy) pixels: the data under the mouse stays
// under it.
PlotView pan_by_pixels(const PlotView& view, const ClipRect& area, double dx, double dy);
// The view scaled by `factor` (below 1 zooms in) around the pixel (px, py), which keeps
// showing the same data.
PlotView zoom_around(const PlotView& view, const ClipRect& area, double px, double py, double factor);

// Round tick values (1, 2 or 5 times a power of ten apart) within lo to hi, at most
// `max_ticks` + 1 of them, ascending; none for a range that is empty or not finite.
std::vector<double> axis_ticks(double lo, double hi, int max_ticks);

// The plain number label of a y tick: %g-like, 6 significant digits, never "-0".
std::string number_label(double value);

// A linear change of the values of a line (used to draw right-axis series on the left
// scale): y becomes to + (y - from) * scale.
struct ValueMap {
    double from = 0;
    double scale = 1;
    double to = 0;

    double operator()(double y) const { return to + (y - from) * scale; }
};

// The points of the time-sorted `points` that a line drawing across `columns` pixel
// columns from x_lo to x_hi needs, into `out` (cleared first): the last point before
// the range and the first after it, and within each column its first, lowest, highest
// and last point in time order (values through `map`). A value that is not a number
// stays in the output as a break of the line, one for a run of them. The range is
// found by binary search, so the cost follows the points in view, and drawing the
// output gives the picture of drawing every point within one pixel.
void decimate_line(std::span<const ChartSample> points, double x_lo, double x_hi, int columns, ValueMap map,
                   std::vector<ChartSample>& out);

}  // namespace kestrix
