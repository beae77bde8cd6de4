/*
 * Checks the two ways a value table leaves the program, as CSV text and as a printable HTML page.
 * Both are compared with literal expected text, and each is also read by an outside program,
 * Python's csv module for the one and xmllint for the other, so those must be installed where the
 * tests run. The CSV tests share one sample table whose rows each bring a different difficulty.
 * The page tests cut the generated HTML back into plain cells before they compare the layout.
 */
#include <gtest/gtest.h>

#include "core/model/pollwin.h"
#include "tests/support/command.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

ValueTable sample_table() {
    ValueTable t = new_value_table(3, 0, 6, false);
    set_row_format(t, 1, 5);  // rows 1..2: a 32-bit float
    // Rows 1 and 2 hold 0x3F80 and 0, together the float 0x3F800000, which is 1.0. Row 2 is the
    // second half of that value.
    t.values = {5, 0x3F80, 0, 1000, 0xFFFF, 0x41};
    t.cells[0].name = "Pump \"A\", main";
    t.cells[3].name = "scaled";
    t.scales[3].enabled = true;
    t.cells[4].name = "named";
    t.value_names[4] = ValueNames{{{65535, "minus one"}}, true};
    t.formats[5] = 29;
    t.cells[5].name = "a\nb";
    return t;
}

TEST(CsvExport, Lines) {
    // Six rows give five lines, because the second half of the float has none. The scale on row 3
    // applies, so 1000 becomes 100.0, but the value name on row 4 does not: its number -1 is
    // written. Quotes inside a name are doubled, and a line break stays inside its quoted field.
    EXPECT_EQ(export_csv_text(sample_table(), ','),
              "\"Pump \"\"A\"\", main\",\"5\"\n"
              "\"\",\"1\"\n"
              "\"scaled\",\"100.0\"\n"
              "\"named\",\"-1\"\n"
              "\"a\nb\",\"(?A) 0x0041\"\n");
    ValueTable coils = new_value_table(1, 0, 2, false);
    coils.values = {1, 0};
    // Format 16 marks a continuation row in a register table. Coils ignore it, so both rows are
    // still exported.
    coils.formats = {16, 16};
    EXPECT_EQ(export_csv_text(coils, ';'), "\"\";\"1\"\n\"\";\"0\"\n");
    // A table without rows gives an empty string, with no heading and no stray line end.
    EXPECT_EQ(export_csv_text(new_value_table(3, 0, 0, false), ','), "");
}

TEST(CsvExport, ReadsBackWithPythonsCsvModule) {
    test::TempDir dir;
    const std::string csv = dir.file("out.csv");
    ASSERT_TRUE(test::write_file(csv, export_csv_text(sample_table(), '\t')));
    const std::string py = dir.file("read.py");
    ASSERT_TRUE(test::write_file(py,
                                 "import csv, sys\n"
                                 "with open(sys.argv[1], newline='') as f:\n"
                                 "    for row in csv.reader(f, delimiter='\\t'):\n"
                                 "        print(repr(row))\n"));
    // The script opens the file with newline='' so that Python leaves the line break inside the
    // last name to the csv reader.
    test::CommandOutput r = test::run_command("/usr/bin/python3 " + py + " " + csv);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out,
              "['Pump \"A\", main', '5']\n['', '1']\n['scaled', '100.0']\n['named', '-1']\n"
              "['a\\nb', '(?A) 0x0041']\n");
}

