/*
 * Carries out one command by table lookup: the action's code indexes kCommands, the row tells
 * whether an active window is needed, and its routine gets a Command that bundles the application,
 * the frame's services, the action and the window index. Most routines are thin: they change the
 * window list or settings in MasterApp, push a dialog onto its dialog list, or hand over to
 * another module. The lookup depends on the rows standing in code order, which a static_assert
 * checks at compile time. Routines that act on a window rely on execute_action having resolved the
 * index first.
 */
#include "app/master_app/executor.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/cell_dlgs/cell_dialogs.h"
#include "app/master_app/chores.h"
#include "app/master_app/documents.h"
#include "app/master_app/exports.h"
#include "app/master_app/workspace.h"
#include "app/master_dialogs/connection_setup.h"
#include "app/master_dialogs/definition.h"
#include "app/master_dialogs/error_counters_window.h"
#include "app/master_dialogs/set_all.h"
#include "app/master_dialogs/setup_windows.h"
#include "app/master_dialogs/strings_view.h"
#include "app/master_dialogs/traffic_window.h"
#include "app/master_func/function_dialog.h"
#include "app/master_func/tool_windows.h"
#include "app/ui/poll_windows.h"
#include "core/model/messages.h"

namespace kestrix {

namespace {

// What a command's routine gets: the window is set for the commands that need one.
struct Command {
    MasterApp& app;
    GuiContext& gui;
    Action action;
    std::size_t window = 0;  // index of the active window (commands that need one)

