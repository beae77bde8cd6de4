#include "core/files/xml_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrix {
namespace {

XmlNode parsed_values(std::string_view text) {
    auto r = parse_xml(text);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; a failed
    // parse yields an empty node.
    EXPECT_TRUE(r.ok());
    return r.ok() ? std::move(r).value() : XmlNode{};
}

XmlNode with_v(std::string_view value) { return with_attribute(new_element("e"), "v", value); }

TEST(XmlValues, AttrIntReadsTrimmedDecimal) {
    // The non-breaking space counts as trimmable. Its literal is split because the hex escape
    // would otherwise swallow the 9.
    const std::pair<const char*, std::int64_t> good[] = {
        {" 42 ", 42}, {"+5", 5}, {"007", 7}, {"-0", 0}, {"\xC2\xA0" "9\t", 9}, {"-9223372036854775808", INT64_MIN}};
    for (auto [text, value] : good) {
        auto r = attr_int(with_v(text), "v", INT64_MIN, INT64_MAX);
        ASSERT_TRUE(r.ok()) << text;
        EXPECT_EQ(**r, value) << text;
    }
    // Twenty digits overflow 64 bits and count as malformed, not as out of range.
    for (const char* bad : {"", "+", "1.5", "1e3", "0x10", "99999999999999999999", "- 1", "1 2"}) {
        auto r = attr_int(with_v(bad), "v", 0, 10);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error(), FileError::xml("bad number in attribute v", 0)) << bad;
    }
    // A missing attribute is a success with an empty optional.
    EXPECT_FALSE(attr_int(with_v("1"), "w", 0, 1)->has_value());
    auto range = attr_int(with_v("256"), "v", 0, 255);
    EXPECT_EQ(range.error().text, "attribute v=256 out of range (0..255)");
}

TEST(XmlValues, ChildReadersReportTheChildLine) {
    XmlNode root = parsed_values("<r>\n<A>2</A>\n<B/>\n<C> 1 </C><A>0</A></r>");
    auto a = child_int(root, "A", 0, 5);
    EXPECT_EQ(**a, 2);
    EXPECT_EQ(child_int(root, "B", 0, 5).error(), FileError::xml("bad number in <B>", 3));
    EXPECT_EQ(child_bool(root, "A", false).error(), FileError::xml("value 2 of <A> out of range (0..1)", 2));
    EXPECT_TRUE(*child_bool(root, "C", false));
    EXPECT_TRUE(*child_bool(root, "Missing", true));
    // Text keeps the spaces that the number readers trim.
    EXPECT_EQ(*child_text(root, "C"), " 1 ");
    EXPECT_FALSE(child_text(root, "Missing"));
}

TEST(XmlValues, AttrF64Grammar) {
    // Overflow gives infinity and underflow zero; -0.0 equals 0.0, so the sign of the last row is
    // not checked.
    const std::pair<const char*, double> good[] = {
        {"6553.5", 6553.5}, {"-.5", -0.5}, {"1.", 1.0}, {"1E-3", 0.001}, {"+2", 2}, {"inf", INFINITY},
        {"-Infinity", -INFINITY}, {" 3 ", 3}, {"1e400", INFINITY}, {"-1e-400", -0.0}};
    for (auto [text, value] : good) {
        auto r = attr_f64(with_v(text), "v");
        ASSERT_TRUE(r.ok()) << text;
        EXPECT_EQ(**r, value) << text;
    }
    EXPECT_TRUE(std::isnan(**attr_f64(with_v("NaN"), "v")));
    for (const char* bad : {".", "1e", "", "e5", "0x1p3", "nan(1)", "1.2.3", "in f"}) {
        EXPECT_EQ(attr_f64(with_v(bad), "v").error().text, "bad number in attribute v") << bad;
    }
}

TEST(XmlValues, ChildColor) {
    // 300 wraps to 44, while -1 and the space-led 5 read as 0. Red fills the low byte, then green,
    // then blue.
    XmlNode root = parsed_values(
        "<r><A r='300' g='2' b='3'/><B r=' 5' g='-1' b='+7'/><C/><D r='4294967296'/><A r='9'/></r>");
    EXPECT_EQ(child_color(root, "A"), 44u | 2u << 8 | 3u << 16);
    EXPECT_EQ(child_color(root, "B"), 7u << 16);
    EXPECT_EQ(child_color(root, "C"), 0u);
    EXPECT_EQ(child_color(root, "D"), 0u);
    EXPECT_EQ(child_color(root, "None"), kNoColor);
}

TEST(XmlValues, AttrIdx) {
    XmlNode e = parsed_values("<r>\n<c idx='-1'/><c idx='10'/><c/><c idx='9'/></r>");
    // A missing idx is an error here, unlike in attr_int, and a count of 10 allows 0 to 9.
    EXPECT_EQ(attr_idx(e.children[0], 10).error(),
              FileError::xml("attribute idx=-1 out of range (0..9223372036854775807)", 2));
    EXPECT_EQ(attr_idx(e.children[1], 10).error().text, "not valid index 10");
    EXPECT_EQ(attr_idx(e.children[2], 10).error().text, "attribute idx not found");
    EXPECT_EQ(*attr_idx(e.children[3], 10), 9u);
}

TEST(FileErrorText, DisplayForms) {
    EXPECT_EQ(file_error_text(FileError::message("plain")), "plain");
    EXPECT_EQ(file_error_text(FileError::newer_version()), "This file needs a newer version of the program.");
    EXPECT_EQ(file_error_text(FileError::corrupted("bad")), "File corrupted. bad");
    EXPECT_EQ(file_error_text(FileError::xml("unterminated tag", 7)), "File error at line 7: unterminated tag");
}

}  // namespace
}  // namespace kestrix
