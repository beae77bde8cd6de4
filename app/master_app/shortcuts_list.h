// The keyboard shortcuts list, shown in a message box whose text is the shortcuts marker.
#pragma once

namespace kestrix {

// Draws the list inside the current window.
void keyboard_shortcuts_content();

}  // namespace kestrix
