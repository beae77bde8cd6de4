/*
 * Checks the text a value table exports as CSV, first against exact strings and then by having
 * Python's csv module parse it, and checks the escaping of HTML markup. Both CSV tests share one
 * table whose rows cover quoting, a two-register float, scaling, value names and a character
 * format.
 */
#include <gtest/gtest.h>

#include "core/pollwin.h"
#include "tests/support/command.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

ValueTable sample_table() {
    ValueTable t = new_value_table(3, 0, 6, false);
    set_row_format(t, 1, 5);  // rows 1..2: a 32-bit float
    // 0x3F80 and 0 together are the float 1.0, high word first, so six registers export as five
    // lines.
    t.values = {5, 0x3F80, 0, 1000, 0xFFFF, 0x41};
    t.cells[0].name = "Pump \"A\", main";
    t.cells[3].name = "scaled";
    t.scales[3].enabled = true;
    t.cells[4].name = "named";
    // Although this name is enabled for 65535, the export gives the number, -1.
    t.value_names[4] = ValueNames{{{65535, "minus one"}}, true};
    t.formats[5] = 29;
    t.cells[5].name = "a\nb";
    return t;
}

TEST(CsvExport, Lines) {
    EXPECT_EQ(export_csv_text(sample_table(), ','),
              "\"Pump \"\"A\"\", main\",\"5\"\n"
              "\"\",\"1\"\n"
              "\"scaled\",\"100.0\"\n"
              "\"named\",\"-1\"\n"
              "\"a\nb\",\"(?A) 0x0041\"\n");
    ValueTable coils = new_value_table(1, 0, 2, false);
    coils.values = {1, 0};
    coils.formats = {16, 16};
    EXPECT_EQ(export_csv_text(coils, ';'), "\"\";\"1\"\n\"\";\"0\"\n");
    EXPECT_EQ(export_csv_text(new_value_table(3, 0, 0, false), ','), "");
}

TEST(CsvExport, ReadsBackWithPythonsCsvModule) {
    test::TempDir dir;
    const std::string csv = dir.file("out.csv");
    ASSERT_TRUE(test::write_file(csv, export_csv_text(sample_table(), '\t')));
    const std::string py = dir.file("read.py");
    // `newline=''` leaves line breaks to the csv module, so the one inside the quoted name stays
    // part of its field.
    ASSERT_TRUE(test::write_file(py,
                                 "import csv, sys\n"
                                 "with open(sys.argv[1], newline='') as f:\n"
                                 "    for row in csv.reader(f, delimiter='\\t'):\n"
                                 "        print(repr(row))\n"));
    test::CommandOutput r = test::run_command("/usr/bin/python3 " + py + " " + csv);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out,
              "['Pump \"A\", main', '5']\n['', '1']\n['scaled', '100.0']\n['named', '-1']\n"
              "['a\\nb', '(?A) 0x0041']\n");
}

TEST(HtmlEscape, OnlyMarkupCharacters) {
    EXPECT_EQ(html_escape("a < b & c > \"d\" 'e'"), "a &lt; b &amp; c &gt; \"d\" 'e'");
    // Text that already looks escaped is escaped again, so callers must pass raw text and do so
    // once.
    EXPECT_EQ(html_escape("&amp;"), "&amp;amp;");
}

}  // namespace
}  // namespace kestrix
