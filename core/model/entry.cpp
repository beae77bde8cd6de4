/*
 * Converts between what a user types in a grid cell and the registers behind it, and works out the
 * column layout and address labels of that grid. entry_grammar is the shared decision:
 * parse_cell_entry reads by it and starts_cell_entry judges a first key by it, so a change to one
 * switch usually needs the same in the other. An edit typically starts with starts_cell_edit or
 * cell_edit_text and ends in parse_cell_entry, or in parse_coil_entry for bits. Failures come back
 * as message text for the user, and nothing here changes the table.
 */
#include "core/model/entry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/model/messages.h"
#include "core/base/number_text.h"
#include "core/base/utf8.h"

namespace kestrix {

namespace {

// The largest finite 32-bit float, written as a double. It limits unscaled 32-bit floats and every
// scaled format without a small integer range.
constexpr double kFloat32Max = 3.4028234663852886e38;

// Both ends are included; 64 bits hold the unsigned 32-bit maximum as well as the negative limits.
struct IntRange {
    std::int64_t lo;
    std::int64_t hi;
};

// Raw range of the 16- and 32-bit integer formats.
std::optional<IntRange> small_int_range(DisplayFormat f) {
    // An empty result means "not a 16- or 32-bit integer", and both entry_grammar and parse_scaled
    // branch on it.
    switch (f) {
        case 0: return IntRange{-32768, 32767};
        case 1: return IntRange{0, 65535};
        case 8: case 9: case 14: case 15: return IntRange{-2147483648LL, 2147483647LL};
        case 17: case 18: case 19: case 20: return IntRange{0, 4294967295LL};
        default: return std::nullopt;
    }
}

std::string integer_message(std::int64_t lo, std::int64_t hi) {
    return fill_placeholders("V-1", {lo, hi});
}

std::string range_message(double lo, double hi) {
    return fill_placeholders("V-2", {plain_decimal(lo), plain_decimal(hi)});
}

using Entry = Result<std::vector<std::uint16_t>, std::string>;

// Inverts the line shown = (raw - x1) * w + y1. With x1 = 0, x2 = 1000, y1 = 0 and y2 = 100, w is
// 0.1 and a typed 25 becomes raw 250. The limits are worked out in shown units as well, because
// the message must speak of what the user types.
Entry parse_scaled(DisplayFormat f, const Scale& s, std::string_view text) {
    auto t = parse_decimal_double(text);
    if (!t) return fail(fill_placeholders("V-4", {text}));
    const double w = (s.y2 - s.y1) / (s.x2 - s.x1);
    // Equal raw points (or unusable scale values) map every raw value to one shown
    // value, so no typed value can be turned back into a raw one.
    if (!std::isfinite(w)) return fail(range_message(s.y1, s.y1));

    const auto ints = small_int_range(f);
    // m and l are the lowest and highest raw values of the format.
    const double m = ints ? static_cast<double>(ints->lo) : -kFloat32Max;
    const double l = ints ? static_cast<double>(ints->hi) : kFloat32Max;
    // -0.0 compares equal to 0, so this replaces it and the message never shows a negative zero.
    auto no_neg_zero = [](double v) { return v == 0 ? 0.0 : v; };
    const double a = no_neg_zero((l - s.x1) * w + s.y1);
    const double b = no_neg_zero((m - s.x1) * w + s.y1);
    // A falling scale (negative w) maps the highest raw value to the lowest shown one, so the two
    // are put in order here.
    const double lo = std::min(a, b), hi = std::max(a, b);

    const double raw = (*t - s.y1) / w + s.x1;
    // The half unit lets through values that round to a limit, such as 65535.4. The negated
    // comparisons also refuse NaN, which arises when w is 0 and the typed value equals y1.
    if (!(raw <= l + 0.5) || !(raw >= m - 0.5) || std::isinf(raw)) return fail(range_message(lo, hi));
    if (!ints) return encode_value(f, CellNumber::from_float(raw));
    // Rounding can still step outside the range (65535.5 becomes 65536): refuse it
    // rather than let the register wrap.
    const double rounded = std::round(raw);
    if (rounded < m || rounded > l) return fail(range_message(lo, hi));
    // A negative lower limit marks a signed format and selects the signed encoding.
    if (ints->lo < 0) return encode_value(f, CellNumber::from_int(saturate_to_i64(rounded)));
    return encode_value(f, CellNumber::from_uint(saturate_to_u64(rounded)));
}

// Prefixes may repeat: the lower-case ones are removed first, then the upper-case ones, so
// "0x0X1F" reads as 1F. Four digits at most keep the value within 16 bits.
std::optional<std::uint16_t> parse_hex(std::string_view s) {
    while (s.substr(0, 2) == "0x") s.remove_prefix(2);
    while (s.substr(0, 2) == "0X") s.remove_prefix(2);
    if (s.empty() || s.size() > 4) return std::nullopt;
    std::uint16_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    // from_chars stops at the first foreign character without an error, so the end pointer must be
    // compared to refuse text such as "12G".
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// The reader of a typed value in a format: parse_cell_entry reads with it, and
// starts_cell_entry tells the characters its texts begin with.
enum class EntryGrammar : std::uint8_t {
    none,            // a continuation row: nothing is read
    scaled,          // a decimal number, turned back into a raw value by the scale
    ranged_integer,  // a decimal integer within the 16- or 32-bit range of the format
    signed64,
    unsigned64,
    real,            // a decimal floating-point number
    binary,          // up to 16 binary digits
    hex,             // up to 4 hexadecimal digits, with an optional 0x
};

// The order matters. A continuation row is refused whatever its scale, and a scaled format must be
// caught before the integer test, or its decimals would be rejected.
EntryGrammar entry_grammar(DisplayFormat f, const Scale& scale) {
    if (f == kContinuationFormat) return EntryGrammar::none;
    if (scaled_entry(f, scale)) return EntryGrammar::scaled;
    if (small_int_range(f)) return EntryGrammar::ranged_integer;
    const FormatInfo& info = format_info(f);
    if (info.registers == 4 && info.kind == CellNumber::Kind::Int) return EntryGrammar::signed64;
    if (info.registers == 4 && info.kind == CellNumber::Kind::UInt) return EntryGrammar::unsigned64;
    if (format_is_float(f)) return EntryGrammar::real;
    if (f == 3) return EntryGrammar::binary;
    // Hex (2) and "ASCII - Hex" (29); any other code is never stored.
    return EntryGrammar::hex;
}

}  // namespace

bool scaled_entry(DisplayFormat format, const Scale& scale) { return scale.enabled && is_scalable_format(format); }

// For bit functions the first typed character alone decides if it is 0 or 1. Otherwise the lowest
// bit of the stored value counts, and a row past the values reads as off.
bool coil_edit_state(const ValueTable& t, std::uint64_t row, std::optional<std::string_view> typed_text) {
    if (is_bit_function(t.function) && typed_text && !typed_text->empty() &&
        (typed_text->front() == '0' || typed_text->front() == '1'))
        return typed_text->front() == '1';
    return row < t.values.size() && (t.values[row] & 1u) != 0;
}

// The row must exist in values, formats and scales. The text is in the form parse_cell_entry reads
// for the same format, so an unchanged edit can be entered again.
std::string cell_edit_text(const ValueTable& t, std::uint64_t row) {
    if (is_bit_function(t.function)) return (t.values[row] & 1u) ? "1" : "0";
    const DisplayFormat f = t.formats[row];
    // Comes before the raw forms, since the reader will take the text back through the scale.
    if (scaled_entry(f, t.scales[row])) return cell_text(t, row, false);
    if (f == 2 || f == 29) return upper_hex(t.values[row], 4);
    if (f == 3) {
        std::string s;
        // All 16 bits, highest first: 5 gives 0000000000000101.
        for (int bit = 15; bit >= 0; --bit) s += (t.values[row] >> bit) & 1 ? '1' : '0';
        return s;
    }
    if (format_is_float(f)) return float_text(cell_number(t, row).to_double(), 9);
    return std::string(trim_white_space(format_registers(f, row_registers(t, row), false)));
}

Result<std::vector<std::uint16_t>, std::string> parse_cell_entry(DisplayFormat f, const Scale& scale,
                                                                 std::string_view text) {
    // Trimmed once here, so every reader below ignores surrounding white space.
    text = trim_white_space(text);
    switch (entry_grammar(f, scale)) {
        case EntryGrammar::none: return fail(std::string("This cell is part of a multi-register value."));
        case EntryGrammar::scaled: return parse_scaled(f, scale, text);
        case EntryGrammar::ranged_integer: {
            // Always holds a value here, because entry_grammar picks ranged_integer only after
            // small_int_range gave one.
            const IntRange range = *small_int_range(f);
            auto v = parse_decimal_i64(text);
            // Malformed and out-of-range text get the same message, which names the permitted
            // range.
            if (!v || *v < range.lo || *v > range.hi) return fail(integer_message(range.lo, range.hi));
            if (range.lo < 0) return encode_value(f, CellNumber::from_int(*v));
            return encode_value(f, CellNumber::from_uint(static_cast<std::uint64_t>(*v)));
        }
        case EntryGrammar::signed64: {
            auto v = parse_decimal_i64(text);
            if (!v)
                return fail(integer_message(std::numeric_limits<std::int64_t>::min(),
                                            std::numeric_limits<std::int64_t>::max()));
            return encode_value(f, CellNumber::from_int(*v));
        }
        case EntryGrammar::unsigned64: {
            auto v = parse_decimal_u64(text);
            if (!v) return fail(fill_placeholders("V-1", {0, std::numeric_limits<std::uint64_t>::max()}));
            return encode_value(f, CellNumber::from_uint(*v));
        }
        case EntryGrammar::real: {
            auto v = parse_decimal_double(text);
            if (!v) return fail(fill_placeholders("V-4", {text}));
            const double max = format_is_float32(f) ? kFloat32Max : std::numeric_limits<double>::max();
            // Infinities fail one of these comparisons; NaN fails neither and is passed on to the
            // encoder.
            if (*v < -max || *v > max) return fail(range_message(-max, max));
            return encode_value(f, CellNumber::from_float(*v));
        }
        // White space between digits is dropped, so "1010 0001" is read as 161. The limit of 16
        // counts the digits that remain.
        case EntryGrammar::binary: {
            std::string digits;
            for (char c : text)
                if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
            if (digits.empty() || digits.size() > 16 ||
                !std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0' || c == '1'; }))
                return fail(std::string("Enter up to 16 binary digits (0 or 1)."));
            std::uint16_t v = 0;
            // Each digit shifts the earlier ones up: "101" passes through 1, 2 and 5.
            for (char c : digits) v = static_cast<std::uint16_t>(v << 1 | (c - '0'));
            return std::vector<std::uint16_t>{v};
        }
        case EntryGrammar::hex: {
            auto v = parse_hex(text);
            if (!v) return fail(message_text("V-3"));
            return std::vector<std::uint16_t>{*v};
        }
    }
    return fail(message_text("V-3"));
}

// Case is ignored, so "On" and "OFF" are accepted, although the error message names only 0 and 1.
Result<bool, std::string> parse_coil_entry(std::string_view text) {
    std::string t(trim_white_space(text));
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (t == "1" || t == "on") return true;
    if (t == "0" || t == "off") return false;
    return fail(integer_message(0, 1));
}

// Judges one character only; a true result does not mean that the finished text will be accepted.
bool starts_cell_entry(DisplayFormat f, const Scale& scale, char c) {
    switch (entry_grammar(f, scale)) {
        case EntryGrammar::none: return false;
        // Infinity lies beyond every format's range, and a scaled value must give a raw
        // number: the words are left to the reader only where it accepts them (nan).
        case EntryGrammar::scaled: return may_start_signed_decimal(c) || c == '.';
        case EntryGrammar::real: return may_start_decimal_double(c) && c != 'i' && c != 'I';
        case EntryGrammar::ranged_integer:
        case EntryGrammar::signed64: return may_start_signed_decimal(c);
        case EntryGrammar::unsigned64: return may_start_unsigned_decimal(c);
        case EntryGrammar::binary: return c == '0' || c == '1';
        case EntryGrammar::hex: return hex_digit_value(c) >= 0;  // "0x" starts with a digit too
    }
    return false;
}

bool starts_cell_edit(const ValueTable& t, std::uint64_t row, char c) {
    // Must come first: the formats and scales are indexed by row below.
    if (row >= t.rows) return false;
    // Coils and discrete inputs are edited as On or Off: the digit typed is the state.
    if (is_bit_function(t.function)) return c == '0' || c == '1';
    return starts_cell_entry(t.formats[row], t.scales[row], c);
}

std::optional<std::uint32_t> rows_per_column(std::uint32_t rows_dialog, bool hex_mode) {
    static constexpr std::uint32_t kDecimal[] = {10, 20, 50, 100};
    static constexpr std::uint32_t kHex[] = {16, 32, 64, 128};
    // The setting is an index into the four-entry tables. Nothing is returned beyond them, which
    // grid_columns takes as a single column.
    if (rows_dialog > 3) return std::nullopt;
    return hex_mode ? kHex[rows_dialog] : kDecimal[rows_dialog];
}

// Columns begin at multiples of the column height, so a start address between two multiples leaves
// unused cells at the top of the first column. Address 25 with 20 rows and 10 per column gives
// offset 5 and (20 + 5 + 9) / 10 = 3 columns.
GridColumns grid_columns(const ValueTable& table, std::uint32_t rows_dialog, bool hex_mode) {
    GridColumns g;
    if (const auto per_column = rows_per_column(rows_dialog, hex_mode)) {
        g.rows_per_column = *per_column;
        g.offset = table.address % *per_column;
    } else {
        // At least 1, so that an empty table does not cause a division by zero below.
        g.rows_per_column = std::max<std::uint64_t>(table.rows, 1);
    }
    g.columns = std::max<std::uint64_t>((table.rows + g.offset + g.rows_per_column - 1) / g.rows_per_column, 1);
    return g;
}

// Functions 1, 5 and 15 share a digit, and every code not listed gets '4'.
char plc_address_digit(std::uint8_t function) {
    switch (function) {
        case 1: case 5: case 15: return '0';
        case 2: return '1';
        case 4: return '3';
        default: return '4';
    }
}

// Returns two texts, the label itself and a form ending in " = ". Both are built from the first
// address of the column.
AddressLabels grid_address_label(const ColumnLayout& layout, std::uint32_t column,
                                 std::uint8_t function, std::uint32_t quantity, bool one_based,
                                 bool hex_mode) {
    std::uint64_t first = layout.start_address;
    // Rounds the start down to the column grid, as grid_columns does: start 25 with 10 rows gives
    // 20 for column 0 and 30 for column 1. A single column begins at the start address itself.
    if (!layout.one_column) {
        const std::uint64_t r = std::max<std::uint32_t>(layout.rows_per_column, 1);
        first = layout.start_address - layout.start_address % r + std::uint64_t{column} * r;
    }
    const std::uint64_t n = first + (one_based ? 1 : 0);
    if (one_based) {
        // start + quantity is the last one-based address, so 9990 with 10 rows reaches 10000 and
        // needs five digits. The test uses the whole range rather than this column, which gives
        // all columns the same width.
        const bool five = std::uint64_t{layout.start_address} + quantity >= 10000;
        const std::string number = zero_padded(n, five ? 5 : 4);
        const char digit = plc_address_digit(function);
        return {std::string(1, digit) + "x" + number, std::string(1, digit) + number + " = "};
    }
    if (hex_mode) return {upper_hex(n, 4), upper_hex(n, 1) + " = "};
    return {zero_padded(n, 5), std::to_string(n) + " = "};
}

}  // namespace kestrix
