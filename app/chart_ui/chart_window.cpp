/*
 * Draws the chart window in one pass per frame, from the controls down to the plot. The fields
 * edit the settings in MasterApp directly, so a change made in a row above already counts for the
 * plot drawn last in the same frame. Start and Apply pass a request for the view box down to the
 * plot through reset_view; without it, and with a stopped recording that has points, the user's
 * zoom is kept. The export row reads the same points and settings and writes files or the
 * clipboard.
 */
#include "app/chart_ui/chart_window.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "app/chart_ui/chart_actions.h"
#include "app/chart_ui/chart_view.h"
#include "app/chart_ui/context_memory.h"
#include "app/chart_ui/plot.h"
#include "app/gui/fonts.h"
#include "app/master_app/style.h"
#include "app/master_dialogs/dialog_host.h"
#include "core/model/chart.h"
#include "core/model/messages.h"

namespace kestrix {

namespace {

// This name and kPlotName together make the ID of the plot. Both plot and chart_plot_id build it
// from them, so they must keep using the same two.
constexpr const char* kScope = "kestrix real time chart";
constexpr const char* kPlotName = "plot";

// The position in this list is the value stored in ChartView::action, so the order must not
// change.
constexpr std::array<const char*, 4> kActionNames{"Stop at end", "Restart at end", "Continue", "Auto panning"};
constexpr std::array<CsvSeparator, 3> kSeparators{CsvSeparator::semicolon, CsvSeparator::comma, CsvSeparator::tab};

constexpr ImU32 kYellow = IM_COL32(255, 255, 0, 255);
constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kBlack = IM_COL32(0, 0, 0, 255);

// Keeps the next item, `width` wide, on this row when it fits beside the last one, else
// starts a new row.
void same_line_if_fits(float width) {
    // Right edge the next item would have, in screen coordinates. The content region is relative
    // to the window, hence the added window position. A last item ending at 300, with spacing 8
    // and width 200, needs 508.
    const float right = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width;
    if (right <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
}

// The field is written only on a click, so a value outside the group shows no button as chosen and
// is kept until the user picks one.
void radio(const char* label, std::uint32_t& field, std::uint32_t value) {
    if (ImGui::RadioButton(label, field == value)) field = value;
}

// Start or Stop, Apply, Clear, and the x span.
void control_row(MasterApp& app, bool& reset_view) {
    ChartView& v = app.chart_view;
    // Start and Stop share one place. The state is tested before either is drawn, so a click
    // changes the button from the next frame on.
    if (!app.chart_started) {
        if (ImGui::Button("Start")) {
            chart_start(app, std::chrono::steady_clock::now(), local_now());
            reset_view = true;
        }
    } else if (ImGui::Button("Stop")) {
        chart_stop(app);
    }
    ImGui::SameLine();
    // The fields have already written their values, so Apply only asks the plot to take the view
    // box again, which drops the user's zoom.
    if (ImGui::Button("Apply")) reset_view = true;
    ImGui::SameLine();
    if (ImGui::Button("Clear")) chart_clear(app);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("X max");
    ImGui::SameLine();
    // The limits apply to the typed number and not to seconds: in minutes, 36000 is a span of
    // 2,160,000 seconds.
    static constexpr std::uint32_t kLeast = 1, kMost = 36000;
    ImGui::SetNextItemWidth(80);
    number_field("##x_max", v.x_axis_max, kLeast, kMost);
    ImGui::SameLine();
    radio("s", v.time_unit, 0);
    ImGui::SameLine();
    radio("min", v.time_unit, 1);
}

void value_field(const char* id, double& value) {
    ImGui::SetNextItemWidth(90);
    number_field(id, value);
}

void y_range_row(ChartView& v) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Y left");
    ImGui::SameLine();
    value_field("##y_left_min", v.y_left_min);
    ImGui::SameLine();
    value_field("##y_left_max", v.y_left_max);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Y right");
    ImGui::SameLine();
    value_field("##y_right_min", v.y_right_min);
    ImGui::SameLine();
    value_field("##y_right_max", v.y_right_max);
}

void display_row(ChartView& v) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("At end");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(140);
    const auto picked = choice_list(
        "##at_end", kActionNames[std::min<std::size_t>(v.action, kActionNames.size() - 1)], kActionNames.size(),
        [](std::size_t i) { return std::string(kActionNames[i]); },
        entry_within(v.action, kActionNames.size()));
    if (picked) v.action = static_cast<std::uint32_t>(*picked);
    ImGui::SameLine();
    ImGui::Checkbox("Show legend", &v.show_legend);
    // Hiding the legend hides these buttons but leaves legend_position as it is, so the corner
    // returns with the legend.
    if (v.show_legend) {
        ImGui::SameLine();
        radio("Right", v.legend_position, 0);
        ImGui::SameLine();
        radio("Bottom", v.legend_position, 1);
        ImGui::SameLine();
        radio("Left", v.legend_position, 2);
    }
    // Adds up the width of the checkbox before it is drawn: the square box, the inner gap and the
    // label. The measured text must stay equal to the label below, or the row breaks at the wrong
    // place.
    same_line_if_fits(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                      ImGui::CalcTextSize("White background (overrides theme)").x);
    ImGui::Checkbox("White background (overrides theme)", &v.white_background);
}

void title_row(ChartView& v) {
    ImGui::Checkbox("Title", &v.title_visible);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160);
    ImGui::InputText("##title", &v.title);
}

