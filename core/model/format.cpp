/*
 * Turns Modbus-style 16-bit registers into numbers and text, and numbers back into registers,
 * driven by one table that gives each format code its register count, byte order and number kind.
 * On the way to text, decoding builds a high-byte-first image of the registers, reorders it, folds
 * it into one integer and reads that as the format's kind; the text step then picks digits and
 * padding. Encoding runs the same path backwards and shares the reordering step, as each order
 * undoes itself. The functions keep no state between calls and can be called in any order.
 */
#include "core/model/format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/base/number_text.h"

namespace kestrix {

namespace {

using K = CellNumber::Kind;
constexpr ByteOrder BE = ByteOrder::big_endian;
constexpr ByteOrder LEBS = ByteOrder::little_endian_byte_swap;
constexpr ByteOrder BEBS = ByteOrder::big_endian_byte_swap;
constexpr ByteOrder LE = ByteOrder::little_endian;

// The mapping is a table: within a family the codes are not in byte-order sequence.
constexpr std::array<FormatInfo, kFormatCount> kFormats{{
    {"Signed", 1, BE, K::Int, 6},
    {"Unsigned", 1, BE, K::UInt, 5},
    {"Hex", 1, BE, K::UInt, 0},
    {"Binary", 1, BE, K::UInt, 0},
    {"32-bit Float", 2, LEBS, K::Float, 15},
    {"32-bit Float", 2, BE, K::Float, 15},
    {"64-bit Double", 4, LEBS, K::Float, 17},
    {"64-bit Double", 4, BE, K::Float, 17},
    {"32-bit Signed", 2, LEBS, K::Int, 10},
    {"32-bit Signed", 2, BE, K::Int, 10},
    {"32-bit Float", 2, LE, K::Float, 15},
    {"32-bit Float", 2, BEBS, K::Float, 15},
    {"64-bit Double", 4, LE, K::Float, 17},
    {"64-bit Double", 4, BEBS, K::Float, 17},
    {"32-bit Signed", 2, LE, K::Int, 10},
    {"32-bit Signed", 2, BEBS, K::Int, 10},
    {"", 1, BE, K::UInt, 0},  // continuation row
    {"32-bit Unsigned", 2, BE, K::UInt, 10},
    {"32-bit Unsigned", 2, LEBS, K::UInt, 10},
    {"32-bit Unsigned", 2, BEBS, K::UInt, 10},
    {"32-bit Unsigned", 2, LE, K::UInt, 10},
    {"64-bit Signed", 4, BE, K::Int, 20},
    {"64-bit Signed", 4, LEBS, K::Int, 20},
    {"64-bit Signed", 4, BEBS, K::Int, 20},
    {"64-bit Signed", 4, LE, K::Int, 20},
    {"64-bit Unsigned", 4, BE, K::UInt, 20},
    {"64-bit Unsigned", 4, LEBS, K::UInt, 20},
    {"64-bit Unsigned", 4, BEBS, K::UInt, 20},
    {"64-bit Unsigned", 4, LE, K::UInt, 20},
    {"ASCII - Hex", 1, BE, K::UInt, 0},
}};

}  // namespace

const FormatInfo& format_info(DisplayFormat format) {
    // The bound check keeps any 8-bit code inside the table; an unknown one reads as row 0, signed
    // 16-bit. The reference stays valid for the whole run, since the table is a constant.
    return kFormats[format < kFormatCount ? format : 0];
}

namespace {

// The format rules below read the kind and register columns of the table.
bool is_kind(DisplayFormat f, K kind, unsigned registers) {
    const FormatInfo& info = format_info(f);
    return info.kind == kind && info.registers == registers;
}
bool is_float64(DisplayFormat f) { return is_kind(f, K::Float, 4); }
bool is_u64(DisplayFormat f) { return is_kind(f, K::UInt, 4); }

// The value as the bits of the format's kind, before it is laid out in registers.
std::uint64_t bit_pattern(DisplayFormat format, const CellNumber& n) {
    // Narrowing to float comes first, so the 32 bits are those of the rounded single-precision
    // value; they sit in the low half of the result.
    if (format_is_float32(format)) return std::bit_cast<std::uint32_t>(static_cast<float>(n.to_double()));
    if (is_float64(format)) return std::bit_cast<std::uint64_t>(n.to_double());
    switch (n.kind()) {
        // Integers pass through as two's complement, and encode_value keeps only as many low bits
        // as the format holds: 70000 in a 16-bit format is stored as 4464.
        case K::Int: return static_cast<std::uint64_t>(n.as_int());
        case K::UInt: return n.as_uint();
        case K::Float:
            // The unsigned 64-bit formats need their own conversion, because values from 2^63 up
            // would saturate too early as signed. The sign also matters: -1.0 gives 0 here, while
            // in a 16-bit unsigned format it goes through the signed path and gives 0xFFFF.
            if (is_u64(format)) return saturate_to_u64(n.as_float());
            return static_cast<std::uint64_t>(saturate_to_i64(n.as_float()));
    }
    return 0;
}

std::string pad_left(std::string s, std::size_t width) {
    // Text already as wide as the field, or wider, is returned whole, never cut.
    if (s.size() < width) s.insert(0, width - s.size(), ' ');
    return s;
}

}  // namespace

// Integers beyond 2^53 can lose their low digits here: 9007199254740993 becomes 9007199254740992.
double CellNumber::to_double() const {
    switch (kind()) {
        case Kind::Int: return static_cast<double>(as_int());
        case Kind::UInt: return static_cast<double>(as_uint());
        case Kind::Float: return as_float();
    }
    return 0;
}

std::string_view byte_order_name(ByteOrder order) {
    switch (order) {
        case ByteOrder::big_endian: return "Big-endian";
        case ByteOrder::little_endian_byte_swap: return "Little-endian byte swap";
        case ByteOrder::big_endian_byte_swap: return "Big-endian byte swap";
        case ByteOrder::little_endian: return "Little-endian";
    }
    return "Big-endian";
}

bool format_is_float32(DisplayFormat f) { return is_kind(f, K::Float, 2); }

bool format_is_float(DisplayFormat f) { return format_is_float32(f) || is_float64(f); }

// The names stand in the same order as the rows of kFormats, so a new code needs an entry at the
// same index in both. They must also stay distinct, because format_from_name returns the first
// match.
std::string_view display_format_name(DisplayFormat format) {
    static constexpr std::array<std::string_view, kFormatCount> kNames{
        "signed 16",          "unsigned 16",        "hex",
        "binary",             "float32 LE byte swap", "float32 big-endian",
        "double LE byte swap", "double big-endian",  "int32 LE byte swap",
        "int32 big-endian",   "float32 little-endian", "float32 BE byte swap",
        "double little-endian", "double BE byte swap", "int32 little-endian",
        "int32 BE byte swap", "continuation",       "uint32 big-endian",
        "uint32 LE byte swap", "uint32 BE byte swap", "uint32 little-endian",
        "int64 big-endian",   "int64 LE byte swap", "int64 BE byte swap",
        "int64 little-endian", "uint64 big-endian", "uint64 LE byte swap",
        "uint64 BE byte swap", "uint64 little-endian", "ascii-hex",
    };
    return format < kFormatCount ? kNames[format] : std::string_view("?");
}

std::optional<DisplayFormat> format_from_name(std::string_view name) {
    for (DisplayFormat f = 0; f < kFormatCount; ++f) {
        if (f != kContinuationFormat && display_format_name(f) == name) return f;
    }
    return std::nullopt;
}

// For the bytes A B C D the orders give, as declared: A B C D, C D A B, B A D C and D C B A. The
// two byte swap orders work on whole pairs, so an odd last byte would be dropped; the codec passes
// 4 or 8 bytes.
std::vector<std::uint8_t> reorder_bytes(std::span<const std::uint8_t> in, ByteOrder order) {
    switch (order) {
        case ByteOrder::big_endian: return {in.begin(), in.end()};
        case ByteOrder::little_endian: return {in.rbegin(), in.rend()};
        case ByteOrder::little_endian_byte_swap: {
            std::vector<std::uint8_t> out;
            out.reserve(in.size());
            // The test comes before the decrement, so the unsigned counter runs down to register 0
            // and stops without wrapping.
            for (std::size_t r = in.size() / 2; r-- > 0;) {
                out.push_back(in[2 * r]);
                out.push_back(in[2 * r + 1]);
            }
            return out;
        }
        case ByteOrder::big_endian_byte_swap: {
            std::vector<std::uint8_t> out;
            out.reserve(in.size());
            for (std::size_t r = 0; r + 1 < in.size(); r += 2) {
                out.push_back(in[r + 1]);
                out.push_back(in[r]);
            }
            return out;
        }
    }
    return {in.begin(), in.end()};
}

// Example for code 4: registers 0x0000, 0x3F80 give the image 00 00 3F 80, reordered to 3F 80 00
// 00, which reads as the float 1.0.
CellNumber decode_registers(DisplayFormat format, std::span<const std::uint16_t> regs) {
    const FormatInfo& info = format_info(format);
    auto reg = [&](std::size_t i) -> std::uint16_t { return i < regs.size() ? regs[i] : 0; };
    if (info.registers == 1) {
        // The cast to a signed 16-bit type carries the sign into the wider integer: 0xFFFF becomes
        // -1, not 65535.
        if (info.kind == K::Int) return CellNumber::from_int(static_cast<std::int16_t>(reg(0)));
        return CellNumber::from_uint(reg(0));
    }
    std::array<std::uint8_t, 8> image{};
    const std::size_t n = info.registers;
    for (std::size_t i = 0; i < n; ++i) {
        image[2 * i] = static_cast<std::uint8_t>(reg(i) >> 8);
        image[2 * i + 1] = static_cast<std::uint8_t>(reg(i) & 0xFF);
    }
    auto ordered = reorder_bytes(std::span(image.data(), 2 * n), info.order);
    std::uint64_t v = 0;
    // The reordered bytes now run from most to least significant, whatever the host's own byte
    // order.
    for (std::uint8_t b : ordered) v = (v << 8) | b;
    // 32-bit values must be cut to their own width before widening, or 0xFFFFFFFF would decode as
    // 4294967295 instead of -1. A float widens to double without loss.
    if (n == 2) {
        auto v32 = static_cast<std::uint32_t>(v);
        switch (info.kind) {
            case K::Int: return CellNumber::from_int(static_cast<std::int32_t>(v32));
            case K::UInt: return CellNumber::from_uint(v32);
            case K::Float: return CellNumber::from_float(std::bit_cast<float>(v32));
        }
    }
    // Only four-register formats get this far, so all 64 bits are in use.
    switch (info.kind) {
        case K::Int: return CellNumber::from_int(static_cast<std::int64_t>(v));
        case K::UInt: return CellNumber::from_uint(v);
        case K::Float: return CellNumber::from_float(std::bit_cast<double>(v));
    }
    return CellNumber{};
}

std::vector<std::uint16_t> encode_value(DisplayFormat format, const CellNumber& number) {
    const FormatInfo& info = format_info(format);
    const std::uint64_t bits = bit_pattern(format, number);
    if (info.registers == 1) return {static_cast<std::uint16_t>(bits & 0xFFFF)};
    const std::size_t n = info.registers;
    std::array<std::uint8_t, 8> image{};
    for (std::size_t i = 0; i < 2 * n; ++i)
        image[i] = static_cast<std::uint8_t>(bits >> (8 * (2 * n - 1 - i)));
    // The bytes were laid out most significant first; applying the format's order again yields the
    // register image, because the order is its own inverse.
    auto ordered = reorder_bytes(std::span(image.data(), 2 * n), info.order);
    std::vector<std::uint16_t> regs(n);
    for (std::size_t i = 0; i < n; ++i)
        regs[i] = static_cast<std::uint16_t>(ordered[2 * i] << 8 | ordered[2 * i + 1]);
    return regs;
}

std::string int_to_decimal(std::int64_t v) {
    // The longest value, the int64 minimum, takes 20 characters. to_chars writes no terminating
    // zero, so the string is built up to the returned end.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string float_text(double x, int digits) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // Zero is caught here so that its sign survives as "-0".
    if (x == 0) return std::signbit(x) ? "-0" : "0";
    if (digits < 1) digits = 1;
    // The general form with a precision is printf's %g: scientific when the rounded
    // exponent is below -4 or at least the precision, trailing zeros removed.
    char buf[512];
    // With 6 digits, 100000 stays "100000" but 1000000 becomes "1e+06", as its exponent reaches
    // the precision.
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, digits);
    return std::string(buf, r.ptr);
}

