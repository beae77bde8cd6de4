/*
 * Tests a spreadsheet log from its checksum and ZIP bytes up to the rows that a polling document
 * adds to it. The lower-level tests build a log directly and examine its bytes or pass the written
 * file to `unzip` and a spreadsheet reader. The fixture tests go through a document: the wall time
 * given with a row decides whether an interval row is due, while a hand-moved monotonic clock
 * governs when collected rows reach the disk. Destroying a log writes it too, so several tests end
 * a scope or release the log before they read the file. The header tests compare rows as joined
 * text.
 */
#include "core/model/xlsxlog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/model/grid.h"
#include "core/model/pollwin.h"
#include "tests/support/command.h"
#include "tests/support/file_limit.h"
#include "tests/support/tempdir.h"
#include "tests/support/xlsx_read.h"

namespace kestrix {
namespace {

using test::read_file;
using Clock = std::chrono::steady_clock;

// `unzip -t` unpacks each entry without saving it and compares its CRC, so this catches wrong
// checksums and offsets that a look at the signatures would miss.
void expect_valid_zip(const std::string& path) {
    test::CommandOutput r = test::run_command("unzip -t " + path);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("No errors detected"), std::string::npos) << r.out;
}

// Reads little-endian, as ZIP stores its numbers. The top byte is widened before the shift because
// a plain byte promotes to a signed int, which 0x80 << 24 would overflow. There is no bounds
// check: at + 3 must lie inside the buffer.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// A monotonic clock the test moves by hand.
struct FakeClock {
    Clock::time_point now{};
    // The returned function holds a pointer to this object, so the clock must stay in place and
    // outlive whatever calls it.
    MonotonicClock fn() {
        return [this] { return now; };
    }
};

TEST(Crc32, KnownValues) {
    EXPECT_EQ(crc32(std::string_view("")), 0u);
    EXPECT_EQ(crc32(std::string_view("123456789")), 0xCBF43926u);
    // Passing an earlier result as the second argument continues that checksum, so "1234" then
    // "56789" must equal the nine digits in one go.
    EXPECT_EQ(crc32(std::string_view("56789"), crc32(std::string_view("1234"))), 0xCBF43926u);
}

// Letters count without a zero digit: 26 one-letter names cover 0 to 25, 26 * 26 = 676 two-letter
// names cover 26 to 701, and 702 starts the three-letter ones.
TEST(XlsxColumns, Names) {
    EXPECT_EQ(xlsx_column_name(0), "A");
    EXPECT_EQ(xlsx_column_name(25), "Z");
    EXPECT_EQ(xlsx_column_name(26), "AA");
    EXPECT_EQ(xlsx_column_name(51), "AZ");
    EXPECT_EQ(xlsx_column_name(52), "BA");
    EXPECT_EQ(xlsx_column_name(701), "ZZ");
    EXPECT_EQ(xlsx_column_name(702), "AAA");
}

TEST(XlsxWorkbook, EmptyLogLayout) {
    test::TempDir dir;
    XlsxLog log(dir.file("e.xlsx"), {});
    const std::vector<std::uint8_t> b = log.workbook_bytes();
    // Entry sizes sit in each local header; the first four parts never change.
    std::size_t at = 0;
    const std::pair<std::string, std::uint32_t> entries[] = {{"[Content_Types].xml", 558},
                                                              {"_rels/.rels", 296},
                                                              {"xl/workbook.xml", 281},
                                                              {"xl/_rels/workbook.xml.rels", 297},
                                                              {"xl/worksheets/sheet1.xml", 168}};
    // Walks the local headers in file order. Each entry takes a fixed 30 bytes, its name and its
    // data, so a wrong size in one entry makes the signature check of the next one fail.
    for (const auto& [name, size] : entries) {
        ASSERT_EQ(u32_at(b, at), 0x04034B50u);
        EXPECT_EQ(b[at + 4], 20);
        EXPECT_EQ(b[at + 8], 0);  // stored
        EXPECT_EQ(u32_at(b, at + 10), 0u);  // time and date
        // Offsets 18 and 22 hold the compressed and uncompressed sizes, which are equal because
        // the data is stored as it is.
        EXPECT_EQ(u32_at(b, at + 18), size) << name;
        EXPECT_EQ(u32_at(b, at + 22), size) << name;
        EXPECT_EQ(std::string(b.begin() + at + 30, b.begin() + at + 30 + name.size()), name);
        const std::string data(b.begin() + at + 30 + name.size(), b.begin() + at + 30 + name.size() + size);
        EXPECT_EQ(u32_at(b, at + 14), crc32(data)) << name;
        if (name == "xl/worksheets/sheet1.xml") {
            // Of the part's 168 bytes the first 56 are skipped, and the other 112 must match this
            // markup exactly.
            EXPECT_EQ(data.substr(56), "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                       "<sheetData></sheetData></worksheet>");
        }
        at += 30 + name.size() + size;
    }
    // The end record is 22 bytes long when the archive has no comment, so it can be found from the
    // back. By now `at` is just past the last entry, where the central directory must begin and
    // run up to this record.
    const std::size_t eocd = b.size() - 22;
    EXPECT_EQ(u32_at(b, eocd), 0x06054B50u);
    EXPECT_EQ(b[eocd + 8], 5);
    EXPECT_EQ(b[eocd + 10], 5);
    EXPECT_EQ(u32_at(b, eocd + 16), at);
    EXPECT_EQ(u32_at(b, eocd + 12), eocd - at);
    ASSERT_TRUE(write_xlsx_log(log).ok());
    expect_valid_zip(log.path());
}

TEST(XlsxWorkbook, RowsReadBackInASpreadsheetReader) {
    test::TempDir dir;
    const std::string path = dir.file("log.xlsx");
    {
        XlsxLog log(path, {{XlsxCell::text("Boiler")}, {}, {XlsxCell::text("Time"), XlsxCell::text("a < b & c")}});
        XlsxRow wide{XlsxCell::text("2024-05-01 14:03:07.250")};
        // One text cell and 27 numbers make 28 columns, which takes the names past Z: the last is
        // AB, holding 26 * 0.25 - 1 = 5.5.
        for (int i = 0; i < 27; ++i) wide.push_back(XlsxCell::number(i * 0.25 - 1));
        log.append_row(wide);
        log.append_row({XlsxCell::number(1e21), XlsxCell::number(100), XlsxCell::number(-3.5)});
        ASSERT_TRUE(write_xlsx_log(log).ok());
        // The markup can be searched in the raw file because the parts are not compressed.
        const std::string xml = read_file(path);
        EXPECT_NE(xml.find("<c r=\"B3\" t=\"inlineStr\"><is><t>a &lt; b &amp; c</t></is></c>"), std::string::npos);
        EXPECT_NE(xml.find("<c r=\"AB4\"><v>5.5</v></c>"), std::string::npos);
        EXPECT_NE(xml.find("<v>1000000000000000000000</v>"), std::string::npos);
        EXPECT_NE(xml.find("<row r=\"2\"></row>"), std::string::npos);
    }
    expect_valid_zip(path);
    const std::string out = test::read_xlsx_log(path);
    EXPECT_EQ(out.substr(0, out.find('\n')), "Log");
    EXPECT_NE(out.find("\nBoiler\n"), std::string::npos) << out;
    // The blank line before "Time" is the empty second header row, which keeps its place so that
    // the rows below it are not renumbered.
    EXPECT_NE(out.find("\n\nTime|a < b & c\n"), std::string::npos) << out;
    EXPECT_NE(out.find("2024-05-01 14:03:07.250|-1|-0.75|-0.5"), std::string::npos) << out;
    EXPECT_NE(out.find("|5.5\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n1000000000000000000000|100|-3.5\n"), std::string::npos) << out;
}

TEST(XlsxWorkbook, StaysValidWhateverTheCellsHold) {
    test::TempDir dir;
    const std::string path = dir.file("odd.xlsx");
    {
        XlsxLog log(path, {});
        // The NUL is added as a char because a string literal would end there. Control characters,
        // U+FFFE and the stray 0xFF byte are dropped while the tab stays, so the three spaces
        // around the last two remain side by side. NaN and infinity read back as empty cells, and
        // the 2 after them keeps its column.
        log.append_row({XlsxCell::text(std::string("bell\x07 nul") + '\0' + "\x1F tab\tok \xEF\xBF\xBE \xFF end"),
                        XlsxCell::number(std::nan("")), XlsxCell::number(INFINITY), XlsxCell::number(2)});
    }
    expect_valid_zip(path);
    const std::string out = test::read_xlsx_log(path);
    EXPECT_NE(out.find("bell nul tab\tok   end|None|None|2\n"), std::string::npos) << out;
}

TEST(XlsxWorkbook, FailedRewriteKeepsThePreviousWorkbook) {
    test::TempDir dir;
    const std::string path = dir.file("keep.xlsx");
    XlsxLog log(path, {{XlsxCell::text("header")}});
    ASSERT_TRUE(write_xlsx_log(log).ok());
    const std::string before = read_file(path);
    // 2000 rows of 35 characters are at least 70,000 bytes, well over the 16 KiB limit set below.
    for (int i = 0; i < 2000; ++i) log.append_row({XlsxCell::text("a row long enough to pass the limit")});

    // A file size limit makes the rewrite fail part way through.
    auto r = [&] {
        // The limit lasts only for this lambda, so the retry further down can succeed. EXPECT is
        // used because ASSERT cannot return from a function that has a result.
        test::FileSizeLimit limit(16 * 1024);
        EXPECT_TRUE(limit.ok());
        return write_xlsx_log(log);
    }();

    ASSERT_FALSE(r.ok());
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(test::file_names(dir.path()).size(), 1u);  // no temporary left behind
    ASSERT_TRUE(write_xlsx_log(log).ok());
    expect_valid_zip(path);
}

TEST(XlsxWorkbook, RewriteKeepsTheFilesPermissions) {
    test::TempDir dir;
    const std::string path = dir.file("perm.xlsx");
    XlsxLog log(path, {});
    ASSERT_TRUE(write_xlsx_log(log).ok());
    std::filesystem::permissions(path, std::filesystem::perms(0640));
    ASSERT_TRUE(write_xlsx_log(log).ok());
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
}

TEST(XlsxWorkbook, CreateReportsTheFirstWriteOnly) {
    test::TempDir dir;
    // Creating a log writes the workbook at once, so a missing folder shows up here and not at the
    // first row.
    auto bad = create_xlsx_log(dir.file("no/such/dir.xlsx"), {});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "No such file or directory");
    auto good = create_xlsx_log(dir.file("ok.xlsx"), {{XlsxCell::text("h")}});
    ASSERT_TRUE(good.ok());
    expect_valid_zip(dir.file("ok.xlsx"));
}

// Holds a document whose log already has its header on disk but no rows. Members are destroyed in
// reverse order, so the document goes first and its log can still use the clock and the folder for
// a last write.
class XlsxRowsTest : public ::testing::Test {
protected:
    XlsxRowsTest() : doc(new_poll_window(1, 3, 0, 2, 1000)) {
        path = dir.file("rows.xlsx");
        auto log = create_xlsx_log(path, {{XlsxCell::text("Boiler")}}, clock.fn());
        EXPECT_TRUE(log.ok());
        doc.xlsx_log = std::move(*log);
        doc.window.table.values = {1234, 7};
    }

