/*
 * Turns one frame's input into commands and grid actions. Keys are taken out of the input as they
 * are matched, so the order of the steps decides who gets a key. One table maps key patterns to
 * actions that run through execute_action; another maps navigation keys to move codes for the
 * active window's grid. Grid keys are held back while a popup, a text field or a dialog is there,
 * whereas shortcuts give way to a text field only where their row says so. Clipboard events and
 * dropped files end in the same copy, cut, paste and open operations as the commands.
 */
#include "app/master_app/keyboard.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <variant>

#include "app/master_app/documents.h"
#include "app/master_app/executor.h"
#include "app/master_app/workspace.h"
#include "app/master_dialogs/dialog_host.h"
#include "app/ui/grid_ops.h"
#include "core/model/entry.h"
#include "core/model/grid_layout.h"

namespace kestrix {

namespace {

constexpr Modifiers kNone = Modifiers::none();
constexpr Modifiers kAlt = Modifiers::with_alt();
constexpr Modifiers kShift = Modifiers::with_shift();
constexpr Modifiers kAltShift = Modifiers::alt_shift();
constexpr Modifiers kCtrl = Modifiers::with_command();
constexpr Modifiers kCtrlShift = Modifiers::command_shift();

// The optional fourth field is field_key, set only for Ctrl+A, which a focused text field needs
// for itself. The length is written out: a row more than 45 does not compile, while a row fewer
// leaves an empty one at the end, so change the number with the rows.
constexpr std::array<ShortcutRow, 45> kShortcuts{{
    {kCtrl, Key::N, Action::New},
    {kCtrl, Key::O, Action::Open},
    {kCtrl, Key::S, Action::Save},
    {kCtrl, Key::P, Action::Print},
    {kNone, Key::F3, Action::Connect},
    {kNone, Key::F4, Action::Disconnect},
    {kNone, Key::F5, Action::QuickConnect},
    {kNone, Key::F8, Action::Definition},
    {kNone, Key::F6, Action::ReadWriteOnce},
    {kShift, Key::F6, Action::ReadWriteDisabled},
    {kShift, Key::F8, Action::SetSlaveIdAll},
    {kCtrl, Key::F8, Action::SetScanRateAll},
    {kNone, Key::F12, Action::ResetCounters},
    {kShift, Key::F12, Action::ResetAllCounters},
    {kNone, Key::F11, Action::ErrorCounters},
    {kAlt, Key::T, Action::TestCenter},
    {kAlt, Key::A, Action::AddressScan},
    {kAlt, Key::L, Action::Log},
    {kAlt, Key::O, Action::LogOff},
    {kAlt, Key::X, Action::ExcelLog},
    {kAlt, Key::Q, Action::ExcelLogOff},
    {kAlt, Key::R, Action::Chart},
    {kAlt, Key::F5, Action::function_dialog(5)},
    {kAlt, Key::F6, Action::function_dialog(6)},
    {kAlt, Key::F7, Action::function_dialog(15)},
    {kAlt, Key::F8, Action::function_dialog(16)},
    {kAltShift, Key::S, Action::set_format(0)},
    {kAltShift, Key::U, Action::set_format(1)},
    {kAltShift, Key::H, Action::set_format(2)},
    {kAltShift, Key::B, Action::set_format(3)},
    {kAltShift, Key::A, Action::set_format(29)},
    {kAltShift, Key::T, Action::Strings},
    {kAltShift, Key::N, Action::BinaryNames},
    {kAltShift, Key::C, Action::Colors},
    {kAltShift, Key::F, Action::Font},
    {kCtrl, Key::A, Action::SelectAll, true},
    {kCtrl, Key::F6, Action::NextWindow},
    {kCtrl, Key::Tab, Action::NextWindow},
    {kCtrlShift, Key::F6, Action::PreviousWindow},
    {kCtrlShift, Key::Tab, Action::PreviousWindow},
    {kCtrl, Key::F4, Action::Close},
    {kNone, Key::F1, Action::Help},
    {kShift, Key::F1, Action::Help},
    {kCtrlShift, Key::S, Action::Scaling},
    {kCtrlShift, Key::V, Action::ValueNames},
}};

// The move is the code apply_grid_move takes. For the arrows, Home, End and the page keys, Shift
// adds 256 to the plain code, as in Down 1 and Shift+Down 257. Tab differs: it has the separate
// codes 4 and 5.
struct GridKeyRow {
    Key key;
    bool shift;
    std::uint16_t move;
};

// Asked in this order, each once per frame.
constexpr std::array<GridKeyRow, 18> kGridKeys{{
    {Key::Up, false, 0},        {Key::Up, true, 256},       {Key::Down, false, 1},     {Key::Down, true, 257},
    {Key::Left, false, 2},      {Key::Left, true, 258},     {Key::Right, false, 3},    {Key::Right, true, 259},
    {Key::Home, false, 6},      {Key::Home, true, 262},     {Key::End, false, 7},      {Key::End, true, 263},
    {Key::PageUp, false, 8},    {Key::PageUp, true, 264},   {Key::PageDown, false, 9}, {Key::PageDown, true, 265},
    {Key::Tab, false, 4},       {Key::Tab, true, 5},
}};

// With these two flags ImGui ignores the empty name and reports a popup with any id at any level.
// Without an ImGui context no popup counts as open.
bool any_popup_open() {
    return ImGui::GetCurrentContext() &&
           ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// A text field (or another widget that takes typed keys) has the keyboard.
bool text_field_focused() { return ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput; }

// Whether the character starts a value in the active window's cell that the moves lead
// its cursor to: each format takes the characters its values may begin with (a hex cell
// its letters too).
bool starts_typed_value(const MasterApp& app, std::span<const std::uint16_t> moves, char c) {
    const auto index = active_window_index(app);
    if (!index) return false;
    const WindowEntry& w = app.windows[*index];
    const PollWindow& pw = w.document.window;
    // The moves are tried on a copy of the selection, because the window's own changes only later
    // in apply_grid_keys. The character has to suit the cell the cursor will reach: Down and a
    // letter in one frame ask about the row below.
    GridSelection selection{w.anchor_row, w.cursor_row};
    for (std::uint16_t move : moves) selection = apply_grid_move(pw.table, pw.RowsDialog, pw.HexMode, selection, move);
    return starts_cell_edit(pw.table, selection.cursor, c);
}

// The grid keys on the active window, in this order: the moves, Delete, Space, the edit.
void apply_grid_keys(MasterApp& app, GridKeys keys) {
    const auto index = active_window_index(app);
    if (!index) return;
    // The moves come first so that Delete, Space and the edit act on the selection they lead to.
    for (std::uint16_t move : keys.moves) apply_grid_move(app.windows[*index], move);
    if (keys.del) clear_selected_names(app.windows[*index]);
    if (keys.space) toggle_cursor_bit(app, *index);
    if (keys.edit || keys.typed) request_cursor_edit(app, *index, std::move(keys.typed));
}

}  // namespace

std::span<const ShortcutRow> shortcut_table() { return kShortcuts; }

// Each row is tried once, so the actions come in table order, not in the order the keys were
// pressed.
std::vector<Action> take_shortcuts(FrameInput& input, bool text_field_focused) {
    std::vector<Action> actions;
    for (const ShortcutRow& row : kShortcuts) {
        // Skipped before the key is consumed, so that the text field still receives it.
        if (row.field_key && text_field_focused) continue;
        if (consume_shortcut(input, row.pattern, row.key)) actions.push_back(row.action);
    }
    return actions;
}

// The moves are collected first because the test of a typed character at the end needs the
// complete list. The typed text comes last, after Space and the other keys have been taken out of
// the input.
GridKeys take_grid_keys(FrameInput& input, const TypedStart& starts_value) {
    GridKeys keys;
    for (const GridKeyRow& row : kGridKeys) {
        if (consume_nav_key(input, row.shift ? kShift : kNone, row.key)) keys.moves.push_back(row.move);
    }
    // F2 is asked only when Enter was not pressed; either one requests the edit.
    keys.edit = consume_shortcut(input, kNone, Key::Enter) || consume_shortcut(input, kNone, Key::F2);
    keys.space = consume_shortcut(input, kNone, Key::Space);
    keys.del = consume_shortcut(input, kNone, Key::Delete);
    keys.typed = take_typed_cell_text(input, [&](char c) { return starts_value(keys.moves, c); });
    return keys;
}

void handle_escape_and_grid_keys(MasterApp& app, GuiContext& gui) {
    // Of a frame's input, a box that waits for its answer leaves only its own keys.
    hold_input_for_waiting_box(app.dialogs, gui.input);
    const bool popup_open = any_popup_open();
    // Decided before Escape closes anything: a frame that starts with a dialog open gives the grid
    // no keys, even when Escape closes that dialog.
    const bool grid_keys_enabled = !text_field_focused() && !popup_open && app.dialogs.empty();
    // Escape closes the dialog in front, or cancels the edit of a text field outside it.
    const bool escape =
        !popup_open && !field_outside_front_dialog(app.dialogs) && consume_shortcut(gui.input, kNone, Key::Escape);
    GridKeys keys;
    // The keys are only collected here. They are applied at the end of the function, after Escape
    // has been dealt with.
    if (grid_keys_enabled) keys = take_grid_keys(gui.input, [&app](std::span<const std::uint16_t> moves, char c) {
        return starts_typed_value(app, moves, c);
    });
    if (escape && !app.dialogs.empty()) {
        // The dialog the user sees in front closes; a question it asks in a window of its
        // own is answered "No" instead, and the dialog stays.
        const std::size_t front = front_dialog(app.dialogs).value_or(app.dialogs.size() - 1);
        // An entry may have no state; it has no question to answer and is simply erased. The list
        // is not empty here, so the fallback to the last entry above is a valid index.
        DialogState* state = app.dialogs[front].state.get();
        if (state && state->asks()) state->answer_no();
        else app.dialogs.erase(app.dialogs.begin() + static_cast<std::ptrdiff_t>(front));
        return;
    }
    if (!grid_keys_enabled) return;
    apply_grid_keys(app, std::move(keys));
}

void handle_shortcuts(MasterApp& app, GuiContext& gui) {
    // All shortcuts are taken before the first command runs, so a command that opens a dialog or
    // moves the focus does not change which of this frame's keys count.
    for (const Action& action : take_shortcuts(gui.input, text_field_focused())) execute_action(app, gui, action);
}

void handle_clipboard_events(MasterApp& app, GuiContext& gui) {
    // A focused text field handles copy, cut and paste itself.
    if (text_field_focused()) return;
    // Iterates over a copy, because the commands get the same GuiContext and may change its input
    // while the loop runs.
    const std::vector<InputEvent> events = gui.input.events;
    // Copy and cut go through the executor, so they need an active window. A paste event brings
    // its own text, so the clipboard is not read as it is for the Paste command.
    for (const InputEvent& event : events) {
        if (std::holds_alternative<CopyEvent>(event)) execute_action(app, gui, Action::Copy);
        else if (std::holds_alternative<CutEvent>(event)) execute_action(app, gui, Action::Cut);
        else if (const auto* paste = std::get_if<PasteEvent>(&event)) paste_into_cells(app, paste->text);
    }
}

// The part after the last dot of the last path component, in its own case: "a.tar.gz" gives "gz".
// The result is empty for "a.b/c", for a name that only starts with a dot such as ".mbw", and for
// one that ends in a dot.
std::string path_extension(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.ends_with("..")) return {};
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

void handle_dropped_files(MasterApp& app, GuiContext& gui) {
    // The list is moved out and then cleared, so the files are opened once and the input is left
    // with a list that is certainly empty.
    const std::vector<std::string> dropped = std::move(gui.input.dropped_files);
    gui.input.dropped_files.clear();
    for (const std::string& path : dropped) {
        if (path.empty()) continue;
        // Only the exact extension "mbw" means a workspace; any other name, "MBW" included, is
        // tried as a poll document, as in the Open command.
        if (path_extension(path) == "mbw") open_workspace(app, path, true);
        else open_document(app, path);
    }
}

}  // namespace kestrix
