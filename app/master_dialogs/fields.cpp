/*
 * Reads a number field by trimming, parsing and checking its bounds, with one message for all
 * failures. With bounds 0 and 255, " 255 " gives 255 and "256" fails.
 */
#include "app/master_dialogs/fields.h"

#include "core/base/number_text.h"
#include "core/base/utf8.h"
#include "core/model/messages.h"

namespace kestrix {

Result<std::int64_t, std::string> read_int_field(std::string_view text, std::int64_t lo,
                                                 std::int64_t hi) {
    const auto value = parse_decimal_i64(trim_white_space(text));
    if (!value || *value < lo || *value > hi) return fail(int_range_message(lo, hi));
    return *value;
}

std::string int_range_message(std::int64_t lo, std::int64_t hi) {
    return fill_placeholders("V-1", {lo, hi});
}

}  // namespace kestrix
