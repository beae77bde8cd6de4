// Display formats, byte orders and the register codec: registers to numbers and
// texts, and numbers back to registers. Every function here is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/utf8.h"  // trim_white_space for the texts given to the parsers

namespace kestrix {

// Cell display format code 0..29. Code 16 marks a continuation row of a
// multi-register value that starts on an earlier row.
using DisplayFormat = std::uint8_t;

inline constexpr DisplayFormat kFormatCount = 30;
inline constexpr DisplayFormat kContinuationFormat = 16;

// How the registers of a multi-register value are put together, starting from the
// big-endian image of the registers as received. Each order is its own inverse.
enum class ByteOrder : std::uint8_t {
    big_endian = 0,
    little_endian_byte_swap = 1,  // register order reversed
    big_endian_byte_swap = 2,     // bytes swapped within each register
    little_endian = 3,            // all bytes reversed
};

std::string_view byte_order_name(ByteOrder order);

// The value of one cell.
struct CellNumber {
    enum class Kind : std::uint8_t { Int, UInt, Float };

    static CellNumber from_int(std::int64_t v) { return CellNumber{v}; }
    static CellNumber from_uint(std::uint64_t v) { return CellNumber{v}; }
    static CellNumber from_float(double v) { return CellNumber{v}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    std::int64_t as_int() const { return std::get<0>(value); }
    std::uint64_t as_uint() const { return std::get<1>(value); }
    double as_float() const { return std::get<2>(value); }
    // Int and UInt converted to the nearest double.
    double to_double() const;

    bool operator==(const CellNumber&) const = default;

    std::variant<std::int64_t, std::uint64_t, double> value{std::int64_t{0}};
};

struct FormatInfo {
    std::string_view family;    // the name the Display menu shows
    std::uint8_t registers;     // 1, 2 or 4
    ByteOrder order;            // meaningful for multi-register formats only
    CellNumber::Kind kind;      // kind of number decoding yields
    std::uint8_t padded_width;  // 0: never padded
};

// Codes above 29 are never stored; they are treated as code 0.
const FormatInfo& format_info(DisplayFormat format);
// The short name of a code ("signed 16", "float32 big-endian", "continuation", ...),
// as the value dialogs, the function dialogs' format list and the value file name
// it; "?" for a code above 29.
std::string_view display_format_name(DisplayFormat format);
inline unsigned register_count(DisplayFormat format) { return format_info(format).registers; }
inline bool is_multi_register(DisplayFormat format) { return register_count(format) > 1; }
// The format whose short name (display_format_name) is exactly the text; the
// continuation code never matches.
std::optional<DisplayFormat> format_from_name(std::string_view name);
// The 32-bit float formats (codes 4, 5, 10 and 11).
bool format_is_float32(DisplayFormat format);
// The float formats of either size (also the 64-bit codes 6, 7, 12 and 13).
bool format_is_float(DisplayFormat format);

std::vector<std::uint8_t> reorder_bytes(std::span<const std::uint8_t> bytes, ByteOrder order);

// Decodes a value from the registers available from the format's first row on;
// missing registers count as 0.
CellNumber decode_registers(DisplayFormat format, std::span<const std::uint16_t> regs);

// The 1, 2 or 4 registers that represent the number in the format. No range checks.
std::vector<std::uint16_t> encode_value(DisplayFormat format, const CellNumber& number);

// The text of a value; with pad, numeric texts are right-aligned to the format's width.
std::string format_registers(DisplayFormat format, std::span<const std::uint16_t> regs, bool pad);

// The text a value entry starts with: the 32-bit float formats with 6 significant
// digits, every other format as format_registers without padding.
std::string entry_value_text(DisplayFormat format, std::span<const std::uint16_t> regs);

std::string int_to_decimal(std::int64_t v);

// printf-%g-like text with the given number of significant digits, "nan", "inf",
// "-inf", "0" and "-0" for the special values.
std::string float_text(double x, int digits);

// The value with `precision` decimals (at most 20), as printf's %.Nf, except that a
// value that rounds to zero is never written with a minus sign; non-finite values as
// float_text gives them.
std::string fixed_decimals(double y, std::uint32_t precision);

// Shortest decimal that reads back as the same value, in plain positional notation
// (1e21 gives 1 and 21 zeros). Negative zero is "-0"; non-finite values are "NaN",
// "inf" and "-inf".
std::string plain_decimal(double x);
std::string plain_decimal(float x);

// Rounds half away from zero and converts with saturation; NaN gives 0.
std::int64_t saturate_to_i64(double x);
// As above; negative values give 0, values beyond the range the maximum.
std::uint64_t saturate_to_u64(double x);

}  // namespace kestrix
