/*
 * Opens an entry that holds just the window's id and looks the window up again on each draw, so no
 * pointer to its counters is kept. The content itself never asks to close.
 */
#include "app/master_dialogs/error_counters_window.h"

#include "app/master_dialogs/error_counters_ui.h"

namespace kestrix {

void open_error_counters(MasterApp& app) {
    if (const WindowEntry* window = active_window_entry(app))
        push_dialog(app, DialogEntry(DialogKind::ErrorCounters, std::make_unique<ErrorCountersDialog>(window->id)));
}

bool error_counters_window(DialogEntry& entry, DialogFrame& frame) {
    const auto* dialog = entry.state_as<ErrorCountersDialog>();
    WindowEntry* window = dialog ? find_window(frame.app, dialog->window_id) : nullptr;
    error_counters_widgets(window ? &window->document.error_counters : nullptr);
    return false;
}

}  // namespace kestrix
