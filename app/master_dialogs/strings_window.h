// The Strings view as a window: the register values of one poll window read as text,
// rebuilt every frame while "Auto update" is on or once per "Update". It only reads the
// poll window; when that window is closed the view keeps its last text.
#pragma once

#include <string>

#include "app/master_app/master_app.h"
#include "app/master_dialogs/dialog_host.h"
#include "app/master_dialogs/strings_view.h"

namespace kestrix {

// "Strings - " and the poll window's title without its modified marks; "Strings - "
// alone when the window is gone.
std::string strings_view_title(const MasterApp& app, const DialogEntry& entry);

// Kind 16: the "Auto update" box, "Update" and the text. Never asks to close.
bool strings_view_content(DialogEntry& entry, DialogFrame& frame);

}  // namespace kestrix
