// The dialog host: draws every open DialogEntry as a titled window, oldest first, through
// its kind's content routine, and removes the entries that ask to close.
//
// The dialog table (dialog_table.cpp) has one row per DialogKind: the window title, the
// content routine and, for dialogs that send one-shot requests, the routine that takes
// the reply. A new dialog declares its state (derived from DialogState) and its
// routines in its own module and replaces its kind's row.
//
// One run of the host (show_dialogs), once per frame after everything else was drawn:
//  1. the list is taken out of the MasterApp, so that entries pushed by a content
//     routine land in an empty list and are drawn from the next frame on, after the
//     kept ones; entries new to the host get their window numbers (dialog_identity);
//  2. the stacking is put right (a click brings any window in front in ImGui): every
//     entry's window above the poll windows, a box in front of every entry opened
//     before it, and popups above all; while a box waits for its answer (waiting_box), it
//     is in front of everything, and a window that shows nothing covers the screen right
//     below it, so that the pointer reaches no window behind it; the box keeps the
//     keyboard focus and no popup behind it stays open;
//  3. with at least one entry open, no popup, and no text field holding the keyboard
//     outside the entry in front (field_outside_front_dialog) or taking new lines (an
//     editable multi-line field: Enter is its new line), the frame's plain Enter press (no
//     modifier, not an auto-repeat) is taken from the input and given to the entry in
//     front (front_dialog), the one the user sees: its default button acts in this
//     frame only;
//  4. each entry gets its window (placement, flags and identity by its kind), then its
//     content runs; the close request is read after the content ran;
//  5. the open entries that did not ask to close are kept, in their order;
//  6. an entry waiting for a dialog to close (MasterApp::dialogs_after_close) is pushed
//     once that dialog is no longer open: it shows from the next frame on, in front; a
//     hint the hint settings no longer let show (hint_allowed) is dropped instead.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"
#include "app/master_dialogs/placement.h"
#include "core/comm/engine_event.h"