void series_section(MasterApp& app) {
    // A closed section returns here, which also saves the walk over the rows of all windows in
    // chart_link_labels.
    if (!section_header("Series settings")) return;
    if (ImGui::Button("Select all")) app.chart_series_shown.fill(true);
    ImGui::SameLine();
    if (ImGui::Button("Deselect all")) app.chart_series_shown.fill(false);
    const auto labels = chart_link_labels(app);
    const std::size_t count = std::min(app.chart_series.size(), kChartSeriesCount);
    for (std::size_t i = 0; i < count; ++i) {
        ChartSeries& s = app.chart_series[i];
        // The rows reuse labels such as "##title" and "##offset"; the pushed index keeps their IDs
        // apart, also from the "##title" of the title row.
        ImGui::PushID(static_cast<int>(i));
        ImGui::Checkbox(std::to_string(i + 1).c_str(), &app.chart_series_shown[i]);
        ImGui::SameLine();
        // The editor works with floats from 0 to 1. The bytes are written back only after an edit
        // and are rounded: 0.5 becomes 127.5, and with the added 0.5 is stored as 128.
        float colour[3] = {s.red / 255.0f, s.green / 255.0f, s.blue / 255.0f};
        if (ImGui::ColorEdit3("##colour", colour, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
            const auto byte = [](float c) { return static_cast<std::uint8_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); };
            s.red = byte(colour[0]);
            s.green = byte(colour[1]);
            s.blue = byte(colour[2]);
        }
        ImGui::SameLine();
        ImGui::SetNextItemWidth(100);
        ImGui::InputTextWithHint("##title", "title", &s.name);
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("offset");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(80);
        number_field("##offset", s.offset);
        ImGui::SameLine();
        ImGui::Checkbox("right axis", &s.right_axis);
        ImGui::SameLine();
        if (!labels[i]) {
            ImGui::TextDisabled("(not linked)");
        } else {
            ImGui::TextDisabled("address %s", labels[i]->address.c_str());
            ImGui::SameLine();
            ImGui::TextDisabled("%s", labels[i]->window.c_str());
        }
        ImGui::PopID();
    }
}

void export_options_row(ChartExportOptions& options) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Export:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    const auto picked = choice_list(
        "##separator", std::string(csv_separator_name(options.separator)).c_str(), kSeparators.size(),
        [](std::size_t i) { return std::string(csv_separator_name(kSeparators[i])); }, index_of(kSeparators, options.separator));
    if (picked) options.separator = kSeparators[*picked];
    ImGui::SameLine();
    if (ImGui::RadioButton("seconds since start", options.time_column == 0)) options.time_column = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton("timestamp", options.time_column == 1)) options.time_column = 1;
}

// Both callers export only when a path comes back, so an empty result ends the action without a
// message.
std::optional<std::string> choose_export_path(DialogFrame& frame, const char* filter, const char* extension) {
    FileDialogRequest request;
    request.title = "Export";
    request.filters = {{filter, {extension}}};
    return frame.gui.platform.file_dialog.save_file(request);
}

