// The whole state of the graphical program, and the state operations the rest of the GUI
// calls: adding, closing and naming poll windows, the active-window rule, pushing dialogs
// and message boxes, and storing and applying a window's placement.
//
// One MasterApp exists per run. The GUI start-up builds it (app/gui/gui_start.h) and the
// per-frame update (update.h) owns it; it is touched on the GUI thread only. The engine
// handle, the traffic log and the shown-document list are shared with the engine thread
// and the control server through their own locks.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/master_app/action.h"
#include "app/master_app/dialog.h"
#include "core/base/localtime.h"
#include "core/comm/engine.h"
#include "core/comm/traffic.h"
#include "core/control/control_api.h"
#include "core/files/mbw.h"
#include "core/model/chart.h"
#include "core/model/grid_layout.h"
#include "core/model/pollwin.h"
#include "core/settings/settings.h"

namespace kestrix {

// A rectangle in screen points.
struct ScreenRect {
    ImVec2 min{0, 0};
    ImVec2 max{0, 0};
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};

// A position and size for a poll window to take at its next frame.
struct GeometryRequest {
    enum class Kind : std::uint32_t {
        position = 0,           // top-left corner; the default size that fits its grid
        position_and_size = 1,
        none = 2,               // nothing requested
    };
    Kind kind = Kind::none;
    ImVec2 position{0, 0};
    ImVec2 size{0, 0};
};

// One open poll window.
struct WindowEntry {
    PollDocument document;
    std::uint64_t anchor_row = 0;   // one end of the selection
    std::uint64_t cursor_row = 0;   // the cursor cell, the other end
    std::optional<ScreenRect> last_rect;  // where it was drawn in the last frame
    GeometryRequest geometry_request;
    std::uint32_t id = 0;           // from next_window_number; never reused in a run
    // The number of the window's GUI identity (poll_window_identity), from 1: the lowest
    // no other open poll window holds, given by add_window. A closed window's identity
    // serves the next window, so the toolkit's windows stay as many as the most poll
    // windows open at once; the placement add_window asks for makes the window start over
    // as new under it, as every geometry request does.
    std::uint32_t window_number = 0;
    bool open = true;               // the close box's flag
    bool minimised = false;
    // Fitted to its grid and not sized since: it keeps fitting its content as that changes
    // (a counters line grown by a digit, an error line shown or gone). Otherwise (sized by
    // hand, by a stored document, by Cascade or Tile) it keeps its size, and its grid takes
    // the room left and scrolls where it does not fit.
    bool follows_content = false;
    bool error_line_shown = false;  // the red error line was drawn in the last frame
    GridTextCache grid_texts;       // the grid's value texts, kept between frames

    std::uint64_t selection_first() const { return std::min(anchor_row, cursor_row); }
    std::uint64_t selection_last() const { return std::max(anchor_row, cursor_row); }
};

// Who owns the engine's pending one-shot request.
struct OneShotOwner {
    enum class State : std::uint32_t { dialog = 0, window = 1, idle = 2 };
    State state = State::idle;
    std::uint32_t owner = 0;  // dialog id or window id

    bool idle() const { return state == State::idle; }
    static OneShotOwner none() { return {}; }
    static OneShotOwner for_window(std::uint32_t window_id) { return {State::window, window_id}; }
    static OneShotOwner for_dialog(std::uint32_t dialog_id) { return {State::dialog, dialog_id}; }
    bool operator==(const OneShotOwner&) const = default;
};

// A pasted cell value waiting for the one-shot request slot.
struct PendingWrite {
    std::uint64_t row = 0;
    std::uint32_t window_id = 0;
    std::string text;
};

// A cell edit waiting to open its dialog.
struct EditRequest {
    std::uint64_t row = 0;
    std::uint32_t window_id = 0;
    std::optional<std::string> typed_text;  // the first characters typed into the cell
};

// The chart settings as the chart window edits them.
struct ChartView {
    std::string title;
    bool title_visible = false;
    double y_left_min = 0;
    double y_left_max = 100;
    double y_right_min = 0;
    double y_right_max = 100;
    std::uint32_t action = 0;           // ChartAction codes, at most 3
    std::uint32_t x_axis_max = 100;     // 1..36000 time units
    std::uint32_t legend_position = 0;  // at most 2
    std::uint32_t time_unit = 0;        // 0 seconds, 1 minutes
    bool show_legend = false;
    bool white_background = false;

