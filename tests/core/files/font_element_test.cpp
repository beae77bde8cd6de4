/*
 * Checks the conversion between a fixed-size font record and a Font XML element in both
 * directions. The tests build a record with make_font, or an element with used_with, pass it
 * through font_element or read_font_element, and compare attributes or bytes. They pin down when
 * an element counts as holding no font, and what becomes of numbers and face names that do not fit
 * the record.
 */
#include "core/files/font_element.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrix {
namespace {

// Numbers go in low byte first, so -16 becomes F0 FF FF FF. Fields without a parameter stay zero,
// and a face of 32 units leaves no ending zero.
FontBytes make_font(std::int32_t height, std::int32_t weight, std::uint8_t italic, std::u16string_view face) {
    FontBytes f{};
    auto put32 = [&](std::size_t off, std::int32_t v) {
        for (int i = 0; i < 4; ++i) f[off + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
    };
    put32(0, height);
    put32(16, weight);
    f[20] = italic;
    for (std::size_t i = 0; i < face.size() && i < kFaceNameUnits; ++i) {
        f[kFaceNameOffset + 2 * i] = static_cast<std::uint8_t>(face[i]);
        f[kFaceNameOffset + 2 * i + 1] = static_cast<std::uint8_t>(face[i] >> 8);
    }
    return f;
}

// Returns the whole 32-unit field, zeros included, so expected names must spell out their ending
// zeros.
std::u16string face_of(const FontBytes& f) {
    std::u16string s;
    for (std::size_t i = 0; i < kFaceNameUnits; ++i) {
        s.push_back(static_cast<char16_t>(f[kFaceNameOffset + 2 * i] | f[kFaceNameOffset + 2 * i + 1] << 8));
    }
    return s;
}

XmlNode used_with(const char* name, std::string_view value) {
    return with_attribute(with_attribute(new_element("Font"), "used", "true"), name, value);
}

TEST(FontElement, NoFontIsUsedFalse) {
    XmlNode none = font_element({});
    ASSERT_EQ(none.attributes.size(), 1u);
    EXPECT_EQ(none.attributes[0], (std::pair<std::string, std::string>{"used", "false"}));
    EXPECT_FALSE(read_font_element(none));
    // Sixty bytes are fewer than a whole record needs, so this must give the same single attribute
    // as no font at all.
    std::uint8_t short_record[60] = {};
    EXPECT_EQ(font_element(short_record).attributes.size(), 1u);
    // The match is exact: other case, a leading space or a number is not accepted.
    for (const char* used : {"True", "1", " true", "false"}) {
        EXPECT_FALSE(read_font_element(with_attribute(new_element("Font"), "used", used))) << used;
    }
    EXPECT_FALSE(read_font_element(new_element("Font")));
}

TEST(FontElement, RecordRoundTrips) {
    FontBytes f = make_font(-16, 700, 1, u"Arial");
    XmlNode e = font_element(f);
    // The loop below compares by index, so this list also fixes the order in which attributes are
    // written.
    const char* names[] = {"used",        "lfHeight",       "lfWidth",         "lfEscapement", "lfOrientation",
                           "lfWeight",    "lfItalic",       "lfUnderline",     "lfStrikeOut",  "lfCharSet",
                           "lfOutPrecision", "lfClipPrecision", "lfQuality", "lfPitchAndFamily", "lfFaceName"};
    ASSERT_EQ(e.attributes.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(e.attributes[i].first, names[i]);
    EXPECT_EQ(*find_attribute(e, "lfHeight"), "-16");
    EXPECT_EQ(*find_attribute(e, "lfWeight"), "700");
    EXPECT_EQ(*find_attribute(e, "lfItalic"), "1");
    EXPECT_EQ(*find_attribute(e, "lfFaceName"), "Arial");
    EXPECT_EQ(read_font_element(e), f);

    // With only used present the result is a record of zeros, which is different from no font.
    EXPECT_EQ(*read_font_element(with_attribute(new_element("Font"), "used", "true")), FontBytes{});
}

TEST(FontElement, NumbersReadRawWithLowByte) {
    EXPECT_EQ((*read_font_element(used_with("lfCharSet", "-1")))[23], 255);
    // A byte field keeps the low byte: 300 - 256 = 44.
    EXPECT_EQ((*read_font_element(used_with("lfCharSet", "300")))[23], 44);
    EXPECT_EQ((*read_font_element(used_with("lfWeight", "+400")))[16], 400 & 0xFF);
    EXPECT_EQ((*read_font_element(used_with("lfWeight", "+400")))[17], 400 >> 8);
    // Text that is not wholly a number leaves the field zero; the leading 400 of 400.0 is not
    // used.
    EXPECT_EQ(*read_font_element(used_with("lfWeight", " 400")), FontBytes{});
    EXPECT_EQ(*read_font_element(used_with("lfWeight", "400.0")), FontBytes{});
}

TEST(FontElement, FaceNameIsCutToThirtyOneUnits) {
    std::string forty(40, 'x');
    FontBytes f = *read_font_element(used_with("lfFaceName", forty));
    EXPECT_EQ(face_of(f), std::u16string(31, u'x') + u'\0');

    // A full 32-unit name in a record is written whole.
    FontBytes full = make_font(0, 0, 0, std::u16string(32, u'y'));
    // No zero ends this name, so the writer has to stop at the field's 32 units.
    EXPECT_EQ(*find_attribute(font_element(full), "lfFaceName"), std::string(32, 'y'));

    // A character outside the BMP that would start at unit 31 is dropped whole
    // instead of leaving half a surrogate pair in the record.
    std::string name = std::string(30, 'a') + "\xF0\x9F\x98\x80";  // U+1F600
    FontBytes cut = *read_font_element(used_with("lfFaceName", name));
    // The letters fill indices 0 to 29; the pair would need 30 and 31, but 31 is kept for the
    // zero.
    EXPECT_EQ(face_of(cut), std::u16string(30, u'a') + u'\0' + u'\0');
    // One unit earlier it fits.
    name = std::string(29, 'a') + "\xF0\x9F\x98\x80";
    FontBytes kept = *read_font_element(used_with("lfFaceName", name));
    EXPECT_EQ(face_of(kept), std::u16string(29, u'a') + u"\U0001F600" + u'\0');
    EXPECT_EQ(*find_attribute(font_element(kept), "lfFaceName"), name);

    // An unpaired surrogate in a record is written as U+FFFD.
    FontBytes lone = make_font(0, 0, 0, u"A\xD800" u"B");
    // The literal is split because B is a hex digit and would otherwise extend the escape before
    // it.
    EXPECT_EQ(*find_attribute(font_element(lone), "lfFaceName"), "A\xEF\xBF\xBD" "B");
}

}  // namespace
}  // namespace kestrix
