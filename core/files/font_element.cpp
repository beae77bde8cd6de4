/*
 * Converts the font record to attributes of an XML element and back. Both directions walk the same
 * two name tables, so a name's place in its table fixes its offset: five little-endian 32-bit
 * numbers from byte 0, eight single bytes from byte 20, then the UTF-16 face name from byte 28.
 * Reordering a table would therefore move fields in the binary record.
 */
#include "core/files/font_element.h"

#include "core/base/text_codec.h"
#include "core/files/xml_values.h"

namespace kestrix {

namespace {

constexpr const char* kIntFields[] = {"lfHeight", "lfWidth", "lfEscapement", "lfOrientation", "lfWeight"};
constexpr const char* kByteFields[] = {"lfItalic",       "lfUnderline",     "lfStrikeOut", "lfCharSet",
                                       "lfOutPrecision", "lfClipPrecision", "lfQuality",   "lfPitchAndFamily"};

std::int32_t le32(std::span<const std::uint8_t> b, std::size_t off) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[off]) | static_cast<std::uint32_t>(b[off + 1]) << 8 |
                                     static_cast<std::uint32_t>(b[off + 2]) << 16 |
                                     static_cast<std::uint32_t>(b[off + 3]) << 24);
}

std::int32_t raw_int(const XmlNode& e, const char* name) {
    auto raw = find_attribute(e, name);
    return raw ? parse_i32_raw(*raw).value_or(0) : 0;
}

}  // namespace

XmlNode font_element(std::span<const std::uint8_t> font) {
    XmlNode e = new_element("Font");
    if (font.size() < kFontRecordSize) return with_attribute(std::move(e), "used", "false");
    e = with_attribute(std::move(e), "used", "true");
    for (std::size_t i = 0; i < 5; ++i) e = with_attribute(std::move(e), kIntFields[i], le32(font, 4 * i));
    for (std::size_t i = 0; i < 8; ++i) {
        e = with_attribute(std::move(e), kByteFields[i], static_cast<std::uint32_t>(font[20 + i]));
    }
    std::u16string units;
    // Stops at the first zero unit or at the end of the name field, so a name without a terminator
    // is not read past its field.
    for (std::size_t i = 0; i < kFaceNameUnits; ++i) {
        std::size_t off = kFaceNameOffset + 2 * i;
        auto u = static_cast<char16_t>(font[off] | font[off + 1] << 8);
        if (u == 0) break;
        units.push_back(u);
    }
    return with_attribute(std::move(e), "lfFaceName", utf16_to_utf8(units));
}

std::optional<FontBytes> read_font_element(const XmlNode& element) {
    auto used = find_attribute(element, "used");
    if (!used || *used != "true") return std::nullopt;
    // Starts as all zeros, which supplies the zero units after the face name.
    FontBytes f{};
    for (std::size_t i = 0; i < 5; ++i) {
        auto v = static_cast<std::uint32_t>(raw_int(element, kIntFields[i]));
        for (std::size_t k = 0; k < 4; ++k) f[4 * i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    // Keeps the low byte of the number: an attribute of 300 is stored as 44, and a missing one as
    // 0.
    for (std::size_t i = 0; i < 8; ++i) f[20 + i] = static_cast<std::uint8_t>(raw_int(element, kByteFields[i]));
    std::u16string face = utf8_to_utf16(find_attribute(element, "lfFaceName").value_or(""));
    // At most 31 units, so the name always ends with a zero unit; a character that
    // takes two units is kept whole or not at all.
    std::u16string_view kept = cut_utf16(face, kFaceNameUnits - 1);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        f[kFaceNameOffset + 2 * i] = static_cast<std::uint8_t>(kept[i] & 0xFF);
        f[kFaceNameOffset + 2 * i + 1] = static_cast<std::uint8_t>(kept[i] >> 8);
    }
    return f;
}

}  // namespace kestrix
