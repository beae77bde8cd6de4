/*
 * Connects the chart state in MasterApp with the plot and the exports. chart_start sets both
 * clocks: the monotonic one marks a running recording and gives the elapsed seconds for the view
 * box, while the wall clock dates the exported rows. The CSV and PNG functions only read the state
 * and return bytes, which write_chart_export then puts into a file.
 */
#include "app/chart_ui/chart_actions.h"

#include <algorithm>

#include "app/chart_ui/chart_view.h"
#include "core/base/file_io.h"
#include "core/model/messages.h"

namespace kestrix {

std::array<std::optional<ChartLinkLabel>, kChartSeriesCount> chart_link_labels(const MasterApp& app) {
    std::array<std::optional<ChartLinkLabel>, kChartSeriesCount> labels;
    for (const WindowEntry& window : app.windows) {
        const PollWindow& w = window.document.window;
        const ValueTable& table = w.table;
        // The loop below strips every trailing " *", so a title that ends in " * *" loses both.
        std::string title = window_title(window);
        while (title.ends_with(" *")) title.resize(title.size() - 2);
        for (std::size_t row = 0; row < table.chart_links.size(); ++row) {
            const auto& link = table.chart_links[row];
            if (!link) continue;
            // The sum is widened to 64 bits before adding, so it cannot wrap at the width of the
            // address. Address 99, row 2 and OneBased give 102.
            const std::uint64_t address = std::uint64_t{table.address} + row + (w.OneBased ? 1 : 0);
            // The remainder keeps the index inside the array: with 12 series, a link of 13 lands
            // on index 1. A later link to the same series overwrites an earlier one.
            labels[*link % kChartSeriesCount] = ChartLinkLabel{std::to_string(address), title};
        }
    }
    return labels;
}

void chart_start(MasterApp& app, std::chrono::steady_clock::time_point now, const LocalTime& wall) {
    for (auto& list : app.chart_points) list.clear();
    app.chart_started = now;
    app.chart_started_wall = wall;
    app.chart_pan_offset = 0;
    app.chart_stopped_by_limit = false;
}

// The wall-clock start is left in place so that an export made after Stop still dates its points
// from the recording.
void chart_stop(MasterApp& app) { app.chart_started.reset(); }

void chart_clear(MasterApp& app) {
    for (auto& list : app.chart_points) list.clear();
}

double chart_span(const MasterApp& app) {
    return chart_span_seconds(app.chart_view.x_axis_max, app.chart_view.time_unit);
}

double chart_elapsed(const MasterApp& app, std::chrono::steady_clock::time_point now) {
    // The guard keeps the result from going negative when now was read before the start.
    if (!app.chart_started || now < *app.chart_started) return 0;
    return std::chrono::duration<double>(now - *app.chart_started).count();
}

PlotView chart_frame_view(const MasterApp& app, std::chrono::steady_clock::time_point now) {
    const ChartView& v = app.chart_view;
    return chart_view_bounds(v.action, chart_span(app), app.chart_pan_offset, chart_elapsed(app, now), v.y_left_min,
                             v.y_left_max);
}

bool any_chart_series_visible(const MasterApp& app) {
    // The list of series can differ in length from the fixed array of flags, so the count is held
    // to the shorter of the two.
    const std::size_t count = std::min(app.chart_series.size(), kChartSeriesCount);
    for (std::size_t i = 0; i < count; ++i)
        if (app.chart_series_shown[i]) return true;
    return false;
}

std::string chart_csv_text(const MasterApp& app, std::size_t series, const ChartExportOptions& options,
                           const LocalTime& now) {
    // The offset is passed as a function, not as a value, so that it can be asked for each
    // timestamp; a recording may cross a clock change.
    return chart_export_rows(app.chart_points, series, csv_separator_text(options.separator), options.time_column == 1,
                             app.chart_started_wall.value_or(now), system_utc_offset);
}

ChartImageView chart_image_view(const MasterApp& app, bool dark_theme) {
    const ChartView& v = app.chart_view;
    ChartImageView view;
    view.span = chart_span(app);
    view.action = v.action;
    view.pan_offset = app.chart_pan_offset;
    view.y_left_min = v.y_left_min;
    view.y_left_max = v.y_left_max;
    view.y_right_min = v.y_right_min;
    view.y_right_max = v.y_right_max;
    view.dark = dark_theme && !v.white_background;
    return view;
}

std::string chart_png(const MasterApp& app, bool dark_theme) {
    const std::size_t count = std::min(app.chart_series.size(), kChartSeriesCount);
    const ChartImage image = draw_chart_image(app.chart_points, std::span(app.chart_series.data(), count),
                                              chart_image_view(app, dark_theme));
    return encode_chart_png(image);
}

bool write_chart_export(MasterApp& app, const std::string& path, std::string_view bytes) {
    auto written = write_file_atomic(path, bytes);
    if (written) return true;
    show_message(app, "Export", export_failure_text(path, written.error()));
    return false;
}

}  // namespace kestrix
