/*
 * Checks the chart model: what happens when a recording reaches the end of its time span, how
 * points are exported, the statistics line and the labels of the time axis. Points carry seconds
 * since the start of the recording, and clock times come from adding those seconds to a start
 * time. A zone function can give the UTC offset for each instant, so offsets may differ within one
 * export or axis. The current time is passed in, so the tests run without waiting.
 */
#include "core/model/chart.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrix {
namespace {

using namespace std::chrono;
using Clock = steady_clock;

ChartRecording recording(Clock::time_point start) {
    ChartRecording rec;
    rec.start = start;
    // One point per list, so a size of 1 means kept and empty means cleared.
    for (auto& list : rec.points) list = {{0.5, 1.0}};
    return rec;
}

Clock::time_point after(Clock::time_point t, double seconds) {
    // The cast truncates to whole clock ticks, so 9.99 s stays below a span of 10 s.
    return t + duration_cast<Clock::duration>(duration<double>(seconds));
}

TEST(ChartSpan, StopAndRestart) {
    const Clock::time_point t0{seconds(1000)};
    ChartRecording rec = recording(t0);
    chart_span_action(rec, 0, 10, after(t0, 9.99));
    EXPECT_TRUE(rec.start.has_value());
    // Action 0 ends the recording as soon as the elapsed time equals the span; the points stay.
    chart_span_action(rec, 0, 10, after(t0, 10));
    EXPECT_FALSE(rec.start.has_value());
    EXPECT_EQ(rec.points[0].size(), 1u);

    rec = recording(t0);
    rec.pan_offset = 3;
    // Action 1 starts over from the time passed in, with the lists emptied and the pan back at 0.
    chart_span_action(rec, 1, 10, after(t0, 10));
    for (const auto& list : rec.points) EXPECT_TRUE(list.empty());
    EXPECT_EQ(rec.start, after(t0, 10));
    EXPECT_EQ(rec.pan_offset, 0);

    rec = recording(t0);
    // Action 2 lets the recording run past its span, and the value 7 has the same effect.
    chart_span_action(rec, 2, 10, after(t0, 100));
    chart_span_action(rec, 7, 10, after(t0, 100));
    EXPECT_EQ(rec.start, t0);
    EXPECT_EQ(rec.points[5].size(), 1u);
}

TEST(ChartSpan, AutoPanMovesByHalfSpans) {
    const Clock::time_point t0{seconds(50)};
    ChartRecording rec = recording(t0);
    chart_span_action(rec, 3, 10, after(t0, 10));
    EXPECT_EQ(rec.pan_offset, 0);
    // Action 3 moves in steps of span / 2 = 5 until offset + span reaches the elapsed time: 10.1 s
    // needs 5 (window 5 to 15), 27 s needs 20 (window 20 to 30).
    chart_span_action(rec, 3, 10, after(t0, 10.1));
    EXPECT_EQ(rec.pan_offset, 5);
    chart_span_action(rec, 3, 10, after(t0, 27));
    EXPECT_EQ(rec.pan_offset, 20);
    chart_span_action(rec, 3, 1, after(t0, 1e9));  // a long way in one call
    // The window must reach the elapsed time, yet one step of 0.5 less must fall short of it.
    EXPECT_GE(1 + rec.pan_offset, 1e9);
    EXPECT_LT(1 + rec.pan_offset - 0.5, 1e9);
}

TEST(ChartSpan, NothingWithoutASpanOrARecording) {
    const Clock::time_point t0{seconds(50)};
    ChartRecording rec = recording(t0);
    chart_span_action(rec, 0, 0, after(t0, 100));
    chart_span_action(rec, 1, -5, after(t0, 100));
    EXPECT_EQ(rec.start, t0);
    // A clock that reads before the start counts as no time elapsed.
    chart_span_action(rec, 0, 1, t0 - seconds(5));
    EXPECT_EQ(rec.start, t0);
    rec.start.reset();
    // With no start time, even the restart action leaves the points alone.
    chart_span_action(rec, 1, 1, after(t0, 100));
    EXPECT_EQ(rec.points[0].size(), 1u);
}

TEST(ChartExport, RelativeAndAbsoluteTimes) {
    ChartPointLists points;
    points[2] = {{12.3456, 100.0}, {5, 0.1}, {0.0009, -2.5}, {1, 1e21}};
    EXPECT_EQ(chart_export_rows(points, 2, ";", false, {}),
              "12.346;100\n5.000;0.1\n0.001;-2.5\n1.000;1000000000000000000000\n");
    const LocalTime start = make_local_time(2024, 5, 1, 13, 45, 12, 345, -4 * 3600);
    // Clock times drop what is below a millisecond, while the relative times above round: 12.345 +
    // 12.3456 = 24.6906 s prints as 24.690, but 12.3456 alone as 12.346.
    EXPECT_EQ(chart_export_rows(points, 2, ", ", true, start),
              "2024-05-01 13:45:24.690, 100\n2024-05-01 13:45:17.345, 0.1\n"
              "2024-05-01 13:45:12.345, -2.5\n2024-05-01 13:45:13.345, 1000000000000000000000\n");
    EXPECT_EQ(chart_export_rows(points, 0, ",", false, {}), "");
}

TEST(ChartExport, TimestampsTakeTheOffsetOfEachInstant) {
    ChartPointLists points;
    points[0] = {{1.0005, 7}, {7200, 8}};
    // A zone that moves from UTC+1 to UTC+2 one hour after the start.
    static const LocalTime start = make_local_time(2024, 3, 31, 1, 30, 0, 0, 3600);
    // The start is static so that this lambda can read it without a capture.
    const UtcOffsetAt zone = [](std::int64_t ms) -> std::optional<std::int32_t> {
        return ms < start.unix_ms + 3'600'000 ? 3600 : 7200;
    };
    // 7200 s after 01:30 is 03:30 at UTC+1, which is past the change and so prints as 04:30 at
    // UTC+2.
    EXPECT_EQ(chart_export_rows(points, 0, "\t", true, start, zone),
              "2024-03-31 01:30:01.000\t7\n2024-03-31 04:30:00.000\t8\n");
}

TEST(ChartStatistics, MinMaxPointsAndAverage) {
    ChartPointLists points;
    points[0] = {{0, 1}, {1, 2}, {2, 3}};
    points[1] = {{0, 0.1}, {1, NAN}, {2, -2.5}};
    points[2] = {{0, NAN}};
    points[3] = {{0, 1}, {1, 2}};
    EXPECT_EQ(chart_statistics_line(points, 0), "Series 1: min 1, max 3, points 3, average 2.000");
    // NaN is left out of min and max but still counts as a point and makes the average NaN.
    EXPECT_EQ(chart_statistics_line(points, 1), "Series 2: min -2.5, max 0.1, points 3, average NaN");
    // With no number in the list, min shows the largest double and max its negative, both written
    // out without an exponent.
    const std::string all_nan = chart_statistics_line(points, 2);
    EXPECT_EQ(all_nan.substr(0, 20), "Series 3: min 179769");
    EXPECT_NE(all_nan.find(", max -179769"), std::string::npos);
    EXPECT_EQ(all_nan.find("e+"), std::string::npos);
    EXPECT_EQ(all_nan.substr(all_nan.size() - 23), ", points 1, average NaN");
    EXPECT_EQ(chart_statistics_line(points, 3), "Series 4: min 1, max 2, points 2, average 1.500");
}

// A fixed zone of UTC+1, and one that the conversion refuses.
std::optional<std::int32_t> plus_one_hour(std::int64_t) { return 3600; }
std::optional<std::int32_t> no_zone(std::int64_t) { return std::nullopt; }

TEST(ChartTimeLabel, PlainSecondsAndMinutesWithoutAStartClock) {
    struct Case {
        double x, lo, hi, unit;
        const char* label;
    };
    // Seconds round to whole numbers and minutes to one decimal: -3 s is -0.05 min and prints as
    // -0.1, while -1 s prints as 0.0.
    const Case cases[] = {
        {10, 0, 100, 1, "10"},          {20, 0, 1e7, 1, "20"},       // whatever the span
        {10.4, 10, 11, 1, "10"},        {10.2, 10, 11, 1, "10"},     // zoomed in: the same second
        {10.6, 10, 11, 1, "11"},        {-0.4, -1, 1, 1, "0"},       // never "-0"
        {-0.5, -1, 1, 1, "0"},          {-0.6, -1, 1, 1, "-1"},
        {90, 0, 300, 60, "1.5"},        {-1, -60, 300, 60, "0.0"},  // minutes, one decimal
        {-3, -60, 300, 60, "-0.1"},     {6000, 0, 6000, 60, "100.0"},
    };
    for (const Case& c : cases) {
        TimeAxisContext context{std::nullopt, c.unit, plus_one_hour};
        EXPECT_EQ(chart_time_label(c.x, c.lo, c.hi, context), c.label) << c.x << " " << c.hi - c.lo;
    }
}

TEST(ChartTimeLabel, ClockPatternsBySpan) {
    // Started at 14:00:00 local time on 7 March 2026.
    const TimeAxisContext seconds{make_local_time(2026, 3, 7, 14, 0, 0, 0, 3600), 1.0, plus_one_hour};
    TimeAxisContext minutes = seconds;
    minutes.unit_factor = 60.0;
    struct Case {
        const TimeAxisContext* context;
        double x, span;
        const char* label;
    };
    // The span picks the pattern, and each limit still belongs to the finer one: 1800 s, 6 hours,
    // 2 days, 120 days. 3725 s after 14:00:00 is 15:02:05, cut to 15:02 and then to 15:00. A NaN
    // span compares false with any limit and lands on the coarsest pattern.
    const Case cases[] = {
        {&seconds, 10, 600, "10"},                 // up to 600 s: seconds
        {&seconds, 10, 601, "14:00:10"},           // beyond: the clock
        {&minutes, 10, 120, "14:00:10"},           // minutes always show the clock
        {&seconds, 3725, 1800, "15:02:05"},        {&seconds, 3725, 1801, "15:02"},
        {&seconds, 3725, 21600, "15:02"},          {&seconds, 3725, 21601, "15:00"},
        {&seconds, 3725, 172800, "15:00"},         {&seconds, 86400 * 30.0, 172801, "06 Apr"},
        {&seconds, 0, 10368000, "07 Mar"},         {&seconds, 0, 10368001, "Mar 2026"},
        {&seconds, 86400 * 280.0, NAN, "Dec 2026"}, {&seconds, -10, 1000, "13:59:50"},  // before the start
        {&seconds, 0.9999, 1000, "14:00:00"},      {&seconds, NAN, 1000, "14:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(chart_time_label(c.x, 100, 100 + c.span, *c.context), c.label) << c.x << " " << c.span;
}

TEST(ChartTimeLabel, EachTickTakesTheOffsetOfItsInstant) {
    // Clocks go forward from 02:00 (UTC+1) to 03:00 (UTC+2) at 01:00 UTC.
    static const std::int64_t change = make_local_time(2024, 3, 31, 1, 0, 0, 0, 0).unix_ms;
    const UtcOffsetAt zone = [](std::int64_t ms) -> std::optional<std::int32_t> { return ms < change ? 3600 : 7200; };
    const TimeAxisContext context{make_local_time(2024, 3, 31, 1, 50, 0, 0, 3600), 1.0, zone};
    // The start is 00:50 UTC. 540 s later is still before the change; 660 s later would be 02:01
    // at UTC+1, hence 03:01 at UTC+2.
    EXPECT_EQ(chart_time_label(540, 0, 1200, context), "01:59:00");
    EXPECT_EQ(chart_time_label(660, 0, 1200, context), "03:01:00");
}

TEST(ChartTimeLabel, UnrepresentableClockTimesFallBackToSeconds) {
    const TimeAxisContext context{make_local_time(2026, 3, 7, 14, 0, 0, 0, 3600), 1.0, plus_one_hour};
    EXPECT_EQ(chart_time_label(1e12, 0, 1e13, context), "1000000000000");  // beyond the year 9999
    EXPECT_EQ(chart_time_label(-1e12, 0, 1e13, context), "-1000000000000");
    const std::string huge = chart_time_label(1e300, 0, 1e301, context);
    EXPECT_EQ(huge.size(), 301u);
    EXPECT_EQ(huge.substr(0, 4), "1000");
    EXPECT_EQ(chart_time_label(INFINITY, 0, INFINITY, context), "inf");
    const TimeAxisContext refused{context.start_clock, 1.0, no_zone};
    // A zone that returns no offset leaves no clock time to show, so the label is plain seconds
    // even over a span of 1000 s.
    EXPECT_EQ(chart_time_label(30, 0, 1000, refused), "30");
}

}  // namespace
}  // namespace kestrix
