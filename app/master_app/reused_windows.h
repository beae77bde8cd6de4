// Windows that come and go: poll windows, dialogs, tool windows, message boxes and the
// windows of control-interface documents. ImGui 1.86 never frees a window: one the
// program stops drawing stays in the context's list for the rest of the run, and ImGui
// (and the dialog host's front-keeping pass) walks that list every frame; past 32,767
// windows ImGui fails outright (a window's place in its focus order is 16 bits). So these
// windows take their identities ("###" and a word with a number) from small numbers,
// the lowest that no open window of their group holds, and a window left under a
// reused identity by a closed one starts over as a new window when the next one takes
// it. However long the run, there are never more windows than were open at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrix {

// The lowest number from 1 that `taken` does not hold (0s in it are ignored).
std::uint32_t lowest_free_number(std::vector<std::uint32_t> taken);

// Call after the SetNextWindow* calls and before the Begin of the window named `name`
// (a title with "###" and the identity) when that window must start as a new one does:
// a new entry under a reused identity, or a placement that drops what the toolkit
// remembers of the window (Cascade, Tile, fit to the grid). The window under that
// identity, if there is one, and its child windows lose their size, collapse, scroll
// and stored state (a hand-sized flag, an open section, a grid's drag); it appears again
// (placed and focused as it appears, its Appearing conditions apply), measured while
// hidden in that frame unless the next window's size is set on both axes; it takes the
// title of `name`; and none of the old window's item state that the toolkit keeps by ID
// outside the window is handed on: a field of it that still held the keyboard lets go and
// its saved text edit (undo history) is dropped, no item of it keeps the focus, its open
// popups (lists, menus) close and its tables forget their state. Without such a window
// nothing happens: Begin makes a new one.
void start_window_over(const std::string& name);

}  // namespace kestrix
