// The command executor: the one place where an Action is carried out. The per-frame
// update runs the action queue after the panels and the keyboard shortcuts at once.
#pragma once

#include "app/master_app/action.h"
#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"

namespace kestrix {

// Carries out one command on the active window (the stored one, else the last); a
// command that needs a window does nothing without one. Every failure is a message box.
void execute_action(MasterApp& app, GuiContext& gui, Action action);

}  // namespace kestrix
