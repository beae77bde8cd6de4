// Reading the arguments of control commands. Keys are looked up only when the
// arguments are an object; otherwise every key counts as absent. A key that is
// present with a value of a kind the reader does not take is reported as
// missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/control/control.h"
#include "core/base/json.h"
#include "core/base/result.h"

namespace kestrix {

// "missing argument {}"
ControlError missing_argument(std::string_view key);
// "{} must be between {} and {}"
ControlError out_of_range(std::string_view key, std::int64_t lowest, std::int64_t highest);
// "index out of range": a row or register index past the end of its table.
ControlError index_out_of_range();

// The member's value, or nullptr when absent (or `args` is no object).
const Json* find_arg(const Json& args, std::string_view key);

// A JSON string.
Result<std::string, ControlError> text_arg(const Json& args, std::string_view key);

// A JSON integer within the signed 64-bit range, or a string holding one
// (white space around it allowed, an optional sign, decimal digits).
Result<std::int64_t, ControlError> int_arg(const Json& args, std::string_view key);

// As int_arg, within lowest..highest.
Result<std::int64_t, ControlError> ranged_int_arg(const Json& args, std::string_view key, std::int64_t lowest,
                                                  std::int64_t highest);

// Nothing when absent, else as int_arg.
Result<std::optional<std::int64_t>, ControlError> optional_int_arg(const Json& args, std::string_view key);

// true/false as 1/0, any JSON number, or a string holding a number.
Result<double, ControlError> number_arg(const Json& args, std::string_view key);

// A JSON boolean, else the default.
bool flag_arg(const Json& args, std::string_view key, bool fallback);

// A decimal integer text: an optional sign and digits, within the signed 64-bit range.
std::optional<std::int64_t> parse_integer_text(std::string_view text);

// A floating-point text: an optional sign, digits with an optional point and
// an optional exponent, or inf, infinity or nan in any letter case. Values too
// large for a double give infinity.
std::optional<double> parse_float_text(std::string_view text);

}  // namespace kestrix
