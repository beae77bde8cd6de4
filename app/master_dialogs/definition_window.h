// The Read/Write Definition dialog as a window: the definition fields with their hints
// and the frame preview on the left, "OK", "Cancel", "Apply" and "Read/Write Once" on
// the right. The slave-ID rule follows the connection type stored now.
#pragma once

#include "app/master_app/master_app.h"
#include "app/master_dialogs/definition.h"
#include "app/master_dialogs/dialog_host.h"

namespace kestrix {

enum class DefinitionButton { ok, apply, once };

// OK, Apply or Read/Write Once: the checks of validate_definition (a failure shows in a
// box titled "Definition"), then Read/Write Once needs "Read/Write Disabled" (box
// "Read/Write Once" with V-16B). Then the definition and the view flags go to the window
// (nothing when the window is gone) and Read/Write Once runs the window's poll once.
// True: the dialog closes (OK and Read/Write Once after the checks passed).
bool apply_definition(DefinitionDialog& dialog, ConnType conn_type, MasterApp& app, DefinitionButton button);

// Kind 4.
bool definition_content(DialogEntry& entry, DialogFrame& frame);

}  // namespace kestrix