    // Both accessors index the window list again at each call. They are for routines whose row has
    // needs_window set: for the others window stays 0 and the list may be empty.
    WindowEntry& entry() { return app.windows[window]; }
    PollDocument& doc() { return app.windows[window].document; }
};

using CommandRoutine = void (*)(Command&);

// The code is not read when a command runs, since the position in the table selects the row. It is
// there so that table_in_code_order can compare the two.
struct CommandRow {
    Action::Code code;
    bool needs_window;
    CommandRoutine run;
};

// Only the last path component counts, so a dot in a folder name is no extension, and neither is a
// leading dot: "/a.b/poll" and ".mbw" give false, "x.mbw" gives true for "mbw". Upper and lower
// case differ, so "x.MBW" gives false.
bool has_extension_exactly(const std::string& path, std::string_view extension) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    const auto dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == extension;
}

// ---- File ----

void run_new(Command& c) { (void)new_window(c.app); }

void run_open(Command& c) {
    FileDialogRequest request;
    request.title = "Open";
    request.filters = {{"Master files", {"mbp", "mbw"}}};
    // Workspaces and poll documents may be mixed in one choice; they are opened in the order the
    // dialog returns them. An empty result opens nothing.
    for (const std::string& path : c.gui.platform.file_dialog.open_files(request)) {
        if (has_extension_exactly(path, "mbw")) open_workspace(c.app, path, true);
        else open_document(c.app, path);
    }
}

void run_save(Command& c) { (void)save_document(c.app, c.gui, c.window, false); }
void run_save_as(Command& c) { (void)save_document(c.app, c.gui, c.window, true); }
void run_close(Command& c) { request_close_window(c.app, c.entry().id); }

void run_export_csv(Command& c) { export_csv(c.app, c.gui, c.window); }
void run_export_slave(Command& c) { export_slave_file(c.app, c.gui, c.window); }

void run_open_workspace(Command& c) {
    FileDialogRequest request;
    request.title = "Open Workspace";
    request.filters = {{"Workspace", {"mbw"}}};
    if (auto path = c.gui.platform.file_dialog.open_file(request)) open_workspace(c.app, *path, true);
}

void run_save_workspace(Command& c) { save_workspace(c.app, c.gui); }

// The same close flow as the main window's close button: each modified window is asked
// about first, then the settings are saved and the window closes.
void run_exit(Command& c) {
    request_quit(c.app);
    finish_quit_when_ready(c.app, c.gui);
}

// Print and Print Preview build the same page and differ only in print_on_load, which is passed
// into the page text. The page is opened through the desktop's URL opener in both cases.
void print(Command& c, bool print_on_load) {
    const std::string page = print_page_text(c.app, c.entry(), print_on_load);
    if (auto error = print_window(c.gui.platform.url_opener, page)) show_message(c.app, "Print", *error);
}
void run_print(Command& c) { print(c, true); }
void run_print_preview(Command& c) { print(c, false); }

void run_page_setup(Command& c) { execute_setup_command(c.app, c.action); }

// ---- Connection ----

void run_connect(Command& c) {
    // The serial ports are listed at the moment the command runs and handed to the new dialog
    // state.
    auto state = std::make_unique<ConnectionDialog>(new_connection_state(c.app.settings, list_serial_ports()));
    push_dialog(c.app, DialogEntry(DialogKind::ConnectionSetup, std::move(state)));
}

void run_disconnect(Command& c) { disconnect(*c.app.engine); }
// Connects again with the stored settings, without a dialog. They are passed by value, so
// apply_connection works on its own copy while it replaces the stored connection.
void run_quick_connect(Command& c) { apply_connection(c.app, c.app.settings.conn); }

void run_auto_connect(Command& c) {
    // Only the argument 1 switches auto connect on; any other value switches it off.
    c.app.settings.auto_connect = c.action.byte_arg == 1;
    save_app_settings(c.app);
}

// ---- Setup ----

void run_definition(Command& c) {
    // The dialog is given the window's id, not its index, because an index can come to mean
    // another window when the list changes while the dialog is open.
    auto state = std::make_unique<DefinitionDialog>(new_definition_state(c.entry().id, c.doc().window));
    push_dialog(c.app, DialogEntry(DialogKind::Definition, std::move(state)));
}

void run_read_write_once(Command& c) {
    // A window that polls cyclically is refused with a message; the single request is for windows
    // whose polling is switched off.
    if (c.doc().window.Enable) {
        show_message(c.app, "Read/Write Once", message_text("V-16"));
        return;
    }
    // A document without an engine poll has nothing to send, and the command ends without a
    // message.
    if (c.doc().poll_id) poll_once(*c.app.engine, *c.doc().poll_id);
}

void run_read_write_disabled(Command& c) {
    PollDocument& doc = c.doc();
    // The flag is flipped before the engine is told, because the poll mode follows from its new
    // value: true gives cyclic, false gives off. A document without an engine poll changes only
    // its flag.
    doc.window.Enable = !doc.window.Enable;
    doc.modified = true;
    if (doc.poll_id) set_poll_mode(*c.app.engine, *doc.poll_id, doc.window.Enable ? PollMode::cyclic : PollMode::off);
}

void run_set_slave_id_all(Command& c) {
    // One dialog class serves both set-all commands: true selects the slave ID, false the scan
    // rate.
    push_dialog(c.app, DialogEntry(DialogKind::SetAll, std::make_unique<SetAllDialog>(true)));
}
void run_set_scan_rate_all(Command& c) {
    push_dialog(c.app, DialogEntry(DialogKind::SetAll, std::make_unique<SetAllDialog>(false)));
}

void run_reset_counters(Command& c) { reset_window_counters(c.app, c.window); }

void run_reset_all_counters(Command& c) {
    for (std::size_t i = 0; i < c.app.windows.size(); ++i) reset_window_counters(c.app, i);
}

void run_use_as_default(Command& c) {
    // Copies the read definition and the view options into the settings that new_window starts
    // from. Per-row settings such as names and formats are not carried over. A new field of the
    // default window has to be added here too, or this command leaves its old value in place.
    const PollWindow& w = c.doc().window;
    DefaultWindow& d = c.app.settings.default_window;
    d.slave_id = w.SlaveID;
    d.function = w.table.function;
    d.address = w.table.address;
    d.quantity = w.table.quantity;
    d.scan_rate = w.ScanRate;
    d.enabled = w.Enable;
    d.stop_on_error = w.StopOnError;
    d.one_based = w.OneBased;
    d.hide_names = w.HideNames;
    d.rows_mode = w.RowsDialog;
    d.hex_mode = w.HexMode;
    d.enron = w.EnronMode;
    save_app_settings(c.app);
}

// Log, LogOff, ExcelLog, ExcelLogOff and GridSizing: the setup dialogs' own commands.
void run_setup_command(Command& c) { execute_setup_command(c.app, c.action); }

// ---- Functions and tool windows ----

void run_error_counters(Command& c) { open_error_counters(c.app); }
void run_test_center(Command& c) { open_test_center(c.app); }
void run_address_scan(Command& c) { open_address_scan(c.app); }
void run_slave_scan(Command& c) { open_slave_scan(c.app); }
void run_traffic(Command& c) { open_traffic_window(c.app); }
void run_chart(Command& c) { push_dialog(c.app, DialogEntry(DialogKind::Chart)); }

void run_function_dialog(Command& c) {
    // The argument is the function code, for example 15 from Alt+F7. The framing is worked out
    // from the link settings when the dialog is created.
    auto state = std::make_unique<FunctionDialog>(
        new_function_dialog(c.action.byte_arg, serial_framing_link(link_settings(c.app).conn_type)));
    push_dialog(c.app, DialogEntry(DialogKind::Function, std::move(state)));
}

// ---- Display ----

void run_set_format(Command& c) {
    // The bound is checked before the cast, so an argument of kFormatCount or more never becomes a
    // DisplayFormat.
    if (c.action.arg < kFormatCount) set_cells_format(c.app, c.window, static_cast<DisplayFormat>(c.action.arg));
}

void run_strings(Command& c) {
    push_dialog(c.app, DialogEntry(DialogKind::Strings, std::make_unique<StringsDialog>(c.entry().id)));
}

// BinaryNames, Colors, Scaling, ValueNames and Font: the cell dialogs' own commands.
void run_cell_command(Command& c) { execute_cell_command(c.app, c.action); }

// ---- Edit ----

void run_copy(Command& c) { c.gui.platform.clipboard.set_text(selection_clipboard_text(c.entry())); }

// Puts the display texts on the clipboard first and then clears only the names of the selected
// rows; the values stay as they are.
void run_cut(Command& c) {
    run_copy(c);
    WindowEntry& w = c.entry();
    ValueTable& table = w.document.window.table;
    // Guards the subtraction, which would wrap round for an empty table. The end is clamped
    // because the selection may reach past the table: with 10 rows and a selection from 8 to 12,
    // rows 8 and 9 are cleared.
    if (table.rows > 0) {
        const std::uint64_t last = std::min(w.selection_last(), table.rows - 1);
        for (std::uint64_t row = w.selection_first(); row <= last; ++row) table.cells[row].name.clear();
    }
    w.document.modified = true;
}

void run_paste(Command& c) {
    // Paste has no window requirement in the table, so the message about an empty clipboard
    // appears even when no window is open.
    auto text = c.gui.platform.clipboard.text();
    if (!text) {
        show_message(c.app, "Paste", "The clipboard has no text to paste.");
        return;
    }
    paste_into_cells(c.app, *text);
}

// The anchor goes to the first row and the cursor to the last. An empty table gets 0 for both,
// since rows - 1 would wrap round.
void run_select_all(Command& c) {
    WindowEntry& w = c.entry();
    w.anchor_row = 0;
    w.cursor_row = w.document.window.table.rows == 0 ? 0 : w.document.window.table.rows - 1;
}

// ---- Window ----

void run_cascade(Command& c) {
    // The position in the list decides the place in the cascade. Only a request is stored in each
    // window, and a minimised window is restored so that it takes its place.
    for (std::size_t i = 0; i < c.app.windows.size(); ++i) {
        c.app.windows[i].geometry_request = cascade_geometry(c.app.window_area, i);
        c.app.windows[i].minimised = false;
    }
}

void run_tile(Command& c) {
    const std::size_t n = c.app.windows.size();
    if (n == 0) return;
    // The columns are the square root of the count rounded up, the rows the count divided by the
    // columns rounded up: 5 windows give 3 columns and (5 + 2) / 3 = 2 rows, with one cell left
    // free. The early return above keeps cols from being 0.
    const std::size_t cols = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
    const std::size_t rows = (n + cols - 1) / cols;
    const ScreenRect& screen = c.app.screen_rect;
    // The 20 and 140 taken off belong with the offsets 10 and 90 below: the tiles start 10 from
    // the left and 90 from the top, leaving 10 at the right and 50 at the bottom. Change them
    // together.
    const float cell_w = (screen.width() - 20) / static_cast<float>(cols);
    const float cell_h = (screen.height() - 140) / static_cast<float>(rows);
    for (std::size_t i = 0; i < n; ++i) {
        WindowEntry& w = c.app.windows[i];
        w.geometry_request.kind = GeometryRequest::Kind::position_and_size;
        // The remainder is the column and the quotient the row: with 3 columns, window 4 goes to
        // column 1 of row 1. For a screen 1220 wide the cells are 400 wide, so its left edge is at
        // 410.
        w.geometry_request.position = ImVec2(static_cast<float>(i % cols) * cell_w + 10, static_cast<float>(i / cols) * cell_h + 90);
        // The 6 taken off leaves a gap between neighbouring tiles.
        w.geometry_request.size = ImVec2(cell_w - 6, cell_h - 6);
        w.minimised = false;
    }
}

void run_resize_all(Command& c) {
    for (WindowEntry& w : c.app.windows) request_fit_to_grid(w);
}
void run_resize_to_fit(Command& c) { request_fit_to_grid(c.entry()); }

void run_minimize(Command& c) { c.entry().minimised = true; }

void run_restore_all(Command& c) {
    for (WindowEntry& w : c.app.windows) w.minimised = false;
}

void activate_step(Command& c, bool next) {
    const std::size_t n = c.app.windows.size();
    if (n == 0) return;
    // The list is not empty here, so there is an index: without a stored active window the last
    // one counts as active.
    const std::size_t current = *active_window_index(c.app);
    // Wraps round at both ends. Adding n - 1 instead of subtracting 1 keeps the unsigned index
    // from going below zero: with 3 windows, the one before index 0 is (0 + 2) % 3 = 2.
    WindowEntry& w = c.app.windows[next ? (current + 1) % n : (current + n - 1) % n];
    c.app.active_window = w.id;
    w.minimised = false;
    if (ImGui::GetCurrentContext()) {
        // ImGui hashes a name only from "###" on, so the lookup does not depend on the visible
        // title. A window ImGui does not know yet is not found; it still becomes the active one.
        if (ImGuiWindow* window = ImGui::FindWindowByName(("###" + poll_window_identity(w)).c_str())) {
            ImGui::BringWindowToDisplayFront(window);
        }
    }
}
void run_next_window(Command& c) { activate_step(c, true); }
void run_previous_window(Command& c) { activate_step(c, false); }

// ---- Help ----

void run_help(Command& c) {
    // Takes the topic of the last dialog in the list. A kind without a topic, or a topic without a
    // text, falls through to the shortcuts list.
    if (!c.app.dialogs.empty()) {
        if (auto topic = help_topic(c.app.dialogs.back().kind)) {
            if (auto text = help_text(*topic)) {
                show_message_text(c.app, "Help", *text);
                return;
            }
        }
    }
    show_message(c.app, "Keyboard Shortcuts", keyboard_shortcuts_marker());
}

// Gives None a routine of its own, so that the call through the row needs no null check.
void run_nothing(Command&) {}

// One row per command, in code order.
constexpr std::array<CommandRow, Action::kCodeCount> kCommands{{
    {Action::New, false, run_new},
    {Action::Open, false, run_open},
    {Action::Save, true, run_save},
    {Action::SaveAs, true, run_save_as},
    {Action::Close, true, run_close},
    {Action::Connect, false, run_connect},
    {Action::Disconnect, false, run_disconnect},
    {Action::QuickConnect, false, run_quick_connect},
    {Action::Definition, true, run_definition},
    {Action::ReadWriteOnce, true, run_read_write_once},
    {Action::ReadWriteDisabled, true, run_read_write_disabled},
    {Action::SetSlaveIdAll, false, run_set_slave_id_all},
    {Action::SetScanRateAll, false, run_set_scan_rate_all},
    {Action::ResetCounters, true, run_reset_counters},
    {Action::ResetAllCounters, false, run_reset_all_counters},
    {Action::ErrorCounters, true, run_error_counters},
    {Action::TestCenter, false, run_test_center},
    {Action::AddressScan, false, run_address_scan},
    {Action::SlaveScan, false, run_slave_scan},
    {Action::FunctionDialog, false, run_function_dialog},
    {Action::Traffic, false, run_traffic},
    {Action::SetFormat, true, run_set_format},
    {Action::Log, true, run_setup_command},
    {Action::LogOff, true, run_setup_command},
    {Action::ExcelLog, true, run_setup_command},
    {Action::ExcelLogOff, true, run_setup_command},
    {Action::Chart, false, run_chart},
    {Action::Strings, true, run_strings},
    {Action::BinaryNames, true, run_cell_command},
    {Action::Colors, true, run_cell_command},
    {Action::Scaling, true, run_cell_command},
    {Action::ValueNames, true, run_cell_command},
    {Action::ExportCsv, true, run_export_csv},
    {Action::ExportSlaveFile, true, run_export_slave},
    {Action::OpenWorkspace, false, run_open_workspace},
    {Action::SaveWorkspace, false, run_save_workspace},
    {Action::Exit, false, run_exit},
    {Action::UseAsDefault, true, run_use_as_default},
    {Action::AutoConnect, false, run_auto_connect},
    {Action::Cascade, false, run_cascade},
    {Action::Tile, false, run_tile},
    {Action::Copy, true, run_copy},
    {Action::ResizeAll, false, run_resize_all},
    {Action::ResizeToFit, true, run_resize_to_fit},
    {Action::Print, true, run_print},
    {Action::PrintPreview, true, run_print_preview},
    {Action::PageSetup, false, run_page_setup},
    {Action::Minimize, true, run_minimize},
    {Action::RestoreAll, false, run_restore_all},
    {Action::NextWindow, false, run_next_window},
    {Action::PreviousWindow, false, run_previous_window},
    {Action::Help, false, run_help},
    {Action::SelectAll, true, run_select_all},
    {Action::Paste, false, run_paste},
    {Action::Cut, true, run_cut},
    {Action::Font, true, run_cell_command},
    {Action::GridSizing, true, run_setup_command},
    {Action::None, false, run_nothing},
}};

// Row i must carry the code with the value i, otherwise execute_action would run another command's
// routine. A code added without a row fails as well: the array is then filled up with a row of
// code 0 at a later index.
constexpr bool table_in_code_order() {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        if (static_cast<std::size_t>(kCommands[i].code) != i) return false;
    }
    return true;
}
static_assert(table_in_code_order(), "one command row per code, in code order");

}  // namespace

