// The Connection Setup dialog as a window: the rows of the connection type chosen, the
// host history and serial-port lists, the TLS files with their file choosers, and OK,
// which checks the texts and connects with the working copy (apply_connection).
#pragma once

#include "app/master_app/master_app.h"
#include "app/master_dialogs/connection_setup.h"
#include "app/master_dialogs/dialog_host.h"

namespace kestrix {

// OK: the first failed check is shown in a box titled "Connection" and keeps the dialog
// open (false); otherwise the copy goes to apply_connection, which connects and stores
// it or reports the failure, and the dialog closes (true).
bool apply_connection_dialog(ConnectionDialog& dialog, MasterApp& app);

// Kind 3.
bool connection_setup_content(DialogEntry& entry, DialogFrame& frame);

}  // namespace kestrix