void export_row(DialogFrame& frame, const ChartExportOptions& options) {
    MasterApp& app = frame.app;
    ImGui::SetNextItemWidth(180);
    // The combo serves as a menu: its preview text is fixed and nothing in it is selected.
    if (ImGui::BeginCombo("##save_copy", "Save/Copy series", ImGuiComboFlags_HeightLarge)) {
        for (std::size_t i = 0; i < kChartSeriesCount; ++i) {
            // Any series with points is offered, even one that is hidden in the plot or has no
            // entry in chart_series.
            if (app.chart_points[i].empty()) continue;
            ImGui::PushID(static_cast<int>(i));
            ImGui::TextUnformatted(chart_statistics_line(app.chart_points, i).c_str());
            if (ImGui::Button("Save\u2026")) {
                // The text is built after the path is chosen, so nothing is formatted when no path
                // comes back.
                if (auto path = choose_export_path(frame, "CSV", "csv"))
                    write_chart_export(app, *path, chart_csv_text(app, i, options, local_now()));
            }
            ImGui::SameLine();
            if (ImGui::Button("Copy")) frame.gui.platform.clipboard.set_text(chart_csv_text(app, i, options, local_now()));
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button("Save to PNG\u2026")) {
        if (auto path = choose_export_path(frame, "PNG", "png")) write_chart_export(app, *path, chart_png(app, dark_theme_active()));
    }
}

void plot(MasterApp& app, bool reset_view) {
    const ChartView& v = app.chart_view;
    // The box is computed even when it is not imposed, because the mapping of the right axis below
    // needs its y range.
    const PlotView box = chart_frame_view(app, std::chrono::steady_clock::now());
    const bool impose = chart_view_imposed(reset_view, app.chart_started.has_value(), app.chart_points);
    const TimeAxisContext time_axis{app.chart_started_wall, chart_unit_factor(v.time_unit)};
    PlotConfig config;
    // Takes the height left under the controls, but at least 150 pixels, so the plot stays usable
    // in a low window.
    config.height = std::max(150.0f, ImGui::GetContentRegionAvail().y);
    // The context is captured by value, so the label function does not depend on the lifetime of
    // the local variable.
    config.x_labels = [time_axis](double x, double lo, double hi) { return chart_time_label(x, lo, hi, time_axis); };
    config.zoom_button = ImGuiMouseButton_Left;
    config.pan_button = ImGuiMouseButton_Right;
    if (v.show_legend) config.legend = chart_legend_corner(v.legend_position);
    config.legend_alpha = 0.75f;

    // The two colours are pushed before the child window so that its content is drawn with them,
    // and popped after it ends. Both places test the same setting, which keeps the style stack
    // balanced.
    if (v.white_background) {
        ImGui::PushStyleColor(ImGuiCol_FrameBg, kWhite);
        ImGui::PushStyleColor(ImGuiCol_Text, kBlack);
    }
    ImGui::BeginChild("##plot_scope", ImVec2(0, config.height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Replaces the ID seed instead of adding to that of the window and child, so the plot has the
    // same ID wherever it is drawn and chart_plot_id can compute it from outside.
    ImGui::PushOverrideID(ImHashStr(kScope));
    show_plot(kPlotName, config, [&](PlotContent& content) {
        // When the box is not imposed no bounds are requested, which leaves the plot at the zoom
        // and pan the user gave it.
        if (impose) {
            content.request_x_bounds(box.x_min, box.x_max);
            content.request_y_bounds(box.y_min, box.y_max);
        }
        // Maps onto the box and not onto the zoomed view, so right-axis series keep their place
        // relative to the left-axis ones while the user zooms.
        const auto right = right_axis_map(v.y_right_min, v.y_right_max, box.y_min, box.y_max);
        const std::size_t count = std::min(app.chart_series.size(), kChartSeriesCount);
        for (std::size_t i = 0; i < count; ++i) {
            if (app.chart_points[i].empty() || !app.chart_series_shown[i]) continue;
            const ChartSeries& s = app.chart_series[i];
            // A right-axis series falls back to the default map when the right range is empty or
            // reversed, so it is drawn with its own values on the left scale instead of vanishing.
            content.add_line(chart_series_name(s, i), app.chart_points[i],
                             s.right_axis && right ? *right : ValueMap{}, IM_COL32(s.red, s.green, s.blue, 255), 1.5f);
        }
    });
    ImGui::PopID();
    ImGui::EndChild();
    if (v.white_background) ImGui::PopStyleColor(2);
}

}  // namespace

// Hashes the plot name with the hash of the scope as its seed, the same chain that the override in
// plot sets up. It needs no current window.
ImGuiID chart_plot_id() { return ImHashStr(kPlotName, 0, ImHashStr(kScope)); }

bool chart_window_content(DialogEntry&, DialogFrame& frame) {
    MasterApp& app = frame.app;
    // Lives for one frame only: control_row may set it, and plot, called last, uses it up.
    bool reset_view = false;
    control_row(app, reset_view);
    y_range_row(app.chart_view);
    display_row(app.chart_view);
    title_row(app.chart_view);
    series_section(app);
    ChartExportOptions& options = context_memory<ChartExportOptions>(ImHashStr("kestrix chart export options"));
    export_options_row(options);
    export_row(frame, options);
    // Of the three buttons only Start clears this flag, so the message stays after Stop and Clear.
    if (app.chart_stopped_by_limit) {
        ImGui::PushStyleColor(ImGuiCol_Text, kErrorRed);
        ImGui::TextUnformatted(message_text("F-17").c_str());
        ImGui::PopStyleColor();
    }
    // Tested after the series section, so ticking a series removes the warning in the same frame.
    // It looks at the ticks alone and not at whether a series has points.
    if (!any_chart_series_visible(app)) {
        ImGui::PushStyleColor(ImGuiCol_Text, kYellow);
        ImGui::TextUnformatted("No series is visible.");
        ImGui::PopStyleColor();
    }
    if (app.chart_view.title_visible) {
        ImGui::PushFont(text_style_font(TextStyle::heading));
        ImGui::TextUnformatted(app.chart_view.title.c_str());
        ImGui::PopFont();
    }
    // Must come last, since the plot takes whatever height the rows above have left.
    plot(app, reset_view);
    return false;
}

}  // namespace kestrix
