// The keyboard shortcuts list, shown in a message box whose text is the shortcuts
// marker (Help, F1): every shortcut of the program, grouped, with a filter field. It only
// describes the keys; the per-frame update and the grid carry them out.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace kestrix {

// One row: in `keys`, "{C}" stands for the Control key and " / " separates alternatives.
struct ShortcutListRow {
    std::string_view group;
    std::string_view keys;
    std::string_view action;
};
std::span<const ShortcutListRow> shortcut_list_rows();

// The keys text as shown: "{C}" becomes "Ctrl".
std::string shown_keys(std::string_view keys);
// The key caps of a keys text: split at " / ", each piece trimmed of spaces.
std::vector<std::string> key_caps(std::string_view keys);

// Whether a row shows under the filter: the filter in lower case (not trimmed) is empty
// or found in the lower-case shown keys, action or group.
bool shortcut_row_shown(const ShortcutListRow& row, std::string_view filter);
// The indices of the rows shown under the filter, in table order.
std::vector<std::size_t> shown_shortcut_rows(std::string_view filter);

// Where one shown row was laid out in the frame, in screen points: the span of its key
// caps (first cap's left to last cap's right) and its action text.
struct ShortcutRowPlace {
    ImRect caps;
    ImRect action;
};

// Draws the list inside the current window. The filter text is kept for the rest of the
// run (it survives closing and reopening the list). The list is as high whatever the
// filter shows, so that the box around it keeps its size and place while the user types.
// When `places` is given, it receives the place of each shown row, in order.
void keyboard_shortcuts_content(std::vector<ShortcutRowPlace>* places = nullptr);

}  // namespace kestrix