// Depends on tls being the highest named type: a type added after it would count as serial
// framing.
bool serial_framing_link(ConnType conn_type) { return is_serial_line(conn_type) || conn_type > ConnType::tls; }

// Both scan dialogs share one topic. A new dialog kind falls into the default case and gets the
// shortcuts list until it has a case here.
std::optional<std::string_view> help_topic(DialogKind kind) {
    switch (kind) {
    case DialogKind::ConnectionSetup: return "connection";
    case DialogKind::Definition: return "definition";
    case DialogKind::Function: return "function";
    case DialogKind::TestCenter: return "testcenter";
    case DialogKind::AddressScan:
    case DialogKind::SlaveScan: return "scan";
    case DialogKind::Chart: return "chart";
    case DialogKind::Scaling: return "scaling";
    case DialogKind::Colors: return "colors";
    default: return std::nullopt;
    }
}

// The code must be a valid one, as it is used as an index without a check.
bool action_needs_window(Action::Code code) { return kCommands[static_cast<std::size_t>(code)].needs_window; }

void execute_action(MasterApp& app, GuiContext& gui, Action action) {
    // Must come before the lookup, because the code value is the index into the table.
    if (!action_code_valid(action.code_value())) return;
    // The menu, submenu or context menu the command came from closes.
    if (ImGui::GetCurrentContext()) ImGui::ClosePopupsExceptModals();
    const CommandRow& row = kCommands[action.code_value()];
    Command command{app, gui, action};
    if (row.needs_window) {
        // The active window is looked up when the command runs, not when it was chosen, so a
        // queued command works on the window that is active by then.
        auto index = active_window_index(app);
        if (!index) return;
        command.window = *index;
    }
    row.run(command);
}

}  // namespace kestrix
