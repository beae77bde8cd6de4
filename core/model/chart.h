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
// seconds with three decimals), the separator, the value, a line feed.
std::string chart_export_rows(const ChartPointLists& points, std::size_t series,
                              std::string_view separator, bool absolute_time,
                              const LocalTime& recording_start);

}  // namespace kestrix
