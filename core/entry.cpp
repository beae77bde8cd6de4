/*
 * Converts between what a user types into a grid cell and the 16-bit register words behind it, and
 * builds the grid's row counts and address labels. parse_cell_entry trims the text, picks a parser
 * by display format and scaling, checks the range and hands the number to encode_value; a refusal
 * comes back as message text. cell_edit_text goes the other way, from stored words to the text an
 * edit starts with. Both test scaling before the plain format branches, so a scaled cell is shown
 * and read in scaled units. The functions keep no state between calls.
 */
#include "core/entry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/messages.h"
#include "core/utf8.h"

namespace kestrix {

namespace {

// The largest finite 32-bit float, widened to double. It bounds unscaled 32-bit float entries and
// also scaled entries whose format has no small integer range.
constexpr double kFloat32Max = 3.4028234663852886e38;

// Both ends are inclusive. The sign of lo also tells callers whether to encode the number as
// signed or unsigned.
struct IntRange {
    std::int64_t lo;
    std::int64_t hi;
};

// Raw range of the 16- and 32-bit integer formats.
std::optional<IntRange> small_int_range(DisplayFormat f) {
    switch (f) {
        case 0: return IntRange{-32768, 32767};
        case 1: return IntRange{0, 65535};
        case 8: case 9: case 14: case 15: return IntRange{-2147483648LL, 2147483647LL};
        case 17: case 18: case 19: case 20: return IntRange{0, 4294967295LL};
        // The 64-bit integers, floats, binary and hex land here, so a caller must handle them in
        // its own branch.
        default: return std::nullopt;
    }
}

bool is_float_format(DisplayFormat f) { return (f >= 4 && f <= 7) || (f >= 10 && f <= 13); }
bool is_float32_format(DisplayFormat f) { return f == 4 || f == 5 || f == 10 || f == 11; }

// Only a is lowercased, so b must already be in lower case.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == y;
           });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal floating-point number: optional sign, digits with an optional point
// (at least one digit), optional exponent; or the words inf, infinity and nan in
// any letter case. Overflow gives an infinity, underflow zero.
std::optional<double> parse_float(std::string_view s) {
    // The sign is taken off by hand because std::from_chars does not accept a leading plus. A
    // second sign, as in "+-5", then fails for want of digits.
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (iequals(s, "inf") || iequals(s, "infinity")) return sign * std::numeric_limits<double>::infinity();
    if (iequals(s, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);

    // The whole shape is checked before conversion, and the digit counts decide the edge cases:
    // "5." and ".5" pass, while "." and "1e" are refused.
    std::size_t i = 0, int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    const std::size_t mantissa_end = i;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;

    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // from_chars reports the same error for too large and too small and leaves v unchanged, so the
    // direction has to be worked out from the text.
    if (r.ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow from the mantissa's leading digit position.
        std::string_view m = s.substr(0, mantissa_end);
        std::size_t first = m.find_first_of("123456789");
        if (first == std::string_view::npos) return sign * 0.0;
        std::size_t point = m.find('.');
        if (point == std::string_view::npos) point = m.size();
        // mag is the power of ten of the first nonzero digit. "123.4" gives 3 - 0 - 1 = 2 and
        // "0.05" gives -(3 - 1) = -2; with the exponent added, "0.05e400" ends at 398 and becomes
        // an infinity.
        long long mag = first < point ? static_cast<long long>(point - first - 1)
                                      : -static_cast<long long>(first - point);
        std::string_view e = mantissa_end < s.size() ? s.substr(mantissa_end + 1) : "";
        bool exp_negative = !e.empty() && e[0] == '-';
        if (!e.empty() && (e[0] == '+' || e[0] == '-')) e.remove_prefix(1);
        long long exp = 0;
        // The cap keeps a very long exponent from overflowing the accumulator, and a value that
        // large already settles the direction.
        for (char c : e) exp = std::min<long long>(exp * 10 + (c - '0'), 1'000'000'000);
        mag += exp_negative ? -exp : exp;
        return mag > 0 ? sign * std::numeric_limits<double>::infinity() : sign * 0.0;
    }
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    return sign * v;
}

// An optional sign followed by one or more decimal digits, as a signed 64-bit value.
std::optional<std::int64_t> parse_i64(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || !std::all_of(s.begin(), s.end(), is_digit)) return std::nullopt;
    std::uint64_t mag = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), mag);
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    // 2^63 is the magnitude of the lowest signed value and one more than the highest. It is
    // therefore allowed only with a minus sign, and is returned as a constant because its positive
    // counterpart does not fit in an int64_t.
    constexpr std::uint64_t kMinMag = std::uint64_t{1} << 63;
    if (negative) {
        if (mag > kMinMag) return std::nullopt;
        return mag == kMinMag ? std::numeric_limits<std::int64_t>::min()
                              : -static_cast<std::int64_t>(mag);
    }
    if (mag >= kMinMag) return std::nullopt;
    return static_cast<std::int64_t>(mag);
}

