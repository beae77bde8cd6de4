// The numeric text fields of the dialogs. A dialog keeps what the user typed as text
// and reads it only when it acts (OK, Apply, Send): white space is removed at both
// ends and the rest must be a decimal integer with an optional leading sign that fits
// a signed 64-bit number and lies within the field's bounds. The first field that
// fails stops the action with the message naming that field's bounds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace kestrix {

// The value of the field, or "Enter an integer between {lo} and {hi}." when the text
// does not read or the value lies outside lo..hi (both included).
Result<std::int64_t, std::string> read_int_field(std::string_view text, std::int64_t lo,
                                                 std::int64_t hi);

// "Enter an integer between {lo} and {hi}.": the message of a failed field, also the
// hover text of fields that show their bounds.
std::string int_range_message(std::int64_t lo, std::int64_t hi);

}  // namespace kestrix
