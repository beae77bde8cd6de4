/*
 * Holds the input of one Modbus function dialog as text and turns it into a request.
 * build_function_request checks the slave ID, then build_body checks the remaining fields of the
 * chosen function and returns either the request or the first error text. The frame preview goes
 * through the same path, so it follows the same rules as sending. The other routines keep the
 * texts consistent while the user edits: sync_value_lists fits the lists to the quantity, and the
 * toggles and change_write_function carry values over to the new form.
 */
#include "app/master_func/function_dialog.h"

#include "app/master_dialogs/fields.h"

#include <algorithm>
#include <array>

#include "core/base/number_text.h"
#include "core/base/utf8.h"
#include "core/comm/frame.h"
#include "core/comm/master.h"
#include "core/comm/traffic.h"
#include "core/model/entry.h"
#include "core/model/messages.h"

namespace kestrix {

namespace {

struct FunctionInfo {
    std::uint8_t code;
    std::string_view title;
    std::string_view cell_title;  // empty: the plain title; with_type: followed by the type name
    bool with_type;
    bool writes;  // slave ID 0 (broadcast) allowed
};

// The last row doubles as the fallback of function_info, so the device identification entry has to
// stay at the end.
constexpr FunctionInfo kFunctions[] = {
    {5, "05: Write Single Coil", "05 (0x05) Write Single Coil", false, true},
    {6, "06: Write Single Register", "06 (0x06) Write Single Register", true, true},
    {8, "08: Diagnostics", "", false, false},
    {11, "11: Get Comm Event Counter", "", false, false},
    {15, "15: Write Multiple Coils", "15 (0x0F) Write Multiple Coils", false, true},
    {16, "16: Write Multiple Registers", "16 (0x10) Write Multiple Registers", true, true},
    {17, "17: Report Server ID", "", false, false},
    {22, "22: Mask Write Register", "", false, true},
    {23, "23: Read/Write Multiple Registers", "", false, true},
    {43, "43/14: Read Device Identification", "", false, false},
};

// Any code not in the table is a device identification request.
const FunctionInfo& function_info(std::uint8_t code) {
    for (const FunctionInfo& f : kFunctions) {
        if (f.code == code) return f;
    }
    return kFunctions[std::size(kFunctions) - 1];
}

// Rows are addressed by position, not by code: the codes have gaps, so row 5 is code 0x0A and row
// 14 is code 0x14.
constexpr DiagnosticSubFunction kDiagnostics[] = {
    {0x00, "Return Query Data"},
    {0x01, "Restart Communications Option"},
    {0x02, "Return Diagnostic Register"},
    {0x03, "Change ASCII Input Delimiter"},
    {0x04, "Force Listen Only Mode"},
    {0x0A, "Clear Counters and Diagnostic Register"},
    {0x0B, "Return Bus Message Count"},
    {0x0C, "Return Bus Communication Error Count"},
    {0x0D, "Return Bus Exception Error Count"},
    {0x0E, "Return Server Message Count"},
    {0x0F, "Return Server No Response Count"},
    {0x10, "Return Server NAK Count"},
    {0x11, "Return Server Busy Count"},
    {0x12, "Return Bus Character Overrun Count"},
    {0x14, "Clear Overrun Counter and Flag"},
};

const DiagnosticSubFunction& diagnostic(std::uint64_t row) {
    // A row past the end is taken as the last one, so any number is a valid argument.
    return kDiagnostics[std::min<std::uint64_t>(row, std::size(kDiagnostics) - 1)];
}

// Limits both the accepted quantity and the length of the coil list, so the list has room for
// every coil of a valid request.
constexpr std::uint16_t kMaxCoils = 1968;
// Limits the rows while the quantity is still being typed; the quantity check of the request
// itself is stricter, at 123 or 121 registers.
constexpr std::size_t kMaxValueRows = 125;

// Enron/Daniel 32-bit register ranges, both ends included.
bool in_enron_range(std::uint16_t address) {
    return (address >= 4999 && address <= 5999) || (address >= 6999 && address <= 8000);
}

// Optional "+" and digits of the base, any length; the value saturates above 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, unsigned base) {
    text = trim_white_space(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // A lone "+" is left empty by the step above and is refused here as well.
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        const int d = base == 16 ? hex_digit_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0) return std::nullopt;
        // The limit is tested before multiplying, because the product itself would wrap. In base
        // 10, 1844674407370955161 followed by 5 gives exactly UINT64_MAX, while followed by 6 it
        // saturates. Once saturated, the value stays there for further digits, so an overlong
        // number is later refused as too large instead of wrapping into the valid range.
        v = v > (UINT64_MAX - static_cast<unsigned>(d)) / base ? UINT64_MAX : v * base + static_cast<unsigned>(d);
    }
    return v;
}