// An optional "+" followed by one or more decimal digits, as an unsigned 64-bit value.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    // A minus sign is left in place and fails the digit test, so even "-0" is refused here,
    // whereas parse_i64 reads it as 0.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || !std::all_of(s.begin(), s.end(), is_digit)) return std::nullopt;
    std::uint64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string integer_message(std::int64_t lo, std::int64_t hi) {
    return fill_placeholders("V-1", {lo, hi});
}

std::string range_message(double lo, double hi) {
    return fill_placeholders("V-2", {plain_decimal(lo), plain_decimal(hi)});
}

using Entry = Result<std::vector<std::uint16_t>, std::string>;

// Inverts the line shown = (raw - x1) * w + y1. With raw points 0 and 100 shown as 0 and 50, w is
// 0.5, so typing 25.3 gives raw 50.6, stored as 51 in an integer format.
Entry parse_scaled(DisplayFormat f, const Scale& s, std::string_view text) {
    auto t = parse_float(text);
    if (!t) return fail(fill_placeholders("V-4", {text}));
    const double w = (s.y2 - s.y1) / (s.x2 - s.x1);
    // Equal raw points (or unusable scale values) map every raw value to one shown
    // value, so no typed value can be turned back into a raw one.
    if (!std::isfinite(w)) return fail(range_message(s.y1, s.y1));

    const auto ints = small_int_range(f);
    const double m = ints ? static_cast<double>(ints->lo) : -kFloat32Max;
    const double l = ints ? static_cast<double>(ints->hi) : kFloat32Max;
    // Turns -0.0 into 0.0, so the limits in the message carry no negative zero.
    auto no_neg_zero = [](double v) { return v == 0 ? 0.0 : v; };
    const double a = no_neg_zero((l - s.x1) * w + s.y1);
    const double b = no_neg_zero((m - s.x1) * w + s.y1);
    // A negative slope maps the highest raw value to the lowest shown one, so the two ends are put
    // in order for the message.
    const double lo = std::min(a, b), hi = std::max(a, b);

    const double raw = (*t - s.y1) / w + s.x1;
    // The comparisons are negated so that NaN is refused as well. That covers a typed "nan" and a
    // slope of zero, where typing y1 itself gives 0 / 0. The half-unit margin lets a raw 65535.4
    // through to be rounded down to 65535.
    if (!(raw <= l + 0.5) || !(raw >= m - 0.5) || std::isinf(raw)) return fail(range_message(lo, hi));
    if (!ints) return encode_value(f, CellNumber::from_float(raw));
    // Rounding can still step outside the range (65535.5 becomes 65536): refuse it
    // rather than let the register wrap.
    const double rounded = std::round(raw);
    if (rounded < m || rounded > l) return fail(range_message(lo, hi));
    if (ints->lo < 0) return encode_value(f, CellNumber::from_int(saturate_to_i64(rounded)));
    return encode_value(f, CellNumber::from_uint(saturate_to_u64(rounded)));
}

