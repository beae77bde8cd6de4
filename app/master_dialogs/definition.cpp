/*
 * Converts a poll window into editable texts and flags, and checks those texts back into a
 * WindowDefinition. The address text links most functions here: it holds the number as displayed,
 * in the base given by hex_mode and one higher than the protocol address while one_based is set.
 * Code that needs the zero-based address must therefore parse with the current hex_mode and then
 * subtract address_base, as the PLC hint, the frame preview and the validation do. The hint and
 * the preview tolerate unfinished input, while validate_definition stops at the first failure with
 * a message.
 */
#include "app/master_dialogs/definition.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "app/master_dialogs/fields.h"
#include "app/master_dialogs/slave_id.h"
#include "core/base/number_text.h"
#include "core/base/utf8.h"
#include "core/comm/engine.h"
#include "core/comm/master.h"
#include "core/comm/traffic.h"
#include "core/model/entry.h"

namespace kestrix {

namespace {

// The last column halves the register limits, rounded down: 125 becomes 62 and 123 becomes 61.
// Coil limits and the single writes stay the same in both columns.
constexpr std::array<DefinitionFunction, 8> kFunctions{{
    {1, "01 Read Coils", 2000, 2000},
    {2, "02 Read Discrete Inputs", 2000, 2000},
    {3, "03 Read Holding Registers", 125, 62},
    {4, "04 Read Input Registers", 125, 62},
    {5, "05 Write Single Coil", 1, 1},
    {6, "06 Write Single Register", 1, 1},
    {15, "15 Write Multiple Coils", 1968, 1968},
    {16, "16 Write Multiple Registers", 123, 61},
}};

// The pointer refers into the constant table, so it stays valid; null means the code is not
// offered.
const DefinitionFunction* find_function(std::uint8_t code) {
    auto it = std::find_if(kFunctions.begin(), kFunctions.end(),
                           [&](const DefinitionFunction& f) { return f.code == code; });
    return it == kFunctions.end() ? nullptr : &*it;
}

std::int64_t address_base(const DefinitionDialog& d) { return d.one_based ? 1 : 0; }

std::string address_text(std::int64_t value, bool hex_mode) {
    if (!hex_mode) return std::to_string(value);
    // Negating the lowest 64-bit value directly would overflow, so one is added before the
    // negation and again afterwards in unsigned arithmetic. For -26 this gives 25, then 26, and
    // the text "-1A".
    if (value < 0) return "-" + upper_hex(static_cast<std::uint64_t>(-(value + 1)) + 1, 1);
    return upper_hex(static_cast<std::uint64_t>(value), 1);
}

}  // namespace

DefinitionDialog new_definition_state(std::uint32_t window_id, const PollWindow& w) {
    DefinitionDialog d;
    d.window_id = window_id;
    d.slave_text = std::to_string(w.SlaveID);
    // Widened to 64 bits before the offset is added, so that address 65535 in base 1 shows as
    // 65536, or 10000 in hex mode, and does not wrap to 0.
    d.address_text = address_text(std::int64_t{w.table.address} + (w.OneBased ? 1 : 0), w.HexMode);
    d.quantity_text = std::to_string(w.table.quantity);
    d.scan_rate_text = std::to_string(w.ScanRate);
    d.function = w.table.function;
    // Clamped while still unsigned, so a huge stored value becomes 4 (fit to quantity) and cannot
    // turn negative in the cast.
    d.rows_mode = static_cast<std::int32_t>(std::min<std::uint32_t>(w.RowsDialog, 4));
    d.hex_mode = w.HexMode;
    d.one_based = w.OneBased;
    d.enron = w.EnronMode;
    d.disabled = !w.Enable;
    d.stop_on_error = w.StopOnError;
    d.hide_names = w.HideNames;
    d.address_in_cell = w.DisplayAddr;
    return d;
}

std::span<const DefinitionFunction> definition_functions() { return kFunctions; }

std::string_view definition_function_name(std::uint8_t function) {
    const DefinitionFunction* f = find_function(function);
    return f ? f->name : std::string_view("?");
}

char definition_plc_digit(std::uint8_t function) {
    return find_function(function) ? plc_address_digit(function) : '3';
}

bool in_enron_range(std::uint32_t a) { return (a >= 4999 && a <= 5999) || (a >= 6999 && a <= 7999); }

std::uint32_t quantity_limit(std::uint8_t function, bool enron, std::uint32_t zero_based_address) {
    const DefinitionFunction* f = find_function(function);
    if (!f) return 0;
    const std::uint32_t limit =
        enron && in_enron_range(zero_based_address) ? f->max_quantity_enron : f->max_quantity;
    // The number of addresses left up to 65535. At address 65500 that is 36, which lowers the 125
    // of function 3 to 36. Without the comparison an address above 65536 would wrap to a huge
    // unsigned number.
    const std::uint64_t room = zero_based_address <= 65536 ? 65536 - zero_based_address : 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, room));
}

