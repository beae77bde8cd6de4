/*
 * Turns a table cell into editable dialog state and the edited state back into registers. The
 * state is built first; on sending, its text or coil choice becomes registers, which then go
 * either into the table or into a one-shot Modbus write. Reading and storing report failure as a
 * message and leave the table unchanged.
 */
#include "app/master_dialogs/enter_value.h"

#include "core/model/entry.h"

namespace kestrix {

EnterValueDialog new_enter_value_state(const ValueTable& table, std::uint64_t row, std::uint32_t window_id,
                                       std::optional<std::string> typed_text) {
    EnterValueDialog d;
    d.typed = typed_text.has_value();
    d.value_text = typed_text ? std::move(*typed_text) : cell_edit_text(table, row);
    d.row_index = row;
    d.window_id = window_id;
    d.format = table.formats[row];
    d.scale = table.scales[row];
    // Runs after value_text is filled, because it looks at that text when the user typed it;
    // otherwise it gets none and goes by the row's value.
    d.coil_on = coil_edit_state(table, row, d.typed ? std::optional<std::string_view>(d.value_text) : std::nullopt);
    return d;
}

std::string enter_value_label(DisplayFormat format, const Scale& scale) {
    return "Value (" + std::string(display_format_name(format)) + (scaled_entry(format, scale) ? ", scaled)" : ")");
}

std::uint16_t binary_entry_bits(std::string_view value_text) {
    // Uses a default Scale, not the cell's own, and text that does not read gives 0, so no box is
    // ticked.
    auto regs = parse_cell_entry(3, Scale{}, value_text);
    return regs ? regs->front() : 0;
}

std::string binary_entry_text(std::uint16_t bits) {
    // Bit 0 is the rightmost character: bits 5 sets indexes 15 and 13, giving 0000000000000101.
    std::string s(16, '0');
    for (int bit = 0; bit < 16; ++bit)
        if (bits >> bit & 1u) s[static_cast<std::size_t>(15 - bit)] = '1';
    return s;
}

Result<std::vector<std::uint16_t>, std::string> entered_registers(const EnterValueDialog& d, bool bit_function) {
    if (bit_function) return std::vector<std::uint16_t>{static_cast<std::uint16_t>(d.coil_on ? 1 : 0)};
    return parse_cell_entry(d.format, d.scale, d.value_text);
}

Result<void, std::string> store_entered_value(ValueTable& table, std::uint64_t row,
                                              std::span<const std::uint16_t> regs) {
    // A row at or past the end gives 0 instead of wrapping the unsigned subtraction. With 10 rows,
    // row 8 has room for 2 registers, so a four-register value is refused before anything is
    // written.
    const std::uint64_t room = row < table.rows ? table.rows - row : 0;
    if (regs.size() > room)
        return fail("This value takes " + std::to_string(regs.size()) + " registers, but the window has only " +
                    std::to_string(room) + " from this cell on.");
    store_cell_registers(table, row, regs);
    return {};
}

OneShotRequest entered_value_request(std::uint8_t slave_id, std::uint32_t start_address, std::uint64_t row,
                                     bool bit_function, bool coil_on, std::span<const std::uint16_t> regs) {
    // The cast keeps the low 16 bits: 65530 plus row 10 gives address 4.
    const auto address = static_cast<std::uint16_t>(start_address + row);
    ModbusRequest request;
    if (bit_function) request = ModbusRequest::WriteSingleCoil{address, coil_on};
    else if (regs.size() == 1) request = ModbusRequest::WriteSingleRegister{address, regs[0]};
    else request = ModbusRequest::WriteMultipleRegisters{address, {regs.begin(), regs.end()}};
    return OneShotRequest{OneShotRequest::Modbus{slave_id, std::move(request)}};
}

}  // namespace kestrix
