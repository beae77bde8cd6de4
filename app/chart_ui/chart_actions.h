// What the Real Time Chart window does to the chart state of the MasterApp, apart from
// drawing: the names of the cells linked to each series, the Start, Stop and Clear
// buttons, the view box of the frame, and the CSV and PNG exports.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/chart_ui/plot_view.h"
#include "app/master_app/master_app.h"
#include "app/master_func/address_scan.h"  // CsvSeparator
#include "core/base/localtime.h"
#include "core/model/chartimg.h"

namespace kestrix {

// The cell that feeds a series: its address as the window shows it and the window's
// title without the modified mark.
struct ChartLinkLabel {
    std::string address;
    std::string window;

    bool operator==(const ChartLinkLabel&) const = default;
};

// Per series, the last linked cell in window order, then row order; none when no cell
// is linked to it.
std::array<std::optional<ChartLinkLabel>, kChartSeriesCount> chart_link_labels(const MasterApp& app);

// "Start": empties the 12 lists and starts recording now (monotonic and wall clock), with
// the pan offset at 0 and the limit flag cleared.
void chart_start(MasterApp& app, std::chrono::steady_clock::time_point now, const LocalTime& wall);
// "Stop": ends the recording; points, start clock, pan offset and limit flag stay.
void chart_stop(MasterApp& app);
// "Clear": empties the 12 lists; a running recording goes on from its old start.
void chart_clear(MasterApp& app);

// The span of the chart settings in seconds.
double chart_span(const MasterApp& app);
// The seconds since the recording started: 0 when stopped or when the clock reads earlier.
double chart_elapsed(const MasterApp& app, std::chrono::steady_clock::time_point now);
// The view box the plot is given this frame.
PlotView chart_frame_view(const MasterApp& app, std::chrono::steady_clock::time_point now);
// Whether a series with an entry is shown in the plot.
bool any_chart_series_visible(const MasterApp& app);

// The export choices, kept for the run: the separator and the time column (0 seconds
// since start, 1 timestamp).
struct ChartExportOptions {
    CsvSeparator separator = CsvSeparator::semicolon;
    std::uint8_t time_column = 0;
};

// The CSV text of series `series`: timestamps count from the recording's wall-clock start,
// or from `now` when no recording was started in this run; each takes the UTC offset of
// its own instant.
std::string chart_csv_text(const MasterApp& app, std::size_t series, const ChartExportOptions& options,
                           const LocalTime& now);

// The image settings: the span, action, pan offset and ranges of the chart, dark when
// the dark theme is in use and the white background is not chosen.
ChartImageView chart_image_view(const MasterApp& app, bool dark_theme);
// The PNG file of the chart: every series with an entry and points, hidden ones too.
std::string chart_png(const MasterApp& app, bool dark_theme);

// Writes an export through the atomic writer (a failure leaves an existing file as it
// was); on failure shows export_failure_text ("File open error.", with the reason for a
// target that is not a regular file) in a message box titled "Export". True when written.
bool write_chart_export(MasterApp& app, const std::string& path, std::string_view bytes);

}  // namespace kestrix
