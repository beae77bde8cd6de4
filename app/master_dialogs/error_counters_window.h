// The Error Counters window in the application: the command that opens it and the content
// routine the dialog host calls for kind 12.
#pragma once

#include <cstdint>

#include "app/master_app/dialog.h"
#include "app/master_dialogs/dialog_host.h"

namespace kestrix {

// Kind 12: the poll window whose counters are shown.
struct ErrorCountersDialog final : DialogState {
    explicit ErrorCountersDialog(std::uint32_t id) : window_id(id) {}
    std::uint32_t window_id;
};

// The Error Counters command: a new window for the active poll window; nothing without one.
void open_error_counters(MasterApp& app);

// The counters of the entry's poll window; nothing once that window is closed.
bool error_counters_window(DialogEntry& entry, DialogFrame& frame);

}  // namespace kestrix
