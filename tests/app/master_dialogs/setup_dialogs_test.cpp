/*
 * Checks the rules behind the setup dialogs by calling them directly, without drawing a frame:
 * settling page values, turning grid sizes into stored numbers, deciding when a log file needs a
 * replace question, and starting text and Excel logs. The grid and log tests fill a dialog struct
 * and hand it to an apply or start function together with a PollDocument. Results are then read
 * from the document's window, its modified flag, its running log and the files left in a temporary
 * folder.
 */
#include "app/master_dialogs/setup_dialogs.h"

#include <gtest/gtest.h>

#include "core/model/textlog.h"
#include "tests/support/tempdir.h"
#include "tests/support/xlsx_read.h"

namespace kestrix {
namespace {

using List = std::vector<std::uint32_t>;

// Numbers outside their range move to the nearest limit: margins to 0 or 60 mm, the font to 6 or
// 24 points. A paper name has no nearest value, so an unknown one falls back to A4.
TEST(PageSetupRules, OkSettlesPaperMarginsAndFont) {
    PageSetup page;
    page.paper = "B5";
    page.margins_mm = {80, -1, 12.5f, 60};
    page.font_pt = 30;
    settle_page_setup(page);
    EXPECT_EQ(page.paper, "A4");
    EXPECT_EQ(page.margins_mm, (std::array<float, 4>{60, 0, 12.5f, 60}));
    EXPECT_EQ(page.font_pt, 24);

    for (const char* paper : {"A4", "A3", "Letter", "Legal"}) {
        PageSetup p;
        p.paper = paper;
        p.font_pt = 2;
        settle_page_setup(p);
        EXPECT_EQ(p.paper, paper);
        EXPECT_EQ(p.font_pt, 6);
    }
    PageSetup lower;
    lower.paper = "letter";  // compared exactly
    settle_page_setup(lower);
    EXPECT_EQ(lower.paper, "A4");
}

// Only the arguments that decide the shape of the grid vary here; ID 1, function 3 and a scan rate
// of 1000 stay fixed.
PollDocument grid_window(std::uint32_t address, std::uint32_t quantity, std::uint32_t rows_dialog, bool hex) {
    PollWindow w = new_poll_window(1, 3, address, quantity, 1000);
    w.RowsDialog = rows_dialog;
    w.HexMode = hex;
    return PollDocument(std::move(w));
}

TEST(GridSizing, OpensWithTheStoredSizes) {
    PollWindow w = new_poll_window(1, 3, 0, 10, 1000);
    GridSizingDialog d = open_grid_sizing(w, 5);
    EXPECT_EQ(d.window_id, 5u);
    EXPECT_EQ(d.name_width, 78);
    EXPECT_EQ(d.value_width, 78);
    EXPECT_EQ(d.row_height, 18);

    // Stored sizes are tenths of the dialog's units, so 303 opens as 30.3. A missing entry falls
    // back to its default: with one width stored the value column gets 78, and with no heights the
    // row gets 18.
    w.ColumnWidth = {303};
    w.RowHight = {};
    d = open_grid_sizing(w, 5);
    EXPECT_FLOAT_EQ(d.name_width, 30.3f);
    EXPECT_EQ(d.value_width, 78);
    EXPECT_EQ(d.row_height, 18);
    // Opening only converts and does not limit: 5000 becomes 500, above the 400 that applying
    // allows.
    w.ColumnWidth = {5000, 5000};
    EXPECT_EQ(open_grid_sizing(w, 5).name_width, 500);
}

TEST(GridSizing, OkSizesEveryGridColumnAndRow) {
    struct Case {
        const char* what;
        std::uint32_t address, quantity, rows_dialog;
        bool hex;
        std::size_t columns, rows;
    };
    // With a fixed number of rows, columns start at multiples of that number, not at the first
    // address. Addresses 5 to 14 in tens touch two columns, and 180 to 304 in hundreds touch three
    // (100, 200 and 300), though 125 values would fit in two. Hex mode turns choice 1 into 32
    // rows, so 100 values need four columns.
    const Case cases[] = {
        {"address 5 spills into a second column", 5, 10, 0, false, 2, 10},
        {"one column for any other choice", 5, 10, 4, false, 1, 10},
        {"hex rows per column", 0, 100, 1, true, 4, 32},
        {"aligned: one column", 0, 10, 0, false, 1, 10},
        {"hundred rows", 180, 125, 3, false, 3, 100},
        {"empty table keeps one column", 0, 0, 7, false, 1, 1},
    };
    for (const Case& c : cases) {
        PollDocument doc = grid_window(c.address, c.quantity, c.rows_dialog, c.hex);
        GridSizingDialog d;
        d.name_width = 30.25f;
        d.value_width = 100;
        d.row_height = 20;
        apply_grid_sizing(d, doc);
        List columns;
        // Each grid column stores a pair, the name width and then the value width. 30.25 becomes
        // 302.5 tenths and rounds up to 303.
        for (std::size_t i = 0; i < c.columns; ++i) columns.insert(columns.end(), {303, 1000});
        EXPECT_EQ(doc.window.ColumnWidth, columns) << c.what;
        EXPECT_EQ(doc.window.RowHight, List(c.rows, 200)) << c.what;
        EXPECT_TRUE(doc.modified) << c.what;
    }
}

// Applying limits before it converts: 500 is held to 400 and stored as 4000, -3 is raised to 40
// and stored as 400, and a row height of 10 is raised to 14 and stored as 140.
TEST(GridSizing, SizesAreHeldToTheirRanges) {
    PollDocument doc = grid_window(0, 10, 0, false);
    GridSizingDialog d = open_grid_sizing(doc.window, 1);
    d.name_width = 500;
    d.value_width = -3;
    d.row_height = 10;
    apply_grid_sizing(d, doc);
    EXPECT_EQ(doc.window.ColumnWidth, (List{4000, 400}));
    EXPECT_EQ(doc.window.RowHight, List(10, 140));
}

TEST(LogReplaceQuestion, AskedOnlyForAnExistingFileThatWouldBeLost) {
    test::TempDir dir;
    const std::string existing = dir.file("old.txt");
    ASSERT_TRUE(test::write_file(existing, "yesterday\n"));
    struct Case {
        const char* what;
        std::string path, confirmed;
        bool append, ask;
    };
    // The confirmation counts only while the path still equals the one chosen in the file dialog,
    // so editing the path afterwards brings the question back. A folder raises no question,
    // because there is no file to replace.
    const Case cases[] = {
        {"typed path of an existing file", existing, "", false, true},
        {"appending keeps the file", existing, "", true, false},
        {"chosen in the file dialog", existing, existing, false, false},
        {"edited after choosing", existing, dir.file("other.txt"), false, true},
        {"new file", dir.file("new.txt"), "", false, false},
        {"a folder", dir.path(), "", false, false},
        {"empty", "", "", false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(replaces_existing_file(c.path, c.confirmed, c.append), c.ask) << c.what;
    EXPECT_EQ(replace_question("/tmp/a.txt"), "\"/tmp/a.txt\" already exists. Do you want to replace it?");
}

// A fixed start time keeps the text log tests independent of the clock.
const LocalTime kNow = make_local_time(2024, 5, 1, 14, 3, 0, 0);

TEST(TextLogSetup, OkStoresTheSettingsAndStartsTheLog) {
    test::TempDir dir;
    PollDocument doc(new_poll_window(1, 3, 0, 2, 1000));
    TextLogDialog d;
    d.window_id = 7;
    d.log = doc.window.log_text;
    d.log.LogName = "Pumps";
    d.log.InsertHeader = true;
    // An empty file name counts as success: the settings are stored and the document is marked
    // modified, but no log starts.
    ASSERT_TRUE(apply_text_log_setup(d, doc, kNow).ok());  // no file name: nothing opens
    EXPECT_EQ(doc.window.log_text, d.log);
    EXPECT_TRUE(doc.modified);
    EXPECT_FALSE(doc.text_log);

    d.log.FileName = dir.file("log.txt");
    ASSERT_TRUE(apply_text_log_setup(d, doc, kNow).ok());
    ASSERT_TRUE(doc.text_log);
    // The log is still open here, so the header line must reach the file before the setup returns.
    EXPECT_EQ(test::read_file(d.log.FileName), "Pumps\n");

    // A file that cannot be opened: the settings stay, the running log goes on.
    TextLogDialog bad = d;
    bad.log.FileName = dir.file("no/such/log.txt");
    auto r = apply_text_log_setup(bad, doc, kNow);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Log file open error: No such file or directory");
    EXPECT_EQ(doc.window.log_text.FileName, bad.log.FileName);
    // From here the stored file name and the path of the running log differ, since the settings
    // are stored before the open is tried.
    ASSERT_TRUE(doc.text_log);
    EXPECT_EQ(doc.text_log->path, d.log.FileName);
}

TEST(XlsxLogSetup, StartWritesTheHeaderRows) {
    test::TempDir dir;
    PollWindow w = new_poll_window(17, 3, 99, 3, 500);
    // Three addresses with these formats give a name row of three cells below: an empty one, Flow,
    // and one without a name.
    w.table.formats = {5, 16, 0};
    w.table.cells[0].name = "Flow";
    PollDocument doc(std::move(w));
    XlsxLogDialog d;
    d.log = doc.window.log_excel;
    d.path = dir.file("log.xlsx");
    d.log.LogName = "Station 4";
    ASSERT_TRUE(start_xlsx_log(d, doc).ok());
    EXPECT_EQ(doc.window.log_excel, d.log);
    EXPECT_TRUE(doc.modified);
    ASSERT_TRUE(doc.xlsx_log);
    // The workbook is read while its log is still running, so starting the log must already have
    // written it to disk.
    EXPECT_EQ(test::read_xlsx_log(d.path),
              "Log\nStation 4\nPoll definition: ID = 17, Function = 03, Address = 99, ScanRate = 500\n|Flow|\n");

    // Without "Insert header" the workbook has no rows at all.
    XlsxLogDialog bare = d;
    bare.path = dir.file("bare.xlsx");
    bare.log.InsertHeader = false;
    ASSERT_TRUE(start_xlsx_log(bare, doc).ok());
    EXPECT_EQ(test::read_xlsx_log(bare.path), "Log\n");
    EXPECT_EQ(doc.xlsx_log->path(), bare.path);
    // The log it replaced wrote its workbook a last time and is gone.
    EXPECT_EQ(test::read_xlsx_log(d.path),
              "Log\nStation 4\nPoll definition: ID = 17, Function = 03, Address = 99, ScanRate = 500\n|Flow|\n");
}

TEST(XlsxLogSetup, FailedStartKeepsTheRunningLog) {
    test::TempDir dir;
    PollDocument doc(new_poll_window(1, 4, 0, 1, 1000));
    XlsxLogDialog running;
    running.log = doc.window.log_excel;
    running.path = dir.file("run.xlsx");
    ASSERT_TRUE(start_xlsx_log(running, doc).ok());
    // Cleared because the successful start above set it; the loop can then show that a failed
    // start leaves it alone.
    doc.modified = false;

    // Three ways to fail: no path, a missing parent folder, and a path that is itself a folder.
    for (const std::string& path : {std::string(), dir.file("no/such/dir.xlsx"), dir.path()}) {
        XlsxLogDialog d = running;
        d.path = path;
        d.log.StopAfter = 5;
        auto r = start_xlsx_log(d, doc);
        ASSERT_FALSE(r.ok()) << path;
        EXPECT_EQ(r.error().rfind("File open error: ", 0), 0u) << r.error();
        EXPECT_EQ(doc.window.log_excel.StopAfter, 5u);  // the settings were stored first
        ASSERT_TRUE(doc.xlsx_log);
        EXPECT_EQ(doc.xlsx_log->path(), running.path);
        EXPECT_FALSE(doc.modified);
    }
}

// A replaced log writes its workbook one last time. On a shared path that write has to land before
// the new log's first one, or "old row" would come back over the new header.
TEST(XlsxLogSetup, RestartOnTheSameFileKeepsTheNewWorkbook) {
    test::TempDir dir;
    PollDocument doc(new_poll_window(1, 3, 0, 1, 1000));
    XlsxLogDialog d;
    d.log = doc.window.log_excel;
    d.path = dir.file("same.xlsx");
    d.log.LogName = "first";
    ASSERT_TRUE(start_xlsx_log(d, doc).ok());
    doc.xlsx_log->append_row({XlsxCell::text("old row")});
    d.log.LogName = "second";
    d.log.InsertHeader = true;
    d.log.PollDefinition = false;
    d.log.NameCellsInTopRow = false;
    ASSERT_TRUE(start_xlsx_log(d, doc).ok());
    // With the header on, its three rows keep their places: the two parts switched off leave empty
    // rows after "second" instead of closing the gap.
    EXPECT_EQ(test::read_xlsx_log(d.path), "Log\nsecond\n\n\n");
}

}  // namespace
}  // namespace kestrix
