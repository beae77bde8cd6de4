/*
 * Turns the dialog's entries into a single one-shot request, checking the link, then the entries,
 * then whether the host takes it; a step that fails returns before the dialog starts to wait.
 */
#include "app/master_func/function_dialog.h"
#include "core/model/messages.h"

namespace kestrix {

void send_function_request(FunctionDialog& d, ToolHost& host, std::uint32_t dialog_id) {
    constexpr std::string_view kTitle = "Function";
    if (!host.is_connected()) {
        host.show_message(kTitle, message_text("V-18"));
        return;
    }
    auto built = build_function_request(d);
    if (!built) {
        host.show_message(kTitle, built.error());
        return;
    }
    if (!host.submit_one_shot(dialog_id, OneShotRequest{std::move(*built)})) {
        d.result_text = "Busy; try again.";
        return;
    }
    d.pending = true;
    d.result_text = "\u2026";
}

}  // namespace kestrix