namespace kestrix {

// What the host hands a content routine each frame.
struct DialogFrame {
    MasterApp& app;
    GuiContext& gui;
    bool topmost = false;  // the most recently opened entry
    // This frame's plain Enter press belongs to this window (the one in front): its
    // default button acts.
    // Message boxes and hints learn of it only here (they are never the Enter target).
    bool enter = false;
    // False once the window's close box was clicked in this frame; a routine may set it
    // back to keep the window (a scan with results asks first).
    bool* open = nullptr;
};

// Draws the content of one entry inside its window (between ImGui::Begin and End).
// True asks the host to close the entry. The routine may push new entries (they show
// from the next frame on) and change the app, but must not remove entries itself.
using DialogContentRoutine = bool (*)(DialogEntry& entry, DialogFrame& frame);

// Takes the one-shot reply for an entry that owns the request.
using DialogReplyRoutine = void (*)(MasterApp& app, GuiContext& gui, DialogEntry& entry, const EngineEvent& event);

struct DialogKindRow {
    DialogKind kind;
    std::string_view title;         // used when the state gives none
    DialogContentRoutine content;   // never null
    DialogReplyRoutine on_reply;    // null: replies are dropped
};

// The row of a kind.
const DialogKindRow& dialog_kind_row(DialogKind kind);
DialogReplyRoutine dialog_reply_routine(DialogKind kind);

// The size a resizable tool window of this kind starts with (a height of 0 fits the
// content); none for the dialogs that fit their content.
std::optional<ImVec2> resizable_default_size(DialogKind kind);

// The entry's window title: the Strings view's from its poll window ("Strings - " and
// the window title without its modified marks, or "Strings - " alone when the window is
// gone), else its state's, else its row's.
std::string dialog_title(const MasterApp& app, const DialogEntry& entry);
// The title without the Strings view's window lookup.
std::string dialog_title(const DialogEntry& entry);

// The part of a window name after "###" that fixes the window's identity: a word for
// the kind's group and the entry's window number, so every open entry is a window of
// its own (two boxes with one text are two boxes), and a closed entry's window serves
// the next entry of its group: however many entries a long run opens, there are never
// more windows than entries open at once. The host numbers an entry when it first sees
// it; a window that served a closed entry starts over, as new, for the next.
std::string dialog_identity(const DialogEntry& entry);

// The area the GUI draws in: the main viewport.
DrawArea gui_draw_area();

// Begins a dialog window titled `title` (with the identity after "###") at its default
// placement: opened below the menus at the cascade offset of the title, kept inside the
// draw area, at most as high as the area allows (the content scrolls), at least as wide as
// its title bar needs and at least `min_size`. A resizable window (neither
// ImGuiWindowFlags_AlwaysAutoResize nor ImGuiWindowFlags_NoResize) fits its content, at
// least `min_size`, until the user sizes it by hand. End it with ImGui::End() whatever it
// returns.
bool dialog_window(const std::string& title, std::string_view identity, bool* open, ImGuiWindowFlags flags,
                   ImVec2 min_size = ImVec2(0, 0));

// Whether the resizable dialog being drawn still fits its content (the user has not sized
// it by hand): a list inside it then sets its own height.
bool dialog_fits_content();
// The tallest a dialog's window may be in the area the GUI draws in.
float dialog_max_height();
// The tallest the dialog being drawn may grow to where it stands: down to the bottom of
// that area, and no taller than dialog_max_height().
float dialog_max_height_in_place();

// Whether this frame's Enter press was given to the window being drawn (rows and child
// areas inside it count too).
bool is_enter_target();
// A button that also acts on the Enter press given to its window.
bool default_button(const char* label);
// The text field that takes what the user types as its dialog opens (a cell edit's
// value, the set-all value). Until it holds the keyboard it asks for it, and the
// characters typed meanwhile, however many frames lie between them, go into its text in
// order: the first replaces the text unless `typed` (the text already is what the user
// typed), the others are appended, and `typed` becomes true. In the frame it takes the
// keyboard the caret goes to the end with nothing selected when `typed`, else the whole
// text is selected (typing replaces it); `focused` becomes true then and stays true.
// True when the text changed in this frame.
bool first_text_field(const char* label, std::string& text, bool& focused, bool& typed);
// A label in a column `width` points wide; the widget after it goes on the same line.
void row_label(const char* label, float width);
// A number field. It takes typed text as every text field does: a click (or Tab) selects
// the whole number, and what is typed replaces it. The value follows the text whenever it
// reads as a number of the field's type; text that does not (an empty field, a lone sign)
// leaves the value as it was. No range is applied here: the caller holds the value to its
// range or refuses it. True when the value changed in this frame.
bool number_field(const char* id, float& value, const char* format = "%.1f");
bool number_field(const char* id, double& value, const char* format = "%g");
// Whole numbers: a negative one reads as 0.
bool number_field(const char* id, std::uint32_t& value);
bool number_field(const char* id, int& value);
// A number field held to lo..hi: a stored value outside the range shows as the nearest
// end, and so does a typed one once the field is left (the value is never outside).
bool number_field(const char* id, float& value, float lo, float hi, const char* format = "%.1f");
bool number_field(const char* id, std::uint32_t& value, std::uint32_t lo, std::uint32_t hi);
bool number_field(const char* id, int& value, int lo, int hi);
// A list to pick one of `count` entries from (a combo box), shown closed as `preview` (null
// with ImGuiComboFlags_NoPreview: the arrow alone). `current` is the entry the value
// stands at: it is drawn selected, and the list opens with it highlighted, from the
// keyboard too, so that Space then Enter keeps the value and Down then Enter takes the
// next one; none where no entry is current (a list of texts to copy into a field that
// holds none of them), and the list opens at its first entry. `name(i)` is entry i's
// text. The entry picked in this frame, if any.
std::optional<std::size_t> choice_list(const char* id, const char* preview, std::size_t count,
                                       const std::function<std::string(std::size_t)>& name,
                                       std::optional<std::size_t> current, ImGuiComboFlags flags = 0);
// A list's current entry where the value is the entry's index: `index` when the list has
// that many entries, none otherwise (a stored value out of range).
inline std::optional<std::size_t> entry_within(std::uint64_t index, std::size_t count) {
    return index < count ? std::optional<std::size_t>(index) : std::nullopt;
}
// The index of the first entry whose projection equals `value` (a list's current entry);
// none when no entry does.
template <std::ranges::forward_range Range, class T, class Proj = std::identity>
std::optional<std::size_t> index_of(const Range& entries, const T& value, Proj proj = {}) {
    const auto at = std::ranges::find(entries, value, proj);
    if (at == std::ranges::end(entries)) return std::nullopt;
    return static_cast<std::size_t>(std::ranges::distance(std::ranges::begin(entries), at));
}
// A scrolled area inside a dialog (ImGui::BeginChild; end it with ImGui::EndChild()
// whatever it returns). Its controls stand in the dialog's Tab order where it is drawn,
// as if they were the dialog's own.
bool begin_dialog_child(const char* id, ImVec2 size, bool border = false, ImGuiWindowFlags flags = 0);
// At the end of such an area whose lines are picked with the pointer and skipped by Tab (a
// traffic frame, a log line), before ImGui::EndChild: a line the pointer picked keeps no
// keyboard focus, so that Tab and Shift+Tab go on to the dialog's controls (the first, the
// last) rather than stay on it.
void end_pointer_list_focus();

// The entry the user sees in front of the others: the box that waits for its answer
// (waiting_box), else the one whose window ImGui draws topmost, or the newest one not
// shown yet; none when the list is empty. Enter and Escape go to it.
std::optional<std::size_t> front_dialog(const std::vector<DialogEntry>& entries);

// The box that waits for its answer: the newest entry that is a box (a message box, hint
// or question) or a dialog asking a question of its own (DialogState::asks); none when
// none waits. Until it is answered it stays in front, and the windows, menus, bars and
// shortcuts behind it take no clicks or keys: only the box does (its own keys too: Enter,
// Escape, Tab, Space, the arrows).
std::optional<std::size_t> waiting_box(const std::vector<DialogEntry>& entries);
// While a box waits: takes out of the frame's input everything the program would act on
// behind the box: every key event but the box's own keys (those above, without Alt or
// Ctrl), copy, cut and paste, dropped files. Typed text stays for the box's own text field
// (the keyboard shortcuts list's filter). Called before the frame's key routines.
void hold_input_for_waiting_box(const std::vector<DialogEntry>& entries, FrameInput& input);

// Whether a text field outside the dialog in front (a poll window's name cell, a field of
// a dialog behind, or any field while no dialog is open) held the keyboard as the frame
// began. Enter and Escape are then that field's own (they finish or cancel its edit) and
// no dialog's: a key goes to one place.
bool field_outside_front_dialog(const std::vector<DialogEntry>& entries);

// Draws every entry that was open when it started, oldest first (see above).
void show_dialogs(MasterApp& app, GuiContext& gui);

}  // namespace kestrix
