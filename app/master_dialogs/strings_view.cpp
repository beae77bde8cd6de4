/*
 * Builds the text byte by byte and trims it only at the end, so spaces standing for control bytes
 * vanish at the edges but stay inside.
 */
#include "app/master_dialogs/strings_view.h"

#include <algorithm>

#include "core/base/utf8.h"

namespace kestrix {

namespace {

void append_byte_char(std::string& out, std::uint8_t b) {
    if (b >= 0x20 && b <= 0x7E) out += static_cast<char>(b);
    else if (b >= 0x80) append_utf8(out, b);
    else out += ' ';
}

}  // namespace

std::string strings_view_text(const ValueTable& table) {
    if (is_bit_function(table.function)) return {};
    const std::size_t n = std::min(table.values.size(), kStringsMaxRegisters);
    std::string out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        // High byte first: 0x4142 gives "AB", and 0x4100 gives "A" and a space.
        append_byte_char(out, static_cast<std::uint8_t>(table.values[i] >> 8));
        append_byte_char(out, static_cast<std::uint8_t>(table.values[i] & 0xFF));
    }
    return std::string(trim_white_space(out));
}

}  // namespace kestrix