std::optional<std::int64_t> parse_address_text(std::string_view text, bool hex_mode) {
    text = trim_white_space(text);
    if (!hex_mode) return parse_decimal_i64(text);
    while (text.starts_with("0x")) text.remove_prefix(2);
    // std::from_chars accepts a minus sign but no plus, so the plus is removed by hand. A minus
    // right behind it is refused, otherwise "+-5" would read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    // Requiring the end of the text refuses trailing characters: "12G" stops at the G. Numbers
    // beyond 64 bits fail through the error code.
    if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

void set_address_mode(DefinitionDialog& d, bool hex_mode) {
    if (d.hex_mode == hex_mode) return;
    // The text must be read in the old base before the flag changes. Going from decimal to hex,
    // "10" becomes "A"; read after the switch it would mean sixteen.
    if (auto v = parse_address_text(d.address_text, d.hex_mode)) d.address_text = address_text(*v, hex_mode);
    d.hex_mode = hex_mode;
}

std::optional<std::string> plc_address_hint(const DefinitionDialog& d) {
    const auto v = parse_address_text(d.address_text, d.hex_mode);
    if (!v) return std::nullopt;
    const std::int64_t base = address_base(d);
    if (*v < base || *v > base + 65535) return std::string("PLC address = ?");
    // PLC numbering starts at 1 whichever base is displayed, so "0" in base 0 and "1" in base 1
    // both end in 0001.
    const auto one_based = static_cast<std::uint64_t>(*v - base + 1);
    return "PLC address = " + std::string(1, definition_plc_digit(d.function)) + zero_padded(one_based, 4);
}

std::string_view slave_id_hint(ConnType conn_type) {
    return is_serial_line(conn_type) ? "(1…247; 0 = broadcast, write functions only)"
                                               : "(0…255)";
}

std::string_view rows_label(std::int32_t rows_mode, bool hex_mode) {
    static constexpr std::array<std::string_view, 4> kDecimal{"10", "20", "50", "100"};
    static constexpr std::array<std::string_view, 4> kHex{"16", "32", "64", "128"};
    // Catches values outside 0..3 in both directions, which keeps the array indexes below in
    // range.
    if (rows_mode < 0 || rows_mode > 3) return "Fit to quantity";
    return hex_mode ? kHex[static_cast<std::size_t>(rows_mode)] : kDecimal[static_cast<std::size_t>(rows_mode)];
}

std::optional<FramePreview> frame_preview(const DefinitionDialog& d) {
    if (d.function < 1 || d.function > 4) return std::nullopt;
    const auto slave = read_int_field(d.slave_text, 0, 255);
    const auto address = parse_address_text(d.address_text, d.hex_mode);
    // Wider than the limits validate_definition applies: the preview shows the frame for a
    // quantity such as 0 or 500, although OK would refuse it.
    const auto quantity = read_int_field(d.quantity_text, 0, 65535);
    if (!slave || !address || !quantity) return std::nullopt;
    // In base 1 the text "0" gives -1, which is raised to 0, so the preview shows the first
    // address.
    const std::int64_t zero_based = std::max<std::int64_t>(*address - address_base(d), 0);
    // Past the last protocol address there is no request to show.
    if (zero_based > 65535) return std::nullopt;
    // The checks above bound address and quantity to 16 bits, so the casts lose nothing. Both
    // lines of the preview wrap this same PDU.
    const Bytes pdu = encode_request_pdu(ModbusRequest::Read{
        d.function, static_cast<std::uint16_t>(zero_based), static_cast<std::uint16_t>(*quantity)});
    const auto unit = static_cast<std::uint8_t>(*slave);
    return FramePreview{"RTU:   " + hex_bytes_text(rtu_frame(unit, pdu)),
                        "ASCII: " + hex_bytes_text(ascii_frame(unit, pdu))};
}

Result<WindowDefinition, std::string> validate_definition(const DefinitionDialog& d, ConnType conn_type) {
    WindowDefinition def;
    // Whether the function writes is passed along because the slave ID rule depends on it: on a
    // serial line, 0 is a broadcast and meant for write functions only.
    auto slave = read_slave_id_field(d.slave_text, conn_type, is_write_function(d.function));
    if (!slave) return fail(std::move(slave.error()));
    def.slave_id = *slave;

    const auto address = parse_address_text(d.address_text, d.hex_mode);
    if (!address) return fail(std::string("Enter a number."));
    const std::int64_t base = address_base(d);
    // The range in the message is the displayed one, 1 to 65536 in base 1. Passing this check is
    // what makes the narrowing cast below lossless.
    if (*address < base || *address > base + 65535) return fail(int_range_message(base, base + 65535));
    def.address = static_cast<std::uint16_t>(*address - base);

    // Needs the zero-based address stored just above, since both the Enron ranges and the room up
    // to the last address depend on it. The address check must therefore stay ahead of the
    // quantity check.
    const std::uint32_t limit = quantity_limit(d.function, d.enron, def.address);
    auto quantity = read_int_field(d.quantity_text, 1, limit);
    if (!quantity) return fail(std::move(quantity.error()));
    def.quantity = d.function == 5 || d.function == 6 ? 1 : static_cast<std::uint16_t>(*quantity);

    // The upper bound of 3600000 ms is one hour; 0 is accepted.
    auto scan_rate = read_int_field(d.scan_rate_text, 0, 3600000);
    if (!scan_rate) return fail(std::move(scan_rate.error()));
    def.scan_rate_ms = static_cast<std::uint32_t>(*scan_rate);

    def.function = d.function;
    def.enron = d.enron;
    def.enabled = !d.disabled;
    def.stop_on_error = d.stop_on_error;
    return def;
}

// These settings affect only the display and are absent from WindowDefinition, so
// validate_definition does not carry them and they have to be written separately.
void apply_view_flags(const DefinitionDialog& d, PollWindow& w) {
    w.HexMode = d.hex_mode;
    w.OneBased = d.one_based;
    w.HideNames = d.hide_names;
    w.DisplayAddr = d.address_in_cell;
    w.RowsDialog = static_cast<std::uint32_t>(d.rows_mode);
}

}  // namespace kestrix
