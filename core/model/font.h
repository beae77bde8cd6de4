// The 92-byte cell font record (LOGFONTW layout, little-endian), carried as bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrix {

inline constexpr std::size_t kFontRecordSize = 92;
inline constexpr std::size_t kFaceNameUnits = 32;

// A cell font exactly as stored in the document files.
using FontBytes = std::array<std::uint8_t, kFontRecordSize>;

// The fields of a font record. Offsets: 0..19 five signed 32-bit fields, 20..27 eight
// bytes, 28..91 the face name as 32 UTF-16 code units.
struct FontRecord {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t escapement = 0;
    std::int32_t orientation = 0;
    std::int32_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strike_out = 0;
    std::uint8_t char_set = 0;
    std::uint8_t out_precision = 0;
    std::uint8_t clip_precision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitch_and_family = 0;
    std::array<char16_t, kFaceNameUnits> face_name{};

    bool operator==(const FontRecord&) const = default;
};

FontRecord decode_font(const FontBytes& bytes);
FontBytes encode_font(const FontRecord& font);

// The first 92 bytes of a stored byte list; fewer than 92 bytes is no font.
std::optional<FontBytes> font_from_bytes(std::span<const std::uint8_t> bytes);

// The face name up to its first zero unit (at most 32 units) as UTF-8; unpaired
// surrogates become U+FFFD.
std::string face_name_text(const FontRecord& font);

// Stores a UTF-8 face name: at most its first 31 UTF-16 units, the rest zero, so the
// name always ends inside the record. Invalid UTF-8 becomes U+FFFD.
void set_face_name(FontRecord& font, std::string_view utf8);

}  // namespace kestrix