    static LocalTime at(unsigned s, unsigned ms = 0) { return make_local_time(2024, 5, 1, 14, 3, s, ms, 3600); }
    // Gives 0 for a closed log as well as for one without rows.
    std::uint32_t logged() const { return doc.xlsx_log ? doc.xlsx_log->rows_logged : 0; }

    test::TempDir dir;
    std::string path;
    FakeClock clock;
    PollDocument doc;
};

TEST_F(XlsxRowsTest, IntervalRowsAndWrites) {
    doc.window.log_excel.Rate = 2;
    // With a rate of 2 the rows at 0.5, 2.5 and 4.5 s are due; those at 1.5 and 3.5 s come only
    // one second after a logged row.
    for (unsigned s = 0; s < 5; ++s) add_xlsx_row(doc, false, at(s, 500));
    EXPECT_EQ(logged(), 3u);  // at 0, 2 and 4 seconds
    EXPECT_EQ(test::read_xlsx_log(path), "Log\nBoiler\n");  // the monotonic clock has not moved: no write yet
    clock.now += std::chrono::seconds(2);
    // Adding a row is what triggers the write once the clock has moved, and the three waiting rows
    // go out with this one.
    add_xlsx_row(doc, false, at(7));
    EXPECT_EQ(test::read_xlsx_log(path),
              "Log\nBoiler\n2024-05-01 14:03:00.500|1234|7\n2024-05-01 14:03:02.500|1234|7\n"
              "2024-05-01 14:03:04.500|1234|7\n2024-05-01 14:03:07.000|1234|7\n");
}

TEST_F(XlsxRowsTest, EachReadAndChangedOnly) {
    // Zero is the value that logs every read, so two rows with the same time both count.
    doc.window.log_excel.Eachread = 0;
    add_xlsx_row(doc, false, at(1));
    add_xlsx_row(doc, false, at(1));
    EXPECT_EQ(logged(), 2u);
    doc.window.log_excel.LogChangedOnly = true;
    // The second argument tells whether values changed. It had no effect above, but now the false
    // call is skipped and only the true one raises the count to 3.
    add_xlsx_row(doc, false, at(2));
    add_xlsx_row(doc, true, at(2));
    EXPECT_EQ(logged(), 3u);
}

TEST_F(XlsxRowsTest, ClockSetBackDoesNotStopLogging) {
    doc.window.log_excel.Rate = 10;
    add_xlsx_row(doc, false, at(30));
    add_xlsx_row(doc, false, at(31));
    // 25 seconds before the last row, yet logged. Waiting for 30 + 10 seconds instead would leave
    // a gap until the clock caught up.
    add_xlsx_row(doc, false, at(5));
    EXPECT_EQ(logged(), 2u);
}

TEST_F(XlsxRowsTest, ScaledValuesRoundToTheirPrecision) {
    doc.window.log_excel.Eachread = 0;
    ValueTable& t = doc.window.table;
    t.scales[0] = Scale{0, 1000, 0, 100, 1, true};  // 1234 shows as 123.4
    t.values[0] = 1234;
    // This scale is switched off by its last field, so the raw 1000 is logged and not 123.456.
    t.scales[1] = Scale{0, 1, 0, 0.123456, 1, false};
    t.values[1] = 1000;
    add_xlsx_row(doc, false, at(1));
    t.scales[0] = Scale{0, 1000, 0, 100.0462, 1, true};  // 123.457 with one decimal
    add_xlsx_row(doc, false, at(2));
    doc.xlsx_log.reset();  // the last write happens here
    EXPECT_EQ(test::read_xlsx_log(path), "Log\nBoiler\n2024-05-01 14:03:01.000|123.4|1000\n2024-05-01 14:03:02.000|123.5|1000\n");
}

TEST_F(XlsxRowsTest, StopAfterClosesTheLog) {
    doc.window.log_excel.StopAfter = 1;
    PollDocument& d = doc;
    EngineEvent ok;
    ok.values = std::vector<std::uint16_t>{5, 6};
    // The new values 5 and 6 are stored and logged before the log closes, so the row that reaches
    // the limit is still in the file.
    apply_poll_result(d, ok, 1, 1, at(1));
    EXPECT_FALSE(d.xlsx_log);
    EXPECT_TRUE(d.xlsx_done);
    EXPECT_EQ(test::read_xlsx_log(path), "Log\nBoiler\n2024-05-01 14:03:01.000|5|6\n");
}

// The clock never moves here, so the row is still unwritten when the log passes to `gone`, whose
// destruction writes it.
TEST_F(XlsxRowsTest, ReleasingTheDocumentWritesTheWorkbook) {
    doc.window.log_excel.Eachread = 0;
    add_xlsx_row(doc, false, at(1));
    { PollDocument gone = std::move(doc); }
    EXPECT_EQ(test::read_xlsx_log(path), "Log\nBoiler\n2024-05-01 14:03:01.000|1234|7\n");
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

// Each cell's text joined by "|", rows by "\n".
std::string rows_text(const std::vector<XlsxRow>& rows) {
    std::string out;
    for (const XlsxRow& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Header cells must all be text: for any other kind `std::get` throws right after this
            // check has recorded the failure.
            EXPECT_TRUE(row[i].is_text());
            out += (i ? "|" : "") + std::get<std::string>(row[i].value);
        }
        out += "\n";
    }
    return out;
}

TEST(XlsxHeader, RowsFollowTheHeaderFlags) {
    PollWindow w = new_poll_window(7, 3, 99, 4, 250);
    w.OneBased = true;  // the definition row shows the protocol address all the same
    // Format 16 hides row 2 here, so its name gets no column. In "|Pump||Flow" the empty first
    // cell stands above the times and the other empty one is the unnamed row 1.
    w.table.formats = {0, 5, 16, 1};
    w.table.cells[0].name = "Pump";
    w.table.cells[2].name = "hidden";
    w.table.cells[3].name = "Flow";
    w.log_excel.LogName = "Station";
    struct Case {
        bool insert, names, definition;
        const char* want;
    };
    // An inserted header always has three rows: a part that is switched off leaves a blank row.
    // Without `insert` the other flags have no effect.
    const Case cases[] = {
        {true, true, true, "Station\nPoll definition: ID = 7, Function = 03, Address = 99, ScanRate = 250\n|Pump||Flow\n"},
        {true, false, true, "Station\nPoll definition: ID = 7, Function = 03, Address = 99, ScanRate = 250\n\n"},
        {true, true, false, "Station\n\n|Pump||Flow\n"},
        {false, true, true, ""},
    };
    for (const Case& c : cases) {
        w.log_excel.InsertHeader = c.insert;
        w.log_excel.NameCellsInTopRow = c.names;
        w.log_excel.PollDefinition = c.definition;
        EXPECT_EQ(rows_text(xlsx_log_header(w)), c.want);
    }
    PollWindow coils = new_poll_window(1, 1, 0, 2, 1000);
    coils.table.formats = {16, 16};  // bit tables show every row
    EXPECT_EQ(rows_text(xlsx_log_header(coils)),
              "Type log name here\nPoll definition: ID = 1, Function = 01, Address = 0, ScanRate = 1000\n||\n");
}

}  // namespace
}  // namespace kestrix
