/*
 * Converts text between UTF-8, UTF-16 and Latin-1, replacing malformed input with U+FFFD rather
 * than reporting an error. Both readers of UTF-8 step through their input with decode_one, so they
 * agree on what counts as one bad sequence. Code points coming from UTF-16 or Latin-1 are encoded
 * by append_utf8. cut_utf16 stands apart and shortens a view without splitting a surrogate pair.
 */
#include "core/files/text_codec.h"

namespace kestrix {

namespace {

bool is_high(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes one UTF-8 character at `i`; gives the code point and advances `i`. An invalid
// sequence gives U+FFFD and advances past its maximal valid prefix (at least one byte).
char32_t decode_one(const std::uint8_t* p, std::size_t n, std::size_t& i) {
    // The caller must ensure i < n; this byte is read unchecked.
    std::uint8_t b = p[i];
    if (b < 0x80) {
        ++i;
        return b;
    }
    std::size_t len;
    char32_t cp;
    // Bounds for the second byte only; some lead bytes narrow them, and later bytes use 80 to BF.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, cp = b & 0x0F;
        // E0 80 80 would be an overlong form of U+0000.
        if (b == 0xE0) lo = 0xA0;
        // ED A0 80 would encode the surrogate U+D800.
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, cp = b & 0x07;
        // A lower second byte would be an overlong form of a code point below U+10000.
        if (b == 0xF0) lo = 0x90;
        // F4 90 would start a value above U+10FFFF.
        if (b == 0xF4) hi = 0x8F;
    } else {
        // Stray continuation bytes, C0 and C1 (overlong by nature) and F5 to FF cannot start a
        // character.
        ++i;
        return kReplacementChar;
    }
    std::size_t j = i + 1;
    for (std::size_t k = 1; k < len; ++k, ++j) {
        if (j >= n) {
            i = j;
            return kReplacementChar;
        }
        std::uint8_t c = p[j];
        std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (c < l || c > h) {
            // The offending byte is not consumed, as it may start a character itself: E2 41 gives
            // U+FFFD and then the letter A.
            i = j;
            return kReplacementChar;
        }
        // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    i = j;
    return cp;
}

}  // namespace

// Does not check for surrogates or values above U+10FFFF; utf16_to_utf8 replaces lone halves
// before calling. U+00E9 becomes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Copy runs of ASCII at once.
        std::size_t start = i;
        while (i < n && p[i] < 0x80) ++i;
        out.append(reinterpret_cast<const char*>(p + start), i - start);
        if (i >= n) break;
        std::size_t before = i;
        char32_t cp = decode_one(p, n, i);
        // A genuine U+FFFD in the input lands here too, harmlessly, since encoding it again gives
        // the same three bytes.
        if (cp == kReplacementChar) {
            append_utf8(out, kReplacementChar);
        } else {
            out.append(reinterpret_cast<const char*>(p + before), i - before);
        }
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
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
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
    // Enough for the whole result: one byte yields at most one unit, and four bytes yield two.
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = decode_one(p, text.size(), i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            // decode_one rejects encoded surrogates, so no lone half can be written here.
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string latin1_to_utf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Latin-1 byte values equal their code points, so bytes from 80 up become two bytes each.
    for (std::uint8_t b : bytes) append_utf8(out, b);
    return out;
}

// The result points into the caller's units and is valid only as long as they are.
std::u16string_view cut_utf16(std::u16string_view units, std::size_t max_units) {
    if (units.size() <= max_units) return units;
    std::size_t n = max_units;
    // units[n] exists because the size exceeds max_units. If units 2 and 3 form a pair, a limit of
    // 3 keeps 2 units.
    if (n > 0 && is_high(units[n - 1]) && is_low(units[n])) --n;
    return units.substr(0, n);
}

}  // namespace kestrix
