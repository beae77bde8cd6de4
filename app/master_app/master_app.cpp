/*
 * Carries out the state changes behind the main window: opening and closing poll windows together
 * with their engine polls, queuing dialogs, and turning window rectangles into stored placements
 * and back. Callers name a window by its id, and lookups turn that into an index just before use,
 * because erasing an entry shifts the ones after it. Opening registers the engine poll before the
 * window entry exists, and closing removes the poll before the entry goes. Nothing is drawn here:
 * new positions are left in the entry as a geometry request, and questions are appended to the
 * dialog list.
 */
#include "app/master_app/master_app.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "app/master_app/reused_windows.h"
#include "core/base/text_codec.h"
#include "core/files/placement.h"
#include "core/model/entry.h"
#include "core/model/grid.h"
#include "core/model/messages.h"
#include "core/model/textlog.h"

namespace kestrix {

ChartView chart_view_from_settings(const ChartSettingsSer& stored) {
    ChartView view;
    view.x_axis_max = stored.x_axis_max == 0 ? 1 : std::min<std::uint32_t>(stored.x_axis_max, 36000);
    view.y_left_min = stored.y_left_min;
    view.y_left_max = stored.y_left_max;
    view.y_right_min = stored.y_right_min;
    view.y_right_max = stored.y_right_max;
    view.action = std::min<std::uint32_t>(stored.action, ChartAction::auto_pan);
    view.legend_position = std::min<std::uint32_t>(stored.legend_position, LegendPosition::left);
    view.time_unit = stored.time_unit != 0 ? 1 : 0;
    view.white_background = stored.white_background;
    return view;
}

MasterApp new_master_app(Settings settings, std::shared_ptr<EngineHandle> engine, std::shared_ptr<TrafficLog> traffic) {
    MasterApp app;
    // Read before the next line moves the settings away.
    app.chart_view = chart_view_from_settings(settings.chart);
    app.settings = std::move(settings);
    app.engine = std::move(engine);
    app.traffic = std::move(traffic);
    app.chart_series = default_chart_series();
    app.started_at = std::chrono::steady_clock::now();
    return app;
}

// ---- windows ----

std::optional<std::size_t> window_index(const MasterApp& app, std::uint32_t window_id) {
    for (std::size_t i = 0; i < app.windows.size(); ++i) {
        if (app.windows[i].id == window_id) return i;
    }
    return std::nullopt;
}

WindowEntry* find_window(MasterApp& app, std::uint32_t window_id) {
    // The pointer leads into the window list, so it must not be kept across adding or closing a
    // window.
    auto i = window_index(app, window_id);
    return i ? &app.windows[*i] : nullptr;
}

ConnSettings link_settings(const MasterApp& app) {
    if (app.engine && is_connected(*app.engine)) return engine_conn_settings(*app.engine);
    return app.settings.conn;
}

std::optional<std::size_t> active_window_index(const MasterApp& app) {
    if (app.windows.empty()) return std::nullopt;
    // An id whose window has gone falls through to the last entry, just as no id does, so a list
    // that isn't empty always yields an index.
    if (app.active_window) {
        if (auto i = window_index(app, *app.active_window)) return i;
    }
    return app.windows.size() - 1;
}

WindowEntry* active_window_entry(MasterApp& app) {
    auto i = active_window_index(app);
    return i ? &app.windows[*i] : nullptr;
}

GeometryRequest cascade_geometry(const ScreenRect& area, std::size_t index) {
    // Each step moves the corner by 26 and shrinks the size by 26, so the far edges stay 8 inside
    // the area until the minimum size takes over. Index 13 gives off 26: in the area
    // (0,80)-(1100,690) the window sits at (34,114), sized 1058 by 568. Index 12 starts again at
    // the corner.
    const float off = 26.0f * static_cast<float>(index % 12);
    GeometryRequest g;
    g.kind = GeometryRequest::Kind::position_and_size;
    g.position = ImVec2(area.min.x + 8 + off, area.min.y + 8 + off);
    g.size = ImVec2(std::max(area.width() - (16 + off), 320.0f), std::max(area.height() - (16 + off), 220.0f));
    return g;
}

AddedWindow add_window(MasterApp& app, PollWindow window, std::optional<std::string> path) {
    std::optional<std::uint64_t> poll_id;
    // Registered first, so that a full engine returns before an id is used up or the list changes.
    // A window that isn't enabled still takes a poll, in mode off. The engine must be set here.
    auto added = add_poll(*app.engine, window_poll(window), window.Enable ? PollMode::cyclic : PollMode::off, std::nullopt);
    if (added) {
        poll_id = *added;
    } else if (added.error() == AddPollError::no_free_slot) {
        show_message(app, "Windows", message_text("F-10"));
        return {};
    }
    // A function no poll can use leaves the window without an engine poll: it shows its
    // document and polls nothing.

    WindowEntry entry;
    entry.id = app.next_window_number++;
    std::vector<std::uint32_t> numbers;
    for (const WindowEntry& open : app.windows) numbers.push_back(open.window_number);
    // With 1 and 3 held by open windows, the new one gets 2, whereas its id keeps counting up.
    entry.window_number = lowest_free_number(std::move(numbers));
    entry.document = new_poll_document(std::move(window), poll_id, std::move(path));
    PollDocument& doc = entry.document;
    // The window was moved into the document above, so its table is read from there. The values of
    // a write function go to the engine too, and a window without a poll has nowhere to send them.
    if (poll_id && is_write_function(doc.window.table.function)) {
        set_write_data(*app.engine, *poll_id, doc.window.table.values);
    }
    if (doc.window.log_text.AutoStart && !doc.window.log_text.FileName.empty()) {
        // A failure is not reported: the window opens without its log.
        (void)open_text_log_keep(doc, local_now());
    }
    // A new window opens at its cascade place with the size that fits its grid.
    entry.geometry_request = cascade_geometry(app.window_area, app.windows.size());
    // Overrides the kind set by the cascade, so its computed size isn't applied.
    entry.geometry_request.kind = GeometryRequest::Kind::position;
    const std::uint32_t id = entry.id;
    app.windows.push_back(std::move(entry));
    app.active_window = id;
    return {true, id};
}

void close_window(MasterApp& app, std::uint32_t window_id) {
    auto i = window_index(app, window_id);
    if (!i) return;
    // The poll id lives in the entry, so it is used before the entry is erased.
    if (auto poll = app.windows[*i].document.poll_id) remove_poll(*app.engine, *poll);
    // Dropping the document closes its text log and writes its spreadsheet log.
    app.windows.erase(app.windows.begin() + static_cast<std::ptrdiff_t>(*i));
    if (app.active_window == window_id) {
        app.active_window = app.windows.empty() ? std::nullopt : std::optional(app.windows.back().id);
    }
}

namespace {

std::string strip_modified_marks(std::string title) {
    while (title.ends_with(" *")) title.resize(title.size() - 2);
    return title;
}

}  // namespace

void request_close_window(MasterApp& app, std::uint32_t window_id) {
    WindowEntry* window = find_window(app, window_id);
    if (!window) return;
    if (!window->document.modified) {
        close_window(app, window_id);
        return;
    }
    // The question carries the window's id, not a pointer, since the list may change before the
    // answer comes.
    push_dialog(app, DialogEntry(DialogKind::SaveChanges,
                                 std::make_unique<SaveChangesState>(window_id, strip_modified_marks(window_title(*window)))));
}

std::string window_title(const WindowEntry& window) {
    std::string name;
    if (window.document.path) name = utf8_lossy(std::filesystem::path(*window.document.path).filename().native());
    // Also reached when the path ends in a separator and so has no file name. An unsaved, modified
    // window with id 3 shows "Master3 *".
    if (name.empty()) name = "Master" + std::to_string(window.id);
    if (window.document.modified) name += " *";
    return name;
}

// ---- dialogs and messages ----

std::uint32_t push_dialog(MasterApp& app, DialogEntry entry) {
    const std::uint32_t number = app.next_dialog_id++;
    entry.push_number = number;
    // Every entry uses up a number, but kinds below ConnectionSetup report id 0. A message box
    // that takes number 5 has push_number 5 and id 0; a connection setup pushed next has 6 for
    // both.
    entry.id = dialog_kind_code(entry.kind) >= dialog_kind_code(DialogKind::ConnectionSetup) ? number : 0;
    const std::uint32_t id = entry.id;
    app.dialogs.push_back(std::move(entry));
    return id;
}

void show_message(MasterApp& app, std::string title, std::string text) {
    push_dialog(app, DialogEntry(DialogKind::MessageBox, std::make_unique<MessageBoxState>(std::move(title), std::move(text))));
}

void show_message_text(MasterApp& app, std::string_view title, std::string_view text) {
    show_message(app, std::string(title), std::string(text));
}

bool hint_allowed(const Settings& settings, std::string_view hint_id) {
    return settings.show_hints && std::ranges::find(settings.hints_suppressed, hint_id) == settings.hints_suppressed.end();
}

// The literal is in two pieces because a and b are hex digits: written as one, the escape would
// run on and read them as part of the character code.
std::string about_marker() { return "\x01" "about"; }
std::string keyboard_shortcuts_marker() { return "\x01" "keyboard-shortcuts"; }

// ---- placement ----

namespace {

// Rows per grid column and the offset of the first row in it, as the grid lays them out.
std::pair<std::uint64_t, std::uint64_t> rows_per_column_and_offset(const PollWindow& w) {
    if (auto per = rows_per_column(w.RowsDialog, w.HexMode)) return {*per, w.table.address % *per};
    // Without a fixed column height all rows form one column; at least 1 keeps the caller's
    // division valid for an empty table.
    return {std::max<std::uint64_t>(w.table.rows, 1), 0};
}

std::int32_t rounded_coordinate(float v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(static_cast<double>(v));
    // Compared as double, which holds the int32 limits exactly. Casting an out-of-range value
    // would be undefined, so large values and infinities stop at the limits.
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

}  // namespace

void store_window_placement(std::vector<WindowEntry>& windows, std::size_t index) {
    if (index >= windows.size()) return;
    WindowEntry& entry = windows[index];
    PollWindow& w = entry.document.window;
    // A window not drawn yet keeps the placement its document already has.
    if (entry.last_rect) {
        const ScreenRect& r = *entry.last_rect;
        const WindowPlacement p = make_placement(entry.minimised ? 2 : 1, rounded_coordinate(r.min.x),
                                                 rounded_coordinate(r.min.y), rounded_coordinate(r.max.x),
                                                 rounded_coordinate(r.max.y));
        w.placement.assign(p.begin(), p.end());
    }
    const auto [per, a] = rows_per_column_and_offset(w);
    const std::uint64_t last = w.table.rows == 0 ? 0 : w.table.rows - 1;
    // The cursor may lie past the end of the table, so it is held to the last row.
    const std::uint64_t d = std::min(entry.cursor_row, last) + a;
    // Rows count from 1, and each grid column spans two stored columns starting at 2. With 10 rows
    // per column, address 25 and cursor row 7, the offset is 5 and d is 12, giving FocusRow 3 and
    // FocusCol 4.
    w.FocusRow = static_cast<std::uint32_t>(d % per + 1);
    w.FocusCol = static_cast<std::uint32_t>((d / per) * 2 + 2);
}

void apply_window_placement(MasterApp& app, std::uint32_t window_id, std::span<const std::uint8_t> placement,
                            std::uint32_t dpi) {
    WindowEntry* window = find_window(app, window_id);
    if (!window || placement.size() < kPlacementSize) return;
    const std::int64_t left = placement_field(placement, kPlLeft);
    const std::int64_t top = placement_field(placement, kPlTop);
    const std::int64_t width = placement_field(placement, kPlRight) - left;
    const std::int64_t height = placement_field(placement, kPlBottom) - top;
    // Tested on the stored size, before scaling.
    if (width < 20 || width > 20000 || height < 20 || height > 20000) return;
    // A record at 144 dpi is scaled by 2/3, so a width of 600 becomes 400. A dpi below 72, zero
    // included, counts as 72.
    const double s = 96.0 / std::max<double>(dpi, 72.0);
    const ScreenRect& screen = app.screen_rect;
    const double w = std::max(std::min(static_cast<double>(width) * s, static_cast<double>(screen.width()) - 8), 120.0);
    const double h = std::max(std::min(static_cast<double>(height) * s, static_cast<double>(screen.height()) - 8), 80.0);
    const double x_min = screen.min.x + 4.0;
    const double y_min = screen.min.y + 4.0;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires; a window too big for the screen then sits at the top left margin. On a screen from
    // 0 to 1100, a 400 wide window stored at 2000 (96 dpi) lands at 696.
    const double x = std::clamp(static_cast<double>(left) * s, x_min, std::max(screen.max.x - w - 4.0, x_min));
    const double y = std::clamp(static_cast<double>(top) * s, y_min, std::max(screen.max.y - h - 4.0, y_min));
    window->geometry_request.kind = GeometryRequest::Kind::position_and_size;
    window->geometry_request.position = ImVec2(static_cast<float>(x), static_cast<float>(y));
    window->geometry_request.size = ImVec2(static_cast<float>(w), static_cast<float>(h));
    // The same code 2 that store_window_placement writes for a minimised window; any other value
    // restores it.
    window->minimised = placement_field(placement, kPlShowCmd) == 2;
}

ValueTable window_to_document(const PollWindow& window) { return window.table; }

}  // namespace kestrix
