/*
 * Carries out the grid's key actions on a window's anchor and cursor rows. The move and the
 * clearing of names change the WindowEntry they are given. The other two take an index into
 * app.windows, ignore one past the end, and test the cursor row before reading the table.
 */
#include "app/ui/grid_ops.h"

#include "app/master_app/documents.h"

namespace kestrix {

void apply_grid_move(WindowEntry& w, GridMove move) {
    const PollWindow& pw = w.document.window;
    const GridSelection s = apply_grid_move(pw.table, pw.RowsDialog, pw.HexMode, {w.anchor_row, w.cursor_row}, move);
    w.anchor_row = s.anchor;
    w.cursor_row = s.cursor;
}

void clear_selected_names(WindowEntry& w) {
    ValueTable& t = w.document.window.table;
    if (t.rows > 0) {
        // With 10 rows and rows 8 to 14 selected, last is 9. At zero rows the subtraction would
        // wrap, hence the test above.
        const std::uint64_t last = std::min(w.selection_last(), t.rows - 1);
        for (std::uint64_t r = w.selection_first(); r <= last && r < t.cells.size(); ++r) t.cells[r].name.clear();
    }
    w.document.modified = true;
}

void toggle_cursor_bit(MasterApp& app, std::size_t index) {
    if (index >= app.windows.size()) return;
    const WindowEntry& w = app.windows[index];
    const ValueTable& t = w.document.window.table;
    if (!is_bit_function(t.function) || w.cursor_row >= t.rows) return;
    const std::string text = (t.values[w.cursor_row] & 1u) == 0 ? "1" : "0";
    if (auto error = write_cell_once(app, index, w.cursor_row, text)) show_message(app, "Write", *error);
}

void request_cursor_edit(MasterApp& app, std::size_t index, std::optional<std::string> typed_text) {
    if (index >= app.windows.size()) return;
    const WindowEntry& w = app.windows[index];
    const ValueTable& t = w.document.window.table;
    if (w.cursor_row >= t.rows || is_continuation_row(t, w.cursor_row)) return;
    app.edit_request = EditRequest{w.cursor_row, w.id, std::move(typed_text)};
}

}  // namespace kestrix