TEST(HtmlEscape, OnlyMarkupCharacters) {
    EXPECT_EQ(html_escape("a < b & c > \"d\" 'e'"), "a &lt; b &amp; c &gt; \"d\" 'e'");
    // Text that already looks like an entity is escaped again, so that the page shows exactly what
    // was typed.
    EXPECT_EQ(html_escape("&amp;"), "&amp;amp;");
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

// The cells of each line of the page's table body, joined by "|".
std::vector<std::string> body_lines(const std::string& page) {
    std::vector<std::string> lines;
    std::size_t at = page.find("<tbody>");
    const std::size_t end = page.find("</tbody>");
    // The search starts at the table body, which skips the heading row, and stops at its end tag.
    while ((at = page.find("<tr>", at)) != std::string::npos && at < end) {
        const std::size_t close = page.find("</tr>", at);
        std::string row = page.substr(at + 4, close - at - 4);
        std::string line;
        std::size_t p = 0;
        bool first = true;
        while ((p = row.find("<td", p)) != std::string::npos) {
            // A cell's tag may carry a class, so its text starts after the next > and not at a
            // fixed distance.
            const std::size_t gt = row.find('>', p);
            const std::size_t e = row.find("</td>", gt);
            // A flag is used because the line can still be empty after the first cell. Testing the
            // line itself would drop the separators of leading blank cells, and "||n5|5" would
            // come out as "n5|5".
            if (!first) line += '|';
            first = false;
            line += row.substr(gt + 1, e - gt - 1);
            p = e;
        }
        lines.push_back(line);
        at = close;
    }
    return lines;
}

TEST(PrintPage, ColumnsAlignedToTheStartAddress) {
    ValueTable t = new_value_table(3, 5, 10, false);
    for (std::uint64_t i = 0; i < 10; ++i) {
        t.values[i] = static_cast<std::uint16_t>(i);
        t.cells[i].name = "n" + std::to_string(i);
    }
    PageLayout layout;
    layout.HideNames = false;
    const std::string page = print_html_page("T", t, layout, "def", PageSetup{}, false);
    EXPECT_NE(page.find("<thead><tr><th class=\"n\">Name</th><th>00000</th><th class=\"n\">Name</th>"
                        "<th>00010</th></tr></thead>"),
              std::string::npos)
        << page;
    const std::vector<std::string> lines = body_lines(page);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "||n5|5");
    EXPECT_EQ(lines[4], "||n9|9");
    EXPECT_EQ(lines[5], "n0|0||");
    EXPECT_EQ(lines[9], "n4|4||");

    // This setting puts all 37 rows in a single column. Hiding the names removes their heading as
    // well as their cells, and counting from one turns address 0 into 3x0001.
    layout.RowsDialog = 4;
    layout.HideNames = true;
    layout.OneBased = true;
    ValueTable big = new_value_table(4, 0, 37, false);
    const std::string one = print_html_page("T", big, layout, "def", PageSetup{}, false);
    EXPECT_NE(one.find("<thead><tr><th>3x0001</th></tr></thead>"), std::string::npos);
    EXPECT_EQ(body_lines(one).size(), 37u);
    EXPECT_EQ(body_lines(one)[36], "0");
}

TEST(PrintPage, PageSetupAndEscaping) {
    ValueTable t = new_value_table(3, 0, 1, false);
    t.cells[0].name = "a<b>&\"c\"";
    t.values[0] = 5;
    t.formats[0] = 0;
    PageSetup page;
    // The margins must print in their short form: 0.1f as 0.1mm, without the digits a float adds
    // when widened.
    page.margins_mm = {15.0f, 12.5f, 10.0f, 0.1f};
    page.landscape = true;
    page.page_numbers = false;
    page.header = "H & co";
    page.grid_lines = false;
    PageLayout layout;
    const std::string html = print_html_page("Title <1>", t, layout, "Slave ID 1 & more", page, true);
    EXPECT_NE(html.find("<title>Title &lt;1&gt;</title>"), std::string::npos);
    EXPECT_NE(html.find("@page{size:A4 landscape;margin:15mm 12.5mm 10mm 0.1mm;}body{font-family:sans-serif;"
                        "font-size:10pt;"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("td,th{border:none;"), std::string::npos);
    EXPECT_NE(html.find("window.print()"), std::string::npos);
    EXPECT_NE(html.find("<div class=\"hd\">H &amp; co</div><h2>Title &lt;1&gt;</h2><p>Slave ID 1 &amp; more</p>"),
              std::string::npos);
    EXPECT_EQ(html.find("class=\"ft\""), std::string::npos);
    EXPECT_NE(html.find("<td>a&lt;b&gt;&amp;\"c\"</td><td class=\"v\">5</td>"), std::string::npos);

    page = PageSetup{};
    page.show_title = true;
    page.footer = "end";
    const std::string plain = print_html_page("", t, layout, "d", page, false);
    EXPECT_NE(plain.find("@bottom-center{content:counter(page) \" / \" counter(pages)}}"), std::string::npos);
    // With the title switched on, an empty title still produces its heading element, whereas an
    // empty header produces no element at all.
    EXPECT_NE(plain.find("<h2></h2>"), std::string::npos);
    EXPECT_NE(plain.find("<div class=\"ft\">end</div></body></html>"), std::string::npos);
    EXPECT_EQ(plain.find("<script>"), std::string::npos);
    EXPECT_EQ(plain.find("class=\"hd\""), std::string::npos);

    // An HTML parser reads the page without complaint.
    test::TempDir dir;
    const std::string file = dir.file("page.html");
    ASSERT_TRUE(test::write_file(file, html));
    // --noout suppresses the parsed document, so whatever is still printed is a message about the
    // page. The page used is the first one, with the escaped text and the print script.
    test::CommandOutput r = test::run_command("xmllint --html --noout " + file);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace kestrix
