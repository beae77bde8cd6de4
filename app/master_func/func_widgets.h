// Widgets that the function dialogs, the Test Center and the scans share: a labelled text
// field, a combo box as wide as its longest choice, and a result list (a vertical scroll
// area that fills the window's free height, with its lines in the monospace text style).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kestrix {

// A label and a single-line text field on one row, the label on the field's text line;
// width 0 is the default width.
void labelled_edit(const char* label, float width, std::string& text);

// A label on the text line of the framed widget that follows it on the same row.
void field_label(const char* label);

// The width of a combo box that shows the longest of `choices` whole beside its arrow.
float combo_width(std::initializer_list<std::string_view> choices);

// Opens a child area that fills the height left in the window, and at least
// kResultListMinRows lines of text, so that the rows scroll inside it and whatever stands
// above stays in view; selects the monospace font for its lines. Tab skips its lines and
// goes through it to the window's other controls. Always pair with end_text_list.
inline constexpr std::size_t kResultListMinRows = 10;
void begin_text_list(const char* id);
void end_text_list();

// Disabled text that wraps at the right edge of the window (or child area).
void wrapped_hint(const char* text);

}  // namespace kestrix
