/*
 * Tests reading and writing of the XML poll document in both directions. Small documents are put
 * together by doc() and data_element(), read through read_ok() or read_error(), and compared with
 * expected fields or with the exact message. Written windows are parsed again and searched, often
 * through written_element(). The last tests close the loop: windows are written, read back and
 * written again, and one small document is compared character by character. Elements that a
 * document leaves out take defaults, so a test needs to spell out little beyond its own subject.
 */
#include "core/files/mbp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/files/placement.h"
#include "core/model/table.h"
#include "tests/support/read_results.h"
#include "tests/support/window_compare.h"
#include "tests/support/xml_check.h"

namespace kestrix {
namespace {

std::string doc(std::string_view body) { return "<DoduroVoru>" + std::string(body) + "</DoduroVoru>"; }

// Puts inner after the three required elements, so a caller can add optional parts without
// restating them. The defaults describe ten register rows, which is why 9 is the last valid row
// index in tests that pass no quantity.
std::string data_element(std::string_view inner, int function = 3, int quantity = 10) {
    return "<Data><Function>" + std::to_string(function) + "</Function><Address>0</Address><Quantity>" +
           std::to_string(quantity) + "</Quantity>" + std::string(inner) + "</Data>";
}

PollWindow read_ok(std::string_view text) { return test::read_value(read_poll_document(text)); }

std::string read_error(std::string_view text) { return test::read_error_text(read_poll_document(text)); }

// The element of a written document found by a path of names from the root.
XmlNode written_element(const PollWindow& w, std::initializer_list<std::string_view> path) {
    // The loop moves n down through nodes owned by root, which is local, so the result has to be a
    // copy. A missing name gives an empty node, which lets a test check for absence by looking at
    // the empty name.
    auto root = parse_xml(write_poll_document(w));
    const XmlNode* n = &*root;
    for (auto name : path) {
        n = find_child(*n, name);
        if (!n) return {};
    }
    return *n;
}

TEST(PollDocumentRead, MinimalDocumentTakesDefaults) {
    PollWindow w = read_ok(doc(data_element("")));
    EXPECT_EQ(w.ScanRate, 1000u);
    EXPECT_EQ(w.SlaveID, 1);
    EXPECT_TRUE(w.Enable);
    EXPECT_EQ(w.dpi, 96u);
    // The defaults of two columns at 780 and ten rows at 180 apply only when the list elements are
    // absent. An element that is present but empty gives an empty list.
    EXPECT_EQ(w.ColumnWidth, (std::vector<std::uint32_t>{780, 780}));
    EXPECT_EQ(w.RowHight, std::vector<std::uint32_t>(10, 180));
    EXPECT_EQ(w.FocusRow, 1u);
    EXPECT_EQ(w.FocusCol, 2u);
    EXPECT_TRUE(w.version_text.empty());
    EXPECT_TRUE(w.placement.empty());
    EXPECT_EQ(w.table.function, 3);
    EXPECT_EQ(w.table.rows, 10u);
    EXPECT_EQ(w.log_text, LogText{});
    EXPECT_EQ(w.log_excel, LogExcel{});
}

TEST(PollDocumentRead, RootElementsAndTheirRanges) {
    // ScanRate stands twice in this document and the first one wins: 3600000 is kept and the later
    // 5 has no effect.
    PollWindow w = read_ok(doc(
        "<Version major='50' minor='1'/><dpi>144</dpi><ScanRate>3600000</ScanRate><SlaveID>255</SlaveID>"
        "<Enable>0</Enable><StopOnError>1</StopOnError><OneBased>1</OneBased><RowsDialog>4</RowsDialog>"
        "<HideNames>1</HideNames><HexMode>1</HexMode><DisplayAddr>1</DisplayAddr><ColCount>402</ColCount>"
        "<ColumnWidth><CW>abc</CW><CW>-5</CW><CW> 95 </CW><x>1</x></ColumnWidth><RowHight/>"
        "<ScrollPosV>65535</ScrollPosV><FocusRow>-1</FocusRow><FocusCol>0</FocusCol>"
        "<ScanRate>5</ScanRate>" +
        data_element("")));
    // Version parts that are not given count as 0, so major 50 and minor 1 become 50.1.0.0.
    EXPECT_EQ(w.version_text, "50.1.0.0");
    EXPECT_EQ(w.dpi, 144u);
    EXPECT_EQ(w.ScanRate, 3600000u);
    EXPECT_EQ(w.SlaveID, 255);
    EXPECT_FALSE(w.Enable);
    EXPECT_TRUE(w.StopOnError && w.OneBased && w.HideNames && w.HexMode && w.DisplayAddr);
    EXPECT_EQ(w.RowsDialog, 4u);
    // List entries are read leniently where single fields are strict: abc and -5 fall back to 780,
    // the blanks around 95 are accepted, and the foreign element x adds no entry. The ColCount of
    // 402 does not stretch the list, whose length comes from its entries.
    EXPECT_EQ(w.ColumnWidth, (std::vector<std::uint32_t>{780, 780, 95}));
    EXPECT_TRUE(w.RowHight.empty());
    EXPECT_EQ(w.ScrollPosV, 65535u);
    // Focus positions count from 1, and lower values are raised to 1 instead of being refused.
    // FocusCol therefore reads 1 here, although an absent element would give 2.
    EXPECT_EQ(w.FocusRow, 1u);
    EXPECT_EQ(w.FocusCol, 1u);
    EXPECT_EQ(read_ok(doc("<FocusRow>0</FocusRow>" + data_element(""))).FocusRow, 1u);
}

TEST(PollDocumentRead, Failures) {
    // Each document is paired with its whole message, so the line number and the order of the
    // checks are tested too. Function 200 breaks the 0..127 range of the field, while 7 passes
    // that range and is then refused as illegal. The quantity limit shrinks at the end of the
    // address space: at address 65535 one item is left, so 2 is outside 1..1.
    const std::pair<std::string, std::string> cases[] = {
        {"<DoduroVoru>", "File error at line 1: unexpected end of file"},
        {"<Other/>", "File corrupted. not a poll file"},
        {doc("<Version major='51'/>" + data_element("")), "This file needs a newer version of the program."},
        {doc("<Version major='1001'/>" + data_element("")), "File error at line 1: attribute major=1001 out of range (0..1000)"},
        {doc("<FileSchema r='1'/>" + data_element("")), "This file needs a newer version of the program."},
        {doc("\n<dpi>71</dpi>" + data_element("")), "File error at line 2: value 71 of <dpi> out of range (72..1000)"},
        {doc("<dpi>1001</dpi>"), "File error at line 1: value 1001 of <dpi> out of range (72..1000)"},
        {doc("<FocusRow>-2</FocusRow>" + data_element("")), "File error at line 1: value -2 of <FocusRow> out of range (-1..65535)"},
        {doc("<ColCount>0</ColCount>" + data_element("")), "File error at line 1: value 0 of <ColCount> out of range (1..402)"},
        {doc("<ColCount>500</ColCount>" + data_element("")), "File error at line 1: value 500 of <ColCount> out of range (1..402)"},
        {doc("<Enable>true</Enable>" + data_element("")), "File error at line 1: bad number in <Enable>"},
        {doc(""), "File corrupted. element Data not found"},
        {doc("<Data/>"), "File corrupted. element Function not found"},
        {doc("<Data><Function>3</Function></Data>"), "File corrupted. element Address not found"},
        {doc("<Data><Function>3</Function><Address>0</Address></Data>"), "File corrupted. element Quantity not found"},
        {doc("<Data>\n\n<Function>7</Function></Data>"), "File error at line 3: Illegal function"},
        {doc(data_element("", 200)), "File error at line 1: value 200 of <Function> out of range (0..127)"},
        {doc(data_element("", 3, 126)), "File error at line 1: value 126 of <Quantity> out of range (1..125)"},
        {doc(data_element("", 3, 0)), "File error at line 1: value 0 of <Quantity> out of range (1..125)"},
        {doc("<Data><Function>3</Function><Address>65535</Address><Quantity>2</Quantity></Data>"),
         "File error at line 1: value 2 of <Quantity> out of range (1..1)"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(read_error(text), message) << text;

    // The definition's quantity bound follows the function and the address, with the
    // Enron flag off even for an Enron document.
    for (auto [fc, most] : {std::pair{1, 2000}, {2, 2000}, {15, 1968}, {16, 123}, {5, 1}, {6, 1}}) {
        // Both sides of each bound are tried: function 15 accepts 1968 items and refuses 1969,
        // while functions 5 and 6 accept 1 and refuse 2.
        EXPECT_EQ(read_ok(doc(data_element("", fc, most))).table.quantity, static_cast<std::uint32_t>(most));
        EXPECT_NE(read_error(doc(data_element("", fc, most + 1))), "read");
    }
    // With the flag on, max_quantity() would allow only 62 registers at address 5000, yet 100 are
    // read here. The table then has two rows for each register, hence 200.
    PollWindow enron = read_ok(
        doc("<Data><EnronMode>1</EnronMode><Function>3</Function><Address>5000</Address><Quantity>100</Quantity></Data>"));
    EXPECT_TRUE(enron.EnronMode);
    EXPECT_EQ(enron.table.rows, 200u);
}

TEST(MaxQuantity, FunctionAddressAndEnron) {
    // Enron mode halves the register limit at addresses 5000 and 7999, rounding down: 125 / 2 is
    // 62 and 123 / 2 is 61. Addresses 4998 and 8000 keep the full limit. The end of the 16-bit
    // address space caps the result as well, so address 65000 leaves 65536 - 65000 = 536 coils out
    // of 2000. An unsupported function or an address past 65535 gives 0.
    EXPECT_EQ(max_quantity(3, 5000, true), 62u);
    EXPECT_EQ(max_quantity(16, 7999, true), 61u);
    EXPECT_EQ(max_quantity(16, 8000, true), 123u);
    EXPECT_EQ(max_quantity(1, 65000, false), 536u);
    EXPECT_EQ(max_quantity(3, 4998, true), 125u);
    EXPECT_EQ(max_quantity(7, 0, false), 0u);
    EXPECT_EQ(max_quantity(1, 70000, false), 0u);
}

TEST(PollDocumentUnknown, KeptAndWrittenAfterData) {
    // Unknown children of the root are kept in document order with their attributes and inner
    // elements, wherever they stood. Unknown elements nested in Data or LogText are dropped.
    PollWindow w = read_ok(doc(
        "<Extra a='1' b='&amp;'>text<Inner x='y'>deep</Inner></Extra><ScanRate>500</ScanRate><Second/>" +
        data_element("<Unknown/>") + "<LogText><Odd/></LogText>"));
    ASSERT_EQ(w.unknown_elements.size(), 2u);
    EXPECT_EQ(w.unknown_elements[0].name, "Extra");
    EXPECT_EQ(w.unknown_elements[1].name, "Second");
    auto root = parse_xml(write_poll_document(w));
    ASSERT_TRUE(root.ok());
    const auto& kids = root->children;
    ASSERT_GE(kids.size(), 3u);
    // Counting from the end keeps the check independent of how many known elements come before
    // Data.
    EXPECT_EQ(kids[kids.size() - 3].name, "Data");
    const XmlNode& extra = kids[kids.size() - 2];
    EXPECT_EQ(extra.name, "Extra");
    EXPECT_EQ(extra.attributes, w.unknown_elements[0].attributes);
    EXPECT_EQ(find_child(extra, "Inner")->text, "deep");
    EXPECT_EQ(kids.back().name, "Second");
    EXPECT_EQ(find_child(*find_child(*root, "Data"), "Unknown"), nullptr);
    EXPECT_EQ(find_child(*find_child(*root, "LogText"), "Odd"), nullptr);
}

TEST(PollDocumentWrite, HeaderListsAndPlacement) {
    // Major 10 goes in and 13 comes out: the header carries the writer's own version, not the one
    // that was read.
    PollWindow w = read_ok(doc("<Version major='10'/><ColumnWidth/>" + data_element("")));
    w.RowsDialog = 9;
    w.RowHight.assign(2500, 200);
    auto root = parse_xml(write_poll_document(w));
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(*find_attribute(*find_child(*root, "Version"), "major"), "13");
    EXPECT_EQ(*find_attribute(*find_child(*root, "Version"), "build"), "2558");
    EXPECT_EQ(*find_attribute(*find_child(*root, "FileSchema"), "c"), "1");
    // ColCount is written as 1 even for an empty width list, and RowCount stops at 2000 although
    // all 2500 heights are written. The two counts therefore cannot be taken as the lengths of the
    // lists.
    EXPECT_EQ(find_child(*root, "ColCount")->text, "1");
    EXPECT_TRUE(find_child(*root, "ColumnWidth")->children.empty());
    EXPECT_EQ(find_child(*root, "RowCount")->text, "2000");
    EXPECT_EQ(find_child(*root, "RowHight")->children.size(), 2500u);
    // The RowsDialog of 9 is limited to 4 on writing, and the default placement expected below has
    // to be computed with that same 4.
    EXPECT_EQ(find_child(*root, "RowsDialog")->text, "4");
    // No usable placement: the default one for the window is written; the window keeps its own.
    EXPECT_EQ(read_placement_element(*find_child(*root, "WP")),
              default_placement(10, 0, 4, false, 96, w.ColumnWidth, w.RowHight));
    EXPECT_TRUE(w.placement.empty());

    // The extra byte makes the stored placement longer than a WindowPlacement. It still counts as
    // usable, and only the leading part is written.
    WindowPlacement usable = make_placement(2, 10, 20, 400, 300);
    w.placement.assign(usable.begin(), usable.end());
    w.placement.push_back(0xAB);
    EXPECT_EQ(read_placement_element(written_element(w, {"WP"})), usable);
}

TEST(PollDocumentTable, ValuesAsBytes) {
    PollWindow w = new_poll_window(1, 3, 0, 2, 1000);
    // A register is written as two entries, low byte first: 0x1234 gives 52 (0x34) and then 18
    // (0x12).
    w.table.values = {0x1234, 0xFFFF};
    XmlNode bytes = written_element(w, {"Data", "Bytes"});
    std::vector<std::string> texts;
    for (const auto& b : bytes.children) texts.push_back(b.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"52", "18", "255", "255"}));
    EXPECT_EQ(read_ok(write_poll_document(w)).table.values, w.table.values);

    // Three bytes for two register rows: the odd byte is ignored.
    EXPECT_EQ(read_ok(doc(data_element("<Bytes><B>1</B><B>2</B><B>3</B></Bytes>", 3, 2))).table.values,
              (std::vector<std::uint16_t>{0x0201, 0}));
    // None of these entries is refused: 300 and 1 together give 0x012C, while a word and an empty
    // element count as 0.
    EXPECT_EQ(read_ok(doc(data_element("<Bytes><B>300</B><B> 1 </B><B>x</B><B/></Bytes>", 3, 2))).table.values,
              (std::vector<std::uint16_t>{0x012C, 0}));
    // Coils: one byte per row, nonzero is 1.
    EXPECT_EQ(read_ok(doc(data_element("<Bytes><B>7</B><B>0</B></Bytes>", 1, 3))).table.values,
              (std::vector<std::uint16_t>{1, 0, 0}));
    // Writing also reduces a coil to 0 or 1, so the 5 comes out as 1. A bit function gets no
    // Formats element at all.
    PollWindow coils = new_poll_window(1, 1, 0, 2, 1000);
    coils.table.values = {5, 0};
    XmlNode cb = written_element(coils, {"Data", "Bytes"});
    ASSERT_EQ(cb.children.size(), 2u);
    EXPECT_EQ(cb.children[0].text, "1");
    EXPECT_EQ(cb.children[1].text, "0");
    EXPECT_TRUE(written_element(coils, {"Data", "Formats"}).name.empty());
}

TEST(PollDocumentTable, FormatsByOrdinal) {
    // The position of an F is its row, and an F without the attribute means 0. Only as many
    // entries are read as the table has rows, so the 99 in fourth place causes no error although
    // it lies outside 0..29.
    PollWindow w = read_ok(doc(data_element(
        "<Formats><F f='1'/><F/><F f='2' v='ignored'/><F f='99'/><F f='x'/></Formats>", 3, 3)));
    // Traced for this input: the leading 16 becomes 0 and the row after the 5 becomes 16, so 16,
    // 5, 0 ends up as 0, 5, 16.
    EXPECT_EQ(w.table.formats, (std::vector<DisplayFormat>{1, 0, 2}));
    // Formats are normalised after reading: a float on the last row is undone.
    EXPECT_EQ(read_ok(doc(data_element("<Formats><F f='16'/><F f='5'/><F f='0'/></Formats>", 3, 3))).table.formats,
              (std::vector<DisplayFormat>{0, 5, 16}));
    EXPECT_EQ(read_error(doc(data_element("<Formats><F f='30'/></Formats>"))),
              "File error at line 1: attribute f=30 out of range (0..29)");
    // Bit functions ignore the element.
    EXPECT_EQ(read_ok(doc(data_element("<Formats><F f='30'/></Formats>", 1))).table.formats, std::vector<DisplayFormat>(10, 0));
    PollWindow written = new_poll_window(1, 3, 0, 2, 1000);
    // The written v attribute shows the row's value in its format, here 0x00FF for format 2. It is
    // output only: the reader takes f alone, as the document with v='ignored' shows.
    written.table.values = {0x00FF, 0};
    set_row_format(written.table, 0, 2);
    XmlNode f = written_element(written, {"Data", "Formats"});
    ASSERT_EQ(f.children.size(), 2u);
    EXPECT_EQ(f.children[0].attributes,
              (std::vector<std::pair<std::string, std::string>>{{"f", "2"}, {"v", "0x00FF"}}));
}

TEST(PollDocumentTable, CellAttributes) {
    // Cells equal to the default are left out, so each written cell has to carry its row in idx.
    // The four cells here give three elements, the first with idx 1.
    PollWindow w = new_poll_window(1, 3, 0, 4, 1000);
    w.table.cells[0].compare2 = -0.0;  // still the default
    w.table.cells[1].compare1 = std::numeric_limits<double>::quiet_NaN();
    w.table.cells[2].back = 0x00123456;
    w.table.cells[3].text = 0x12000000;  // neither a colour nor unset
    XmlNode cells = written_element(w, {"Data", "CellData"});
    ASSERT_EQ(cells.children.size(), 3u);
    EXPECT_EQ(*find_attribute(cells.children[0], "idx"), "1");
    EXPECT_EQ(*find_attribute(*find_child(cells.children[0], "Compare"), "compare1"), "NaN");
    // A colour holds red in its low byte: 0x00123456 is written as r 86 (0x56), g 52 (0x34) and b
    // 18 (0x12). The unset text colour gets no element.
    const XmlNode& colors = *find_child(cells.children[1], "Colors");
    ASSERT_EQ(colors.children.size(), 1u);
    EXPECT_EQ(colors.children[0].name, "Back");
    EXPECT_EQ(colors.children[0].attributes,
              (std::vector<std::pair<std::string, std::string>>{{"r", "86"}, {"g", "52"}, {"b", "18"}}));
    EXPECT_TRUE(find_child(cells.children[2], "Colors")->children.empty());
    EXPECT_EQ(*find_attribute(*find_child(cells.children[2], "Font"), "used"), "false");

    // Cell 3 was written because it differed from the default, but its text value was not, so it
    // reads back as a plain default cell. The NaN needs isnan() because a NaN never compares
    // equal, not even to itself.
    PollWindow back = read_ok(write_poll_document(w));
    EXPECT_TRUE(std::isnan(back.table.cells[1].compare1));
    EXPECT_EQ(back.table.cells[2].back, 0x00123456u);
    EXPECT_EQ(back.table.cells[2].text, kColorUnset);
    EXPECT_EQ(back.table.cells[3], CellAttributes{});

    // The table has ten rows, so 10 is the first index past the end. Unlike the other cell
    // attributes, idx has no default and must be present.
    const std::pair<std::string, std::string> errors[] = {
        {"<CellData><Cell idx='10'/></CellData>", "File error at line 1: not valid index 10"},
        {"<CellData><Cell/></CellData>", "File error at line 1: attribute idx not found"},
        {"<CellData><Cell idx='0'><Compare conditional2='7'/></Cell></CellData>",
         "File error at line 1: attribute conditional2=7 out of range (0..6)"},
        {"<CellData><Cell idx='0'><Compare compare1='x'/></Cell></CellData>",
         "File error at line 1: bad number in attribute compare1"},
    };
    for (const auto& [inner, message] : errors) EXPECT_EQ(read_error(doc(data_element(inner))), message) << inner;
}

TEST(PollDocumentTable, ScalesNamesSeriesBits) {
    // The idx attribute names the row, so records may skip rows. Absent attributes take defaults,
    // and a Serie without a serie attribute means no link. Value names keep their order and their
    // duplicates, and a Name without attributes reads as value 0 with an empty text.
    PollWindow w = read_ok(doc(data_element(
        "<Scales><Scale idx='1' enabled='1'/></Scales>"
        "<ValueNames><Names idx='0' enabled='0'/><Names idx='2' enabled='1'><Name value='65535' name='max'/>"
        "<Name/><Name value='65535' name='dup'/></Names></ValueNames>"
        "<ChartSeries><Serie idx='3'/><Serie idx='4' serie='11'/></ChartSeries>"
        "<BinNames><BinName idx='5'><B3> three </B3></BinName></BinNames>")));
    Scale expected;
    expected.enabled = true;
    EXPECT_EQ(w.table.scales[1], expected);
    EXPECT_EQ(w.table.value_names[0], ValueNames{});
    EXPECT_EQ(w.table.value_names[2].entries,
              (std::vector<ValueName>{{65535, "max"}, {0, ""}, {65535, "dup"}}));
    EXPECT_FALSE(w.table.chart_links[3]);
    EXPECT_EQ(w.table.chart_links[4], std::optional<std::uint8_t>(11));
    // Blanks around a bit name are part of the name and are kept, unlike blanks around a number.
    EXPECT_EQ(w.table.bit_names[5].names[3], " three ");
    EXPECT_EQ(w.table.bit_names[5].names[2], "");

    // Row 0 has the default scale and is skipped, so the first Scale found belongs to row 1. It is
    // written with its full set of attributes, including the values that came from defaults.
    XmlNode scale = written_element(w, {"Data", "Scales", "Scale"});
    EXPECT_EQ(scale.attributes, (std::vector<std::pair<std::string, std::string>>{{"idx", "1"},
                                                                                    {"x1", "0"},
                                                                                    {"x2", "65535"},
                                                                                    {"y1", "0"},
                                                                                    {"y2", "6553.5"},
                                                                                    {"precision", "1"},
                                                                                    {"enabled", "1"}}));
    // The names of row 0 equal the default and are dropped, which leaves one element. A BinName,
    // once written, lists all 16 bits even if just one has a name.
    EXPECT_EQ(written_element(w, {"Data", "ValueNames"}).children.size(), 1u);
    EXPECT_EQ(written_element(w, {"Data", "BinNames", "BinName"}).children.size(), 16u);

    const std::pair<std::string, std::string> errors[] = {
        {"<Scales><Scale idx='0' precision='6'/></Scales>", "attribute precision=6 out of range (0..5)"},
        {"<ChartSeries><Serie idx='0' serie='12'/></ChartSeries>", "attribute serie=12 out of range (0..11)"},
        {"<ValueNames><Names idx='0'><Name value='65536'/></Names></ValueNames>",
         "attribute value=65536 out of range (0..65535)"},
        {"<Scales><Scale x1='1'/></Scales>", "attribute idx not found"},
    };
    for (const auto& [inner, message] : errors) {
        EXPECT_EQ(read_error(doc(data_element(inner))), "File error at line 1: " + message) << inner;
    }
}

TEST(PollDocumentLogs, DefaultsRangesAndNames) {
    PollWindow w = read_ok(doc("<LogText/><LogExcel/>" + data_element("")));
    EXPECT_EQ(w.log_text, LogText{});
    EXPECT_EQ(w.log_excel, LogExcel{});
    PollWindow named = read_ok(doc("<LogText><LogName/><FileName>a&amp;b</FileName></LogText>"
                                   "<LogExcel><StopAfter>1048570</StopAfter><FileName>x</FileName></LogExcel>" +
                                   data_element("")));
    // A LogName that is present but empty reads as an empty text; the default text applies only
    // when the element is absent.
    EXPECT_EQ(named.log_text.LogName, "");
    EXPECT_EQ(named.log_text.FileName, "a&b");
    EXPECT_EQ(named.log_excel.StopAfter, 1048570u);
    // FileName under LogExcel is accepted on reading but has no place in the written form, so that
    // element has 8 children against the 19 of LogText.
    EXPECT_EQ(find_child(written_element(named, {"LogExcel"}), "FileName"), nullptr);
    EXPECT_EQ(written_element(named, {"LogText"}).children.size(), 19u);
    EXPECT_EQ(written_element(named, {"LogExcel"}).children.size(), 8u);

    // Flags are numbers from 0 to 1, so 2 is reported as out of range, while the word true already
    // fails as a number.
    const std::pair<std::string, std::string> errors[] = {
        {"<LogText><Rate>0</Rate></LogText>", "value 0 of <Rate> out of range (1..3600)"},
        {"<LogText><Rate>3601</Rate></LogText>", "value 3601 of <Rate> out of range (1..3600)"},
        {"<LogText><Delimiter>3</Delimiter></LogText>", "value 3 of <Delimiter> out of range (0..2)"},
        {"<LogExcel><StopAfter>1048571</StopAfter></LogExcel>", "value 1048571 of <StopAfter> out of range (1..1048570)"},
        {"<LogText><LogDate>true</LogDate></LogText>", "bad number in <LogDate>"},
        {"<LogExcel><InsertHeader>2</InsertHeader></LogExcel>", "value 2 of <InsertHeader> out of range (0..1)"},
    };
    for (const auto& [inner, message] : errors) {
        EXPECT_EQ(read_error(doc(inner + data_element(""))), "File error at line 1: " + message) << inner;
    }
}

// A window that uses every part of the format.
PollWindow rich_window() {
    PollWindow w = new_poll_window(17, 3, 100, 6, 250);
    w.EnronMode = true;
    // The table must get its size before the rows are filled. Enron mode gives two rows for each
    // of the 6 registers, and the rows up to index 10 used below exist only because of that
    // doubling.
    resize_table(w.table, 3, 100, 6, true);
    set_row_format(w.table, 0, 7);  // a double over rows 0..3
    set_row_format(w.table, 4, 5);
    // The step 4099 is 0x1003, so from row 1 on the two bytes of a value differ and a swapped byte
    // order would show. The last row, 11, holds 45089 and still fits in 16 bits.
    for (std::uint64_t i = 0; i < w.table.rows; ++i) w.table.values[i] = static_cast<std::uint16_t>(i * 4099);
    CellAttributes& c = w.table.cells[6];
    // Angle brackets, the ampersand and quotes need escaping in XML. They appear here, in the log
    // file name and in an attribute of the unknown element.
    c.name = "Pump <1> & \"two\"";
    FontBytes font{};
    font[0] = 0xF0;
    font[16] = 0xBC;
    font[17] = 0x02;
    font[28] = 'A';
    c.font = font;
    // Some doubles are awkward to carry as text: a negative zero, 1e300 and, in the scale below,
    // an infinite end value.
    c.compare1 = -0.0;
    c.compare2 = 1e300;
    c.back_rule2 = 0x00FF00;
    c.conditional1 = ConditionalOperator::bit_and;
    c.cnc = true;
    w.table.scales[7] = Scale{-1.5, 3, 0.1, std::numeric_limits<double>::infinity(), 5, true};
    w.table.value_names[8] = ValueNames{{{1, "on"}, {0, "off"}}, true};
    w.table.chart_links[9] = 3;
    w.table.bit_names[10].names[15] = "alarm";
    w.placement = std::vector<std::uint8_t>(44, 0);
    WindowPlacement p = make_placement(1, 5, 5, 700, 500);
    w.placement.assign(p.begin(), p.end());
    // Unlike -5 or a word, a width of 0 is a valid entry and has to come back as 0, not as 780.
    w.ColumnWidth = {900, 1, 0};
    w.RowHight = {200};
    w.dpi = 120;
    w.ScrollPosV = 3;
    w.ScrollPosH = 4;
    w.FocusRow = 5;
    w.FocusCol = 6;
    w.log_text.FileName = "/tmp/log <1>.txt";
    w.log_text.Delimiter = 2;
    w.log_text.LogMs = false;
    w.log_excel.StopAfter = 77;
    w.log_excel.LogName = "";
    w.RowsDialog = 2;
    w.HexMode = w.OneBased = true;
    w.Enable = false;
    w.unknown_elements.push_back(
        with_child(with_attribute(new_element("Vendor"), "k", "v&'"), with_text(new_element("Note"), "kept")));
    w.version_text = "13.2.1.2558";
    return w;
}

TEST(PollDocumentRoundTrip, WrittenDocumentReadsBackTheSameWindow) {
    // The two plain windows sit at the limits: one coil at the last address, 65535, and 123
    // registers with function 16, the largest quantity that function allows.
    for (const PollWindow& w : {rich_window(), new_poll_window(3, 1, 65535, 1, 0), new_poll_window(0, 16, 0, 123, 5)}) {
        const std::string text = write_poll_document(w);
        EXPECT_EQ(test::xmllint_check(text), "");
        // A separate XML parser counts the byte entries, so an error shared by this reader and
        // writer can still show. It expects one entry for each coil row and two for each register
        // row.
        EXPECT_EQ(test::python_xml(text,
                                   "d = root.find('Data')\n"
                                   "print(root.tag, d.find('Function').text, len(d.find('Bytes')))"),
                  "DoduroVoru " + std::to_string(w.table.function) + " " +
                      std::to_string(w.table.rows * (is_bit_function(w.table.function) ? 1 : 2)) + "\n");
        PollWindow back = read_ok(text);
        PollWindow expected = w;
        // Two fields may rightly differ from the input and are adjusted before comparing. The
        // version text becomes that of the written header, and a window without a usable placement
        // comes back with the default that was written in its stead.
        expected.version_text = "13.2.1.2558";
        if (!placement_usable(w.placement)) {
            WindowPlacement d = default_placement(w.table.rows, w.table.address, w.RowsDialog, w.HexMode, w.dpi,
                                                  w.ColumnWidth, w.RowHight);
            expected.placement.assign(d.begin(), d.end());
        }
        EXPECT_EQ(test::window_difference(back, expected), "");
        // Writing the read window again gives the same text.
        EXPECT_EQ(write_poll_document(back), text);
    }
}

TEST(PollDocumentWrite, ExactFormOfASmallDocument) {
    // A single coil still gets ten row heights, since that list has its own default and does not
    // follow the quantity. The five elements after Bytes are empty because the row holds nothing
    // but defaults. Indentation of three blanks for each level and the order of the elements are
    // part of the comparison.
    PollWindow w = new_poll_window(1, 1, 0, 1, 1000);
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<DoduroVoru>\n"
        "   <FileSchema r=\"0\" c=\"1\"/>\n"
        "   <Version major=\"13\" minor=\"2\" patch=\"1\" build=\"2558\"/>\n"
        "   <dpi>96</dpi>\n"
        "   <WP left=\"24\" right=\"284\" top=\"24\" bottom=\"316\" ShowCmd=\"1\" MaxPosX=\"-1\" MaxPosY=\"-1\" "
        "MinPosX=\"-1\" MinPosY=\"-1\"/>\n"
        "   <ScanRate>1000</ScanRate>\n   <SlaveID>1</SlaveID>\n   <Enable>1</Enable>\n"
        "   <StopOnError>0</StopOnError>\n   <OneBased>0</OneBased>\n   <RowsDialog>0</RowsDialog>\n"
        "   <HideNames>0</HideNames>\n   <HexMode>0</HexMode>\n   <DisplayAddr>0</DisplayAddr>\n"
        "   <ColCount>2</ColCount>\n   <RowCount>10</RowCount>\n"
        "   <ColumnWidth>\n      <CW>780</CW>\n      <CW>780</CW>\n   </ColumnWidth>\n"
        "   <RowHight>\n" +
        [] {
            std::string s;
            for (int i = 0; i < 10; ++i) s += "      <RH>180</RH>\n";
            return s;
        }() +
        "   </RowHight>\n"
        "   <ScrollPosV>0</ScrollPosV>\n   <ScrollPosH>0</ScrollPosH>\n   <FocusRow>1</FocusRow>\n"
        "   <FocusCol>2</FocusCol>\n"
        "   <LogText>\n      <Eachread>0</Eachread>\n      <Rate>1</Rate>\n"
        "      <LogChangedOnly>0</LogChangedOnly>\n      <LogErrors>0</LogErrors>\n"
        "      <LogErrorsOnly>0</LogErrorsOnly>\n      <LogAddress>1</LogAddress>\n      <LogDate>0</LogDate>\n"
        "      <TDelimiter>0</TDelimiter>\n      <LogMs>1</LogMs>\n      <Delimiter>0</Delimiter>\n"
        "      <AutoStart>0</AutoStart>\n      <Flush>0</Flush>\n      <Append>0</Append>\n"
        "      <NewLogFileAtMidnight>0</NewLogFileAtMidnight>\n      <InsertHeader>0</InsertHeader>\n"
        "      <NameCellsInTopRow>0</NameCellsInTopRow>\n      <PollDefinition>0</PollDefinition>\n"
        "      <LogName>Type log name here</LogName>\n      <FileName/>\n   </LogText>\n"
        "   <LogExcel>\n      <Eachread>1</Eachread>\n      <Rate>1</Rate>\n      <StopAfter>1000</StopAfter>\n"
        "      <LogChangedOnly>0</LogChangedOnly>\n      <InsertHeader>1</InsertHeader>\n"
        "      <NameCellsInTopRow>1</NameCellsInTopRow>\n      <PollDefinition>1</PollDefinition>\n"
        "      <LogName>Type log name here</LogName>\n   </LogExcel>\n"
        "   <Data>\n      <Function>1</Function>\n      <Address>0</Address>\n      <Quantity>1</Quantity>\n"
        "      <EnronMode>0</EnronMode>\n      <Bytes>\n         <B>0</B>\n      </Bytes>\n"
        "      <CellData/>\n      <Scales/>\n      <ValueNames/>\n      <ChartSeries/>\n      <BinNames/>\n"
        "   </Data>\n"
        "</DoduroVoru>\n";
    EXPECT_EQ(write_poll_document(w), expected);
}

}  // namespace
}  // namespace kestrix
