// Opening and saving a workspace: the GUI's working set (the poll documents with their
// placements, the connection, the chart settings and series) as one .mbw file.
//
// Opening reads the whole file first and changes nothing when it cannot be read. When
// poll windows hold unsaved changes, each is asked about (the save question, kind 2)
// before anything closes; the open continues at a later frame once every question is
// answered (continue_workspace_open), and is dropped when a window is left modified
// (Cancel). Saving saves every window first, then writes the workspace with document
// paths relative to the workspace's folder where they lie inside it.
#pragma once

#include <string>
#include <string_view>

#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"

namespace kestrix {

// Reads the workspace at `path` and makes it the working set. With `reconnect` (the
// Open Workspace command, Open and dropped files; not the command line) it connects when
// the workspace was saved connected. Failures show under "Workspace": "{path} was not
// found." when the file cannot be read, else the reader's text.
void open_workspace(MasterApp& app, const std::string& path, bool reconnect);

// The per-frame step of an open that waits for save questions: once none is open, it
// applies the workspace when no window is modified any more, else drops it.
void continue_workspace_open(MasterApp& app);

// Saves every modified or untitled window (a cancel or failure ends it, nothing written),
// then writes the workspace to its path, or to one chosen in the save dialog (".mbw"
// added to a name without an extension). A write failure shows F-6W under "Workspace".
void save_workspace(MasterApp& app, GuiContext& gui);

// The folder of a workspace path: its directory part, empty for a bare file name.
std::string workspace_folder(std::string_view workspace_path);
// A stored document path as the file to open: an absolute path unchanged; any other,
// also one with a folder part such as sub/c.mbp, joined to the workspace's folder (it
// stands alone when the folder is empty).
std::string resolve_document_path(std::string_view workspace_path, std::string_view stored);
// The form a document path is stored in: the rest after the workspace's folder when all
// the folder's components lead it, else the path unchanged.
std::string stored_document_path(std::string_view workspace_path, std::string_view document_path);

}  // namespace kestrix
