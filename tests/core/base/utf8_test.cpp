/*
 * Checks UTF-8 encoding, decoding and white-space lookup by byte offset. Malformed input is not an
 * error to the decoder: it yields the replacement character and a size by which a caller can move
 * on.
 */
#include "core/base/utf8.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(Utf8, AppendsEachLength) {
    std::string s;
    // One character for each encoded length, from one byte to four.
    for (char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) append_utf8(s, cp);
    EXPECT_EQ(s, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Utf8, DecodesWellFormedCharacters) {
    const std::string_view s = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    // The offsets add up the sizes before them: 1, then 1 + 2 = 3, then 3 + 3 = 6.
    const Utf8Char a = decode_utf8(s, 0), e = decode_utf8(s, 1), euro = decode_utf8(s, 3), face = decode_utf8(s, 6);
    EXPECT_TRUE(a.valid && e.valid && euro.valid && face.valid);
    EXPECT_EQ(a.code_point, U'A');
    EXPECT_EQ(e.code_point, U'\u00E9');
    EXPECT_EQ(euro.code_point, U'\u20AC');
    EXPECT_EQ(face.code_point, U'\U0001F600');
    EXPECT_EQ(a.size + e.size + euro.size + face.size, s.size());
}

TEST(Utf8, MalformedSequenceCoversItsLongestGoodStart) {
    const Utf8Char lead = decode_utf8("\xC0\x80", 0);  // overlong lead byte
    EXPECT_FALSE(lead.valid);
    EXPECT_EQ(lead.size, 1u);
    EXPECT_EQ(lead.code_point, kReplacementChar);
    const Utf8Char cut = decode_utf8("\xE2\x82", 0);  // ends too early
    EXPECT_FALSE(cut.valid);
    EXPECT_EQ(cut.size, 2u);
    const Utf8Char broken = decode_utf8("\xF0\x9F" "A", 0);  // a continuation byte is missing
    EXPECT_FALSE(broken.valid);
    EXPECT_EQ(broken.size, 2u);
    const Utf8Char surrogate = decode_utf8("\xED\xA0\x80", 0);
    EXPECT_FALSE(surrogate.valid);
    // After 0xED only 0x80 to 0x9F may follow, so 0xA0 already breaks the sequence and the good
    // start is one byte.
    EXPECT_EQ(surrogate.size, 1u);
    EXPECT_EQ(utf8_sequence_length("\xED\xA0\x80", 0), 0u);
    EXPECT_EQ(utf8_sequence_length("\xED\x9F\xBF", 0), 3u);
}

TEST(Utf8, WhiteSpaceCharacters) {
    EXPECT_EQ(white_space_at("\t", 0), 1u);
    EXPECT_EQ(white_space_at("\xC2\xA0", 0), 2u);
    EXPECT_EQ(white_space_at("\xE2\x80\xAF", 0), 3u);
    EXPECT_EQ(white_space_at("\xE2\x81\x9F", 0), 3u);
    EXPECT_EQ(white_space_at("\xE2\x80\x8B", 0), 0u);  // zero-width space
    EXPECT_EQ(white_space_at("\xC2", 0), 0u);
    // An offset at the end of the text gives 0.
    EXPECT_EQ(white_space_at("x", 1), 0u);
}

}  // namespace
}  // namespace kestrix
