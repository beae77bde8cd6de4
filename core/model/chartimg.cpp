/*
 * Paints a chart into a byte raster and packs it as a PNG. draw_chart_image fills the background,
 * sets axes and grid, then turns each sample into a pixel position and hands consecutive positions
 * to draw_chart_segment. That function clips in floating point with clip_segment before it rounds
 * and walks the integer line, so distant points cost no extra steps. Positions must be finite by
 * then, which trunc_saturated ensures.
 */
#include "core/model/chartimg.h"

#include <algorithm>
#include <cmath>

#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace kestrix {

namespace {

// The plot area inside the margins.
constexpr int kLeft = 40;
constexpr int kRight = 790;
constexpr int kTop = 10;
constexpr int kBottom = 380;
// Width and height must stay equal to kRight - kLeft and kBottom - kTop; the grid steps of 75 and
// 37 pixels are a tenth of each.
constexpr double kPlotWidth = 750;
constexpr double kPlotHeight = 370;

constexpr Rgb kDarkBackground{20, 20, 20};
constexpr Rgb kLightBackground{255, 255, 255};
constexpr Rgb kDarkInk{220, 220, 220};
constexpr Rgb kLightInk{0, 0, 0};

// Truncation toward zero, saturated at the 64-bit integer limits; not a number gives 0.
double trunc_saturated(double v) {
    // 2^63 is exact as a double. Capping there turns infinities into finite numbers, which the
    // subtractions in clip_segment need.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (std::isnan(v)) return 0;
    if (v >= limit) return limit;
    if (v <= -limit) return -limit;
    return std::trunc(v);
}

// The integer line drawing between two pixels inside the image.
void draw_line(ChartImage& image, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
               Rgb colour) {
    // dy is held negative, so err = dx + dy weighs both directions in one number. From (0,0) to
    // (3,1), dx is 3, dy is -1 and err starts at 2; the pixels set are (0,0), (1,0), (2,1) and
    // (3,1).
    const std::int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
    const std::int64_t dy = -(y1 > y0 ? y1 - y0 : y0 - y1);
    const std::int64_t sx = x0 < x1 ? 1 : -1;
    const std::int64_t sy = y0 < y1 ? 1 : -1;
    std::int64_t err = dx + dy;
    for (;;) {
        image.set(x0, y0, colour);
        if (x0 == x1 && y0 == y1) return;
        // Taken before either step, so both tests judge the same error; when both pass, the move
        // is diagonal.
        const std::int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// The clamp holds the index inside the image whatever the rounding gives.
std::int64_t to_pixel(double v, int size) {
    return std::clamp<std::int64_t>(std::llround(v), 0, size - 1);
}

// Callback of the PNG writer: context is the output string, and appending keeps chunks in order
// however many arrive.
void append_bytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

Rgb ChartImage::at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * kChartImageWidth + static_cast<std::size_t>(x)) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
}

void ChartImage::set(std::int64_t x, std::int64_t y, Rgb colour) {
    if (x < 0 || x >= kChartImageWidth || y < 0 || y >= kChartImageHeight) return;
    const std::size_t i = (static_cast<std::size_t>(y) * kChartImageWidth + static_cast<std::size_t>(x)) * 3;
    rgb[i] = colour.red;
    rgb[i + 1] = colour.green;
    rgb[i + 2] = colour.blue;
}

bool clip_segment(double& x0, double& y0, double& x1, double& y1, const ClipRect& rect) {
    // One bit per border: 1 left, 2 right, 4 above, 8 below. 0 means inside or on the border.
    const auto outcode = [&rect](double x, double y) {
        int code = 0;
        if (x < rect.left) code |= 1;
        else if (x > rect.right) code |= 2;
        if (y < rect.top) code |= 4;
        else if (y > rect.bottom) code |= 8;
        return code;
    };
    int c0 = outcode(x0, y0);
    int c1 = outcode(x1, y1);
    // Each cut puts one end on a border; rounding can ask for one more cut per border.
    for (int cuts = 0; cuts < 16; ++cuts) {
        if ((c0 | c1) == 0) return true;
        // A shared bit puts both ends beyond the same border, so no part can be inside.
        if ((c0 & c1) != 0) return false;
        const bool first = c0 != 0;
        double& ox = first ? x0 : x1;
        double& oy = first ? y0 : y1;
        const double kx = first ? x1 : x0;
        const double ky = first ? y1 : y0;
        const int code = first ? c0 : c1;
        // The other end is not beyond this border, or the shared-bit test would have returned, so
        // the divisor is not zero and the ratio lies in 0..1. In a rectangle 0..10, the segment
        // from (5,5) to (15,25) is cut at the bottom: x = 5 + 10 * (5 / 20) = 7.5.
        if (code & (4 | 8)) {
            const double border = (code & 4) ? rect.top : rect.bottom;
            ox = kx + (ox - kx) * ((border - ky) / (oy - ky));
            // Assigned rather than computed, so the next outcode finds this coordinate exactly on
            // the border.
            oy = border;
        } else {
            const double border = (code & 1) ? rect.left : rect.right;
            oy = ky + (oy - ky) * ((border - kx) / (ox - kx));
            ox = border;
        }
        (first ? c0 : c1) = outcode(ox, oy);
    }
    return (c0 | c1) == 0;
}

void draw_chart_segment(ChartImage& image, double x0, double y0, double x1, double y1, Rgb colour) {
    // The pixels, widened by just under half a pixel, so that a cut end rounds to a
    // pixel inside.
    constexpr ClipRect kPixels{-0.49, -0.49, kChartImageWidth - 1 + 0.49, kChartImageHeight - 1 + 0.49};
    // The coordinates are this function's own copies, so clipping leaves the caller's positions as
    // they were.
    if (!clip_segment(x0, y0, x1, y1, kPixels)) return;
    draw_line(image, to_pixel(x0, kChartImageWidth), to_pixel(y0, kChartImageHeight),
              to_pixel(x1, kChartImageWidth), to_pixel(y1, kChartImageHeight), colour);
}

ChartImage draw_chart_image(const ChartPointLists& points, std::span<const ChartSeries> series,
                            const ChartImageView& view) {
    ChartImage image;
    const Rgb background = view.dark ? kDarkBackground : kLightBackground;
    const Rgb ink = view.dark ? kDarkInk : kLightInk;
    for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
        image.rgb[i] = background.red;
        image.rgb[i + 1] = background.green;
        image.rgb[i + 2] = background.blue;
    }
    for (int y = kTop; y <= kBottom; ++y) image.set(kLeft, y, ink);
    for (int x = kLeft; x <= kRight; ++x) image.set(x, kBottom, ink);
    // Nine inner lines each way with a dot every 8 pixels; 784 and 370 are the last dots before
    // the axes end.
    for (int j = 1; j <= 9; ++j) {
        for (int x = kLeft; x <= 784; x += 8) image.set(x, kTop + 37 * j, ink);
        for (int y = kTop; y <= 370; y += 8) image.set(kLeft + 75 * j, y, ink);
    }

