// The keyboard of the main window, the clipboard events and dropped files: steps 10 and
// 12 to 14 of the per-frame update.
#pragma once

#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"

namespace kestrix {

// Step 10: Escape closes the topmost dialog (with no popup open); navigation and edit
// keys work on the active window while no dialog, popup or focused field is in the way.
void handle_escape_and_grid_keys(MasterApp& app, GuiContext& gui);

// Step 12: the keyboard shortcuts, each executed at once.
void handle_shortcuts(MasterApp& app, GuiContext& gui);

// Step 13: copy, cut and paste events while no widget has keyboard focus.
void handle_clipboard_events(MasterApp& app, GuiContext& gui);

// Step 14: files dropped onto the main window: "mbw" (exactly) opens as a workspace,
// anything else as a poll document.
void handle_dropped_files(MasterApp& app, GuiContext& gui);

// The extension of a path's last component: the part after its last dot; none when the
// name has no dot, its only dot is its first character, or the path ends in "..".
std::string path_extension(std::string_view path);

}  // namespace kestrix
