// The chart's picture for the PNG export: an 800 x 400 RGB raster with the axes, a
// dotted grid and one polyline per series, drawn without any GUI, and its PNG file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/model/chart.h"
#include "core/model/rgb.h"

namespace kestrix {

inline constexpr int kChartImageWidth = 800;
inline constexpr int kChartImageHeight = 400;

// Rows from top to bottom, 3 bytes per pixel: pixel (x, y) starts at byte
// (y * 800 + x) * 3.
struct ChartImage {
    std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(kChartImageWidth * kChartImageHeight * 3);

    // The pixel at (x, y); both must lie inside the image.
    Rgb at(int x, int y) const;
    // Sets (x, y); a pixel outside the image is skipped.
    void set(std::int64_t x, std::int64_t y, Rgb colour);
};

// What the picture takes from the chart settings and the recording.
struct ChartImageView {
    double span = 100;         // the x span in seconds
    std::uint32_t action = 0;  // ChartEndAction code
    double pan_offset = 0;     // seconds
    double y_left_min = 0;
    double y_left_max = 100;
    double y_right_min = 0;
    double y_right_max = 100;
    bool dark = false;  // dark theme without the white background override
};

// Background (20, 20, 20) dark, else white; axes and grid in (220, 220, 220) dark,
// else black. The axes, then the grid, then series 0 to 11 in order (a later one over
// an earlier one), each that has an entry in `series` and at least one point, in its
// colour, hidden series too. Right-axis series are mapped onto the left range while
// y_right_min < y_right_max. Values far outside (even infinite ones) are drawn up to
// the image edge. Never fails.
ChartImage draw_chart_image(const ChartPointLists& points, std::span<const ChartSeries> series,
                            const ChartImageView& view);

// A rectangle, borders included, y growing downwards.
struct ClipRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// Cuts the segment between two points (finite, however far apart) to the part inside
// `rect`; false when none of it lies inside. An end inside stays exactly as it is, and
// a cut end is worked out from the other end of the segment, so a segment from a point
// inside toward one far away keeps its direction.
bool clip_segment(double& x0, double& y0, double& x1, double& y1, const ClipRect& rect);

// Draws the straight line between two pixel positions (whole numbers, however far
// outside the image) with both ends set: the part inside the image is clipped in
// floating point first, so the cost follows the pixels inside, and the pixels set are
// those of the integer line drawing within one pixel.
void draw_chart_segment(ChartImage& image, double x0, double y0, double x1, double y1, Rgb colour);

// The PNG file of the image: 8-bit RGB, no interlace, only the header, image data and
// end chunks. Never fails.
std::string encode_chart_png(const ChartImage& image);

}  // namespace kestrix
