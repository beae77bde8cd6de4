// The arithmetic of the plot widget, free of any GUI: the view (the data ranges shown
// on the two axes) and how zooming, panning and the wheel change it, the mapping
// between data and pixels, the tick values of an axis, and the reduction of a long
// time-sorted series to what one pixel column can show.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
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

// The lowest and highest value of each block of 8 points of a series, of each block of
// 8 such blocks, and so on, and the time of each block's first point, for a series that
// only grows (or starts anew): the extremes of any stretch of it and the point at a
// given time are found without looking at every point. Values that are not a number
// are left out.
class SeriesSummary {
public:
    // Brings the summary up to date with `points` in the time the new points take. A
    // series that is shorter than before, or whose first or last summarised point
    // differs, is summarised anew.
    void update(std::span<const ChartSample> points);
    // The lowest and highest value of points [begin, end) of the series last given to
    // update; both not a number when there is none.
    std::pair<double, double> extremes(std::span<const ChartSample> points, std::size_t begin, std::size_t end) const;
    // The first index at or after `from` whose time is not below x (the size when none).
    std::size_t first_at_or_after(std::span<const ChartSample> points, std::size_t from, double x) const;

private:
    static constexpr std::size_t kFanBits = 3;
    static constexpr std::size_t kFan = std::size_t{1} << kFanBits;
    std::vector<std::vector<std::pair<double, double>>> levels_;  // level k: blocks of 8^(k+1) points
    std::vector<double> block_x_;                                  // time of each first-level block
    std::size_t counted_ = 0;                                      // points in complete blocks
    ChartSample first_{}, last_{};
};

// The value range a line covers in each of `columns` pixel columns from x_lo to x_hi,
// through `map`, into `out` (one entry per column; both ends not a number where the
// line does not pass): the points in the column, and where the line enters and leaves
// it from its neighbours. Only columns from `first_column` on are worked out (`out`
// must then hold the others already). Columns are found from the summary and their
// extremes through it, so the cost follows the number of columns, not of points.
// Only columns from `first_column` up to `end_column` (all when negative) are worked
// out; `out` must hold the others already.
void column_ranges(std::span<const ChartSample> points, const SeriesSummary& summary, double x_lo, double x_hi,
                   int columns, ValueMap map, std::vector<std::pair<double, double>>& out, int first_column = 0,
                   int end_column = -1);

// The column ranges of one line kept from frame to frame. The columns are at most 1/64
// wider than the pixel columns asked for: their width changes only when the view's
// width grows past such a step (so a view that widens with the time, Continue, keeps
// them for many frames), and they lie on a grid of their own width, from the grid line
// at or before x_lo, one column more than asked for. While the columns and the map stay
// the same, a frame works out only the columns from the one that held the previous
// last point on when the line grew, or only the columns that came into view when the
// view moved (panning) over the same points.
class LineColumns {
public:
    struct Columns {
        const std::vector<std::pair<double, double>>& ranges;  // one per column
        double x_lo;  // the start of the first column: at most the x_lo asked for
        double x_hi;  // the end of the last column: at least the x_hi asked for
    };
    Columns update(std::span<const ChartSample> points, double x_lo, double x_hi, int columns, ValueMap map);

private:
    SeriesSummary summary_;
    std::vector<std::pair<double, double>> ranges_;
    double lo_ = 0;    // start of the first column
    double step_ = 0;  // width of a column
    int count_ = 0;    // columns
    ValueMap map_;
    std::size_t points_ = 0;  // points when the ranges were worked out
    ChartSample first_{}, last_{};
};

}  // namespace kestrix