using Built = Result<OneShotRequest::Modbus, std::string>;

// The values of FC 16 and 23: the first min(quantity / r, entries) texts, joined.
Result<std::vector<std::uint16_t>, std::string> value_registers(const FunctionDialog& d, std::int64_t quantity) {
    const std::size_t r = register_count(d.data_format);
    // The division rounds down to whole values: quantity 5 with a two-register format uses 2 texts
    // and gives 4 registers. The request is built from the registers returned, not from the typed
    // quantity.
    const std::size_t n = std::min(static_cast<std::size_t>(quantity) / r, d.value_texts.size());
    std::vector<std::uint16_t> registers;
    for (std::size_t i = 0; i < n; ++i) {
        auto regs = parse_cell_entry(d.data_format, d.scale, d.value_texts[i]);
        // The first text that does not parse ends the whole conversion, so a partial list never
        // reaches a request.
        if (!regs) return fail(std::move(regs.error()));
        registers.insert(registers.end(), regs->begin(), regs->end());
    }
    return registers;
}

Built build_body(const FunctionDialog& d, std::uint8_t slave) {
    auto done = [slave](ModbusRequest request) { return Built(OneShotRequest::Modbus{slave, std::move(request)}); };
    auto address = [&d]() { return parse_address_text(d.hex_address, d.address_text); };
    auto address_space = [](std::uint16_t start, std::int64_t quantity) -> std::optional<std::string> {
        // The sum is computed in 64 bits and cannot wrap. Start 65535 with quantity 1 gives 65536
        // and passes; with quantity 2 it is refused.
        if (start + quantity > 65536) return std::string("Quantity exceeds the address space.");
        return std::nullopt;
    };
    switch (d.function_code) {
        case 5: {
            auto a = address();
            if (!a) return fail(std::move(a.error()));
            return done(ModbusRequest::WriteSingleCoil{*a, d.coil_on});
        }
        case 6: {
            // The value is checked before the address, so with both wrong the user sees the
            // value's error.
            auto regs = parse_cell_entry(d.data_format, d.scale, d.value_text);
            if (!regs) return fail(std::move(regs.error()));
            auto a = address();
            if (!a) return fail(std::move(a.error()));
            // Function 6 carries a single register. A format that needs more, such as a 32-bit
            // one, is sent as Write Multiple Registers although the dialog's function code stays
            // 6.
            if (regs->size() == 1) return done(ModbusRequest::WriteSingleRegister{*a, regs->front()});
            return done(ModbusRequest::WriteMultipleRegisters{*a, std::move(*regs)});
        }
        case 8: {
            const DiagnosticSubFunction& sub = diagnostic(d.diagnostic_row);
            std::uint16_t data = 0;
            // Sub-functions without typed data are sent with 0, and whatever the text field still
            // holds is ignored.
            if (diagnostic_data_typed(d.diagnostic_row)) {
                auto word = parse_hex_word(d.diag_data_text);
                if (!word) return fail(std::string(kEnterHexNumber));
                data = *word;
                if (sub.code == 1 && data != 0x0000 && data != 0xFF00) return fail(message_text("V-5"));
                // The delimiter character belongs in the high byte and the low byte must be zero:
                // 0x0A00 passes, 0x000A does not.
                if (sub.code == 3 && (data & 0xFF) != 0) return fail(message_text("V-6"));
            }
            return done(ModbusRequest::Diagnostics{sub.code, data});
        }
        case 11: return done(ModbusRequest::GetCommEventCounter{});
        case 17: return done(ModbusRequest::ReportServerId{});
        case 15: {
            auto a = address();
            if (!a) return fail(std::move(a.error()));
            auto q = read_int_field(d.quantity_text, 1, kMaxCoils);
            if (!q) return fail(std::move(q.error()));
            if (auto e = address_space(*a, *q)) return fail(std::move(*e));
            // The number of coils sent is that of the words returned, which is smaller than the
            // quantity if the list is shorter, so sync_value_lists has to run after an edit of the
            // quantity.
            return done(ModbusRequest::WriteMultipleCoils{*a, coils_to_words(d.coil_values, *q)});
        }
        case 16:
        case 23: {
            auto a = address();
            if (!a) return fail(std::move(a.error()));
            // Function 23 also carries the read address and read quantity in the same request, so
            // two registers fewer fit.
            auto q = read_int_field(d.quantity_text, 1, d.function_code == 16 ? 123 : 121);
            if (!q) return fail(std::move(q.error()));
            if (auto e = address_space(*a, *q)) return fail(std::move(*e));
            auto regs = value_registers(d, *q);
            if (!regs) return fail(std::move(regs.error()));
            if (d.function_code == 16) {
                // The start address alone selects the Enron/Daniel form; outside the ranges the
                // same registers go out as an ordinary write.
                if (d.enron_mode && in_enron_range(*a)) {
                    // Each Enron/Daniel register is 32 bits wide: an odd count would end in half a value.
                    if (regs->size() % 2 != 0) {
                        return fail(std::string(
                            "Enron/Daniel mode writes 32-bit values: enter an even number of 16-bit registers."));
                    }
                    // The count is in 32-bit values, not registers: 6 registers give 3.
                    const auto values = static_cast<std::uint16_t>(regs->size() / 2);
                    return done(ModbusRequest::WriteMultipleRegistersEnron{*a, values, std::move(*regs)});
                }
                return done(ModbusRequest::WriteMultipleRegisters{*a, std::move(*regs)});
            }
            auto ra = parse_address_text(d.hex_address, d.read_address_text);
            if (!ra) return fail(std::move(ra.error()));
            auto rq = read_int_field(d.read_quantity_text, 1, 125);
            if (!rq) return fail(std::move(rq.error()));
            // The read block comes first, then the write block; `a` is the write address here.
            return done(ModbusRequest::ReadWriteMultipleRegisters{*ra, static_cast<std::uint16_t>(*rq), *a,
                                                                 std::move(*regs)});
        }
        case 22: {
            // Both masks are checked before the address, so their error is shown first.
            auto and_mask = parse_hex_word(d.and_mask_text);
            if (!and_mask) return fail(std::string(kEnterHexNumber));
            auto or_mask = parse_hex_word(d.or_mask_text);
            if (!or_mask) return fail(std::string(kEnterHexNumber));
            auto a = address();
            if (!a) return fail(std::move(a.error()));
            return done(ModbusRequest::MaskWriteRegister{*a, *and_mask, *or_mask});
        }
        // Takes every code without a case of its own, in line with the fallback of function_info.
        default: {
            auto object = read_int_field(d.object_id_text, 0, 255);
            if (!object) return fail(std::move(object.error()));
            return done(ModbusRequest::ReadDeviceIdentification{d.device_id_code, static_cast<std::uint8_t>(*object)});
        }
    }
}

}  // namespace

