// The window content of a function dialog: the entries of its function code, the
// request frame preview, the result and reply, the value file row (FC 16, 23) and the
// Send row. Drawing changes only the FunctionDialog; what needs the application (Send,
// the file dialogs) is returned as requests and carried out by the caller in the
// same frame.
#pragma once

#include "app/master_func/function_dialog.h"

namespace kestrix {

// What the user asked for in this frame.
struct FunctionDialogRequests {
    bool send = false;         // Send, the Enter press, or Continue of FC 43 (object ID already set)
    bool open_values = false;  // "Open..." of the value file row
    bool save_values = false;  // "Save..." of the value file row
};

// Draws the content into the current ImGui window. `enter_target`: this frame's plain
// Enter press was given to this dialog; it acts as Send while no request is pending.
FunctionDialogRequests function_dialog_widgets(FunctionDialog& dialog, bool enter_target);

}  // namespace kestrix
