// Opening any document is bounded: the largest legitimate poll documents and
// workspaces open, and files built to cost the most are refused with the bound.
#include "core/files/doc_limits.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/docfile.h"
#include "core/files/mbp.h"
#include "core/files/mbw.h"
#include "core/model/table.h"
#include "tests/support/largest_documents.h"
#include "tests/support/legacy_builder.h"
#include "tests/support/read_results.h"

namespace kestrix {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of_text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// `head`, then `item` as often as fits in the 64 MiB a document file may have, then `tail`.
Bytes filled(std::string_view head, std::string_view item, std::string_view tail) {
    Bytes out;
    out.reserve(kMaxDocumentFileBytes);
    out.insert(out.end(), head.begin(), head.end());
    const std::size_t n = (kMaxDocumentFileBytes - head.size() - tail.size()) / item.size();
    std::string chunk;
    for (int i = 0; i < 4096; ++i) chunk += item;
    for (std::size_t i = 0; i < n / 4096; ++i) out.insert(out.end(), chunk.begin(), chunk.end());
    for (std::size_t i = 0; i < n % 4096; ++i) out.insert(out.end(), item.begin(), item.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

enum class Reader { poll, workspace };

std::string open_error(Reader reader, Bytes bytes) {
    if (reader == Reader::poll) return test::read_error_text(read_poll_document_bytes(std::move(bytes)));
    return test::read_error_text(read_workspace_bytes(std::move(bytes)));
}

std::string too_many(std::size_t line, std::size_t bound, std::string_view what, std::string_view holder) {
    const std::string n = std::to_string(bound);
    return "File error at line " + std::to_string(line) + ": the document has more than " + n + " " +
           std::string(what) + "; " + std::string(holder) + " holds at most " + n;
}

// A coil window of 2000 rows: the frame every generated poll document below uses.
constexpr std::string_view kHead = "<DoduroVoru>\n<Data><Function>1</Function><Address>0</Address><Quantity>2000</Quantity>";
constexpr std::string_view kTail = "</Data></DoduroVoru>";

TEST(DocumentLimits, HugeFilesAreRefusedWithTheBound) {
    const std::string head = std::string(kHead);
    const std::string tail = std::string(kTail);
    struct Case {
        const char* name;
        Reader reader;
        std::function<Bytes()> bytes;  // made when the case runs: each is 64 MiB
        std::string error;
    };
    const Case cases[] = {
        // Each file ends cut off, so a reader that went on to the end would fail otherwise.
        {"16 million empty elements", Reader::poll, [&] { return filled("<DoduroVoru>\n", "<a/>", "<"); },
         too_many(2, kMaxDocumentElements, "elements", "a poll document")},
        {"4 million cells", Reader::poll, [&] { return filled(head + "<CellData>", "<Cell idx=\"0\"/>", "<"); },
         too_many(2, kMaxDocumentElements, "elements", "a poll document")},
        {"13 million attributes", Reader::poll, [&] { return filled(head + "<Extra", " a=\"\"", "/><"); },
         too_many(2, kMaxDocumentAttributes, "attributes", "a poll document")},
        {"2.5 million value names", Reader::poll,
         [&] { return filled(head + "<ValueNames><Names idx=\"0\">", "<Name value=\"1\" name=\"x\"/>", "<"); },
         too_many(2, kMaxDocumentAttributes, "attributes", "a poll document")},
        {"1.4 million workspace documents", Reader::workspace,
         [] { return filled("<DoduroVoru>\n<Documents>", "<Document><FilePath>a</FilePath></Document>", "<"); },
         too_many(2, kMaxDocumentElements, "elements", "a workspace")},
        {"22 million levels of nesting", Reader::poll, [] { return filled("", "<a>", ""); },
         "File error at line 1: elements nested deeper than 256"},
        {"invalid UTF-8 that would grow past 64 MiB", Reader::poll,
         [&] { return filled(head + "<CellData><Cell idx=\"0\"><Name>", "\xFF", "</Name></Cell></CellData>" + tail); },
         "The document is larger than 64 MiB once its invalid UTF-8 is replaced."},
    };
    for (const Case& c : cases) EXPECT_EQ(open_error(c.reader, c.bytes()), c.error) << c.name;
}

TEST(DocumentLimits, TheBoundsAreExact) {
    // Valid documents holding exactly the bound, and one more.
    auto with_elements = [](std::size_t n) {
        std::string s = std::string(kHead) + "<RowHight>";
        for (std::size_t i = 6; i < n; ++i) s += "<RH/>";  // 6: the root, Data, its three values, RowHight
        return bytes_of_text(s + "</RowHight>" + std::string(kTail));
    };
    auto with_attributes = [](std::size_t n) {
        std::string s = std::string(kHead) + "<Extra";
        for (std::size_t i = 0; i < n; ++i) s += " a=\"\"";
        return bytes_of_text(s + "/>" + std::string(kTail));
    };
    EXPECT_EQ(open_error(Reader::poll, with_elements(kMaxDocumentElements)), "read");
    EXPECT_EQ(open_error(Reader::poll, with_elements(kMaxDocumentElements + 1)),
              too_many(2, kMaxDocumentElements, "elements", "a poll document"));
    EXPECT_EQ(open_error(Reader::poll, with_attributes(kMaxDocumentAttributes)), "read");
    EXPECT_EQ(open_error(Reader::poll, with_attributes(kMaxDocumentAttributes + 1)),
              too_many(2, kMaxDocumentAttributes, "attributes", "a poll document"));
}

struct Counts {
    std::size_t elements = 0;
    std::size_t attributes = 0;
    bool operator==(const Counts&) const = default;
};

// The elements and attributes of a document as the program writes it, counted in its
// text without the reader: each '<' that opens an element (not a closing tag, not the
// declaration) and each pair of quotation marks around an attribute's value. The writer
// escapes both characters everywhere else.
Counts counted_in_text(std::string_view text) {
    Counts c;
    std::size_t quotes = 0;
    bool in_declaration = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<') {
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            in_declaration = next == '?';
            if (next != '?' && next != '/') ++c.elements;
        } else if (text[i] == '"' && !in_declaration) {
            ++quotes;
        }
    }
    c.attributes = quotes / 2;
    return c;
}

// A document of known counts, with the characters that could mislead a count inside
// values and texts: the text count and the reader agree with them, and the reader holds
// the document to bounds at exactly those counts.
TEST(DocumentLimits, AFixtureOfKnownCountsIsCountedAlikeByTheTextAndTheReader) {
    const Counts known{5, 6};  // r, c, d, g, i; a, b, e, f, h, j
    const std::string fixture = std::string(kXmlDeclaration) +
                                "<r a=\"1\" b=\"x=&quot;y&quot; &lt;z/&gt;\">\n"
                                "   <c/>\n"
                                "   <d e=\"\" f=\"&lt;q a=&quot;1&quot;&gt;\">t=&quot;u&quot; &lt;v w=&quot;&quot;/&gt;</d>\n"
                                "   <g h=\"3\" j=\"4\">\n"
                                "      <i/>\n"
                                "   </g>\n"
                                "</r>\n";
    EXPECT_EQ(counted_in_text(fixture), known);
    auto root = parse_xml(fixture);
    ASSERT_TRUE(root.ok());
    const XmlCounts c = count_xml(*root);
    EXPECT_EQ((Counts{c.elements, c.attributes}), known);
    EXPECT_EQ(counted_in_text(write_xml_document(*root)), known);  // the writer escapes as the count assumes

    EXPECT_TRUE(parse_xml(fixture, XmlLimits{known.elements, known.attributes}).ok());
    EXPECT_FALSE(parse_xml(fixture, XmlLimits{known.elements - 1, known.attributes}).ok());
    EXPECT_FALSE(parse_xml(fixture, XmlLimits{known.elements, known.attributes - 1}).ok());
}

TEST(DocumentLimits, LargestLegitimateDocumentsOpen) {
    // The largest poll document: 2000 rows with every per-row record, the most column
    // widths and row heights, and a row naming every register value.
    const PollWindow w = test::largest_poll_window();
    const std::string text = write_poll_document(w);

    // Within the largest legitimate counts, and so well within the bounds.
    const Counts c = counted_in_text(text);
    EXPECT_LE(c.elements, kLargestDocumentElements);
    EXPECT_LE(c.attributes, kLargestDocumentAttributes);
    auto doc = read_poll_document_bytes(bytes_of_text(text));
    ASSERT_TRUE(doc.ok()) << file_error_text(doc.error());
    EXPECT_EQ(doc->window.table.value_names[0].entries.size(), kRegisterValues);
    EXPECT_EQ(doc->window.table.bit_names[1999], w.table.bit_names[1999]);

    // A workspace listing as many documents as it may.
    Workspace ws = default_workspace();
    for (std::size_t i = 0; i < kMaxWorkspaceDocuments; ++i) {
        ws.documents.push_back({"/plant/north/doc" + std::to_string(i) + ".mbp", {}});
    }
    auto back = read_workspace_bytes(bytes_of_text(write_workspace_xml(ws)));
    ASSERT_TRUE(back.ok()) << file_error_text(back.error());
    EXPECT_EQ(back->documents.size(), kMaxWorkspaceDocuments);
}

TEST(DocumentLimits, OlderBinaryFormsAreHeldToWhatTheXmlFormHolds) {
    // Value names of a poll document, in all its rows.
    auto document = [](std::size_t names) {
        test::LateDoc d;
        d.version = 11000;
        d.quantity = 3;
        d.names.resize(3);
        d.names[0].pairs.assign(names / 2, {1, "a"});
        d.names[2].pairs.assign(names - names / 2, {2, "b"});
        return test::build(d);
    };
    auto doc = read_poll_document_bytes(document(kMaxDocumentValueNames));
    ASSERT_TRUE(doc.ok()) << file_error_text(doc.error());
    // Saved in the XML form, it opens again.
    EXPECT_EQ(test::read_error_text(read_poll_document(write_poll_document(doc->window))), "read");
    const std::string n = std::to_string(kMaxDocumentValueNames);
    EXPECT_EQ(open_error(Reader::poll, document(kMaxDocumentValueNames + 1)),
              "File corrupted. more than " + n + " value names; a poll document holds at most " + n);

    // Documents of a workspace.
    auto workspace = [](std::size_t documents) {
        test::LegacyWorkspace w;
        w.documents.resize(documents, test::LegacyWorkspaceDoc{test::Bytes(560, 0), "a.mbp"});
        return test::build(w);
    };
    auto ws = read_workspace_bytes(workspace(kMaxWorkspaceDocuments));
    ASSERT_TRUE(ws.ok()) << file_error_text(ws.error());
    EXPECT_EQ(test::read_error_text(read_workspace_xml(write_workspace_xml(*ws))), "read");
    const std::string d = std::to_string(kMaxWorkspaceDocuments);
    EXPECT_EQ(open_error(Reader::workspace, workspace(kMaxWorkspaceDocuments + 1)),
              "File corrupted. more than " + d + " documents; a workspace holds at most " + d);
}

// Every document saved opens again: a poll document or workspace at a bound is saved and
// opens; one past a bound is refused before a byte is written, with the bound in the
// message. The bounds are reached with an element kept unread (an "Extra" of the root),
// which a document carries from the file it was opened from: with its text for the size,
// its children for the elements and its attributes for the attributes.
TEST(DocumentLimits, WhatIsSavedOpensAgainAndOnePastABoundIsNotSaved) {
    enum class Bound { size, elements, attributes };
    auto extra = [](Bound bound, std::size_t n) {
        XmlNode e;
        e.name = "Extra";
        if (bound == Bound::size) e.text.assign(n, 'x');
        if (bound == Bound::elements) e.children.resize(n, XmlNode{});
        for (XmlNode& child : e.children) child.name = "a";
        if (bound == Bound::attributes) {
            for (std::size_t i = 0; i < n; ++i) e.attributes.emplace_back("a" + std::to_string(i), "");
        }
        return e;
    };
    // The file text of the document with the extra element, or the refusal; "read" or the
    // error opening that text gives.
    struct Saved {
        std::string text_or_error;
        std::string opened;
    };
    auto save = [&](Reader reader, Bound bound, std::size_t n) {
        auto text = [&]() -> Result<std::string, std::string> {
            if (reader == Reader::poll) {
                PollWindow w = new_poll_window(1, 3, 0, 10, 1000);
                w.unknown_elements.push_back(extra(bound, n));
                return poll_document_file_text(w);
            }
            Workspace ws = default_workspace();
            ws.unknown_elements.push_back(extra(bound, n));
            return workspace_file_text(ws);
        }();
        if (!text) return Saved{text.error(), ""};
        return Saved{"saved", open_error(reader, bytes_of_text(*text))};
    };
    // How many of the extra's items bring the document to the bound exactly.
    auto at_bound = [&](Reader reader, Bound bound) -> std::size_t {
        PollWindow w = new_poll_window(1, 3, 0, 10, 1000);
        w.unknown_elements.push_back(extra(bound, 1));
        Workspace ws = default_workspace();
        ws.unknown_elements.push_back(extra(bound, 1));
        const XmlNode root = reader == Reader::poll ? poll_document_root(w) : workspace_root(ws);
        const std::string text = write_xml_document(root);
        const Counts c = counted_in_text(text);
        switch (bound) {
            case Bound::size: return kMaxDocumentFileBytes - text.size() + 1;
            case Bound::elements: return kMaxDocumentElements - c.elements + 1;
            case Bound::attributes: return kMaxDocumentAttributes - c.attributes + 1;
        }
        return 0;
    };
    struct Case {
        Reader reader;
        Bound bound;
        std::string refusal;
    };
    const std::string elements = std::to_string(kMaxDocumentElements);
    const std::string attributes = std::to_string(kMaxDocumentAttributes);
    const Case cases[] = {
        {Reader::poll, Bound::size, "The document is larger than 64 MiB, more than a file that opens may hold."},
        {Reader::poll, Bound::elements,
         "The document has more than " + elements + " elements; a poll document holds at most " + elements + "."},
        {Reader::poll, Bound::attributes,
         "The document has more than " + attributes + " attributes; a poll document holds at most " + attributes +
             "."},
        {Reader::workspace, Bound::size, "The workspace is larger than 64 MiB, more than a file that opens may hold."},
        {Reader::workspace, Bound::elements,
         "The document has more than " + elements + " elements; a workspace holds at most " + elements + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        const std::size_t n = at_bound(c.reader, c.bound);
        const Saved at = save(c.reader, c.bound, n);
        EXPECT_EQ(at.text_or_error, "saved");
        EXPECT_EQ(at.opened, "read");
        EXPECT_EQ(save(c.reader, c.bound, n + 1).text_or_error, c.refusal);
    }
}

}  // namespace
}  // namespace kestrix
