// The function dialogs in the application (the command executor opens them): the write
// dialog for a cell of a read window (a cell edit opens it, app/ui/poll_windows.h),
// the content routine the dialog host calls (the rows, Send, the value file) and the
// routine that takes the dialog's one-shot reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/master_app/dialog.h"
#include "app/master_dialogs/dialog_host.h"
#include "app/master_func/function_dialog.h"

namespace kestrix {

// The write dialog for row `row` of a read window: FC 05 for coils and discrete inputs,
// FC 06 for registers, with the window's slave ID, the row's address (in the window's
// hex mode) and format, and the typed text or else the cell's edit text.
DialogEntry open_cell_write_dialog(const WindowEntry& window, std::uint64_t row,
                                   const std::optional<std::string>& typed_text);

// Content routine of kind 7: draws the dialog, carries out Send and the value file's Open
// and Save, and drops the wait when the link went away. True when the dialog asks to close.
bool function_dialog_content(DialogEntry& entry, DialogFrame& frame);

// Reply routine of kind 7: the reply of the dialog's own request.
void function_dialog_reply_routine(MasterApp& app, GuiContext& gui, DialogEntry& entry, const EngineEvent& event);

}  // namespace kestrix
