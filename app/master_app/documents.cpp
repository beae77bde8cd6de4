/*
 * Opens, saves and edits the poll documents in app.windows and passes connections, polls and
 * single writes to the engine. Opening reads and decodes the file, adds the window, then restores
 * its placement and cursor; saving settles the path, asks about older files, writes, and only then
 * marks the document unmodified. The two share old_format_paths: opening a file in the older form
 * enters its path, which makes save_document ask before overwriting, and a successful write
 * removes it. Failures end in a message box or in a returned text.
 */
#include "app/master_app/documents.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "core/files/docfile.h"
#include "core/files/file_error.h"
#include "core/files/mbp.h"
#include "core/model/entry.h"
#include "core/model/grid.h"
#include "core/model/messages.h"

namespace kestrix {

namespace {

// Something is at the path (a dangling link counts: it is not "missing" to the user).
bool path_exists(const std::string& path) {
    // symlink_status looks at the link itself, not its target. With the error code it does not
    // throw; an error gives false, as a missing file does.
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

}  // namespace

// Best effort: the result is dropped, so callers carry on whether or not the settings were
// written.
void save_app_settings(const MasterApp& app) { (void)save_settings(app.settings); }

AddedWindow new_window(MasterApp& app) {
    const DefaultWindow& d = app.settings.default_window;
    PollWindow w = new_poll_window(d.slave_id, d.function, d.address, d.quantity, d.scan_rate);
    w.Enable = d.enabled;
    w.StopOnError = d.stop_on_error;
    w.OneBased = d.one_based;
    w.HideNames = d.hide_names;
    w.RowsDialog = d.rows_mode;
    w.HexMode = d.hex_mode;
    w.EnronMode = d.enron;
    // No path is given, so the first save_document of this window asks for one.
    return add_window(app, std::move(w), std::nullopt);
}

bool open_document(MasterApp& app, const std::string& path) {
    const DocumentOpened result = open_document_unsaved(app, path);
    if (result.settings_changed) save_app_settings(app);
    return result.opened;
}

DocumentOpened open_document_unsaved(MasterApp& app, const std::string& path) {
    for (const WindowEntry& w : app.windows) {
        // Paths are compared as text: "a.mbp" and "./a.mbp" count as two documents. A match only
        // activates its window and reads nothing from disk.
        if (w.document.path == path) {
            app.active_window = w.id;
            return {.opened = true};
        }
    }
    auto bytes = read_document_file(path);
    if (!bytes) {
        if (!path_exists(path)) {
            show_message(app, "Open", fill_placeholders("F-4", {path}));
            remove_recent_file(app.settings, path);
            return {.settings_changed = true};
        }
        // It is there but cannot be read: say why, and keep it among the recent files.
        show_message(app, "Open", fill_placeholders("F-2", {file_error_text(bytes.error())}));
        return {};
    }
    auto loaded = read_poll_document_bytes(std::move(*bytes));
    if (!loaded) {
        show_message(app, "Open", fill_placeholders("F-2", {file_error_text(loaded.error())}));
        return {};
    }
    std::optional<std::string> warning = open_warning(*loaded);
    if (loaded->older_form) app.old_format_paths.insert(path);
    // These are copied out, like the warning above, because add_window takes the window by move;
    // placement and focus can be applied only once the new window has its id.
    const std::vector<std::uint8_t> placement = loaded->window.placement;
    const std::uint32_t dpi = loaded->window.dpi;
    const std::uint32_t focus_row = loaded->window.FocusRow;
    const std::uint32_t focus_col = loaded->window.FocusCol;
    const AddedWindow added = add_window(app, std::move(loaded->window), path);
    if (!added.added) return {};
    apply_window_placement(app, added.window_id, placement, dpi);

    // The cursor from the stored focus cell (column pairs of name and value from 2 on).
    WindowEntry* entry = find_window(app, added.window_id);
    // The stored focus row counts from 1 and an even column is the value half of a pair, so zero
    // rows and odd columns leave the cursor where it is.
    if (focus_row != 0 && focus_col >= 2 && focus_col % 2 == 0) {
        const PollWindow& w = entry->document.window;
        // With no fixed number of rows per column the whole table is one column; at least 1 keeps
        // the divisor usable for an empty table.
        const std::uint64_t per = rows_per_column(w.RowsDialog, w.HexMode).value_or(std::max<std::uint64_t>(w.table.rows, 1));
        const std::uint64_t a = rows_per_column(w.RowsDialog, w.HexMode) ? w.table.address % per : 0;
        // The grid's first column starts at a multiple of per, so the table begins a cells down.
        // With per 10, address 3, focus row 5 and column 4: a is 3 and the row is 10 * 1 + 5 - 1 -
        // 3 = 11.
        const std::int64_t row = static_cast<std::int64_t>(per * (focus_col / 2 - 1) + focus_row - 1) - static_cast<std::int64_t>(a);
        // A focus on a cell before the first address gives a negative row, which is why the sum is
        // signed; such a row, or one past the end, is ignored.
        if (row >= 0 && static_cast<std::uint64_t>(row) < w.table.rows) {
            entry->anchor_row = entry->cursor_row = static_cast<std::uint64_t>(row);
        }
    }
    push_recent_file(app.settings, path);
    if (warning) show_message(app, "Open", *warning);
    return {.opened = true};
}

namespace {

// The file name up to its last '.', a leading '.' not counting.
std::string path_file_stem(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().native();
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool has_extension(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().native();
    const auto dot = name.rfind('.');
    // A trailing dot counts as an extension, so "plant." is kept as typed.
    return dot != std::string::npos && dot != 0;
}

}  // namespace

// Returns nothing when the dialog is cancelled. If the user types "plant" and plant.mbp exists,
// the dialog opens again suggesting plant.mbp; accepting that ends the loop, since the name now
// has an extension.
std::optional<std::string> choose_save_path(GuiContext& gui, FileDialogRequest request, std::string_view extension) {
    for (;;) {
        auto chosen = gui.platform.file_dialog.save_file(request);
        if (!chosen || has_extension(*chosen)) return chosen;
        std::string with_extension = *chosen + "." + std::string(extension);
        // The dialog asked about the name the user typed; the name with the extension
        // is asked about by showing the dialog again with it.
        if (!path_exists(with_extension)) return with_extension;
        request.suggested_name = std::filesystem::path(with_extension).filename().native();
    }
}

// True means the file was written. False covers a cancelled dialog, a failed write and a save that
// stopped to ask about an older file.
bool save_document(MasterApp& app, GuiContext& gui, std::size_t window_index, bool save_as) {
    if (window_index >= app.windows.size()) return false;
    std::optional<std::string> path = app.windows[window_index].document.path;
    if (save_as || !path) {
        FileDialogRequest request;
        request.title = "Save As";
        request.filters = {{"Master files", {"mbp"}}};
        if (path) request.suggested_name = path_file_stem(*path) + ".mbp";
        path = choose_save_path(gui, std::move(request), "mbp");
    }
    if (!path) return false;
    // The save ends here without writing. The question carries the window id and the path, and a
    // later call gets past this test once the path is in overwrite_confirmed.
    if (app.old_format_paths.contains(*path) && !app.overwrite_confirmed.contains(*path)) {
        push_dialog(app, DialogEntry(DialogKind::OverwriteOld,
                                     std::make_unique<OverwriteOldState>(app.windows[window_index].id, *path)));
        return false;
    }
    // Done before the write, so the file carries the window's present placement.
    store_window_placement(app.windows, window_index);
    PollDocument& doc = app.windows[window_index].document;
    auto written = write_poll_document_file(*path, doc.window);
    if (!written) {
        show_message(app, "Save", fill_placeholders("F-3", {written.error()}));
        return false;
    }
    // Reached only after a successful write: a failed one leaves the path, the modified mark and
    // the older-form entry as they were.
    app.old_format_paths.erase(*path);
    doc.path = *path;
    doc.modified = false;
    push_recent_file(app.settings, *path);
    return true;
}

// The settings come by value because startup_auto_connect passes app.settings.conn itself, which
// is assigned below. A failed attempt leaves the stored connection and the host history untouched.
void apply_connection(MasterApp& app, ConnSettings settings) {
    auto connected = connect(*app.engine, settings);
    if (!connected) {
        show_message(app, settings.conn_type == ConnType::tls ? "Modbus/TCP Security" : "Connection", connected.error());
        return;
    }
    push_host_history(app.settings, settings.host);
    app.settings.conn = std::move(settings);
    save_app_settings(app);
}

// Returns the text to show when the entry is refused. No value means the write was stored or
// submitted, or that the window or row does not exist.
std::optional<std::string> write_cell_once(MasterApp& app, std::size_t window_index, std::uint64_t row,
                                           const std::string& text) {
    if (window_index >= app.windows.size()) return std::nullopt;
    WindowEntry& entry = app.windows[window_index];
    ValueTable& table = entry.document.window.table;
    if (row >= table.rows) return std::nullopt;
    const bool bits = is_bit_function(table.function);
    std::vector<std::uint16_t> regs;
    if (bits) {
        auto on = parse_coil_entry(text);
        if (!on) return on.error();
        regs.push_back(*on ? 1 : 0);
    } else {
        auto parsed = parse_cell_entry(table.formats[row], std::as_const(table.scales)[row], text);
        if (!parsed) return parsed.error();
        regs = std::move(*parsed);
    }
    // A window with a write function keeps the entry in its own table, so this works without a
    // connection.
    if (is_write_function(table.function)) {
        (void)store_cell_registers(table, row, regs);
        return std::nullopt;
    }
    if (!is_connected(*app.engine)) return message_text("V-18");
    const auto address = static_cast<std::uint16_t>(table.address + row);
    ModbusRequest request;
    if (bits) {
        request.body = ModbusRequest::WriteSingleCoil{address, regs[0] != 0};
    } else if (regs.size() == 1) {
        // One register goes out as a single write; a format that spans more goes out as one
        // multiple write, so its parts travel together. Address 100 and row 4 with two registers
        // cover 104 and 105.
        request.body = ModbusRequest::WriteSingleRegister{address, regs[0]};
    } else {
        request.body = ModbusRequest::WriteMultipleRegisters{address, regs};
    }
    // The order matters: nothing is submitted unless the slot is idle, and the owner is recorded
    // only once the engine has accepted the request.
    if (app.one_shot.idle() &&
        submit_one_shot(*app.engine, OneShotRequest{OneShotRequest::Modbus{entry.document.window.SlaveID, std::move(request)}},
                        std::nullopt)) {
        app.one_shot = OneShotOwner::for_window(entry.id);
        return std::nullopt;
    }
    return std::string("The one-shot request slot is busy. Try again.");
}

void request_fit_to_grid(WindowEntry& window) {
    window.geometry_request.kind = GeometryRequest::Kind::position;
    // Keeps the top left corner the window had; one without a known rectangle goes to (20, 90).
    window.geometry_request.position = window.last_rect ? window.last_rect->min : ImVec2(20, 90);
}

void update_window_definition(MasterApp& app, std::uint32_t window_id, const WindowDefinitionChange& change) {
    WindowEntry* entry = find_window(app, window_id);
    if (!entry) return;
    PollDocument& doc = entry->document;
    PollWindow& w = doc.window;
    ValueTable& table = w.table;
    const bool kind_changed = is_bit_function(table.function) != is_bit_function(change.function);
    const bool function_changed = table.function != change.function;
    // Formats and values survive only within one kind of table. Going from function 3 to 4 keeps
    // the formats but clears the values, as they belong to the other function; going from
    // registers to bits, or switching Enron mode, starts a new table.
    if (kind_changed || w.EnronMode != change.enron) {
        table = new_value_table(change.function, change.address, change.quantity, change.enron);
    } else {
        resize_table(table, change.function, change.address, change.quantity, change.enron);
        normalise_formats(table);
        if (function_changed) std::ranges::fill(table.values, std::uint16_t{0});
    }
    // The window's fields are assigned after the test above, which needs the old EnronMode.
    w.SlaveID = change.slave_id;
    w.EnronMode = change.enron;
    w.ScanRate = change.scan_rate;
    w.Enable = change.enabled;
    w.StopOnError = change.stop_on_error;
    doc.previous_values.assign(table.rows, 0);
    doc.formats_changed = true;
    doc.modified = true;
    if (doc.poll_id) {
        const bool writes = is_write_function(change.function);
        (void)update_poll(*app.engine, *doc.poll_id, window_poll(w), !writes);
        if (writes) set_write_data(*app.engine, *doc.poll_id, table.values);
        // The mode comes last, when the definition and, for a write function, the values to send
        // are in place.
        set_poll_mode(*app.engine, *doc.poll_id, change.enabled ? PollMode::cyclic : PollMode::off);
    }
    request_fit_to_grid(*entry);
}

void set_cells_format(MasterApp& app, std::size_t window_index, DisplayFormat format) {
    if (window_index >= app.windows.size()) return;
    PollDocument& doc = app.windows[window_index].document;
    if (doc.xlsx_log) {
        show_message(app, "Display", message_text("V-21"));
        return;
    }
    ValueTable& table = doc.window.table;
    if (is_bit_function(table.function) || table.rows == 0) return;
    const WindowEntry& entry = app.windows[window_index];
    const std::uint64_t first = entry.selection_first();
    // The selection may reach past the table. The check for zero rows above keeps rows - 1 from
    // wrapping around.
    const std::uint64_t last = std::min(entry.selection_last(), table.rows - 1);
    bool changed = false;
    for (std::uint64_t row = first; row <= last; ++row) {
        // The format is read afresh on each pass, so a row that became a continuation of the one
        // just set is skipped.
        if (table.formats[row] == kContinuationFormat) continue;
        // The call stands left of the ||, so it still runs for every remaining row after the first
        // change.
        changed = set_row_format(table, row, format) || changed;
    }
    if (changed) {
        doc.modified = true;
        doc.formats_changed = true;
    }
}

void reset_window_counters(MasterApp& app, std::size_t window_index) {
    if (window_index >= app.windows.size()) return;
    PollDocument& doc = app.windows[window_index].document;
    if (doc.poll_id) reset_poll_counters(*app.engine, *doc.poll_id);
    doc.tx_count = 0;
    doc.ok_count = 0;
    doc.error_counters.reset();
}

void paste_into_cells(MasterApp& app, std::string_view text) {
    WindowEntry* entry = active_window_entry(app);
    if (!entry) return;
    const ValueTable& table = entry->document.window.table;
    const bool registers = !is_bit_function(table.function);
    std::uint64_t row = entry->cursor_row;
    std::size_t start = 0;
    // The <= lets an empty last piece through harmlessly; after the last piece start is size + 1,
    // which ends the loop. Tabs and line ends both move one row down: "5\t6\r\n7" at row 2 queues
    // rows 2, 3 and 4.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\t\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        while (piece.ends_with('\r')) piece.remove_suffix(1);
        // An empty piece uses up no row: "5\n\n7" fills two neighbouring cells.
        if (piece.empty()) continue;
        if (row >= table.rows) return;
        // Continuation rows belong to the value above, so the piece goes to the next row that
        // starts a value.
        if (registers) {
            while (row < table.rows && table.formats[row] == kContinuationFormat) ++row;
            if (row >= table.rows) return;
        }
        app.pending_writes.push_back(PendingWrite{row, entry->id, std::string(piece)});
        ++row;
    }
}

std::vector<std::string> selected_cells_text(const WindowEntry& window, std::uint64_t first, std::uint64_t last) {
    std::vector<std::string> texts;
    const ValueTable& table = window.document.window.table;
    for (std::uint64_t row = first; row <= last && row < table.rows; ++row) texts.push_back(cell_text(table, row, false));
    return texts;
}

// Cells are joined by line ends with none after the last: three cells give "1\r\n2\r\n3".
// paste_into_cells splits this at the "\n" and strips the "\r", so a copied selection pastes back
// downwards.
std::string selection_clipboard_text(const WindowEntry& window) {
    std::string text;
    bool first = true;
    for (const std::string& cell : selected_cells_text(window, window.selection_first(), window.selection_last())) {
        if (!first) text += "\r\n";
        text += cell;
        first = false;
    }
    return text;
}

}  // namespace kestrix