namespace {

// Expands the shortest scientific form ("d.ddde+XX") into positional notation.
std::string positional(const char* first, const char* last) {
    std::string_view sci(first, static_cast<std::size_t>(last - first));
    std::string out;
    if (!sci.empty() && sci[0] == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exp = 0;
    // from_chars accepts a minus sign but not a plus, so a plus after the 'e' is skipped first.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp);
    // digits d1 d2 ... with the point after d1, moved exp places.
    const int point = 1 + exp;
    // Three cases by where the point falls: 1.25e-03 has point -2 and gives 0.00125; 1.5e+03 has
    // point 4, past its two digits, and gives 1500; 1.234e+01 has point 2 and gives 12.34.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

// The shortest digits of the value's own type, written out positionally.
template <class F>
std::string plain_decimal_of(F x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    return positional(buf, r.ptr);
}

}  // namespace

std::string plain_decimal(double x) { return plain_decimal_of(x); }

// Kept apart from the double overload on purpose of the digits: 0.1f gives "0.1", whereas widened
// to double first it would give 0.10000000149011612.
std::string plain_decimal(float x) { return plain_decimal_of(x); }

std::int64_t saturate_to_i64(double x) {
    if (std::isnan(x)) return 0;
    double r = std::round(x);
    // The limit is 2^63, which a double holds exactly while the int64 maximum it cannot.
    // Converting an out-of-range double to an integer is undefined, so both ends are tested before
    // the cast.
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::uint64_t saturate_to_u64(double x) {
    if (std::isnan(x)) return 0;
    double r = std::round(x);
    // Also takes in small negatives such as -0.4, which round to negative zero.
    if (r <= 0) return 0;
    if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

// Codes 2, 3, 16 and 29 return from the first switch with a fixed layout and ignore pad; the
// others go on to the switch by number kind.
std::string format_registers(DisplayFormat format, std::span<const std::uint16_t> regs, bool pad) {
    if (format >= kFormatCount) format = 0;
    const FormatInfo& info = format_info(format);
    const CellNumber n = decode_registers(format, regs);
    std::string text;
    switch (format) {
        case 2: return "0x" + upper_hex(n.as_uint(), 4);
        case 3: {
            for (int bit = 15; bit >= 0; --bit) {
                text += (n.as_uint() >> bit) & 1 ? '1' : '0';
                // A space follows each group of four bits except the last: 0x00A5 gives "0000 0000
                // 1010 0101".
                if (bit % 4 == 0 && bit != 0) text += ' ';
            }
            return text;
        }
        case kContinuationFormat: return "--";
        case 29: {
            // Bytes outside printable ASCII show as '?', so 0x4142 gives "(AB) 0x4142" and 0x0042
            // starts with "(?B)".
            auto ch = [](std::uint64_t b) { return b >= 32 && b <= 126 ? static_cast<char>(b) : '?'; };
            const std::uint64_t v = n.as_uint();
            text = "(";
            text += ch(v >> 8);
            text += ch(v & 0xFF);
            return text + ") 0x" + upper_hex(v, 4);
        }
        default: break;
    }
    switch (info.kind) {
        case K::Int: text = int_to_decimal(n.as_int()); break;
        case K::UInt: {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, n.as_uint());
            text.assign(buf, r.ptr);
            break;
        }
        case K::Float:
            // Padded doubles get 8 digits, at most 15 characters as in "-1.2345678e-308", which
            // fits the width of 17; with 15 digits the text could reach 22 and break the
            // alignment.
            text = float_text(n.as_float(), info.registers == 2 ? 7 : (pad ? 8 : 15));
            break;
    }
    return pad ? pad_left(std::move(text), info.padded_width) : text;
}

std::string fixed_decimals(double y, std::uint32_t precision) {
    // The digit count passed has no effect, as float_text returns the special names before using
    // it.
    if (!std::isfinite(y)) return float_text(y, 1);
    // Precision is 0..5 in every stored document; bound it so a bad value stays harmless.
    int p = static_cast<int>(std::min<std::uint32_t>(precision, 20));
    // Room for the largest double: 309 digits, a sign, a point and 20 decimals come to 331
    // characters.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, y, std::chars_format::fixed, p);
    std::string s(buf, r.ptr);
    // Checked on the finished text, since only rounding shows whether anything but zeros is left:
    // -0.004 with 2 decimals is "-0.00" and becomes "0.00".
    if (!s.empty() && s[0] == '-' &&
        std::all_of(s.begin() + 1, s.end(), [](char c) { return c == '0' || c == '.'; }))
        s.erase(0, 1);
    return s;
}

std::string entry_value_text(DisplayFormat format, std::span<const std::uint16_t> regs) {
    // One digit fewer than format_registers shows: 16777216 starts the entry as "1.67772e+07", so
    // this text need not read back as the same value.
    if (format_is_float32(format)) return float_text(decode_registers(format, regs).as_float(), 6);
    return format_registers(format, regs, false);
}

}  // namespace kestrix
