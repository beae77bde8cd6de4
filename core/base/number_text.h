// Number texts: the one decimal grammar that typed cell values and document values
// are read with, hexadecimal digits, and the zero-padded digits of labels and logs. Nothing here trims:
// callers trim first where white space may surround a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrix {

// An optional sign and one or more decimal digits, within the type's range.
std::optional<std::int64_t> parse_decimal_i64(std::string_view text);
std::optional<std::int32_t> parse_decimal_i32(std::string_view text);
// An optional '+' and one or more decimal digits, within the type's range.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

// A decimal floating-point number: optional sign, digits with an optional point (at
// least one digit), optional exponent with at least one digit; or the words inf,
// infinity and nan in any letter case, with an optional sign. A value beyond the
// range of a double gives the nearest one: an infinity, or zero.
std::optional<double> parse_decimal_double(std::string_view text);

// Whether a text that the readers above accept may begin with the character: a sign or a
// digit for the integers (only '+' as a sign for the unsigned ones); for the floating-point
// numbers also the point and the first letters of inf, infinity and nan, in either case.
bool may_start_signed_decimal(char c);
bool may_start_unsigned_decimal(char c);
bool may_start_decimal_double(char c);

// The value of a hexadecimal digit of either case, or -1 for any other character.
int hex_digit_value(char c);

// Decimal digits of the value, with zeros in front up to `width` characters.
std::string zero_padded(std::uint64_t value, std::size_t width);
// The text with blanks in front up to `width` characters (right-aligned); a longer
// text stays whole. Counts bytes: meant for digits and other ASCII.
std::string space_padded(std::string_view text, std::size_t width);
// Upper-case hexadecimal digits of the value, with zeros in front up to `width`.
std::string upper_hex(std::uint64_t value, std::size_t width);

}  // namespace kestrix
