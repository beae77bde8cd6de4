// Chart data routines: the end-of-span action of a recording and the export rows of
// one series.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/localtime.h"

namespace kestrix {

inline constexpr std::size_t kChartSeriesCount = 12;

struct ChartSample {
    double x = 0;  // seconds since the recording started
    double y = 0;
};

using ChartPointLists = std::array<std::vector<ChartSample>, kChartSeriesCount>;

// One chart series as a workspace stores it (the points live in the recording).
struct ChartSeries {
    std::string name;   // empty: the chart shows a default name
    double offset = 0;  // added to each value when the chart records it
    bool right_axis = false;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const ChartSeries&) const = default;
};

struct ChartRecording {
    ChartPointLists points;
    std::optional<std::chrono::steady_clock::time_point> start;  // none while stopped
    double pan_offset = 0;  // seconds
};

// "At end" actions.
enum class ChartEndAction : std::uint32_t { stop = 0, restart = 1, keep_going = 2, auto_pan = 3 };

// Applies the action once the recording time reaches the span (seconds).
void chart_span_action(ChartRecording& rec, std::uint32_t action, double span,
                       std::chrono::steady_clock::time_point now);
void chart_span_action(ChartRecording& rec, std::uint32_t action, double span);

// One line per point of a series: the time (absolute local time with milliseconds, or
// seconds with three decimals), the separator, the value, a line feed. Absolute times
// are the start plus the point's seconds truncated to whole milliseconds, written with
// the offset `offset_at` gives for that instant (without one, or where it gives none,
// the start's offset).
std::string chart_export_rows(const ChartPointLists& points, std::size_t series,
                              std::string_view separator, bool absolute_time,
                              const LocalTime& recording_start, UtcOffsetAt offset_at = nullptr);

// "Series {n}: min {}, max {}, points {}, average {:.3}" for buffer `series` (below 12):
// min and max ignore values that are not a number (they start at the largest and the
// most negative finite double) and are written in the shortest plain decimal; the
// average has three decimals and is "NaN" as soon as one value is not a number.
std::string chart_statistics_line(const ChartPointLists& points, std::size_t series);

// What the time-axis labels need of the chart.
struct TimeAxisContext {
    std::optional<LocalTime> start_clock;  // wall-clock time of the recording start
    double unit_factor = 1.0;              // 60 when the span is set in minutes
    UtcOffsetAt offset_at = system_utc_offset;
};

// The label of the x-axis tick at `x` seconds since the recording start, for the
// visible range lo to hi. With a start clock, and minutes or a span above 600 s (or not
// a number): the local clock time of the tick with the UTC offset valid then, as
// "%H:%M:%S" (span up to 30 min), "%H:%M" (6 h), "%H:00" (2 days), "%d %b" (120 days),
// else "%b %Y", English month names. Without a start clock in minutes: the minutes with
// one decimal. Otherwise, and for a clock time that cannot be represented, the whole
// seconds. Never "-0".
std::string chart_time_label(double x, double lo, double hi, const TimeAxisContext& context);

}  // namespace kestrix