// Reads one to four hex digits after dropping leading 0x prefixes and then 0X ones. A bare "0x"
// leaves nothing and is refused.
std::optional<std::uint16_t> parse_hex(std::string_view s) {
    while (s.substr(0, 2) == "0x") s.remove_prefix(2);
    while (s.substr(0, 2) == "0X") s.remove_prefix(2);
    // Four digits at most means the value always fits 16 bits, but it also refuses padded input
    // such as "00012".
    if (s.empty() || s.size() > 4) return std::nullopt;
    std::uint16_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string hex_digits(std::uint16_t v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s(4, '0');
    // Fills from the right, lowest four bits first, so 0x2A becomes "002A".
    for (int i = 3; i >= 0; --i, v >>= 4) s[i] = kDigits[v & 0xF];
    return s;
}

}  // namespace

// The row must be a valid index, since it is used without a check. For bit functions only the
// lowest bit of the value counts, and formats and scales are not read.
std::string cell_edit_text(const ValueTable& t, std::uint64_t row) {
    if (is_bit_function(t.function)) return (t.values[row] & 1u) ? "1" : "0";
    const DisplayFormat f = t.formats[row];
    if (t.scales[row].enabled && is_scalable_format(f)) return cell_text(t, row, false);
    // Format 29 is edited as hex digits too, which is the form parse_cell_entry reads for it.
    if (f == 2 || f == 29) return hex_digits(t.values[row]);
    if (f == 3) {
        std::string s;
        for (int bit = 15; bit >= 0; --bit) s += (t.values[row] >> bit) & 1 ? '1' : '0';
        return s;
    }
    if (is_float_format(f)) return float_text(cell_number(t, row).to_double(), 9);
    return std::string(trim_white_space(format_registers(f, row_registers(t, row), false)));
}

