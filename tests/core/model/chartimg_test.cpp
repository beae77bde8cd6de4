#include "core/model/chartimg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>

#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace kestrix {
namespace {

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

std::vector<ChartSeries> coloured_series() {
    std::vector<ChartSeries> series(kChartSeriesCount);
    series[0] = ChartSeries{"", 0, false, kRed.red, kRed.green, kRed.blue};
    series[1] = ChartSeries{"", 0, false, kBlue.red, kBlue.green, kBlue.blue};
    return series;
}

std::size_t count_pixels(const ChartImage& image, Rgb colour) {
    std::size_t n = 0;
    for (int y = 0; y < kChartImageHeight; ++y)
        for (int x = 0; x < kChartImageWidth; ++x) n += image.at(x, y) == colour;
    return n;
}

std::set<std::pair<std::int64_t, std::int64_t>> set_pixels(const ChartImage& image, Rgb colour) {
    std::set<std::pair<std::int64_t, std::int64_t>> out;
    for (int y = 0; y < kChartImageHeight; ++y)
        for (int x = 0; x < kChartImageWidth; ++x)
            if (image.at(x, y) == colour) out.insert({x, y});
    return out;
}

// The integer line drawing walked over its whole length, pixels outside skipped.
std::set<std::pair<std::int64_t, std::int64_t>> reference_line(std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                                                 std::int64_t y1) {
    std::set<std::pair<std::int64_t, std::int64_t>> out;
    const std::int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    const std::int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    std::int64_t err = dx + dy;
    for (;;) {
        if (x0 >= 0 && x0 < kChartImageWidth && y0 >= 0 && y0 < kChartImageHeight) out.insert({x0, y0});
        if (x0 == x1 && y0 == y1) return out;
        const std::int64_t e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

// Every pixel of `a` has one of `b` at most one pixel away.
bool within_one_pixel(const std::set<std::pair<std::int64_t, std::int64_t>>& a,
                      const std::set<std::pair<std::int64_t, std::int64_t>>& b) {
    for (const auto& [x, y] : a) {
        bool near = false;
        for (std::int64_t ox = -1; ox <= 1 && !near; ++ox)
            for (std::int64_t oy = -1; oy <= 1 && !near; ++oy) near = b.count({x + ox, y + oy}) > 0;
        if (!near) return false;
    }
    return true;
}

TEST(ChartImage, ThemeAxesAndGridOfAnEmptyChart) {
    struct Case {
        bool dark;
        Rgb background;
        Rgb ink;
    };
    for (const Case& c : {Case{true, Rgb{20, 20, 20}, Rgb{220, 220, 220}}, Case{false, kWhite, kBlack}}) {
        SCOPED_TRACE(c.dark);
        ChartImageView view;
        view.dark = c.dark;
        const ChartImage image = draw_chart_image(ChartPointLists{}, coloured_series(), view);
        ASSERT_EQ(image.rgb.size(), 960'000u);
        // Axes: x = 40 from y 10 to 380, y = 380 from x 40 to 790.
        for (auto [x, y] : {std::pair{40, 10}, {40, 200}, {40, 380}, {41, 380}, {790, 380}}) EXPECT_EQ(image.at(x, y), c.ink);
        for (auto [x, y] : {std::pair{40, 9}, {791, 380}, {39, 380}, {40, 381}, {0, 0}, {799, 399}})
            EXPECT_EQ(image.at(x, y), c.background) << x << "," << y;
        // Grid: rows at 47 .. 343 dotted every 8 from x 40 to 784; columns at 115 .. 715 from y 10 to 370.
        for (auto [x, y] : {std::pair{48, 47}, {784, 343}, {115, 10}, {715, 370}, {640, 306}}) EXPECT_EQ(image.at(x, y), c.ink);
        for (auto [x, y] : {std::pair{44, 47}, {792, 47}, {115, 14}, {715, 378}, {115, 46}})
            EXPECT_EQ(image.at(x, y), c.background) << x << "," << y;
        // Axes 371 + 751 - 1, grid 9 x 94 + 9 x 46, less the 9 grid dots on the y axis and
        // the one place where a grid row and column share a dot.
        EXPECT_EQ(count_pixels(image, c.ink), 1121u + 1260u - 9u - 1u);
        EXPECT_EQ(count_pixels(image, c.background), 320'000u - 2371u);
    }
}

TEST(ChartImage, PointsMapOntoThePlotAreaAndJoin) {
    ChartPointLists points;
    points[0] = {{0, 0}, {100, 100}};
    const ChartImage image = draw_chart_image(points, coloured_series(), ChartImageView{});
    EXPECT_EQ(image.at(40, 380), kRed);
    EXPECT_EQ(image.at(790, 10), kRed);
    EXPECT_EQ(image.at(415, 195), kRed);  // the line between them
    EXPECT_EQ(count_pixels(image, kRed), 751u);
}

TEST(ChartImage, ValuesAboveTheRangeReachTheMarginOrTheEdge) {
    ChartPointLists points;
    // 102 lies above the top of the plot (y 3, in the margin); the next value lies
    // far above the image, a later one beyond any integer: the lines toward them run
    // up to the top edge, and back down from it.
    points[0] = {{0, 50}, {50, 102}, {60, 1e300}, {70, 50}, {80, std::numeric_limits<double>::infinity()}};
    const ChartImage image = draw_chart_image(points, coloured_series(), ChartImageView{});
    EXPECT_EQ(image.at(415, 3), kRed);
    EXPECT_EQ(image.at(415, 0), kRed);
    EXPECT_EQ(image.at(565, 0), kRed);
    EXPECT_EQ(image.at(565, 195), kRed);
    EXPECT_EQ(image.at(565, 100), kRed);
    EXPECT_EQ(image.at(490, 100), kWhite);  // the far point itself is nowhere near
}

TEST(ChartImage, ClippedSegmentsMatchTheWholeLineWithinOnePixel) {
    std::mt19937_64 random(25);
    std::uniform_int_distribution<std::int64_t> coord(-6000, 6000);
    for (int i = 0; i < 300; ++i) {
        const std::int64_t x0 = coord(random), y0 = coord(random) / 2, x1 = coord(random), y1 = coord(random) / 2;
        ChartImage image;
        draw_chart_segment(image, double(x0), double(y0), double(x1), double(y1), kRed);
        const auto drawn = set_pixels(image, kRed);
        const auto expected = reference_line(x0, y0, x1, y1);
        SCOPED_TRACE(testing::Message() << x0 << "," << y0 << " -> " << x1 << "," << y1);
        EXPECT_TRUE(within_one_pixel(drawn, expected));
        EXPECT_TRUE(within_one_pixel(expected, drawn));
    }
    // Ends inside the image are drawn exactly.
    ChartImage image;
    draw_chart_segment(image, 3, 7, 700, 391, kRed);
    EXPECT_EQ(set_pixels(image, kRed), reference_line(3, 7, 700, 391));
}

TEST(ChartImage, RightAxisMappingAndTheTimeRange) {
    ChartPointLists points;
    auto series = coloured_series();
    series[0].right_axis = true;
    points[0] = {{50, 1000}};
    ChartImageView view;
    view.y_right_min = 0;
    view.y_right_max = 1000;
    EXPECT_EQ(draw_chart_image(points, series, view).at(415, 10), kRed);  // y_right_max on the top row
    view.y_right_max = 0;  // no usable right range: its own value on the left scale
    EXPECT_EQ(count_pixels(draw_chart_image(points, series, view), kRed), 0u);
    points[0] = {{50, 50}};
    EXPECT_EQ(draw_chart_image(points, series, view).at(415, 195), kRed);

    // Past the span: Continue widens to the latest time, Auto panning starts at its
    // offset, Stop at end keeps the span.
    points[0] = {{100, 50}, {200, 50}};
    view.action = 2;
    EXPECT_EQ(draw_chart_image(points, series, view).at(790, 195), kRed);
    EXPECT_EQ(draw_chart_image(points, series, view).at(415, 195), kRed);
    view.action = 3;
    view.pan_offset = 100;
    EXPECT_EQ(draw_chart_image(points, series, view).at(40, 195), kRed);
    view.action = 0;
    const ChartImage stopped = draw_chart_image(points, series, view);
    EXPECT_EQ(stopped.at(790, 195), kRed);
    EXPECT_EQ(count_pixels(stopped, kRed), 10u);  // 790 .. 799
}

TEST(ChartImage, LaterSeriesPaintOverAndSeriesWithoutAnEntryAreLeftOut) {
    ChartPointLists points;
    points[0] = {{0, 50}, {100, 50}};
    points[1] = {{50, 0}, {50, 100}};
    points[2] = {{0, 0}, {100, 100}};
    auto series = coloured_series();
    series.resize(2);
    const ChartImage image = draw_chart_image(points, series, ChartImageView{});
    EXPECT_EQ(image.at(415, 195), kBlue);
    EXPECT_EQ(image.at(414, 195), kRed);
    for (int y = 348; y <= 353; ++y) EXPECT_EQ(image.at(100, y), kWhite);  // series 2 has no entry: not drawn
}

TEST(ChartImage, PngReadsBackAsTheImage) {
    ChartPointLists points;
    points[0] = {{0, 0}, {30, 80}, {100, 20}};
    ChartImageView view;
    view.dark = true;
    const ChartImage image = draw_chart_image(points, coloured_series(), view);
    const std::string png = encode_chart_png(image);

    int w = 0, h = 0, channels = 0;
    unsigned char* decoded = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), int(png.size()), &w,
                                                   &h, &channels, 0);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 400);
    EXPECT_EQ(channels, 3);
    EXPECT_TRUE(std::equal(image.rgb.begin(), image.rgb.end(), decoded));
    stbi_image_free(decoded);

    // Signature, then only IHDR (8-bit RGB, no interlace), IDAT and IEND chunks.
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::vector<std::string> chunks;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(png[i])); };
        const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        chunks.push_back(png.substr(at + 4, 4));
        if (chunks.back() == "IHDR") {
            EXPECT_EQ(png.substr(at + 16, 5), std::string("\x08\x02\x00\x00\x00", 5));
        }
        at += 12 + length;
    }
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.front(), "IHDR");
    EXPECT_EQ(chunks.back(), "IEND");
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i], "IDAT");
}

}  // namespace
}  // namespace kestrix
