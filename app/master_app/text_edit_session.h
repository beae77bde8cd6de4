// The one rule every text field of the program follows: an undo history belongs to one
// editing session of one text.
//
// ImGui 1.86 keeps one text-edit state (the text being edited, caret, selection and the
// undo stack) for the field edited last, and when a field with that ID is activated again
// it keeps that state's undo stack even if the program changed the field's text meanwhile
// (an auto update, a pick from a list, Cut or Delete on a cell, a window that took a closed
// one's identity). Ctrl+Z or Ctrl+Y then apply old edits at places the new text does not
// have, and libimgui's assertions abort the program (or it writes past the text's buffer).
// The rule lives here, for every field the toolkit draws, the program's own and those
// inside ImGui's widgets alike (number fields, fields yet to come): the saved state lasts
// only while its field is the active item. A field that is activated again starts a new
// session on the text it holds then, with an empty undo history; while it stays active,
// frame after frame, its session goes on (Tab to the next field starts that field's).
#pragma once

namespace kestrix {

// Drops the toolkit's saved text-edit state, its undo history with it, unless its field is
// the active item now. Called by the per-frame update before any widget of the frame is
// drawn, and by start_window_over once it made a field let go. Does nothing without an
// ImGui context.
void end_idle_text_edit();

}  // namespace kestrix
