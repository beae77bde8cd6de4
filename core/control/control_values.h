// Typed register values on the control interface: the value types a client
// names, how a number is read from a request and how a decoded value goes out.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/control/control.h"
#include "core/model/format.h"
#include "core/base/json.h"
#include "core/base/result.h"

namespace kestrix {

// How the number of a value is read and checked.
enum class NumberClass : std::uint8_t { coil, signed_int, unsigned_int, floating };

// A value type: "coil", "s16", "u16", "i32", "u32", "i64", "u64", "f32", "f64".
struct ValueType {
    NumberClass number_class = NumberClass::unsigned_int;
    // The display format for each byte order 0..3 (unused for coils).
    std::uint8_t formats[4] = {0, 0, 0, 0};
};

// The type of that exact name, or nothing.
std::optional<ValueType> value_type_named(std::string_view name);

// The display format of a type in a byte order (0..3).
inline DisplayFormat value_type_format(const ValueType& type, std::uint8_t byte_order) {
    return type.formats[byte_order & 3];
}

// The class by which a document row's own display format reads and writes numbers.
NumberClass format_number_class(DisplayFormat format);

// The integer a client gives for a register value: a JSON integer; a JSON float
// truncated toward zero (saturating, NaN as 0); or a text of an optional sign and
// decimal digits within the signed 128-bit range.
Result<__int128, ControlError> register_value_arg(const Json& args, std::string_view key);

// The number for a format from the request's `value`, refused with
// bad_argument when it lies outside what the format holds: an integer outside
// the format's width and sign, or a finite float too large for a 32-bit float.
Result<CellNumber, ControlError> format_value_arg(const Json& args, DisplayFormat format, NumberClass number_class);

// A decoded number as JSON: integers below 2^53 in magnitude as integers, larger
// ones as a text of their digits; finite floats as numbers in the shortest
// form that reads back to the same double (a 32-bit float widened exactly),
// NaN and the infinities as null.
Json cell_number_json(const CellNumber& number);

}  // namespace kestrix