FunctionDialog new_function_dialog(std::uint8_t function_code, bool serial_framing) {
    FunctionDialog d;
    d.function_code = function_code;
    d.serial_framing = serial_framing;
    // The value lists are not filled here; sync_value_lists sizes them from this text.
    if (function_code == 15 || function_code == 16 || function_code == 23) d.quantity_text = "2";
    return d;
}

std::string function_dialog_title(const FunctionDialog& d) {
    const FunctionInfo& f = function_info(d.function_code);
    // The cell title needs both a dialog opened from a cell and a function that has one; the
    // others keep the plain title.
    if (!d.from_cell || f.cell_title.empty()) return std::string(f.title);
    std::string title(f.cell_title);
    if (f.with_type) {
        // The four 16-bit formats go by their family name, the others by their short name.
        const DisplayFormat format = d.data_format < kFormatCount ? d.data_format : 0;
        title += ' ';
        title += format <= 3 ? format_info(format).family : display_format_name(format);
    }
    return title;
}

Result<std::uint16_t, std::string> parse_address_text(bool hex, std::string_view text) {
    auto v = parse_unsigned(text, hex ? 16 : 10);
    // A number too long for 64 bits arrives saturated and fails this same test.
    if (!v || *v > 65535) return fail(int_range_message(0, 65535));
    return static_cast<std::uint16_t>(*v);
}

