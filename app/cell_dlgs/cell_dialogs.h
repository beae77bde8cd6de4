// The cell dialogs as windows (Scaling, Value Names, Colors, Binary Names, Font): their
// content routines for the dialog table, the shared OK/Cancel row, and the commands
// that open them on the active window's selection.
//
// Each content routine finds its poll window by id every frame. While the window is
// gone it draws nothing and writes nothing; the dialog stays until it is closed. OK
// writes the working copy into the window and marks it modified; Cancel, Esc and the
// close box drop the copy.
#pragma once

#include <cstdint>
#include <string>

#include "app/cell_dlgs/cell_state.h"
#include "app/master_app/master_app.h"
#include "app/master_dialogs/dialog_host.h"

namespace kestrix {

// The close result of the cell, grid sizing and page setup dialogs.
enum class DialogResult : std::uint8_t { none = 0, ok = 1, cancel = 2 };

// The "OK" / "Cancel" row. OK also answers the frame's Enter press given to this dialog
// (`enter`) when `enter_is_ok` is set.
DialogResult ok_cancel_row(bool enter_is_ok, bool enter);

// Text in red (255, 0, 0): the error of the dialog's last action.
void error_label(const std::string& text);

// Content routines of the dialog kinds 17 to 21; true closes the entry.
bool scaling_content(DialogEntry& entry, DialogFrame& frame);
bool value_names_content(DialogEntry& entry, DialogFrame& frame);
bool colors_content(DialogEntry& entry, DialogFrame& frame);
bool binary_names_content(DialogEntry& entry, DialogFrame& frame);
bool font_content(DialogEntry& entry, DialogFrame& frame);

// The dialog entry of Action::BinaryNames, Colors, Scaling or ValueNames for the window's
// selection, or the refusal text.
Result<DialogEntry, std::string> open_cell_dialog(Action command, const WindowEntry& window);
// The Font dialog's entry for the window's selection, or the refusal text.
Result<DialogEntry, std::string> open_font_dialog(const WindowEntry& window);

// The command executor's part for these five commands: opens the dialog for the active
// window, or shows the refusal in a box titled "Display". Does nothing without a window.
void execute_cell_command(MasterApp& app, Action command);

}  // namespace kestrix
