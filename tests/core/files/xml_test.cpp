/*
 * Checks the XML reader and writer that the other file formats are built on. Parsing turns text
 * into a tree of XmlNode values or into an error with a message and a line, and it stops at limits
 * on depth, elements and attributes. The builder functions make the same kind of tree in memory,
 * and the write functions turn a tree into indented text. Several tests go through both
 * directions, so escaping on one side must match decoding on the other.
 */
#include "core/files/xml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

namespace kestrix {
namespace {

// On a parse error this records the failure with the message and returns an empty node, so the
// calling test goes on and may report further mismatches that come from the same cause.
XmlNode parse_ok(std::string_view text) {
    auto r = parse_xml(text);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? std::move(r).value() : XmlNode{};
}

struct ErrorCase {
    const char* input;
    const char* message;
    std::size_t line;
};

TEST(XmlParse, ErrorsCarryMessageAndLine) {
    const ErrorCase cases[] = {
        {"", "empty document", 1},
        {"<?xml version=\"1.0\"?>\n<!-- only a comment -->\ntext\n", "empty document", 1},
        {"</a>", "unexpected end tag", 1},
        {"<a>\n", "unexpected end of file", 2},
        {"<a>\n<b>\n</c>", "mismatched end tag </c> for <b>", 3},
        // The line feed inside the first end tag is counted.
        {"<a></a\n>\n</b>", "unexpected end tag", 3},
        {"<a b='x>", "unterminated tag", 1},
        {"\n<", "unterminated tag", 2},
        {"<a b=x/>", "unquoted attribute", 1},
        {"<a b/>", "bad attribute", 1},
        {"<a \"b=\">", "unterminated attribute", 1},
        {"<?xml", "unterminated declaration", 1},
        {"<a>\n<!-- x", "unterminated comment", 2},
        {"<a>\n</a", "unterminated end tag", 2},
    };
    for (const auto& c : cases) {
        auto r = parse_xml(c.input);
        ASSERT_FALSE(r.ok()) << c.input;
        EXPECT_EQ(r.error().message, c.message) << c.input;
        EXPECT_EQ(r.error().line, c.line) << c.input;
    }
}

TEST(XmlParse, ShortestDeclarationAndCommentAreWhole) {
    // The closing mark may share characters with the opening one. In "<?>" the question mark
    // serves both, and in "<!-->" the two dashes do. A search that began after the opening mark
    // would run past the element that follows.
    EXPECT_EQ(parse_ok("<?><a/>").name, "a");
    EXPECT_EQ(parse_ok("<!--><a/>").name, "a");
}

TEST(XmlParse, ReadsAttributesTextsAndLines) {
    // Mixes the harder cases: either kind of quote with the other kind inside, two attributes with
    // no blank between them, blanks around an equals sign, and a name given twice.
    XmlNode root = parse_ok(
        "<?xml version=\"1.0\"?>\n"
        "<root k='say \"hi\"' m=\"it's\"n=\"3\" k=\"second\">\n"
        "  <child a = \"&lt;&amp;&gt;\">x<!-- c -->y<?p?>z</child>\r\n"
        "  <e/>\n"
        "</root>\n");
    EXPECT_EQ(root.name, "root");
    EXPECT_EQ(root.line, 2u);
    // The repeated k is kept, which makes four attributes and not three. A lookup by name returns
    // the first of them, and upper and lower case are distinct.
    ASSERT_EQ(root.attributes.size(), 4u);
    EXPECT_EQ(root.attributes[0], (std::pair<std::string, std::string>{"k", "say \"hi\""}));
    EXPECT_EQ(root.attributes[1].second, "it's");
    EXPECT_EQ(root.attributes[2].first, "n");
    EXPECT_EQ(*find_attribute(root, "k"), "say \"hi\"");
    EXPECT_FALSE(find_attribute(root, "K"));
    ASSERT_EQ(root.children.size(), 2u);
    const XmlNode& child = root.children[0];
    EXPECT_EQ(child.line, 3u);
    EXPECT_EQ(*find_attribute(child, "a"), "<&>");
    // The comment and the processing instruction are left out, and the pieces of text on either
    // side are joined without a separator.
    EXPECT_EQ(child.text, "xyz");
    EXPECT_EQ(root.children[1].line, 4u);
    // Carriage returns stay in the text; only line feeds count.
    EXPECT_EQ(root.text, "\n  \r\n  \n");
}

TEST(XmlParse, TopLevelRulesAndEntities) {
    // More than one top-level element is accepted, and the last one becomes the root.
    EXPECT_EQ(parse_ok("<a/><b/>").name, "b");
    // Entities are decoded in one pass: "&amp;lt;" becomes "&lt;" and is not decoded again into
    // "<". Numeric references and unknown names stay as they were written.
    EXPECT_EQ(parse_ok("<a>&amp;lt;&#65;&bogus;</a>").text, "&lt;&#65;&bogus;");
    EXPECT_EQ(decode_entities("&lt;&gt;&quot;&apos;&amp;"), "<>\"'&");
    // Unicode white space ends a name and is trimmed from end-tag names.
    XmlNode n = parse_ok("<a\xC2\xA0x=\"1\"></a\xE3\x80\x80>");
    EXPECT_EQ(n.name, "a");
    EXPECT_EQ(*find_attribute(n, "x"), "1");
    // Markup such as a document type declaration is read as a start tag.
    EXPECT_FALSE(parse_xml("<!DOCTYPE x><a/>").ok());
}

TEST(XmlParse, NestingIsBounded) {
    std::string ok, deep;
    // Exactly the permitted number of levels must still parse, so the limit is inclusive.
    for (std::size_t i = 0; i < kMaxXmlDepth; ++i) ok += "<e>";
    for (std::size_t i = 0; i < kMaxXmlDepth; ++i) ok += "</e>";
    EXPECT_TRUE(parse_xml(ok).ok());

    // A million levels, one per line: refused at the first level too many.
    for (int i = 0; i < 1000000; ++i) deep += "<e>\n";
    auto r = parse_xml(deep);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "elements nested deeper than 256");
    // With one start tag on each line the line number equals the depth, so the error must be at
    // level 257. A later line would mean that parsing went on beyond the limit.
    EXPECT_EQ(r.error().line, kMaxXmlDepth + 1);
    // Self-closing elements count too.
    std::string leaf = ok.substr(0, kMaxXmlDepth * 3) + "<x/>";
    EXPECT_EQ(parse_xml(leaf).error().message, "elements nested deeper than 256");
}

TEST(XmlParse, ElementsAndAttributesAreBounded) {
    // Allows three elements and two attributes; the text is the name the messages use for the kind
    // of file.
    const XmlLimits limits{3, 2, "a test file"};
    struct Case {
        const char* input;
        std::string message;  // empty: parses
        std::size_t line;
    };
    const Case cases[] = {
        {"<a x='1'>\n<b/>\n<c y='2'/>\n</a>", "", 0},
        {"<a>\n<b/>\n<c/>\n<d/>\n</a>", "the document has more than 3 elements; a test file holds at most 3", 4},
        {"<a x='1'>\n<b y='2' z='3'/>\n</a>", "the document has more than 2 attributes; a test file holds at most 2", 2},
        // The bound is met before anything after it is read: this text is cut off.
        {"<a>\n<b/>\n<c/>\n<d/>\n<e", "the document has more than 3 elements; a test file holds at most 3", 4},
    };
    for (const Case& c : cases) {
        auto r = parse_xml(c.input, limits);
        if (c.message.empty()) {
            EXPECT_TRUE(r.ok()) << c.input;
        } else {
            ASSERT_FALSE(r.ok()) << c.input;
            EXPECT_EQ(r.error(), (XmlError{c.message, c.line})) << c.input;
        }
    }
}

TEST(XmlTree, DeepTreesNeedNoCallStack) {
    // Built with the builders, far deeper than the parser allows: copying, comparing,
    // writing and freeing must not recurse.
    XmlNode n = new_element("e");
    // Wraps the tree in a new parent each time. Moving the old tree in avoids copying it, which
    // would make the work grow with the square of the depth.
    for (int i = 0; i < 300000; ++i) n = with_child(new_element("e"), std::move(n));
    XmlNode copy = clone_node(n);
    EXPECT_TRUE(copy == n);
    // Changes a node below the root, so the comparison has to look further down to see the
    // difference.
    copy.children[0].children[0].name = "f";
    EXPECT_FALSE(copy == n);
    // Assigning a descendant to its ancestor keeps the descendant.
    n = std::move(n.children[0]);
    EXPECT_EQ(n.name, "e");
}

// Each level is indented by three blanks, starting from the level passed in, and an element that
// has only text stays on one line.
TEST(XmlWrite, IndentedForm) {
    XmlNode data = with_child(with_child(new_element("Data"), with_text(new_element("Function"), 3u)),
                              new_element("Formats"));
    std::string out;
    write_xml_element(data, 0, out);
    EXPECT_EQ(out, "<Data>\n   <Function>3</Function>\n   <Formats/>\n</Data>\n");

    // Text beside children is not written; an empty element closes itself.
    XmlNode mixed = parse_ok("<a>text<b></b></a>");
    out.clear();
    write_xml_element(mixed, 1, out);
    EXPECT_EQ(out, "   <a>\n      <b/>\n   </a>\n");
}

TEST(XmlWrite, EscapedValuesReadBack) {
    const std::string value = "a&b<c>d\"e'f";
    // The apostrophe is left as it is, which is enough because attribute values are written in
    // double quotes.
    EXPECT_EQ(escape_xml(value), "a&amp;b&lt;c&gt;d&quot;e'f");
    XmlNode n = with_text(with_attribute(new_element("v"), "x", value), value);
    std::string doc = write_xml_document(n);
    EXPECT_TRUE(doc.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<v x="));
    XmlNode back = parse_ok(doc);
    EXPECT_EQ(*find_attribute(back, "x"), value);
    EXPECT_EQ(back.text, value);
}

TEST(XmlWrite, ValueTexts) {
    // Numbers are written in full without an exponent, with no decimal point for whole values. The
    // sign of negative zero is kept.
    struct {
        double v;
        const char* text;
    } floats[] = {{65535, "65535"}, {0, "0"},          {6553.5, "6553.5"}, {0.1, "0.1"},
                  {-0.0, "-0"},     {1e21, "1000000000000000000000"},     {-2.5e-5, "-0.000025"}};
    for (const auto& f : floats) EXPECT_EQ(xml_float_text(f.v), f.text);
    EXPECT_EQ(xml_float_text(std::numeric_limits<double>::quiet_NaN()), "NaN");
    // The sign of a NaN is not written, so both forms give the same text, whereas infinity keeps
    // its sign.
    EXPECT_EQ(xml_float_text(-std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(xml_float_text(-std::numeric_limits<double>::infinity()), "-inf");
    // The smallest positive double needs hundreds of digits after the point when written without
    // an exponent, and reading the text back must still give exactly that value.
    std::string tiny = xml_float_text(5e-324);
    EXPECT_EQ(tiny.find('e'), std::string::npos);
    EXPECT_EQ(std::strtod(tiny.c_str(), nullptr), 5e-324);
    // Written as a subtraction because 2147483648 does not fit in an int, so the lowest value
    // cannot be written directly as a literal.
    EXPECT_EQ(int_text(-2147483647 - 1), "-2147483648");
    // The highest unsigned 64-bit value would come out negative or cut off if it passed through a
    // signed or narrower type.
    XmlNode a = with_attribute(with_attribute(new_element("a"), "idx", std::uint64_t{18446744073709551615u}), "s",
                               std::int32_t{-5});
    EXPECT_EQ(a.attributes[0].second, "18446744073709551615");
    EXPECT_EQ(a.attributes[1].second, "-5");
}

TEST(XmlTree, ChildrenNamedGivesOrdinals) {
    XmlNode n = parse_ok("<r><F/><x/><F a='1'/><F a='2'/></r>");
    std::vector<std::pair<std::size_t, std::string>> seen;
    // The ordinal counts only the children with the given name. The three F elements are at
    // positions 0, 2 and 3 of the child list but get 0, 1 and 2.
    for (auto [ordinal, child] : children_named(n, "F")) {
        seen.emplace_back(ordinal, std::string(find_attribute(child, "a").value_or("-")));
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::string>>{{0, "-"}, {1, "1"}, {2, "2"}}));
    // The result points at the node inside the tree and is no copy, and a name that does not occur
    // gives a null pointer.
    EXPECT_EQ(find_child(n, "x"), &n.children[1]);
    EXPECT_EQ(find_child(n, "y"), nullptr);
}

}  // namespace
}  // namespace kestrix
