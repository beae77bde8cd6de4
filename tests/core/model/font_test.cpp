#include "core/model/font.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(FontRecord, FieldsSitAtTheirOffsets) {
    FontRecord f;
    f.height = -16;
    f.weight = 700;
    f.italic = 1;
    f.pitch_and_family = 0x22;
    set_face_name(f, "Arial");
    const FontBytes b = encode_font(f);
    EXPECT_EQ(b[0], 0xF0);
    EXPECT_EQ(b[3], 0xFF);
    EXPECT_EQ(b[16], 0xBC);
    EXPECT_EQ(b[17], 0x02);
    EXPECT_EQ(b[20], 1);
    EXPECT_EQ(b[27], 0x22);
    EXPECT_EQ(b[28], 'A');
    EXPECT_EQ(b[29], 0);
    EXPECT_EQ(b[36], 'l');
    EXPECT_EQ(b[38], 0);
    EXPECT_EQ(decode_font(b), f);
    EXPECT_EQ(face_name_text(decode_font(b)), "Arial");
}

TEST(FontRecord, FaceNameLimits) {
    FontRecord f;
    set_face_name(f, std::string(40, 'x'));
    EXPECT_EQ(face_name_text(f), std::string(31, 'x'));
    EXPECT_EQ(f.face_name[31], 0);

    // A character outside the BMP starting at unit 31 keeps only its first unit,
    // which reads back as U+FFFD.
    set_face_name(f, std::string(30, 'a') + "\xF0\x9F\x98\x80");
    EXPECT_EQ(f.face_name[30], 0xD83D);
    EXPECT_EQ(f.face_name[31], 0);
    EXPECT_EQ(face_name_text(f), std::string(30, 'a') + "\xEF\xBF\xBD");

    // A record whose 32 units are all non-zero gives all 32.
    f.face_name.fill(u'z');
    EXPECT_EQ(face_name_text(f), std::string(32, 'z'));

    set_face_name(f, "\xC3\xA9t\xE9");  // é, t, then a malformed byte
    EXPECT_EQ(face_name_text(f), "\xC3\xA9t\xEF\xBF\xBD");
}

TEST(FontRecord, ShortByteListsAreNoFont) {
    std::vector<std::uint8_t> bytes(91, 1);
    EXPECT_EQ(font_from_bytes(bytes), std::nullopt);
    bytes.resize(100, 2);
    auto font = font_from_bytes(bytes);
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ((*font)[90], 1);
    EXPECT_EQ((*font)[91], 2);
}

}  // namespace
}  // namespace kestrix
