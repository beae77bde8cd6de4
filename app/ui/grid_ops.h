// What the navigation and edit keys do to the active poll window's grid: the keyboard
// handling of the per-frame update (app/master_app/keyboard.h) reads the keys and calls
// these. Each works on the window's selection (anchor_row, cursor_row).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/master_app/master_app.h"
#include "core/model/grid_layout.h"

namespace kestrix {

// Moves the cursor (and, unless the move extends the selection, the anchor) by the
// window's grid layout; see apply_grid_move in core/model/grid_layout.h.
void apply_grid_move(WindowEntry& window, GridMove move);

// Empties the names of the selected rows that the table holds and marks the document
// modified, even when no selected row is left in the table.
void clear_selected_names(WindowEntry& window);

// Space on a coil or discrete-input window: writes the opposite of the cursor cell's bit
// with write_cell_once; a failure is shown under "Write". Register windows, and a cursor
// beyond the table, do nothing.
void toggle_cursor_bit(MasterApp& app, std::size_t window_index);

// Asks for an edit of the cursor cell (Enter, F2 or typed text): stores edit_request,
// replacing a pending one, unless the cursor is beyond the table or on the continuation
// row of a multi-register value.
void request_cursor_edit(MasterApp& app, std::size_t window_index, std::optional<std::string> typed_text);

}  // namespace kestrix
