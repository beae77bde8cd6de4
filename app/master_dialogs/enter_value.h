// Enter Value: the state of the dialog that sets one cell of a write window, the value
// it reads from the text (or the On/Off choice of a coil), the bit row of a binary
// cell, and the two ways a value leaves: into the window's table, or as a one-shot
// write. Nothing here draws; the window is enter_value_window.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/master_app/dialog.h"
#include "core/base/result.h"
#include "core/comm/engine.h"
#include "core/model/table.h"

namespace kestrix {

// The state of an Enter Value entry (kind 5).
struct EnterValueDialog final : DialogState {
    std::string value_text;
    std::string error_text;  // shown in red; emptied by every Send
    std::uint64_t row_index = 0;
    std::uint32_t window_id = 0;
    // The cell's entry rule when the dialog opened: the text is read in that format and
    // scale until the dialog closes, whatever the row is given meanwhile.
    DisplayFormat format = 0;
    Scale scale;
    bool coil_on = false;
    bool close_on_ok = true;
    bool focused = false;  // the value field has had the keyboard focus
    bool typed = false;    // value_text is what the user typed (not the cell's value)
};

// The state for a cell edit of a row of the table: the typed text when typing opened
// the dialog, else the cell's editing text; the row's format and scale; On when the
// digit typed on a coil is 1 (or, opened otherwise, when the row's value is odd). The row
// must be a row of the table.
EnterValueDialog new_enter_value_state(const ValueTable& table, std::uint64_t row, std::uint32_t window_id,
                                       std::optional<std::string> typed_text);

// "Value (signed 16)" and the like; "Value (signed 16, scaled)" when the value is typed in
// the scale's units.
std::string enter_value_label(DisplayFormat format, const Scale& scale);

// The boxes of the bit row of a binary cell: the text read as a binary entry, 0 when it
// does not read; and the text of the bits after a box was ticked (16 binary digits).
std::uint16_t binary_entry_bits(std::string_view value_text);
std::string binary_entry_text(std::uint16_t bits);

// The registers that Send writes: 1 or 0 for a coil window by `coil_on`, else the text
// read in the format and scale the dialog opened with (parse_cell_entry's message when
// it does not read).
Result<std::vector<std::uint16_t>, std::string> entered_registers(const EnterValueDialog& dialog,
                                                                  bool bit_function);

// Stores a value's registers into the table from the row on, every register or none:
// a value whose registers would run past the last row is refused with a message, so a
// partial value is never written.
Result<void, std::string> store_entered_value(ValueTable& table, std::uint64_t row,
                                              std::span<const std::uint16_t> regs);

// The one-shot write of a value to the window's slave, at the window's start address
// plus the row (16-bit, wrapping): write single coil for a coil window, write single
// register for one register, write multiple registers for two or four.
OneShotRequest entered_value_request(std::uint8_t slave_id, std::uint32_t start_address, std::uint64_t row,
                                     bool bit_function, bool coil_on, std::span<const std::uint16_t> regs);

inline constexpr std::string_view kOneShotBusyText = "The one-shot request slot is busy. Try again.";

}  // namespace kestrix
