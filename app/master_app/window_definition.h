// Changing what a poll window asks of its slave: the Read/Write Definition dialog and
// the set-all dialog store a new definition through here, which keeps the window's
// value table, its change detection and its engine poll in step.
#pragma once

#include <cstdint>

#include "app/master_app/master_app.h"

namespace kestrix {

struct DefinitionUpdate {
    std::uint8_t slave_id = 1;
    std::uint8_t function = 3;
    std::uint16_t address = 0;   // zero-based
    std::uint16_t quantity = 1;
    bool enron = false;
    std::uint32_t scan_rate_ms = 1000;
    bool enabled = true;
    bool stop_on_error = false;
};

// The window's definition as it stands.
DefinitionUpdate window_definition(const PollWindow& window);

// Stores the definition in the window with the id (an unknown id does nothing):
//  - a function of the other data kind (bits against registers) or a changed Enron flag
//    rebuilds the table with default rows and zero values;
//  - another function of the same kind keeps the rows and zeroes the values;
//  - otherwise the rows (cut or extended to the quantity) and their values stay.
// The previous values used to detect changes are cleared, the window is marked
// modified, and its engine poll takes the new definition in place: enabled or off, and
// for a write function the window's values as write data.
void update_window_definition(MasterApp& app, std::uint32_t window_id, const DefinitionUpdate& definition);

}  // namespace kestrix
