/*
 * Checks a cursor that reads little-endian numbers and length-prefixed strings from a byte vector,
 * and the writer of those strings. Each case lays out bytes by hand, reads them, and compares the
 * value or error and where the cursor ends up. The last test closes the loop by passing the
 * writer's output back through the same cursor.
 */
#include "core/files/bin.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrix {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ByteCursor, FixedReadsAndEndOfData) {
    Bytes b{1, 2, 3, 4};
    ByteCursor c(b);
    EXPECT_EQ(*c.read_uint32(), 0x04030201u);
    EXPECT_EQ(c.position(), 4u);
    EXPECT_TRUE(c.skip(0).ok());
    EXPECT_TRUE(c.take(0)->empty());
    // Zero-length skips and takes succeed at the very end; a one-byte read there fails and names
    // offset 4.
    EXPECT_EQ(c.read_uint8().error(), ByteCursor::end_of_data("bytes", 4));

    Bytes three{1, 2, 3};
    ByteCursor s(three);
    // A failed read consumes nothing: the 16-bit read below still starts at offset 0 and takes 01
    // 02.
    auto r = s.read_uint32();
    EXPECT_EQ(file_error_text(r.error()), "File corrupted. unexpected end of data reading bytes at offset 0");
    EXPECT_EQ(s.position(), 0u);
    EXPECT_EQ(*s.read_uint16(), 0x0201);
    EXPECT_FALSE(s.take(2).ok());
    // Added to position 2, this count would wrap round to 1 and look in range, so it has to be
    // compared with the bytes left.
    EXPECT_FALSE(s.skip(UINT64_MAX).ok());
    EXPECT_EQ(s.position(), 2u);
    EXPECT_EQ(s.take(1)->front(), 3);
}

TEST(ArchiveString, ReadsEveryForm) {
    struct Case {
        Bytes bytes;
        std::string text;
        std::size_t consumed;
    };
    // FF passes the count on to the next 16 bits, 0x012C = 300, so 1 + 2 + 300 = 303 bytes are
    // consumed.
    Bytes long_single = cat({{0xFF, 0x2C, 0x01}, Bytes(300, 'x')});
    // FF and then FFFF pass the count on to 32 bits: 1 + 2 + 4 + 5 = 12 bytes.
    Bytes seven = cat({{0xFF, 0xFF, 0xFF, 5, 0, 0, 0}, Bytes(5, 'y')});
    // Counts after the FF FE FF marker are UTF-16 units, not characters: the pair D83D DE00 counts
    // as 2 and gives one character, while the lone D800 becomes U+FFFD.
    const Case cases[] = {
        {{3, 0x41, 0xE9, 0x42}, "A\xC3\xA9" "B", 4},
        {{0xFF, 0xFE, 0xFF, 2, 0x41, 0, 0x42, 0}, "AB", 8},
        {{0xFF, 0xFF, 0xFE, 0xFF, 2, 0x41, 0, 0x42, 0}, "AB", 9},
        {{0xFF, 0xFE, 0xFF, 1, 0x00, 0xD8}, "\xEF\xBF\xBD", 6},
        {{0xFF, 0xFE, 0xFF, 2, 0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80", 8},
        {long_single, std::string(300, 'x'), 303},
        {seven, std::string(5, 'y'), 12},
        {{0}, "", 1},
    };
    for (const auto& c : cases) {
        ByteCursor cur(c.bytes);
        auto r = cur.read_archive_string();
        ASSERT_TRUE(r.ok()) << c.text;
        EXPECT_EQ(*r, c.text);
        EXPECT_EQ(cur.position(), c.consumed);
    }
}

TEST(ArchiveString, ShortDataFailsAtTheRightOffset) {
    // FF FE 05 is no marker: the length byte FF and a 16-bit count of 1534.
    Bytes fe{0xFF, 0xFE, 0x05, 'a'};
    ByteCursor c1(fe);
    EXPECT_EQ(c1.read_archive_string().error(), ByteCursor::end_of_data("string", 0));

    // The ten leading bytes show that the error gives the offset where the string starts in the
    // whole data, and that the cursor returns there.
    Bytes at10 = cat({Bytes(10, 0), {5, 0x41, 0x42}});
    ByteCursor c2(at10);
    ASSERT_TRUE(c2.skip(10).ok());
    EXPECT_EQ(c2.read_archive_string().error(), ByteCursor::end_of_data("string", 10));
    EXPECT_EQ(c2.position(), 10u);

    Bytes marker{0xFF, 0xFE, 0xFF};
    ByteCursor c3(marker);
    // When the count itself is cut short, the error names the offset of that inner read, here 3,
    // not the start of the string.
    EXPECT_EQ(c3.read_archive_string().error(), ByteCursor::end_of_data("bytes", 3));
    ByteCursor c4(Bytes{});
    EXPECT_EQ(c4.read_archive_string().error(), ByteCursor::end_of_data("bytes", 0));
    Bytes escape{0xFF, 0xFF, 0xFF, 1};
    ByteCursor c5(escape);
    EXPECT_EQ(c5.read_archive_string().error(), ByteCursor::end_of_data("bytes", 3));

    // A count of four thousand million UTF-16 units is refused before any allocation.
    Bytes huge{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ByteCursor c6(huge);
    EXPECT_EQ(c6.read_archive_string().error(), ByteCursor::end_of_data("string", 0));
}

TEST(ArchiveString, WriterFormsReadBack) {
    struct Case {
        std::u16string units;
        Bytes head;
    };
    // 65534 still fits the 16-bit count, but 65535 is FFFF, the escape to 32 bits, and so needs
    // the longer head.
    const Case cases[] = {
        {u"", {0xFF, 0xFE, 0xFF, 0}},
        {u"AB", {0xFF, 0xFE, 0xFF, 2}},
        {std::u16string(300, u'\u00E9'), {0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}},
        {std::u16string(65534, u'z'), {0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF}},
        {std::u16string(65535, u'z'), {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
    };
    for (const auto& c : cases) {
        std::string text;
        // The writer takes UTF-8, so the units are translated here; a unit other than z, A or B
        // becomes é, and a case with a new character needs its own branch.
        for (char16_t u : c.units) text += u == u'z' ? "z" : u == u'A' ? "A" : u == u'B' ? "B" : "\xC3\xA9";
        Bytes out;
        write_archive_string(out, text);
        ASSERT_GE(out.size(), c.head.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.head.size())), c.head);
        EXPECT_EQ(out.size(), c.head.size() + 2 * c.units.size());
        ByteCursor cur(out);
        EXPECT_EQ(*cur.read_archive_string(), text);
        EXPECT_EQ(cur.remaining(), 0u);
    }
    Bytes ab;
    // Exact bytes pin the order within each unit, which a round trip would miss if writer and
    // reader swapped it alike.
    write_archive_string(ab, "AB");
    EXPECT_EQ(ab, (Bytes{0xFF, 0xFE, 0xFF, 2, 0x41, 0, 0x42, 0}));
}

}  // namespace
}  // namespace kestrix
