// The set-all dialog as a window: one text field for the slave ID or the scan rate of
// every open poll window, checked as it is typed (red while it would be refused).
#pragma once

#include <string>

#include "app/master_app/master_app.h"
#include "app/master_dialogs/dialog_host.h"
#include "app/master_dialogs/set_all.h"

namespace kestrix {

struct SetAllState final : DialogState {
    explicit SetAllState(bool slave) : slave_mode(slave), text(set_all_initial_text(slave)) {}
    std::string title() const override { return std::string(set_all_title(slave_mode)); }
    bool slave_mode;  // true: slave ID, false: scan rate
    std::string text;
    bool focused = false;  // the field has had the keyboard focus
};

// The entry of Action::SetSlaveIdAll (slave_mode) or Action::SetScanRateAll.
DialogEntry new_set_all_dialog(bool slave_mode);

// OK with a text the mode accepts: every poll window, in list order, takes the value in
// place of its slave ID or scan rate and keeps the rest of its definition. A refused
// text shows its message in a box titled "Value" and changes nothing. True: the dialog
// closes.
bool apply_set_all(MasterApp& app, bool slave_mode, const std::string& text);

// Kind 6.
bool set_all_content(DialogEntry& entry, DialogFrame& frame);

}  // namespace kestrix
