// The Communication Traffic window in the application: the command that opens it and the
// content routine the dialog host calls for kind 11, with the actions that need the
// desktop (Save and Log through the file dialog, Copy through the clipboard).
#pragma once

#include <optional>
#include <string>

#include "app/gui/platform.h"
#include "app/master_app/dialog.h"
#include "app/master_dialogs/dialog_host.h"
#include "app/master_dialogs/traffic_view.h"

namespace kestrix {

// The Traffic command: a new traffic window (no state of its own).
void open_traffic_window(MasterApp& app);

// The traffic window's content with the shared traffic log. A message the content leaves
// (nothing to copy, a file that could not be written or opened) is shown in a box titled
// "Communication".
bool traffic_window(DialogEntry& entry, DialogFrame& frame);

// When the capture file stopped because a line could not be written, shows why in a box
// titled "Communication" (the per-frame update calls it, so the box comes also while no
// traffic window is open).
void report_capture_failure(MasterApp& app);

// Save, Copy and Log: the message for the user, if any. A cancelled file dialog does nothing.
std::optional<std::string> traffic_save_request(TrafficLog& log, Platform& platform);
std::optional<std::string> traffic_copy_request(const TrafficLog& log, const TrafficSelection& selection,
                                                Platform& platform);
std::optional<std::string> traffic_log_request(TrafficLog& log, Platform& platform);

}  // namespace kestrix
