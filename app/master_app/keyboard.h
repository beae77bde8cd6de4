// The keyboard of the main window, the clipboard events and dropped files: steps 10 and
// 12 to 14 of the per-frame update.
//
// The key tables are data: the grid keys in the order they are asked for, and the
// shortcuts with the Action each one runs. A key press taken by either never reaches a
// widget; a press no row matches stays for the widgets of the frame.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/master_app/action.h"
#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"

namespace kestrix {

// One row of the shortcut table.
struct ShortcutRow {
    Modifiers pattern;
    Key key;
    Action action;
    // An editing key of text fields (Ctrl+A selects the field's text): while a field has
    // the keyboard the press is the field's.
    bool field_key = false;
};
// Every shortcut, in the order they are tried (and executed, whatever the press order).
std::span<const ShortcutRow> shortcut_table();

// The shortcuts pressed in this frame, taken out of the input, in table order; with a
// text field holding the keyboard, the rows of its editing keys are skipped. Auto-
// repeated presses never count.
std::vector<Action> take_shortcuts(FrameInput& input, bool text_field_focused = false);

// The grid keys of one frame: moves (GridMove codes: 0 up .. 9 page down, plus 256 when
// Shift extends the selection), the edit, space and delete keys and typed text.
struct GridKeys {
    std::vector<std::uint16_t> moves;
    bool edit = false;    // Enter or F2
    bool space = false;
    bool del = false;
    std::optional<std::string> typed;  // text typed on the cell (take_typed_cell_text)
};
// Whether a typed character starts a value in the cell that the frame's moves (in order)
// lead the cursor to.
using TypedStart = std::function<bool(std::span<const std::uint16_t> moves, char c)>;
// Takes the grid keys out of the input; each key and pattern counts once per frame,
// auto-repeats included. The typed text is taken last, from the first character that
// `starts_value` takes for the moves taken before it.
GridKeys take_grid_keys(FrameInput& input, const TypedStart& starts_value);

// Step 10: while a box waits for its answer, only its own keys stay in the frame's input
// (hold_input_for_waiting_box). Escape closes the dialog in front (front_dialog; with no
// popup open: with one open the toolkit's navigation closes the innermost popup), or
// answers "No" to the question it asks (a scan before it closes), unless a text field
// outside that dialog has the keyboard: then Escape is the field's (it cancels the edit);
// navigation and edit keys work on the active window while no dialog, popup or focused
// text field is in the way.
void handle_escape_and_grid_keys(MasterApp& app, GuiContext& gui);

// Step 12: the keyboard shortcuts, each executed at once, whatever has focus, except the
// text editing keys while a text field holds the keyboard.
void handle_shortcuts(MasterApp& app, GuiContext& gui);

// Step 13: copy, cut and paste events while no text field has keyboard focus; the events
// stay in the input.
void handle_clipboard_events(MasterApp& app, GuiContext& gui);

// Step 14: files dropped onto the main window: "mbw" (exactly) opens as a workspace
// (reconnecting when it was saved connected), anything else as a poll document.
void handle_dropped_files(MasterApp& app, GuiContext& gui);

// The extension of a path's last component: the part after its last dot; none when the
// name has no dot, its only dot is its first character, or the path ends in "..".
std::string path_extension(std::string_view path);

}  // namespace kestrix