    bool operator==(const ChartView&) const = default;
};

// The working chart settings from the stored ones: x_axis_max 0 gives 1 and above 36000
// gives 36000, action at most 3, legend position at most 2, time unit 1 when not 0.
ChartView chart_view_from_settings(const ChartSettingsSer& stored);

// Link (with a series index) or unlink (without) the cursor cell of the active window.
struct ChartLinkRequest {
    std::optional<std::uint8_t> series;
};

// The view state of the read-only window of a control-interface document.
struct ControlWindowState {
    // The number of the window's GUI identity, from 1: the lowest no other document's
    // window holds, given when the window is first drawn.
    std::uint32_t window_number = 0;
    bool follows_content = true;  // until the window is sized by hand
    std::uint64_t anchor_row = 0;
    std::uint64_t cursor_row = 0;
    GridTextCache grid_texts;
};

// An entry that opens once the dialog it comes with has closed (the hint of a first cell
// edit waits for the edit dialog).
struct EntryAfterClose {
    std::uint32_t after_push_number = 0;  // the dialog it waits for
    DialogEntry entry;
};

// A workspace read and waiting for the save questions of modified windows.
struct PendingWorkspaceOpen {
    std::string path;
    Workspace workspace;
    bool reconnect = false;
};

struct MasterApp {
    Settings settings;
    std::vector<WindowEntry> windows;   // creation order
    std::vector<DialogEntry> dialogs;   // the last is the topmost
    // Pushed by the dialog host once the dialog each waits for is no longer open; at most
    // one per hint id and run.
    std::vector<EntryAfterClose> dialogs_after_close;
    ChartPointLists chart_points;
    std::optional<std::chrono::steady_clock::time_point> chart_started;
    double chart_pan_offset = 0;        // seconds
    std::optional<LocalTime> chart_started_wall;
    std::array<bool, kChartSeriesCount> chart_series_shown{true, true, true, true, true, true,
                                                           true, true, true, true, true, true};
    bool chart_stopped_by_limit = false;
    ChartView chart_view;
    std::vector<ChartSeries> chart_series;
    std::vector<std::string> hints_shown;
    std::vector<Action> action_queue;
    std::vector<std::string> paths_to_open;
    std::deque<PendingWrite> pending_writes;
    std::string last_title;
    std::optional<std::string> workspace_path;
    std::optional<std::string> pending_theme;
    std::optional<EditRequest> edit_request;
    std::optional<std::uint32_t> active_window;
    OneShotOwner one_shot;
    std::chrono::steady_clock::time_point started_at = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> chart_save_due;
    std::shared_ptr<EngineHandle> engine;
    std::shared_ptr<TrafficLog> traffic;
    std::set<std::string> old_format_paths;
    std::set<std::string> overwrite_confirmed;
    std::map<std::uint32_t, ControlWindowState> control_windows;
    ScreenRect screen_rect{{0, 0}, {1100, 720}};
    ScreenRect window_area{{0, 80}, {1100, 690}};
    std::optional<std::string_view> status_hint;  // static texts only; cleared every frame
    std::shared_ptr<SharedShownDocuments> shown_documents = std::make_shared<SharedShownDocuments>();
    std::uint32_t next_window_number = 1;
    std::uint32_t next_dialog_id = 1;
    std::optional<ChartLinkRequest> chart_link_request;
    bool auto_connect_done = false;
    bool show_toolbar = true;
    bool show_status_bar = true;
    bool quit_confirmed = false;
    bool unlink_all_request = false;
    bool quit_pending = false;
    bool first_frame_done = false;
    std::optional<PendingWorkspaceOpen> pending_workspace;  // continue_workspace_open (workspace.h)
};

// A state with the settings, the engine and its traffic log, every other field at its
// initial value: the chart view from the stored chart settings, the 12 default series.
MasterApp new_master_app(Settings settings, std::shared_ptr<EngineHandle> engine, std::shared_ptr<TrafficLog> traffic);

// ---- the link ----

// The settings of the link in use, for everything that asks what link this is (the
// status bar's summary, the slave-ID rule of the dialogs, a saved workspace): while a
// link is open, the engine's copy of the settings of the last successful connect, so
// that a link the control interface opened counts as it is; otherwise the GUI's own
// connection settings, which a connect from here would open.
ConnSettings link_settings(const MasterApp& app);

// ---- windows ----

// The index of the active window: the one whose id active_window holds, else the last;
// nothing when no window is open.
std::optional<std::size_t> active_window_index(const MasterApp& app);
WindowEntry* active_window_entry(MasterApp& app);
// The window with the id, or null.
WindowEntry* find_window(MasterApp& app, std::uint32_t window_id);
std::optional<std::size_t> window_index(const MasterApp& app, std::uint32_t window_id);

struct AddedWindow {
    bool added = false;
    std::uint32_t window_id = 0;
};
// Registers the window's poll with the engine and appends it at the cascade position,
// as the active window. Without a free poll slot it shows F-10 under "Windows" and
// drops the window: {false, 0}.
AddedWindow add_window(MasterApp& app, PollWindow window, std::optional<std::string> path);

// Removes the window's engine poll and its entry (its logs close); an unknown id does
// nothing. When it was the active window the last remaining one becomes active.
void close_window(MasterApp& app, std::uint32_t window_id);

// Closes an unmodified window; for a modified one pushes the save question (kind 2).
// An unknown id does nothing.
void request_close_window(MasterApp& app, std::uint32_t window_id);

// The file name of the document's path, else "Master{id}"; " *" when modified.
std::string window_title(const WindowEntry& window);

// The cascade geometry of the i-th window in an area: off = 26 * (i mod 12), position
// area.min + (8 + off), size max(area size - (16 + off), (320, 220)).
GeometryRequest cascade_geometry(const ScreenRect& area, std::size_t index);

// ---- dialogs and messages ----

// Takes a dialog id (kinds 3 and above keep it as their id) and appends the entry.
// Returns the entry's dialog id (0 for kinds 0 to 2).
std::uint32_t push_dialog(MasterApp& app, DialogEntry entry);
// A message box (kind 0) with the title and the text.
void show_message(MasterApp& app, std::string title, std::string text);
void show_message_text(MasterApp& app, std::string_view title, std::string_view text);
// Whether the hint settings let a hint show: show_hints on and the id not listed in
// hints_suppressed. Asked when the hint opens, also one that waited for a dialog to
// close: the user may have turned hints off meanwhile.
bool hint_allowed(const Settings& settings, std::string_view hint_id);

// A message box whose text is one of these shows the About box or the keyboard
// shortcuts list.
std::string about_marker();
std::string keyboard_shortcuts_marker();

// ---- placement ----

// Writes the window's last rectangle (when known) as its placement record and the
// cursor as FocusRow/FocusCol, before the document is saved.
void store_window_placement(std::vector<WindowEntry>& windows, std::size_t index);
// Turns a stored placement (44 bytes at the document's dpi) into a geometry request
// inside the screen rectangle; an unknown id, a short record or a size outside 20..20000
// changes nothing.
void apply_window_placement(MasterApp& app, std::uint32_t window_id, std::span<const std::uint8_t> placement,
                            std::uint32_t dpi);

// A full copy of the window's value table.
ValueTable window_to_document(const PollWindow& window);

}  // namespace kestrix
