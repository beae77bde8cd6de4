// The result lists of the tool windows: a vertical scroll area as high as its lines need,
// up to a maximum, with its lines in the monospace text style.
#pragma once

#include <cstddef>

namespace kestrix {

// Opens a child area for `lines` lines of text, at most `max_height` points high, and
// selects the monospace font for its lines. Always pair with end_text_list.
void begin_text_list(const char* id, std::size_t lines, float max_height);
void end_text_list();

}  // namespace kestrix
