// The set-all dialog: one value of the read/write definition (the slave ID or the scan
// rate) for every open poll window at once. The dialog lives in its entry: the mode
// flag (1 slave ID, 0 scan rate) and the text being typed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/master_app/dialog.h"
#include "core/base/result.h"
#include "core/comm/conn_settings.h"

namespace kestrix {

// "Set Slave ID for all windows" or "Set Scan Rate for all windows".
std::string_view set_all_title(bool slave_mode);
// "1" or "1000".
std::string set_all_initial_text(bool slave_mode);
// 255 or 3600000; the lower bound is 0 in both modes.
std::int64_t set_all_maximum(bool slave_mode);

// The value that OK applies, or the text of the "Value" message box: "Enter an integer
// between 0 and {max}." when the text does not read or lies outside 0..max. In slave-ID
// mode on a serial-line transport the broadcast ID 0 and the reserved IDs 248..255 are
// refused with the serial-line slave-ID message: set on every window, 0 would make each
// write window write to every device on the bus.
Result<std::uint32_t, std::string> check_set_all(bool slave_mode, std::string_view text,
                                                 ConnType conn_type);

// The state of the set-all entry (kind 6).
struct SetAllDialog final : DialogState {
    explicit SetAllDialog(bool slave) : slave_mode(slave), text(set_all_initial_text(slave)) {}
    std::string title() const override { return std::string(set_all_title(slave_mode)); }
    bool slave_mode;   // true: the slave ID; false: the scan rate
    std::string text;  // the value being typed
    bool focused = false;  // the field has had the keyboard focus
    bool typed = false;    // the user typed into the field
};

}  // namespace kestrix
