/*
 * Converts between UTF-8, UTF-16 and single-byte text, with decode_utf8 and append_utf8 handling
 * the single characters. Bad input does not stop a conversion: a malformed sequence or lone
 * surrogate becomes one replacement character, and reading goes on behind it. The functions keep
 * no state, so a sequence split over two calls is malformed in both.
 */
#include "core/base/text_codec.h"

namespace kestrix {

namespace {

bool is_high(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    const std::string_view text(reinterpret_cast<const char*>(p), n);
    std::size_t i = 0;
    while (i < n) {
        // Copy runs of ASCII at once.
        std::size_t start = i;
        while (i < n && p[i] < 0x80) ++i;
        out.append(reinterpret_cast<const char*>(p + start), i - start);
        if (i >= n) break;
        const Utf8Char c = decode_utf8(text, i);
        if (c.valid) {
            out.append(text.substr(i, c.size));
        } else {
            append_utf8(out, kReplacementChar);
        }
        // The size is at least 1 even for a malformed sequence, so the loop ends.
        i += c.size;
    }
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    return utf8_lossy(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string utf16_to_utf8(std::span<const char16_t> units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) {
            // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            append_utf8(out, cp);
            ++i;
        } else if (is_high(u) || is_low(u)) {
            append_utf8(out, kReplacementChar);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Char c = decode_utf8(text, i);
        i += c.size;
        char32_t cp = c.code_point;
        if (cp >= 0x10000) {
            // Leaves twenty bits to split: 0x1F600 becomes 0xF600, whose halves give 0xD83D and
            // 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string latin1_to_utf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) append_utf8(out, b);
    return out;
}

std::u16string_view cut_utf16(std::u16string_view units, std::size_t max_units) {
    if (units.size() <= max_units) return units;
    std::size_t n = max_units;
    // units[n] exists, since the text is longer than max_units here. A limit of 1 in front of a
    // pair gives an empty view.
    if (n > 0 && is_high(units[n - 1]) && is_low(units[n])) --n;
    return units.substr(0, n);
}

}  // namespace kestrix
