#include "core/model/font.h"

#include <cstring>

#include "core/base/text_codec.h"

namespace kestrix {

namespace {

std::int32_t get_i32(const FontBytes& b, std::size_t at) {
    std::uint32_t v = std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 |
                      std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24;
    return static_cast<std::int32_t>(v);
}

void put_i32(FontBytes& b, std::size_t at, std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Decodes one code point at s[i], advancing i; malformed input gives U+FFFD. It steps
// over bad input otherwise than decode_utf8, and the stored face names depend on
// that: a cut-off or broken sequence gives U+FFFD for its first byte alone, a whole
// sequence that encodes no allowed code point (overlong, surrogate, above U+10FFFF)
// one U+FFFD for all of its bytes.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    i += len;
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

}  // namespace

FontRecord decode_font(const FontBytes& b) {
    FontRecord f;
    f.height = get_i32(b, 0);
    f.width = get_i32(b, 4);
    f.escapement = get_i32(b, 8);
    f.orientation = get_i32(b, 12);
    f.weight = get_i32(b, 16);
    f.italic = b[20];
    f.underline = b[21];
    f.strike_out = b[22];
    f.char_set = b[23];
    f.out_precision = b[24];
    f.clip_precision = b[25];
    f.quality = b[26];
    f.pitch_and_family = b[27];
    for (std::size_t i = 0; i < kFaceNameUnits; ++i)
        f.face_name[i] = static_cast<char16_t>(b[28 + 2 * i] | b[29 + 2 * i] << 8);
    return f;
}

FontBytes encode_font(const FontRecord& f) {
    FontBytes b{};
    put_i32(b, 0, f.height);
    put_i32(b, 4, f.width);
    put_i32(b, 8, f.escapement);
    put_i32(b, 12, f.orientation);
    put_i32(b, 16, f.weight);
    b[20] = f.italic;
    b[21] = f.underline;
    b[22] = f.strike_out;
    b[23] = f.char_set;
    b[24] = f.out_precision;
    b[25] = f.clip_precision;
    b[26] = f.quality;
    b[27] = f.pitch_and_family;
    for (std::size_t i = 0; i < kFaceNameUnits; ++i) {
        b[28 + 2 * i] = static_cast<std::uint8_t>(f.face_name[i] & 0xFF);
        b[29 + 2 * i] = static_cast<std::uint8_t>(f.face_name[i] >> 8);
    }
    return b;
}

std::optional<FontBytes> font_from_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kFontRecordSize) return std::nullopt;
    FontBytes b;
    std::memcpy(b.data(), bytes.data(), kFontRecordSize);
    return b;
}

std::string face_name_text(const FontRecord& f) {
    std::size_t n = 0;
    while (n < kFaceNameUnits && f.face_name[n] != 0) ++n;
    return utf16_to_utf8(std::span<const char16_t>(f.face_name.data(), n));
}

void set_face_name(FontRecord& f, std::string_view utf8) {
    f.face_name.fill(0);
    std::size_t units = 0;
    std::size_t i = 0;
    constexpr std::size_t kMaxUnits = kFaceNameUnits - 1;
    while (i < utf8.size() && units < kMaxUnits) {
        char32_t cp = next_code_point(utf8, i);
        if (cp < 0x10000) {
            f.face_name[units++] = static_cast<char16_t>(cp);
        } else {
            // A pair that does not fit whole keeps only its first unit.
            cp -= 0x10000;
            f.face_name[units++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            if (units < kMaxUnits) f.face_name[units++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
    }
}

}  // namespace kestrix