std::optional<std::uint16_t> parse_hex_word(std::string_view text) {
    auto v = parse_unsigned(text, 16);
    if (!v || *v > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

std::vector<std::uint16_t> coils_to_words(const std::vector<bool>& coils, std::size_t count) {
    std::vector<std::uint16_t> words;
    const std::size_t n = std::min(count, coils.size());
    words.reserve(n);
    // One word per coil, not packed bits: on, off, on gives 1, 0, 1.
    for (std::size_t i = 0; i < n; ++i) words.push_back(coils[i] ? 1 : 0);
    return words;
}

Result<OneShotRequest::Modbus, std::string> build_function_request(const FunctionDialog& d) {
    const bool writes = function_info(d.function_code).writes;
    // Slave ID 0 is the broadcast address, which gets no reply, so it is allowed only for
    // functions that write. The upper end is 247 with serial framing and 255 otherwise.
    auto slave = read_int_field(d.slave_text, writes ? 0 : 1, d.serial_framing ? 247 : 255);
    if (!slave) return fail(std::move(slave.error()));
    return build_body(d, static_cast<std::uint8_t>(*slave));
}

void sync_value_lists(FunctionDialog& d) {
    // Text that does not read counts as 0 and empties the list, so values are lost when the
    // quantity field is cleared. Otherwise the leading entries survive a change and new ones start
    // as off or "0".
    const std::uint64_t quantity = parse_unsigned(d.quantity_text, 10).value_or(0);
    if (d.function_code == 15) {
        d.coil_values.resize(std::min<std::uint64_t>(quantity, kMaxCoils), false);
    } else if (d.function_code == 16 || d.function_code == 23) {
        // One row stands for a whole value: quantity 5 with a two-register format gives 2 rows,
        // the same rounding as in value_registers.
        d.value_texts.resize(std::min<std::uint64_t>(quantity / register_count(d.data_format), kMaxValueRows), "0");
    }
}

std::vector<std::string> frame_preview_lines(const FunctionDialog& d) {
    auto built = build_function_request(d);
    // While any field is invalid the preview keeps its two labels without bytes; the error text is
    // not shown here.
    if (!built) return {"RTU:", "ASCII:"};
    // Both framings wrap the same PDU, so the two lines differ only in their envelope.
    const Bytes pdu = encode_request_pdu(built->request);
    return {"RTU:   " + hex_bytes_text(rtu_frame(built->unit, pdu)),
            "ASCII: " + hex_bytes_text(ascii_frame(built->unit, pdu)), "The CRC is not used on TCP/UDP (MBAP)."};
}

void toggle_hex_address(FunctionDialog& d) {
    // The text is read in the old base and written in the other, so this has to come before the
    // flag flips. "26" in decimal becomes "1A". Text that does not read stays as it is, but the
    // base changes all the same.
    if (auto v = parse_unsigned(d.address_text, d.hex_address ? 16 : 10)) {
        d.address_text = d.hex_address ? std::to_string(*v) : upper_hex(*v, 1);
    }
    d.hex_address = !d.hex_address;
}

void set_data_format(FunctionDialog& d, DisplayFormat format) {
    // Texts are kept between formats of equal width and reset when the width differs. The number
    // of rows is not adapted here; that is left to sync_value_lists.
    if (register_count(format) != register_count(d.data_format)) {
        std::fill(d.value_texts.begin(), d.value_texts.end(), "0");
    }
    d.data_format = format;
}

std::string toggle_mask_bit(std::string_view mask_text, unsigned bit) {
    // The bit number is reduced to 0..15, and a mask that does not read counts as 0. Toggling bit
    // 1 of "00F2" gives "00F0".
    const auto value = static_cast<std::uint16_t>(parse_hex_word(mask_text).value_or(0) ^ (1u << (bit & 15)));
    return upper_hex(value, 4);
}

std::string mask_value_label(std::uint16_t value) {
    return "decimal " + std::to_string(value) + "   hex 0x" + upper_hex(value, 4);
}

std::string value_row_label(std::uint64_t address) { return zero_padded(address, 3) + " ="; }

std::uint32_t row_start_address(const FunctionDialog& d) {
    auto a = parse_address_text(d.hex_address, d.address_text);
    // Address text that does not read numbers the rows from 0, so the result does not show whether
    // the field is valid.
    return a ? *a : 0;
}

std::span<const DiagnosticSubFunction> diagnostic_sub_functions() { return kDiagnostics; }

std::string diagnostic_row_text(std::uint64_t row) {
    const DiagnosticSubFunction& sub = diagnostic(row);
    // Decimal code first, then hex: row 5 begins with "10 (0x0A)".
    return zero_padded(sub.code, 2) + " (0x" + upper_hex(sub.code, 2) + ") " + std::string(sub.name);
}

bool diagnostic_data_typed(std::uint64_t row) {
    // The argument is a row, so it is translated to its code first; the comparison is between
    // codes.
    const std::uint16_t code = diagnostic(row).code;
    return code == 0 || code == 1 || code == 3;
}

std::string_view device_id_code_text(std::uint8_t code) {
    static constexpr std::array<std::string_view, 4> kTexts{"1 basic (stream)", "2 regular (stream)",
                                                            "3 extended (stream)", "4 individual object"};
    // A code outside 1..4 shows the text of code 1, which also keeps the index inside the array.
    return code >= 1 && code <= 4 ? kTexts[code - 1] : kTexts[0];
}

FunctionDialog cell_function_dialog(std::uint8_t slave_id, std::uint32_t address, bool hex, DisplayFormat format,
                                    const Scale& scale, std::string value_text, bool coil_on, bool bit_function) {
    // Serial framing is off, so the slave ID check later accepts up to 255.
    FunctionDialog d = new_function_dialog(bit_function ? 5 : 6, false);
    d.from_cell = true;
    d.slave_text = std::to_string(slave_id);
    d.hex_address = hex;
    // The text has to be in the base that `hex_address` names, because it is parsed back with that
    // flag: address 26 is "1A" in hex and "26" in decimal.
    d.address_text = hex ? upper_hex(address, 1) : std::to_string(address);
    d.data_format = format;
    d.scale = scale;
    d.value_text = std::move(value_text);
    d.coil_on = coil_on;
    return d;
}

bool scaled_values(const FunctionDialog& d) { return scaled_entry(d.data_format, d.scale); }

std::span<const WriteFunctionChoice> write_function_choices(std::uint8_t function_code) {
    static constexpr WriteFunctionChoice kCoils[] = {{5, "05 Write Single Coil"}, {15, "15 Write Multiple Coils"}};
    static constexpr WriteFunctionChoice kRegisters[] = {{6, "06 Write Single Register"},
                                                         {16, "16 Write Multiple Registers"}};
    // Any code other than 5 and 15 gets the register pair. The arrays are static, so the returned
    // span stays valid.
    if (function_code == 5 || function_code == 15) return kCoils;
    return kRegisters;
}

void change_write_function(FunctionDialog& d, std::uint8_t code) {
    // Choosing the current function again returns early and leaves the edited values alone.
    if (code == d.function_code) return;
    if (d.function_code == 5 && code == 15) {
        // Quantity and list are set together, so that the next sync_value_lists neither cuts the
        // value taken over nor adds rows.
        d.quantity_text = "1";
        d.coil_values = {d.coil_on};
    } else if (d.function_code == 6 && code == 16) {
        // The quantity counts registers: a two-register format gives "2", which sync_value_lists
        // divides back into the one row set below.
        d.quantity_text = std::to_string(register_count(d.data_format));
        d.value_texts = {d.value_text};
    } else if (d.function_code == 15 && code == 5) {
        // Only the first coil is carried over; an empty list counts as off.
        d.coil_on = !d.coil_values.empty() && d.coil_values.front();
    } else if (d.function_code == 16 && code == 6) {
        d.value_text = d.value_texts.empty() ? "0" : d.value_texts.front();
    }
    // Set last, because the branches above compare against the old code. A change between other
    // pairs sets only the code and converts no values.
    d.function_code = code;
}

}  // namespace kestrix
