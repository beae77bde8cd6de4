/*
 * Checks the line and list parsers: taking one line at a time, matching a "key=" prefix, reading
 * an unsigned 32-bit number and reading hex byte pairs. The line source keeps its position, so the
 * expectations within a test depend on their order: a call uses up its line even when the match
 * fails. Errors are compared whole, as a message or, for the byte list, as an offset.
 */
#include "core/files/lists.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(ValueFileLines, SplitsAtLineFeeds) {
    ValueFileLines lines("a=1\r\nb=2\nc=3");
    EXPECT_EQ(*lines.next(), "a=1");
    EXPECT_EQ(*lines.next(), "b=2");
    EXPECT_EQ(*lines.next(), "c=3");
    EXPECT_FALSE(lines.next());
    // A final line feed ends the last line and does not open an empty one after it.
    ValueFileLines ended("x\n");
    EXPECT_EQ(*ended.next(), "x");
    EXPECT_FALSE(ended.next());
}

TEST(ExpectKeyValue, NeedsTheExactPrefix) {
    ValueFileLines lines("Quantity=10\nQuantity= 10 \n0=a=b\n Quantity=1\nquantity=1\n");
    EXPECT_EQ(*expect_key_value(lines, "Quantity"), "10");
    auto spaced = expect_key_value(lines, "Quantity");
    EXPECT_EQ(*spaced, " 10 ");
    EXPECT_EQ(*parse_u32_text(*spaced), 10u);
    EXPECT_EQ(*expect_key_value(lines, "0"), "a=b");
    EXPECT_EQ(expect_key_value(lines, "Quantity").error(),
              FileError::corrupted("Expected 'Quantity=' but found ' Quantity=1'"));
    EXPECT_EQ(expect_key_value(lines, "Quantity").error().text, "Expected 'Quantity=' but found 'quantity=1'");
    // Past the end, a missing line reads as an empty one.
    EXPECT_EQ(expect_key_value(lines, "Quantity").error().text, "Expected 'Quantity=' but found ''");

    // Here the line comes from an optional that the call empties, so a second call reports an
    // empty line.
    std::optional<std::string> held = "Slave ID=5";
    EXPECT_EQ(*expect_key_value_line(held, "Slave ID"), "5");
    EXPECT_FALSE(held);
    EXPECT_EQ(expect_key_value_line(held, "Slave ID").error().text, "Expected 'Slave ID=' but found ''");
}

TEST(ParseU32Text, RangeAndForm) {
    EXPECT_EQ(*parse_u32_text("+7"), 7u);
    EXPECT_EQ(*parse_u32_text("4294967295"), 4294967295u);
    for (const char* bad : {"-1", "", "1.0", "0x10", "4294967296"}) {
        EXPECT_EQ(parse_u32_text(bad).error(), FileError::corrupted("'" + std::string(bad) + "' is not a number"));
    }
}

TEST(ParseByteList, PairsAndSeparators) {
    const std::vector<std::uint8_t> abc{1, 2, 3};
    for (const char* text : {"01 02 03", "010203", "01,02.03", "01 02 03 ", "   01 02 03", "01 02 03// note"}) {
        auto r = parse_byte_list(text);
        ASSERT_TRUE(r.ok()) << text;
        EXPECT_EQ(*r, abc) << text;
    }
    EXPECT_EQ(*parse_byte_list("0a FF"), (std::vector<std::uint8_t>{0x0A, 0xFF}));
    EXPECT_EQ(*parse_byte_list("01 02 // c"), (std::vector<std::uint8_t>{1, 2}));
    for (const char* empty : {"", "    ", "// only a comment"}) EXPECT_TRUE(parse_byte_list(empty)->empty());
}

TEST(ParseByteList, FailurePositions) {
    // Offsets count from the first character after leading blanks: in "   01 0x" the bad pair
    // starts at 6 in the text but is reported as 3. One separator may follow a pair, so the second
    // space of "01  02" fails at 3.
    const std::pair<const char*, std::size_t> cases[] = {
        {"01  02", 3}, {"1 2", 0},   {"012", 2},     {"01,,02", 3},     {"01\t02", 2},
        {"01 02  // c", 6}, {"   01 0x", 3}, {"01 \xC3\xA9", 3}, {"\xE3\x80\x80" "0g", 0},
    };
    for (auto [text, pos] : cases) {
        auto r = parse_byte_list(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error(), pos) << text;
    }
}

}  // namespace
}  // namespace kestrix
