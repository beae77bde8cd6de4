/*
 * Runs one frame of the program: takes in engine results, does the start-up and input work, then
 * draws panels, windows and dialogs from the state this left behind. A drained event goes to the
 * one-shot handler or to handle_poll_result, which finds the window by its poll id, updates the
 * document and passes on chart points, messages and hints. The steps work on one shared MasterApp,
 * where queues filled by one step are emptied by another, so moving a step can delay its effect by
 * a frame.
 */
#include "app/master_app/update.h"

#include <algorithm>
#include <array>
#include <vector>

#include <imgui.h>

#include "app/master_app/chores.h"
#include "app/master_app/documents.h"
#include "app/master_app/executor.h"
#include "app/master_app/keyboard.h"
#include "app/master_app/one_shot.h"
#include "app/master_app/style.h"
#include "app/master_app/text_edit_session.h"
#include "app/master_app/workspace.h"
#include "app/master_dialogs/dialog_host.h"
#include "app/master_dialogs/traffic_window.h"
#include "app/ui/panels.h"
#include "app/ui/poll_windows.h"
#include "core/comm/status.h"
#include "core/model/grid.h"
#include "core/model/messages.h"

namespace kestrix {

namespace {

struct HintRow {
    PollStatus status;
    std::optional<std::uint8_t> exception;  // only for PollStatus::exception
    PollHint hint;
};

// Write and read failures share H-7, and show_hint remembers ids: once either of them has shown
// it, the other stays silent. Exception codes other than 1, 2 and 3 have no row and so no hint. A
// new row needs the array size raised with it.
constexpr std::array<HintRow, 9> kPollHints{{
    {PollStatus::timeout, std::nullopt,
     {"H-3", "Possible causes: serial settings (baud, parity, data/stop bits), RTU vs ASCII mode, slave ID, "
             "wiring/converter, slave powered/connected, address/function not supported."}},
    {PollStatus::response, std::nullopt, {"H-9", "The reply was not the expected one: different slave ID or function code."}},
    {PollStatus::write, std::nullopt,
     {"H-7", "A driver-level serial error: check settings, cables, USB/serial converters and drivers."}},
    {PollStatus::read, std::nullopt,
     {"H-7", "A driver-level serial error: check settings, cables, USB/serial converters and drivers."}},
    {PollStatus::insufficient_bytes, std::nullopt,
     {"H-8", "Fewer bytes than expected arrived; check serial settings and use the Communication window."}},
    {PollStatus::response_length, std::nullopt,
     {"H-10", "The checksum is fine but the length is not what was expected; different slave ID or function code."}},
    {PollStatus::exception, 1,
     {"H-4", "The function code is not supported by the device or not allowed in its current state."}},
    {PollStatus::exception, 2,
     {"H-5", "The address range (start + quantity) is not valid for the device; check address base (0/1) and the "
             "register map."}},
    {PollStatus::exception, 3, {"H-6", "A value in the request is not acceptable (quantity too large, bad value)."}},
}};

WindowEntry* window_of_poll(MasterApp& app, std::uint64_t slot) {
    for (WindowEntry& w : app.windows) {
        if (w.document.poll_id == slot) return &w;
    }
    return nullptr;
}

// Appends the chart points of one result while recording runs; the point limit stops
// the recording and drops the rest of the result's points.
void record_chart_points(MasterApp& app, const std::vector<ChartPoint>& points) {
    for (const ChartPoint& point : points) {
        if (!app.chart_started) return;
        double value = point.value;
        if (point.series < app.chart_series.size()) value += app.chart_series[point.series].offset;
        auto& list = app.chart_points[point.series % kChartSeriesCount];
        // The limit counts per list, but the start time is shared: the first list found full at
        // 1,000,000 points ends the recording for every series. The points already held stay.
        if (list.size() >= kChartPointLimit) {
            app.chart_stopped_by_limit = true;
            app.chart_started.reset();
            show_message(app, "Chart", message_text("F-17"));
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        // Seconds since the start. A start that lies after now counts as 0, so no point gets a
        // negative time.
        const double elapsed = now < *app.chart_started ? 0.0 : std::chrono::duration<double>(now - *app.chart_started).count();
        list.push_back(ChartSample{elapsed, value});
    }
}

// Lends the recording to chart_span_action and takes back what it leaves. The span is in seconds:
// an x_axis_max of 5 becomes 300 with time unit 1 and stays 5 with another unit.
void chart_end_of_span(MasterApp& app) {
    const ChartView& v = app.chart_view;
    const double span = static_cast<double>(v.x_axis_max) * (v.time_unit == 1 ? 60.0 : 1.0);
    // The points are moved, not copied, so app.chart_points must not be read until they are put
    // back below; a return in between would lose them.
    ChartRecording rec{std::move(app.chart_points), app.chart_started, app.chart_pan_offset};
    chart_span_action(rec, v.action, span);
    app.chart_points = std::move(rec.points);
    // A restart begins a new recording: its times count from a new wall-clock start too.
    if (rec.start && app.chart_started && *rec.start != *app.chart_started) app.chart_started_wall = local_now();
    // Stored after the comparison above, which still needs the old start to notice a restart.
    app.chart_started = rec.start;
    app.chart_pan_offset = rec.pan_offset;
}

}  // namespace

// The first matching row wins. For an exception with code 2 the row for code 1 is passed over and
// H-5 comes back; a status without a row, such as ok, gives nothing.
std::optional<PollHint> poll_error_hint(PollStatus status, std::uint8_t exception_code) {
    for (const HintRow& row : kPollHints) {
        if (row.status == status && (!row.exception || *row.exception == exception_code)) return row.hint;
    }
    return std::nullopt;
}

void show_hint(MasterApp& app, std::string_view hint_id, std::string_view text, std::optional<std::uint32_t> with_dialog) {
    if (!hint_allowed(app.settings, hint_id)) return;
    if (std::ranges::find(app.hints_shown, hint_id) != app.hints_shown.end()) return;
    // Noted when the hint is queued, not when it is seen, so a second failure cannot queue it
    // again while it waits for a dialog to close. A hint the settings refuse has returned earlier
    // without being noted, so it can still appear if they change.
    app.hints_shown.emplace_back(hint_id);
    DialogEntry hint(DialogKind::Hint, std::make_unique<HintState>(std::string(hint_id), std::string(text)));
    if (with_dialog) app.dialogs_after_close.push_back({*with_dialog, std::move(hint)});
    else push_dialog(app, std::move(hint));
}

std::list<EngineEvent> drain_engine_events(MasterApp& app) {
    if (!app.engine) return {};
    // What waits now, in one take: results that arrive while these are applied wait for
    // the next frame, so a fast poll never holds a frame back.
    return receive_waiting_events(*app.engine);
}

void handle_poll_result(MasterApp& app, const EngineEvent& event, const LocalTime& now) {
    WindowEntry* window = window_of_poll(app, event.slot);
    if (!window) return;
    const auto counters = poll_counters_of(*app.engine, event.slot, event.generation);
    if (!counters) return;  // a result of the poll that held the slot before
    PollDocument& doc = window->document;
    const auto [tx, ok] = *counters;
    const ResultEffects effects = apply_poll_result(doc, event, tx, ok, now);
    // update_window_definition hands its polls to the engine with stop_on_error off, so the engine
    // goes on polling after an error until it is told to stop here.
    if (effects.disabled_by_error) set_poll_mode(*app.engine, event.slot, PollMode::off);
    if (effects.connection_closed) {
        disconnect(*app.engine);
        show_message(app, "Connection", message_text("C-9"));
    }
    if (app.chart_started) record_chart_points(app, effects.chart_points);
    // The failures this result stands for, oldest kind first: those of the results it
    // replaced unread came before its own.
    std::vector<FailureCount> failures = event.replaced.failures;
    // Added at the end, so failures[0] is the earliest. With a timeout replaced unread and
    // exception 2 now, the box below names the timeout, and H-3 is asked for before H-5.
    if (event.status != PollStatus::ok) failures.push_back({event.status, event.exception, 1});
    if (!failures.empty() && app.traffic && traffic_stop_on_error(*app.traffic)) {
        // One box when the capture stops, naming the first failure; results that fail while
        // it stays frozen add none.
        const bool was_frozen = traffic_frozen(*app.traffic);
        set_traffic_frozen(*app.traffic, true);
        if (!was_frozen) show_message(app, "Communication", status_text(failures[0].status, failures[0].exception));
    }
    if (doc.xlsx_done) {
        doc.xlsx_done = false;
        show_message(app, "Excel Log", message_text("F-22"));
    }
    for (const FailureCount& f : failures) {
        if (auto hint = poll_error_hint(f.status, f.exception)) show_hint(app, hint->id, hint->text);
    }
}

void handle_engine_events(MasterApp& app, GuiContext& gui, const std::list<EngineEvent>& events, const LocalTime& now) {
    for (const EngineEvent& event : events) {
        if (event.slot == 0) handle_one_shot_reply(app, gui, event);
        else handle_poll_result(app, event, now);
    }
}

void update_connection_and_write_data(MasterApp& app) {
    // Read after the frame's events have been handled, so a link closed by one of them already
    // shows in this frame.
    const bool connected = is_connected(*app.engine);
    for (WindowEntry& w : app.windows) {
        w.document.connected = connected;
        if (w.document.poll_id && is_write_function(w.document.window.table.function)) {
            set_write_data(*app.engine, *w.document.poll_id, w.document.window.table.values);
        }
    }
}

void write_pending_pastes(MasterApp& app) {
    while (app.one_shot.idle() && !app.pending_writes.empty()) {
        // Taken out of the queue before it is tried, so a write whose window has been closed is
        // dropped and the loop goes on to the next.
        PendingWrite write = std::move(app.pending_writes.front());
        app.pending_writes.pop_front();
        auto index = window_index(app, write.window_id);
        if (!index) continue;
        if (auto error = write_cell_once(app, *index, write.row, write.text)) {
            // An error gives up the rest of the paste: one message instead of one for each
            // remaining cell.
            app.pending_writes.clear();
            show_message(app, "Paste", *error);
            return;
        }
    }
}

void update(MasterApp& app, GuiContext& gui) {
    // 1-2
    const LocalTime now_local = local_now();
    handle_engine_events(app, gui, drain_engine_events(app), now_local);
    report_capture_failure(app);
    // 3
    update_connection_and_write_data(app);
    // 4-8
    const auto now = std::chrono::steady_clock::now();
    startup_auto_connect(app, now);
    first_frame_chores(app, gui);
    apply_pending_theme(app, gui);
    if (ImGui::GetCurrentContext()) {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        app.screen_rect = ScreenRect{viewport->Pos, ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y)};
    }
    update_main_window_title(app, gui);
    save_chart_settings_when_due(app, now);
    // 9
    app.status_hint.reset();
    // Runs after the engine's replies are handled: one that freed the one-shot slot in this frame
    // lets the next queued write go out at once.
    write_pending_pastes(app);
    // 10-14
    handle_escape_and_grid_keys(app, gui);
    chart_end_of_span(app);
    handle_shortcuts(app, gui);
    handle_clipboard_events(app, gui);
    handle_dropped_files(app, gui);
    // 15
    handle_close_and_quit(app, gui);
    // 16
    // Before the first widget: a field's undo history lasts one editing session.
    end_idle_text_edit();
    PanelArea area{app.screen_rect};
    menu_bar_panel(app, gui, area, "Ctrl+");
    if (app.show_toolbar) toolbar_panel(app, gui, area);
    if (app.show_status_bar) status_bar_panel(app, gui, area);
    const bool any_minimised = std::ranges::any_of(app.windows, [](const WindowEntry& w) { return w.minimised; });
    if (any_minimised) {
        if (auto restored = minimised_bar_panel(app, gui, area)) {
            if (WindowEntry* w = find_window(app, *restored)) {
                w->minimised = false;
                app.active_window = w->id;
            }
        }
    }
    // The text of the frame reaches the fields once every key routine had its keys, the
    // menu bar's Alt keys too: Alt+minus opens the Window menu without typing its '-'.
    deliver_text_input(gui.input);
    // 17
    for (const Action& action : std::exchange(app.action_queue, {})) execute_action(app, gui, action);
    // The list is emptied before the loop, so a path added while a document opens waits for the
    // next frame instead of changing the list being walked. Coming after the actions, it takes in
    // paths they have just added.
    for (const std::string& path : std::exchange(app.paths_to_open, {})) open_document(app, path);
    // Dialogs are drawn later in the frame, so a save question answered there lets the waiting
    // workspace open here one frame on, before the poll windows are drawn.
    continue_workspace_open(app);
    // 18
    handle_chart_link_requests(app);
    // 19
    app.window_area = area.free;
    // Behind the bars too: they stand at whole points, and a strip between them and the
    // free area would show the frame's clear colour.
    ImGui::GetBackgroundDrawList()->AddRectFilled(app.screen_rect.min, app.screen_rect.max, panel_fill());
    draw_poll_windows(app, gui);
    // 20
    draw_control_windows(app, gui);
    // 21
    show_dialogs(app, gui);
    text_on_selection();
    // 22
    gui.request_frame_within(std::chrono::milliseconds(100));
}

}  // namespace kestrix