// On success the result holds the register words to store, otherwise the message for the user. The
// order of tests matters: a continuation cell is refused before its text is looked at, and a
// scaled integer cell accepts "1.5" where an unscaled one does not.
Result<std::vector<std::uint16_t>, std::string> parse_cell_entry(DisplayFormat f, const Scale& scale,
                                                                 std::string_view text) {
    text = trim_white_space(text);
    if (f == kContinuationFormat) return fail(std::string("This cell is part of a multi-register value."));
    if (scale.enabled && is_scalable_format(f)) return parse_scaled(f, scale, text);

    // parse_i64 serves the unsigned formats here as well, since 4294967295 fits easily in 64
    // signed bits. The range test then removes negatives before the cast to unsigned.
    if (auto range = small_int_range(f)) {
        auto v = parse_i64(text);
        if (!v || *v < range->lo || *v > range->hi) return fail(integer_message(range->lo, range->hi));
        if (range->lo < 0) return encode_value(f, CellNumber::from_int(*v));
        return encode_value(f, CellNumber::from_uint(static_cast<std::uint64_t>(*v)));
    }
    // The format's range is exactly that of parse_i64, so a failed parse covers both bad text and
    // overflow.
    if (f >= 21 && f <= 24) {
        auto v = parse_i64(text);
        if (!v)
            return fail(integer_message(std::numeric_limits<std::int64_t>::min(),
                                        std::numeric_limits<std::int64_t>::max()));
        return encode_value(f, CellNumber::from_int(*v));
    }
    // These need parse_u64 because the upper half of their range does not fit a signed 64-bit
    // value.
    if (f >= 25 && f <= 28) {
        auto v = parse_u64(text);
        if (!v)
            return fail(fill_placeholders("V-1", {0, std::numeric_limits<std::uint64_t>::max()}));
        return encode_value(f, CellNumber::from_uint(*v));
    }
    if (is_float_format(f)) {
        auto v = parse_float(text);
        if (!v) return fail(fill_placeholders("V-4", {text}));
        const double max = is_float32_format(f) ? kFloat32Max : std::numeric_limits<double>::max();
        // An infinity is refused here, including one produced by overflowing text such as "1e400".
        // NaN passes, as both comparisons are false for it, and is encoded.
        if (*v < -max || *v > max) return fail(range_message(-max, max));
        return encode_value(f, CellNumber::from_float(*v));
    }
    if (f == 3) {
        // Whitespace between digits is dropped, so grouped input such as "0000 0101" is accepted.
        std::string digits;
        for (char c : text)
            if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
        if (digits.empty() || digits.size() > 16 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0' || c == '1'; }))
            return fail(std::string("Enter up to 16 binary digits (0 or 1)."));
        std::uint16_t v = 0;
        // Each digit shifts the earlier ones up, so short input is right-aligned: "101" goes 1, 2,
        // 5.
        for (char c : digits) v = static_cast<std::uint16_t>(v << 1 | (c - '0'));
        return std::vector<std::uint16_t>{v};
    }
    // Hex (2) and "ASCII - Hex" (29); any other code is never stored.
    auto v = parse_hex(text);
    if (!v) return fail(message_text("V-3"));
    return std::vector<std::uint16_t>{*v};
}

// Maps a dialog choice of 0 to 3 to a row count; choice 2 gives 50 rows, or 64 in hex mode. A
// higher choice gives nothing, which also keeps the table index in bounds.
std::optional<std::uint32_t> rows_per_column(std::uint32_t rows_dialog, bool hex_mode) {
    static constexpr std::uint32_t kDecimal[] = {10, 20, 50, 100};
    static constexpr std::uint32_t kHex[] = {16, 32, 64, 128};
    if (rows_dialog > 3) return std::nullopt;
    return hex_mode ? kHex[rows_dialog] : kDecimal[rows_dialog];
}

// The leading digit follows the Modbus reference convention: 0 for coils, 1 for discrete inputs, 3
// for input registers and 4 for holding registers. Any function not listed gets 4.
char plc_address_digit(std::uint8_t function) {
    switch (function) {
        case 1: case 5: case 15: return '0';
        case 2: return '1';
        case 4: return '3';
        default: return '4';
    }
}

AddressLabels grid_address_label(const ColumnLayout& layout, std::uint32_t column,
                                 std::uint8_t function, std::uint32_t quantity, bool one_based,
                                 bool hex_mode) {
    std::uint64_t first = layout.start_address;
    if (!layout.one_column) {
        // At least 1, because a row count of zero would divide by zero below.
        const std::uint64_t r = std::max<std::uint32_t>(layout.rows_per_column, 1);
        // Columns start at multiples of the row count, so column 0 may begin before the start
        // address. With start 25 and 10 rows, column 0 begins at 20 and column 2 at 40. The 64-bit
        // arithmetic keeps the product from wrapping.
        first = layout.start_address - layout.start_address % r + std::uint64_t{column} * r;
    }
    const std::uint64_t n = first + (one_based ? 1 : 0);
    auto pad = [](std::string s, std::size_t width) {
        if (s.size() < width) s.insert(0, width - s.size(), '0');
        return s;
    };
    char buf[24];
    auto text = [&](int base) {
        auto r = std::to_chars(buf, buf + sizeof buf, n, base);
        std::string s(buf, r.ptr);
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    // One-based labels are decimal even when hex_mode is set, because this branch returns first.
    if (one_based) {
        // The width depends on the last one-based number of the whole range, not on this column,
        // so all columns match. Start 9990 with quantity 10 reaches 10000 and takes five digits.
        // In a four-digit range, n = 1 for function 3 gives "4x0001" and "40001 = ".
        const bool five = std::uint64_t{layout.start_address} + quantity >= 10000;
        const std::string number = pad(text(10), five ? 5 : 4);
        const char digit = plc_address_digit(function);
        return {std::string(1, digit) + "x" + number, std::string(1, digit) + number + " = "};
    }
    // Only the first label is padded: 26 gives "001A" and "1A = ".
    if (hex_mode) return {pad(text(16), 4), text(16) + " = "};
    return {pad(text(10), 5), text(10) + " = "};
}

}  // namespace kestrix
