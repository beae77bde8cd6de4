// Window and document operations on behalf of the start-up, the per-frame update, the
// command executor and the dialogs: a new window from the default-window settings,
// opening a poll document, writing one cell value (the paste queue), and the settings
// save every change that must survive goes through. Failures are message boxes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"

namespace kestrix {

// Writes the settings file through the atomic writer. A failure is not reported: the
// settings stay in memory and the next save tries again.
void save_app_settings(const MasterApp& app);

// A poll window from the default-window settings, added without a path.
AddedWindow new_window(MasterApp& app);

// Opens a poll document (XML or the older binary form) as a new window, or makes the
// window that already shows the path active. Reports a failure under "Open"; false when
// nothing was opened.
bool open_document(MasterApp& app, const std::string& path);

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

// Opens a workspace: its connection, chart settings and documents. With reconnect the
// connection is opened when the workspace was saved connected.
void open_workspace(MasterApp& app, const std::string& path, bool reconnect);

// Writes a typed text into one cell: stored into a write window's table, or sent once
// through the one-shot request for a read window. The error text for the user, or
// nothing.
std::optional<std::string> write_cell_once(MasterApp& app, std::size_t window_index, std::uint64_t row,
                                           const std::string& text);

}  // namespace kestrix
