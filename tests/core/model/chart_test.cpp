#include "core/model/chart.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using namespace std::chrono;
using Clock = steady_clock;

ChartRecording recording(Clock::time_point start) {
    ChartRecording rec;
    rec.start = start;
    for (auto& list : rec.points) list = {{0.5, 1.0}};
    return rec;
}

Clock::time_point after(Clock::time_point t, double seconds) {
    return t + duration_cast<Clock::duration>(duration<double>(seconds));
}

TEST(ChartSpan, StopAndRestart) {
    const Clock::time_point t0{seconds(1000)};
    ChartRecording rec = recording(t0);
    chart_span_action(rec, 0, 10, after(t0, 9.99));
    EXPECT_TRUE(rec.start.has_value());
    chart_span_action(rec, 0, 10, after(t0, 10));
    EXPECT_FALSE(rec.start.has_value());
    EXPECT_EQ(rec.points[0].size(), 1u);

    rec = recording(t0);
    rec.pan_offset = 3;
    chart_span_action(rec, 1, 10, after(t0, 10));
    for (const auto& list : rec.points) EXPECT_TRUE(list.empty());
    EXPECT_EQ(rec.start, after(t0, 10));
    EXPECT_EQ(rec.pan_offset, 0);

    rec = recording(t0);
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
    chart_span_action(rec, 3, 10, after(t0, 10.1));
    EXPECT_EQ(rec.pan_offset, 5);
    chart_span_action(rec, 3, 10, after(t0, 27));
    EXPECT_EQ(rec.pan_offset, 20);
    chart_span_action(rec, 3, 1, after(t0, 1e9));  // a long way in one call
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
    chart_span_action(rec, 1, 1, after(t0, 100));
    EXPECT_EQ(rec.points[0].size(), 1u);
}

TEST(ChartExport, RelativeAndAbsoluteTimes) {
    ChartPointLists points;
    points[2] = {{12.3456, 100.0}, {5, 0.1}, {0.0009, -2.5}, {1, 1e21}};
    EXPECT_EQ(chart_export_rows(points, 2, ";", false, {}),
              "12.346;100\n5.000;0.1\n0.001;-2.5\n1.000;1000000000000000000000\n");
    const LocalTime start = make_local_time(2024, 5, 1, 13, 45, 12, 345, -4 * 3600);
    EXPECT_EQ(chart_export_rows(points, 2, ", ", true, start),
              "2024-05-01 13:45:24.690, 100\n2024-05-01 13:45:17.345, 0.1\n"
              "2024-05-01 13:45:12.345, -2.5\n2024-05-01 13:45:13.345, 1000000000000000000000\n");
    EXPECT_EQ(chart_export_rows(points, 0, ",", false, {}), "");
}

}  // namespace
}  // namespace kestrix