    double x_min = 0;
    double x_max = std::max(view.span, 1.0);
    double latest = 0;
    bool any = false;
    for (const auto& list : points) {
        if (list.empty()) continue;
        // Reads only the last sample of each list, which is the latest because samples are
        // expected in time order.
        latest = any ? std::max(latest, list.back().x) : list.back().x;
        any = true;
    }
    const auto action = static_cast<ChartEndAction>(view.action);
    // Once the data outgrow the span, keep_going squeezes everything from 0 into the width, while
    // auto_pan starts at the pan offset. The other actions keep 0..span.
    if (latest > x_max && (action == ChartEndAction::keep_going || action == ChartEndAction::auto_pan)) {
        x_max = latest;
        x_min = action == ChartEndAction::auto_pan ? view.pan_offset : 0;
    }
    // The lower bound keeps the division by the width from meeting zero.
    const double x_width = std::max(x_max - x_min, 1e-9);
    const double low = view.y_left_min;
    // An empty or reversed left range is replaced by a height of 1 above its minimum.
    const double height = view.y_left_min < view.y_left_max ? view.y_left_max - view.y_left_min : 1.0;
    const bool right_usable = view.y_right_min < view.y_right_max;
    const double right_width = view.y_right_max - view.y_right_min;

    const std::size_t count = std::min(series.size(), points.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& list = points[i];
        if (list.empty()) continue;
        const ChartSeries& s = series[i];
        const Rgb colour{s.red, s.green, s.blue};
        const bool mapped = s.right_axis && right_usable;
        double px_prev = 0;
        double py_prev = 0;
        bool first = true;
        for (const ChartSample& p : list) {
            double v = p.y;
            // With right range 0..50 and left range 0..100, the value 25 becomes 50 and is drawn
            // at y = 380 - 185 = 195.
            if (mapped) v = (v - view.y_right_min) / right_width * height + low;
            const double px = kLeft + trunc_saturated((p.x - x_min) / x_width * kPlotWidth);
            // Subtracted because y grows downwards. A NaN value gives offset 0 and lands on the
            // bottom axis.
            const double py = kBottom - trunc_saturated((v - low) / height * kPlotHeight);
            if (first) {
                // A segment of zero length, so a series with a single sample still shows one
                // pixel.
                draw_chart_segment(image, px, py, px, py, colour);
                first = false;
            } else {
                draw_chart_segment(image, px_prev, py_prev, px, py, colour);
            }
            // The unclipped position is kept, so the next segment starts from the true point and
            // keeps its slope.
            px_prev = px;
            py_prev = py;
        }
    }
    return image;
}

std::string encode_chart_png(const ChartImage& image) {
    std::string out;
    // Three channels and rows of 2400 bytes without padding, the layout of ChartImage.
    stbi_write_png_to_func(append_bytes, &out, kChartImageWidth, kChartImageHeight, 3, image.rgb.data(),
                           kChartImageWidth * 3);
    return out;
}

}  // namespace kestrix
