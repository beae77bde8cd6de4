// One-shot replies: the engine's answer to the single pending one-shot request goes to
// its owner (MasterApp::one_shot), which is idle again before the dialogs draw.
#pragma once

#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"
#include "core/comm/engine_event.h"

namespace kestrix {

// Owner a dialog: the first entry of kind 3 or above with that dialog id gets the reply
// through its kind's reply routine (the dialog table, app/master_dialogs/dialog_host.h);
// with none, or a kind without one, the reply is dropped. Owner a window: a failure shows
// "Write" with the status text. Owner idle: dropped.
void handle_one_shot_reply(MasterApp& app, GuiContext& gui, const EngineEvent& event);

}  // namespace kestrix
