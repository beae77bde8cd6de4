/*
 * Routes the engine's answer to a one-shot request by the state of its recorded owner: a message
 * box on failure, a dialog's reply routine, or nothing.
 */
#include "app/master_app/one_shot.h"

#include "app/master_dialogs/dialog_host.h"
#include "core/comm/status.h"

namespace kestrix {

void handle_one_shot_reply(MasterApp& app, GuiContext& gui, const EngineEvent& event) {
    const OneShotOwner owner = app.one_shot;
    // Cleared before dispatch, so an owner that the reply routine records for a follow-up request
    // is not wiped here.
    app.one_shot = OneShotOwner::none();
    switch (owner.state) {
    case OneShotOwner::State::window:
        if (event.status != PollStatus::ok) show_message(app, "Write", status_text(event.status, event.exception));
        return;
    case OneShotOwner::State::dialog:
        for (DialogEntry& entry : app.dialogs) {
            if (dialog_kind_code(entry.kind) >= dialog_kind_code(DialogKind::ConnectionSetup) && entry.id == owner.owner) {
                if (auto handler = dialog_reply_routine(entry.kind)) handler(app, gui, entry, event);
                return;
            }
        }
        return;
    case OneShotOwner::State::idle:
        return;
    }
}

}  // namespace kestrix
