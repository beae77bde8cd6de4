/*
 * Encodes and decodes UTF-8 and recognises Unicode white space by its byte patterns. decode_utf8
 * alone decides what is well-formed; validation, sequence length and character count rest on it
 * and so agree on where a character ends. The white-space tests compare bytes without decoding,
 * and trimming uses them from both ends inwards.
 */
#include "core/base/utf8.h"

namespace kestrix {

namespace {

// Length of the white-space character that ends just before `pos`, or 0.
std::size_t white_space_before(std::string_view text, std::size_t pos) {
    if (pos == 0) return 0;
    unsigned char c = static_cast<unsigned char>(text[pos - 1]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c < 0x80) return 0;
    // Steps back and asks the forward test; the length must match the step exactly, so that the
    // character found ends at pos.
    if (pos >= 2 && white_space_at(text, pos - 2) == 2) return 2;
    if (pos >= 3 && white_space_at(text, pos - 3) == 3) return 3;
    return 0;
}

}  // namespace

// The size of cp alone picks the length, so the caller must pass a valid code point; surrogates
// are not turned away here. U+20AC, for example, gives E2 82 AC.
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

Utf8Char decode_utf8(std::string_view text, std::size_t at) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) return Utf8Char{b, 1, true};
    std::size_t len;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only begin overlong forms, so they fall through to the last branch, as do
    // stray continuation bytes and F5 upwards.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;       // no overlong forms
        if (b == 0xED) hi = 0x9F;       // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;       // no overlong forms
        if (b == 0xF4) hi = 0x8F;       // nothing above U+10FFFF
    } else {
        return Utf8Char{};
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (at + k >= text.size()) return Utf8Char{kReplacementChar, k, false};
        const auto c = static_cast<unsigned char>(text[at + k]);
        const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        // The offending byte is not consumed, as it may begin the next character: E2 82 41 gives a
        // malformed sequence of size 2, then the letter A.
        if (c < l || c > h) return Utf8Char{kReplacementChar, k, false};
        cp = (cp << 6) | (c & 0x3F);
    }
    return Utf8Char{cp, len, true};
}

std::size_t utf8_character_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += decode_utf8(text, at).size) ++count;
    return count;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = utf8_sequence_length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    const Utf8Char c = decode_utf8(text, at);
    return c.valid ? c.size : 0;
}

std::size_t white_space_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    unsigned char c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c < 0x80) return 0;
    std::size_t left = text.size() - pos;
    if (c == 0xC2) {
        // U+0085 and U+00A0.
        return left >= 2 && (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;
    }
    if (left < 3) return 0;
    // U+1680 here and U+3000 on the next line.
    if (c == 0xE1) return b(1) == 0x9A && b(2) == 0x80 ? 3 : 0;
    if (c == 0xE3) return b(1) == 0x80 && b(2) == 0x80 ? 3 : 0;
    if (c == 0xE2) {
        if (b(1) == 0x80) {
            unsigned char d = b(2);
            // U+2000 to U+200A, the separators U+2028 and U+2029, and U+202F.
            return (d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF ? 3 : 0;
        }
        if (b(1) == 0x81) return b(2) == 0x9F ? 3 : 0;
    }
    return 0;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0;
    while (std::size_t n = white_space_at(text, start)) start += n;
    std::size_t end = text.size();
    // For a text of nothing but white space start has already reached the end, so the loop is
    // skipped and the result is empty.
    while (end > start) {
        std::size_t n = white_space_before(text, end);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(start, end - start);
}

}  // namespace kestrix
