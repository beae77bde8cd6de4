// Widgets that the function dialogs, the Test Center and the scans share: a labelled text
// field, and a result list (a vertical scroll area as high as its lines need, up to a
// maximum, with its lines in the monospace text style).
#pragma once

#include <cstddef>
#include <string>

namespace kestrix {

// A label and a single-line text field on one row; width 0 is the default width.
void labelled_edit(const char* label, float width, std::string& text);

// Opens a child area for `lines` lines of text, at most `max_height` points high, and
// selects the monospace font for its lines. Always pair with end_text_list.
void begin_text_list(const char* id, std::size_t lines, float max_height);
void end_text_list();

}  // namespace kestrix
