// Window and document operations on behalf of the start-up, the per-frame update, the
// command executor and the dialogs: a new window from the default-window settings,
// opening a poll document, writing one cell value (the paste queue), and the settings
// save every change that must survive goes through. Failures are message boxes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"

namespace kestrix {

// Writes the settings file through the atomic writer. A failure is not reported: the
// settings stay in memory and the next save tries again.
void save_app_settings(const MasterApp& app);

// A poll window from the default-window settings, added without a path.
AddedWindow new_window(MasterApp& app);

// Opens a poll document (XML or the older binary form) as a new window, or makes the
// window that already shows the path active. Only a regular file is read, through the
// size-capped document reader. Reports a failure under "Open": a missing file with
// "{path} was not found." (it also leaves the recent files, and the settings file is
// written); a file that exists but cannot be read (no permission, a folder, a FIFO)
// with the system's reason, keeping its recent-files entry. False when nothing was
// opened.
bool open_document(MasterApp& app, const std::string& path);

// The same for a caller that opens many documents and writes the settings once after
// them (the workspace open): the settings are changed but not written.
struct DocumentOpened {
    bool opened = false;
    bool settings_changed = false;  // the caller is to write the settings file
};
DocumentOpened open_document_unsaved(MasterApp& app, const std::string& path);

// The save dialog for a file of the program's own kind: a chosen name without an
// extension (no '.' after its first character) gets ".{extension}", and when a file of
// that name exists the dialog is shown again with it, so that the dialog asks before it
// is replaced. Nothing when cancelled.
std::optional<std::string> choose_save_path(GuiContext& gui, FileDialogRequest request, std::string_view extension);

// Saves the window's document to its path, or (Save As, or no path yet) to a file chosen
// in the save dialog; a chosen name without an extension gets ".mbp", and when that file
// exists the dialog asks again. A document read from the older form asks before its
// first overwrite (kind 23) and is not saved now. Reports a write failure under "Save";
// true when the document was written.
bool save_document(MasterApp& app, GuiContext& gui, std::size_t window_index, bool save_as);

// Connects with the settings. On success the host goes to the front of the host history
// and the settings become the stored connection (saved); a failure is shown under
// "Connection" ("Modbus/TCP Security" for TLS) and changes nothing.
void apply_connection(MasterApp& app, ConnSettings settings);

// Writes a typed text into one cell, read by the cell's entry rule (parse_coil_entry for
// a coil, else parse_cell_entry with the row's format and scale): stored into a write
// window's table, or sent once through the one-shot request for a read window. The error
// text for the user (a text the cell does not take, no connection, a busy one-shot slot),
// or nothing.
std::optional<std::string> write_cell_once(MasterApp& app, std::size_t window_index, std::uint64_t row,
                                           const std::string& text);

// Asks the window to take the size that fits its grid at the next frame, keeping its
// top-left corner (20, 90 when it was never drawn).
void request_fit_to_grid(WindowEntry& window);

// A new read/write definition for the window (the Read/Write Definition and set-all
// dialogs). A change between bit and register functions, or of the Enron flag, resets
// every per-row setting; another function change zeroes the values. The engine poll is
// redefined in place and the window is asked to fit its new grid. An unknown id does
// nothing.
struct WindowDefinitionChange {
    std::uint8_t slave_id = 1;
    std::uint8_t function = 3;
    std::uint32_t address = 0;
    std::uint32_t quantity = 10;
    bool enron = false;
    std::uint32_t scan_rate = 1000;
    bool enabled = true;
    bool stop_on_error = false;
};
void update_window_definition(MasterApp& app, std::uint32_t window_id, const WindowDefinitionChange& change);

// Gives the selected rows the display format (continuation rows skipped). Refused under
// "Display" with V-21 while the window logs to a workbook; bit functions do nothing.
void set_cells_format(MasterApp& app, std::size_t window_index, DisplayFormat format);

// Zeroes the window's engine counters and its document's counters.
void reset_window_counters(MasterApp& app, std::size_t window_index);

// Queues a pasted text for the active window from its cursor row on: one value per piece
// between tabs and line feeds (trailing carriage returns removed, empty pieces skipped),
// continuation rows skipped, pieces past the last row dropped. The per-frame update
// writes the queue.
void paste_into_cells(MasterApp& app, std::string_view text);

// The display texts of the rows from first to last that lie inside the table.
std::vector<std::string> selected_cells_text(const WindowEntry& window, std::uint64_t first, std::uint64_t last);
// The texts of the window's selection joined by CR LF (none after the last), as Copy
// puts them on the clipboard.
std::string selection_clipboard_text(const WindowEntry& window);

}  // namespace kestrix
