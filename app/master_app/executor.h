// The command executor: the one place where an Action is carried out. The per-frame
// update runs the action queue after the panels and the keyboard shortcuts at once.
//
// Each command code has one row in the executor's table: whether it needs a poll window
// and its routine. Commands whose dialog or tool window lives in another module push
// that module's DialogEntry (or call its command routine).
#pragma once

#include <optional>
#include <string_view>

#include "app/master_app/action.h"
#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"

namespace kestrix {

// Closes the open menus and popups, then carries out one command on the active window
// (the stored one, else the last); a command that needs a window does nothing without
// one. Every failure is a message box.
void execute_action(MasterApp& app, GuiContext& gui, Action action);

// Whether the command works on the active window (and does nothing without one).
bool action_needs_window(Action::Code code);

// Whether the function dialog is told the link uses serial framing: the serial-line
// types (is_serial_line), and any unknown code above tls.
bool serial_framing_link(ConnType conn_type);

// The help topic of a dialog kind ("connection", "scan", ...), or nothing: Help then
// shows the keyboard shortcuts list.
std::optional<std::string_view> help_topic(DialogKind kind);

}  // namespace kestrix
