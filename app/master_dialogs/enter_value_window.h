// The Enter Value dialog as a window: sets one cell of a write window (function 5, 6,
// 15 or 16) by storing the value into the window's table, which the window's cyclic
// write then sends; when the window's function was changed to a read function while
// the dialog was open, Send writes the value once through the one-shot request.
// Errors show in red inside the dialog.
#pragma once

#include "app/master_app/master_app.h"
#include "app/master_dialogs/dialog_host.h"
#include "app/master_dialogs/enter_value.h"

namespace kestrix {

// Whether the dialog's window still exists and still has its row; the host drops the
// entry unseen once it does not.
bool enter_value_target_exists(const MasterApp& app, const DialogEntry& entry);

// Send: true when the dialog closes ("Close dialog on Response OK" ticked and the value
// went out). Errors go to the dialog's error_text: the text that does not read, a value
// whose registers run past the last row ("nothing is written"), "No connection." and
// the busy one-shot slot on the one-shot path.
bool send_entered_value(EnterValueDialog& dialog, MasterApp& app);

// Kind 5.
bool enter_value_content(DialogEntry& entry, DialogFrame& frame);

}  // namespace kestrix
