/*
 * Checks the arithmetic behind the chart with hand-worked values first: view bounds, axis maps,
 * zooming, panning and ticks. The line reductions are then checked against slower, plainer
 * computations. Long random lines are reduced and drawn next to the full line, and the two images
 * must agree within one pixel in both directions. The summary that speeds up range queries is
 * compared with a direct scan, and the columns kept between frames with columns built afresh. The
 * state kept by the summary and the columns is deliberately reused across growing, restarted and
 * shifted data, so the order of the steps in those tests matters.
 */
#include "app/chart_ui/chart_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "app/chart_ui/plot_view.h"
#include "core/model/chartimg.h"

namespace kestrix {
namespace {

TEST(ChartView, BoundsByActionAndYRange) {
    struct Case {
        std::uint32_t action;
        double span, pan, elapsed, y_min, y_max;
        PlotView expected;
    };
    // Action 2 ends at the larger of span and elapsed: 150 gives 0..150, while 50 gives 0..100,
    // and an elapsed time that is not a number leaves the span as it is. Action 3 moves the span
    // by the pan, so 100 and 50 give 50..150. The unlisted action 7 gives the same bounds as
    // action 0.
    const Case cases[] = {
        {0, 100, 0, 0, 0, 100, {0, 100, 0, 100}},              // never started, defaults
        {1, chart_span_seconds(5, 1), 0, 10, 0, 100, {0, 300, 0, 100}},  // 5 minutes
        {2, 100, 0, 150, 0, 100, {0, 150, 0, 100}},            // Continue widens with the time
        {2, 100, 0, 50, 0, 100, {0, 100, 0, 100}},
        {2, 100, 0, NAN, 0, 100, {0, 100, 0, 100}},
        {3, 100, 50, 120, 0, 100, {50, 150, 0, 100}},          // Auto panning
        {7, 100, 50, 120, 0, 100, {0, 100, 0, 100}},
        {0, 100, 0, 0, 50, 50, {0, 100, 50, 50.000000001}},     // never empty
        {0, 100, 0, 0, 80, 20, {0, 100, 80, 80.000000001}},     // nor reversed
    };
    for (const Case& c : cases) {
        const PlotView v = chart_view_bounds(c.action, c.span, c.pan, c.elapsed, c.y_min, c.y_max);
        EXPECT_EQ(v, c.expected) << c.action << " " << c.span << " " << c.elapsed << " " << c.y_min;
    }
    // Only y_max is compared: a bound that is not a number never equals itself, so it could not be
    // checked through a whole expected view.
    EXPECT_EQ(chart_view_bounds(0, 100, 0, 0, NAN, 30).y_max, 30);
    EXPECT_EQ(chart_span_seconds(100, 0), 100);
    EXPECT_EQ(chart_span_seconds(100, 1), 6000);
}

TEST(ChartView, ViewImposedRightAxisNamesAndLegend) {
    ChartPointLists points;
    EXPECT_TRUE(chart_view_imposed(false, false, points));  // nothing recorded
    // One point in a single list is enough to count as a recording, whichever series it belongs
    // to. After that, either flag alone imposes the view.
    points[11] = {{1, 2}};
    EXPECT_FALSE(chart_view_imposed(false, false, points));  // the user's zoom stays
    EXPECT_TRUE(chart_view_imposed(true, false, points));
    EXPECT_TRUE(chart_view_imposed(false, true, points));

    // The first range is mapped linearly onto the second: 500 is halfway through 0..1000 and so
    // lands on 50. The result is optional and is asserted before it is dereferenced.
    const auto map = right_axis_map(0, 1000, 0, 100);
    ASSERT_TRUE(map);
    EXPECT_DOUBLE_EQ((*map)(500), 50);
    EXPECT_DOUBLE_EQ((*map)(1000), 100);
    EXPECT_DOUBLE_EQ((*right_axis_map(-10, 10, 50, 60))(-10), 50);
    // A source range without width would mean dividing by zero, so no map is returned; the same
    // goes for a bound that is not a number.
    EXPECT_FALSE(right_axis_map(5, 5, 0, 100));
    EXPECT_FALSE(right_axis_map(NAN, 5, 0, 100));

    // The index counts from 0 and the fallback name from 1, so index 2 becomes "Series 3".
    EXPECT_EQ(chart_series_name(ChartSeries{}, 2), "Series 3");
    EXPECT_EQ(chart_series_name(ChartSeries{"Flow"}, 2), "Flow");
    EXPECT_EQ(chart_legend_corner(0), LegendCorner::top_right);
    EXPECT_EQ(chart_legend_corner(1), LegendCorner::bottom_right);
    EXPECT_EQ(chart_legend_corner(2), LegendCorner::top_left);
    EXPECT_EQ(chart_legend_corner(5), LegendCorner::top_right);
}

TEST(PlotView, ZoomPanAndWheelArithmetic) {
    // The rectangle is left, top, right, bottom. Pixel y grows downwards and data y upwards, so y
    // = 2.5 lies 25 pixels above the bottom edge: 150 - 25 = 125. Likewise pixel 60 is 90 pixels
    // above the bottom, which is 9.
    const ClipRect area{100, 50, 200, 150};  // 100 x 100 pixels
    const PlotView view{0, 10, 0, 10};
    EXPECT_DOUBLE_EQ(x_to_pixel(view, area, 2.5), 125);
    EXPECT_DOUBLE_EQ(y_to_pixel(view, area, 2.5), 125);
    EXPECT_DOUBLE_EQ(pixel_to_x(view, area, 125), 2.5);
    EXPECT_DOUBLE_EQ(pixel_to_y(view, area, 60), 9);

    // Dragged from the bottom right to the top left: the same rectangle.
    const auto zoomed = zoom_to_rectangle(view, area, 160, 130, 120, 80);
    ASSERT_TRUE(zoomed);
    EXPECT_DOUBLE_EQ(zoomed->x_min, 2);
    EXPECT_DOUBLE_EQ(zoomed->x_max, 6);
    EXPECT_DOUBLE_EQ(zoomed->y_min, 2);
    EXPECT_DOUBLE_EQ(zoomed->y_max, 7);
    // The drag is 40 pixels tall but only 2 wide; being too small in one direction is enough to
    // reject it.
    EXPECT_FALSE(zoom_to_rectangle(view, area, 150, 100, 152, 140));  // a click, not a drag

    // The content follows the mouse, so the view moves the other way. Ten pixels are one unit
    // here: 10 to the right takes x to -1..9, and 20 up lowers y_min by 2.
    const PlotView panned = pan_by_pixels(view, area, 10, -20);  // right and up
    EXPECT_DOUBLE_EQ(panned.x_min, -1);
    EXPECT_DOUBLE_EQ(panned.x_max, 9);
    EXPECT_DOUBLE_EQ(panned.y_min, -2);

    // The data point under the mouse stays put while its distances to the edges are scaled. Pixel
    // 125 is x = 2.5, so the edges become 2.5 - 2.5 * 0.5 = 1.25 and 2.5 + 7.5 * 0.5 = 6.25.
    const PlotView in = zoom_around(view, area, 125, 125, 0.5);
    EXPECT_DOUBLE_EQ(in.x_min, 1.25);
    EXPECT_DOUBLE_EQ(in.x_max, 6.25);
    EXPECT_DOUBLE_EQ(in.y_min, 1.25);

    // Zooming in without end stops at a range that the doubles still resolve.
    PlotView deep{1e6, 1e6 + 1, 0, 1};
    // Near 1e6 neighbouring doubles are about 1.2e-10 apart, so a range of width 1 is used up
    // after some 33 halvings. Without a stop both ends would become equal and the conversion to
    // pixels would divide by zero.
    for (int i = 0; i < 2000; ++i) deep = zoom_around(deep, area, 150, 100, 0.5);
    EXPECT_GT(deep.x_max, deep.x_min);
    EXPECT_TRUE(std::isfinite(x_to_pixel(deep, area, 1e6)));

    // Reversed bounds are swapped, and an axis with a bound that is not a number falls back to
    // 0..1. The two axes are handled independently.
    EXPECT_EQ(normalised({5, 1, 3, NAN}), (PlotView{1, 5, 0, 1}));
    const PlotView flat = normalised({2, 2, 0, 1});
    EXPECT_LT(flat.x_min, 2);
    EXPECT_GT(flat.x_max, 2);
}

TEST(PlotView, TicksAreRoundValuesInRange) {
    // The expected steps fit the range divided by the third argument, rounded up to 1, 2 or 5
    // times a power of ten. For 3..97 and 2 that is 47, raised to 50, which leaves 50 as the only
    // multiple in range.
    EXPECT_EQ(axis_ticks(0, 100, 10), (std::vector<double>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(axis_ticks(0, 1, 4), (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(axis_ticks(-0.25, 0.3, 5), (std::vector<double>{-0.2, 0, 0.2}));
    EXPECT_EQ(axis_ticks(3, 97, 2), (std::vector<double>{50}));
    EXPECT_TRUE(axis_ticks(1, 1, 5).empty());
    EXPECT_TRUE(axis_ticks(0, INFINITY, 5).empty());
    EXPECT_EQ(number_label(-0.0), "0");
    EXPECT_EQ(number_label(0.1), "0.1");
    EXPECT_EQ(number_label(1234567), "1.23457e+06");
}

TEST(PlotView, DecimationFindsTheViewAndKeepsTheColumnsExtremes) {
    std::vector<ChartSample> points;
    // The values repeat 0..6, so any ten neighbouring points contain both extremes. The map
    // doubles a value and adds 1, which is where the 1 and 13 expected below come from.
    for (int i = 0; i < 1000; ++i) points.push_back({double(i), double(i % 7)});
    std::vector<ChartSample> out;
    decimate_line(points, 500, 600, 10, ValueMap{0, 2, 1}, out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front().x, 499);  // the point before the view, so the line enters it
    EXPECT_EQ(out.back().x, 601);   // and the one after
    // Four points for each of the 10 columns, with room for two more columns to cover the
    // neighbours outside the view.
    EXPECT_LE(out.size(), 4u * 12u);
    // Strictly ascending x also shows that a point is not put out twice when it is, say, both the
    // first and the lowest of its column.
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_LT(out[i - 1].x, out[i].x);
    // Each column of 10 points keeps its lowest and highest value (through the map).
    for (int column = 0; column < 10; ++column) {
        double low = INFINITY, high = -INFINITY;
        for (const auto& p : out)
            if (p.x >= 500 + column * 10 && p.x < 510 + column * 10) low = std::min(low, p.y), high = std::max(high, p.y);
        EXPECT_EQ(low, 1) << column;
        EXPECT_EQ(high, 13) << column;
    }

    // A run of values that are not a number leaves one break in the line.
    points = {{0, 1}, {1, NAN}, {2, NAN}, {3, 2}};
    decimate_line(points, 0, 3, 800, ValueMap{}, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(std::isnan(out[1].y));
    // The output still holds three points from the call before, so this also checks that it is
    // cleared for empty input.
    decimate_line({}, 0, 3, 800, ValueMap{}, out);
    EXPECT_TRUE(out.empty());
}

// Draws a line through the points into an image, data 0..x_span by 0..1 over the whole image.
ChartImage raster(std::span<const ChartSample> points, double x_lo, double x_hi) {
    ChartImage image;
    const ClipRect area{0, 0, kChartImageWidth, kChartImageHeight - 1};
    // The y range -1..2 leaves room above and below, so lines within 0..1 and spikes up to 1.8
    // stay inside the image.
    const PlotView view{x_lo, x_hi, -1, 2};
    for (std::size_t i = 1; i < points.size(); ++i) {
        // Coordinates are floored to whole pixels before drawing, so full and reduced lines are
        // rounded alike.
        const auto px = [&](const ChartSample& p) { return std::floor(x_to_pixel(view, area, p.x)); };
        const auto py = [&](const ChartSample& p) { return std::floor(y_to_pixel(view, area, p.y)); };
        draw_chart_segment(image, px(points[i - 1]), py(points[i - 1]), px(points[i]), py(points[i]), Rgb{255, 0, 0});
    }
    return image;
}

// Whether the image has a red pixel at most one pixel away from (x, y).
bool red_near(const ChartImage& image, int x, int y) {
    // The neighbourhood is cut off at the image edges so that no pixel outside the image is read.
    for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, kChartImageWidth - 1); ++nx)
        for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, kChartImageHeight - 1); ++ny)
            if (image.at(nx, ny) == Rgb{255, 0, 0}) return true;
    return false;
}

// Every red pixel of each image has one in the other within one pixel. Returns the red
// pixels of the first.
int expect_same_picture(const ChartImage& a, const ChartImage& b) {
    int red = 0;
    for (int x = 0; x < kChartImageWidth; ++x)
        for (int y = 0; y < kChartImageHeight; ++y) {
            if (a.at(x, y) == Rgb{255, 0, 0}) {
                ++red;
                // The failure is not fatal, so the scan goes on and reports each stray pixel.
                // Testing both directions catches lost parts of the line as well as added ones.
                if (!red_near(b, x, y)) ADD_FAILURE() << "only in the first: " << x << "," << y;
            }
            if (b.at(x, y) == Rgb{255, 0, 0} && !red_near(a, x, y)) ADD_FAILURE() << "only in the second: " << x << "," << y;
        }
    return red;
}

TEST(PlotView, DecimatedLineDrawsTheSamePictureWithinOnePixel) {
    std::mt19937 random(7);
    std::normal_distribution<double> step(0, 0.01);
    std::vector<ChartSample> points;
    double y = 0.5;
    for (int i = 0; i < 200'000; ++i) {
        y = std::clamp(y + step(random), 0.0, 1.0);
        // A spike lasts one sample and does not enter the walk in y. With well over a hundred
        // samples to a column, a reduction that merely skipped points would lose it.
        points.push_back({i * 0.01, i % 5000 == 0 ? 1.5 : y});  // with spikes
    }
    const double lo = 123.4, hi = 1523.4;
    std::vector<ChartSample> reduced;
    decimate_line(points, lo, hi, kChartImageWidth, ValueMap{}, reduced);
    EXPECT_LT(reduced.size(), 4u * (kChartImageWidth + 2));
    const ChartImage full = raster(points, lo, hi);
    const ChartImage fewer = raster(reduced, lo, hi);
    // Two blank images would also agree, so the count makes sure that a line was really drawn.
    EXPECT_GT(expect_same_picture(full, fewer), 800);
}

TEST(PlotView, SummaryExtremesAndSearchMatchAPlainScan) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(-100, 100);
    std::vector<ChartSample> points;
    SeriesSummary summary;
    double x = 0;
    // Grown in uneven steps, summarised after each, with values that are not a number.
    for (int round = 0; round < 6; ++round) {
        // The sizes grow by 5, 3007, 6007 and so on, so the summary has to continue from ragged
        // ends rather than from round block sizes.
        const int grow = round == 0 ? 5 : 3000 * round + 7;
        for (int i = 0; i < grow; ++i) {
            x += std::uniform_real_distribution<double>(0.001, 0.02)(random);
            points.push_back({x, i % 997 == 0 ? NAN : value(random)});
        }
        summary.update(points);
        for (int probe = 0; probe < 200; ++probe) {
            // Both ends may equal the size because b is exclusive. Equal ends give an empty range,
            // for which both extremes must be not a number.
            std::size_t a = std::uniform_int_distribution<std::size_t>(0, points.size())(random);
            std::size_t b = std::uniform_int_distribution<std::size_t>(0, points.size())(random);
            if (a > b) std::swap(a, b);
            double low = INFINITY, high = -INFINITY;
            for (std::size_t i = a; i < b; ++i)
                if (!std::isnan(points[i].y)) low = std::min(low, points[i].y), high = std::max(high, points[i].y);
            const auto [found_low, found_high] = summary.extremes(points, a, b);
            // The bounds start out reversed and stay so only if the scan met no number.
            if (low > high) {
                EXPECT_TRUE(std::isnan(found_low) && std::isnan(found_high));
            } else {
                EXPECT_EQ(found_low, low) << a << ".." << b;
                EXPECT_EQ(found_high, high) << a << ".." << b;
            }
            // The probes reach from before the first point to past the last, where the expected
            // index is the size.
            const double at = std::uniform_real_distribution<double>(-1, x + 1)(random);
            const std::size_t expected = static_cast<std::size_t>(
                std::lower_bound(points.begin(), points.end(), at, [](const ChartSample& p, double v) { return p.x < v; }) -
                points.begin());
            // The second argument is where the search starts. It is capped at the expected index
            // because a start beyond the answer could not find it.
            EXPECT_EQ(summary.first_at_or_after(points, std::min(a, expected), at), expected) << at;
        }
    }
    // A recording started anew with as many points is summarised anew.
    for (auto& p : points) p.y = 1;
    summary.update(points);
    EXPECT_EQ(summary.extremes(points, 0, points.size()), (std::pair<double, double>{1, 1}));
}

// The bars of the column ranges over 800 columns, drawn into an image like `raster` draws lines.
ChartImage raster_columns(const std::vector<std::pair<double, double>>& ranges, double x_lo, double x_hi) {
    ChartImage image;
    const ClipRect area{0, 0, kChartImageWidth, kChartImageHeight - 1};
    const PlotView view{x_lo, x_hi, -1, 2};
    for (std::size_t c = 0; c < ranges.size(); ++c) {
        // A column the line does not touch is marked by a range that is not a number and leaves a
        // gap in the picture.
        if (std::isnan(ranges[c].first)) continue;
        draw_chart_segment(image, double(c), std::floor(y_to_pixel(view, area, ranges[c].second)), double(c),
                           std::floor(y_to_pixel(view, area, ranges[c].first)), Rgb{255, 0, 0});
    }
    return image;
}

TEST(PlotView, ColumnRangesDrawTheLineWithinOnePixelAndKeepUpWithNewPoints) {
    std::mt19937 random(11);
    std::normal_distribution<double> step(0, 0.02);
    std::vector<ChartSample> points;
    double y = 0.5;
    for (int i = 0; i < 100'000; ++i) {
        y = std::clamp(y + step(random), 0.0, 1.0);
        // The line runs from x = 500 to the spike at 515.01 and on to 530.01. Columns are about a
        // second wide, so many of them hold no point and must still get the stretch of line that
        // crosses them.
        if (i == 50'001) points.push_back({i * 0.01 + 15, 1.8});  // a spike alone in a gap of 30 s
        points.push_back({i * 0.01 + (i > 50'000 ? 30 : 0), y});
    }
    const double lo = 100, hi = 900;
    SeriesSummary summary;
    summary.update(points);
    std::vector<std::pair<double, double>> ranges;
    column_ranges(points, summary, lo, hi, kChartImageWidth, ValueMap{}, ranges);
    const ChartImage full = raster(points, lo, hi);
    const ChartImage bars = raster_columns(ranges, lo, hi);
    expect_same_picture(full, bars);

    // Kept from frame to frame: the same ranges as worked out afresh, after new points,
    // after a recording started anew, and after the view moved either way (panning).
    LineColumns kept;
    // These points end just below x = 400 while the view reaches to 900, so the later additions
    // fill columns that were empty at first.
    std::vector<ChartSample> growing(points.begin(), points.begin() + 40'000);
    const auto check_view = [&](const std::vector<ChartSample>& line, double view_lo, double view_hi) {
        const auto found = kept.update(line, view_lo, view_hi, 700, ValueMap{0, 2, 1});
        const double width = found.x_hi - found.x_lo;
        // One column more than asked for covers a view that starts inside a column. A failed
        // assertion leaves only this lambda, and the remaining checks still run.
        ASSERT_EQ(found.ranges.size(), 701u);
        EXPECT_LE(found.x_lo, view_lo);
        EXPECT_GT(found.x_lo, view_lo - width / 700);
        EXPECT_GE(found.x_hi, view_hi);
        // A column may be up to 1/64 wider than the view divided by 700. For a view of 800 that
        // allows 701 columns a total width of about 813.7.
        EXPECT_LE(width, (view_hi - view_lo) * (1 + 1.0 / 64) * 701 / 700);
        SeriesSummary fresh;
        fresh.update(line);
        std::vector<std::pair<double, double>> expected;
        // The fresh ranges use the bounds that were returned, not those asked for; otherwise the
        // columns would not line up and could not be compared one by one.
        column_ranges(line, fresh, found.x_lo, found.x_hi, 701, ValueMap{0, 2, 1}, expected);
        ASSERT_EQ(found.ranges.size(), expected.size());
        for (std::size_t c = 0; c < expected.size(); ++c) {
            if (std::isnan(expected[c].first)) {
                EXPECT_TRUE(std::isnan(found.ranges[c].first)) << c;
            } else {
                EXPECT_NEAR(found.ranges[c].first, expected[c].first, 1e-9) << c;
                EXPECT_NEAR(found.ranges[c].second, expected[c].second, 1e-9) << c;
            }
        }
    };
    const auto check = [&](const std::vector<ChartSample>& line) { check_view(line, lo, hi); };
    check(growing);
    // Three points extend the line by a few hundredths of a second, far less than a column, so a
    // column already worked out has to be widened. The next step adds almost 30,000 points and
    // crosses the gap with the spike.
    growing.insert(growing.end(), points.begin() + 40'000, points.begin() + 40'003);
    check(growing);
    growing.insert(growing.end(), points.begin() + 40'003, points.begin() + 70'000);
    check(growing);
    // The list begins ten points later, so it is slightly shorter and each index holds another
    // point; the kept columns must not be continued.
    growing.assign(points.begin() + 10, points.begin() + 70'000);  // a new recording
    check(growing);
    // Each shift is counted from the original view, so the view jumps back and forth. The steps
    // range from about a column to far more than the view; -300 starts before the first point, and
    // 2000 lies wholly past the last one near 730.
    for (double shift : {1.7, 3.1, 250.0, -0.4, -7.9, -300.0, 2000.0})
        check_view(growing, lo + shift, hi + shift);
}

}  // namespace
}  // namespace kestrix
