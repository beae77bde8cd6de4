/*
 * Tests the text log of a poll document by writing real files and reading them back. A test sets
 * the log options, opens the log, writes lines with made-up times, and then compares the whole
 * file. The document holds the open log, which a failed opening must leave in place. Lost writes
 * do not stop logging: they are remembered and reported when the log is closed.
 */
#include "core/model/textlog.h"

#include <gtest/gtest.h>

#include "core/model/pollwin.h"
#include "tests/support/file_limit.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

using test::read_file;
using test::write_file;

LocalTime at(unsigned day, unsigned h, unsigned m, unsigned s, unsigned ms = 0) {
    return make_local_time(2024, 5, day, h, m, s, ms, 2 * 3600);
}

class TextLogTest : public ::testing::Test {
protected:
    // Two holding registers from address 0 give the tag <40000>. The second is -5 kept as an
    // unsigned 16-bit value, so the lines also show that it is printed with its sign.
    TextLogTest() : doc(new_poll_window(1, 3, 0, 2, 1000)) {
        path = dir.file("plant.txt");
        doc.window.log_text.FileName = path;
        doc.window.table.values = {12, static_cast<std::uint16_t>(-5)};
    }

    // A failed ASSERT leaves this helper but not the test that called it, so the test goes on.
    void open(const LocalTime& now = at(1, 14, 0, 0)) { ASSERT_TRUE(open_text_log(doc, now).ok()); }
    // The result tells whether the log rules let the line through, not whether it reached the
    // file: it is also true on a full disk.
    bool ok_line(const LocalTime& now, bool changed = true) {
        return write_log_line(doc, PollStatus::ok, 0, changed, now);
    }
    bool failed_line(const LocalTime& now) { return write_log_line(doc, PollStatus::timeout, 0, false, now); }

    test::TempDir dir;
    std::string path;
    PollDocument doc;
};

TEST_F(TextLogTest, OpeningAppendsOrReplaces) {
    LogText& s = doc.window.log_text;
    s.InsertHeader = true;
    s.LogName = "Boiler";
    s.Append = true;
    open();  // missing file: created with the header
    EXPECT_EQ(read_file(path), "Boiler\n");
    ASSERT_TRUE(write_file(path, "old\n"));
    // Opening again while a log is open replaces that log. The header belongs to a file that
    // starts empty, so appending to existing text adds none.
    open();  // present: appended, no header
    ok_line(at(1, 14, 3, 7, 250));
    EXPECT_EQ(read_file(path), "old\n14:03:07.250 <40000>     12     -5\n");
    s.Append = false;
    open();  // replaced
    EXPECT_EQ(read_file(path), "Boiler\n");
}

TEST_F(TextLogTest, KeepingFormNeverEmptiesAFile) {
    ASSERT_TRUE(write_file(path, "precious\n"));
    doc.window.log_text.InsertHeader = true;
    // Append is off by default, and the plain opening would empty the file here. This form keeps
    // it, and still writes the header when it has to create the file.
    ASSERT_TRUE(open_text_log_keep(doc, at(1, 14, 0, 0)).ok());
    EXPECT_EQ(read_file(path), "precious\n");
    std::remove(path.c_str());
    ASSERT_TRUE(open_text_log_keep(doc, at(1, 14, 0, 0)).ok());
    EXPECT_EQ(read_file(path), "Type log name here\n");
}

TEST_F(TextLogTest, OpenFailureKeepsTheOpenLog) {
    open();
    doc.window.log_text.FileName = dir.file("missing/dir/log.txt");
    auto r = open_text_log(doc, at(1, 14, 0, 0));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Log file open error: No such file or directory");
    // The document still holds the log that was open before, so a mistyped path does not end a
    // running log.
    ASSERT_TRUE(doc.text_log);
    EXPECT_EQ(doc.text_log->path, path);
}

// A full disk, played by a file-size limit that leaves room for nothing.
TEST_F(TextLogTest, FailedWritesAreReportedWhenTheLogOpensOrCloses) {
    open();
    // A header that cannot be written fails the opening; the open log stays.
    doc.window.log_text.FileName = dir.file("full.txt");
    doc.window.log_text.InsertHeader = true;
    {
        test::FileSizeLimit full(0);
        ASSERT_TRUE(full.ok());
        auto opened = open_text_log(doc, at(1, 14, 0, 0));
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error(), "Log file write error: File too large");
    }
    ASSERT_TRUE(doc.text_log);
    EXPECT_EQ(doc.text_log->path, path);
    EXPECT_TRUE(close_text_log(doc).ok());  // every line of it went to the file
    EXPECT_FALSE(doc.text_log);

    // Without a header it opens; its lost lines are reported when it closes.
    doc.window.log_text.InsertHeader = false;
    // With no header there is nothing to write yet, so even a full disk would not show at this
    // point.
    open();
    {
        test::FileSizeLimit full(0);
        ASSERT_TRUE(full.ok());
        EXPECT_TRUE(ok_line(at(1, 14, 0, 1)));
        EXPECT_TRUE(ok_line(at(1, 14, 0, 2)));
    }
    // Closing reports the earlier loss but still closes: the document holds no log afterwards, and
    // closing once more succeeds.
    auto closed = close_text_log(doc);
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error(), "Log file write error: File too large");
    EXPECT_FALSE(doc.text_log);
    EXPECT_TRUE(close_text_log(doc).ok());  // nothing open
}

TEST_F(TextLogTest, ALineIsInTheFileWholeOrNotAtAll) {
    open();
    ok_line(at(1, 14, 0, 1));
    const std::string first = read_file(path);
    ASSERT_EQ(first, "14:00:01.000 <40000>     12     -5\n");
    {
        // Room for half a line only.
        test::FileSizeLimit limit(first.size() * 3 / 2);
        ASSERT_TRUE(limit.ok());
        ok_line(at(1, 14, 0, 2));
    }
    EXPECT_EQ(read_file(path), first);  // cut back to where the line began
    ok_line(at(1, 14, 0, 3));
    EXPECT_EQ(read_file(path), first + "14:00:03.000 <40000>     12     -5\n");
    // The third line was written in full, but that does not clear the error left by the second.
    EXPECT_EQ(close_text_log(doc).error(), "Log file write error: File too large");
}

// The header of the next day's file is part of the log as much as its lines.
TEST_F(TextLogTest, AHeaderLostAtMidnightIsReported) {
    LogText& s = doc.window.log_text;
    s.NewLogFileAtMidnight = true;
    s.InsertHeader = true;
    s.LogName = std::string(60, 'P');
    open(at(1, 23, 59, 0));
    {
        // The header takes 61 bytes with its line end and the line takes 35. The header is dropped
        // as a whole, and the line then fits into the empty file.
        test::FileSizeLimit limit(40);  // room for a line, not for the header
        ASSERT_TRUE(limit.ok());
        EXPECT_TRUE(ok_line(at(2, 0, 0, 3)));
    }
    EXPECT_EQ(read_file(dir.file("plant_2024-05-02_00-00-03.txt")), "00:00:03.000 <40000>     12     -5\n");
    auto closed = close_text_log(doc);
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error(), "Log file write error: File too large");
}

TEST_F(TextLogTest, Headers) {
    LogText& s = doc.window.log_text;
    EXPECT_EQ(text_log_header(doc.window), "");
    s.InsertHeader = true;
    s.LogName = "";
    // An empty log name adds no blank line to the file.
    EXPECT_EQ(text_log_header(doc.window), "");
    s.LogName = "Plant";
    s.PollDefinition = true;
    s.NameCellsInTopRow = true;
    doc.window.OneBased = true;
    doc.window.table.cells[0].name = "Say \"hi\"";
    // The address is 0 in the table and 1 here because the window counts from one. The two empty
    // fields stand above the time and the address tag, so that the names line up with their
    // values.
    EXPECT_EQ(text_log_header(doc.window),
              "Plant\nPoll definition: ID = 1, Function = 03, Address = 1, ScanRate = 1000\n"
              "\"\",\"\",\"Say \"\"hi\"\"\",\"\"\n");
    s.LogAddress = false;
    s.Delimiter = 2;
    s.InsertHeader = s.PollDefinition = false;
    // Without the address column one empty field goes. The name row keeps its commas although
    // Delimiter 2 puts a tab between the fields of a log line.
    EXPECT_EQ(text_log_header(doc.window), "\"\",\"Say \"\"hi\"\"\",\"\"\n");
}

TEST_F(TextLogTest, LineFormats) {
    LogText& s = doc.window.log_text;
    s.LogDate = true;
    s.LogErrors = true;
    open();
    ok_line(at(1, 14, 3, 7, 250));
    failed_line(at(1, 14, 3, 8, 252));
    // The log stays open while the options change, so each line is written with the options in
    // force at that moment. With a comma or tab the values lose their padding.
    s.TDelimiter = true;
    s.LogMs = false;
    s.Delimiter = 1;
    doc.window.table.scales[0].enabled = true;
    doc.window.table.values[0] = 1000;
    ok_line(at(1, 14, 3, 9));
    s.Delimiter = 2;
    s.LogAddress = false;
    write_log_line(doc, PollStatus::exception, 2, false, at(1, 14, 3, 10));
    EXPECT_EQ(read_file(path),
              "2024-05-01 14:03:07.250 <40000>     12     -5\n"
              "2024-05-01 14:03:08.252 <40000> Timeout error\n"
              "2024-05-01T14:03:09,<40000>,100.0,-5\n"
              "2024-05-01T14:03:10\t02 Illegal Data Address\n");
}

TEST_F(TextLogTest, AddressTags) {
    struct Case { std::uint8_t function; std::uint32_t address; bool one_based; std::string tag; };
    // The first digit follows the function: 1 gives 0, 2 gives 1, 3 gives 4 and 4 gives 3. The
    // address is padded to four digits but may grow, so 12345 makes <412345>.
    const Case cases[] = {{4, 99, true, "<30100>"}, {3, 12345, false, "<412345>"},
                          {1, 0, false, "<00000>"}, {2, 7, true, "<10008>"}};
    for (const Case& c : cases) {
        doc.window.table.function = c.function;
        doc.window.table.address = c.address;
        doc.window.OneBased = c.one_based;
        open();
        ok_line(at(1, 14, 0, 0));
        // The time and the space after it take 13 characters, so the tag starts there.
        EXPECT_EQ(read_file(path).substr(13, c.tag.size()), c.tag);
    }
}

TEST_F(TextLogTest, SkipRules) {
    LogText& s = doc.window.log_text;
    open();
    EXPECT_FALSE(failed_line(at(1, 14, 0, 0)));  // errors not logged
    s.LogErrorsOnly = true;
    EXPECT_FALSE(ok_line(at(1, 14, 0, 0)));
    // LogErrorsOnly is enough by itself: the error is written even though LogErrors is still off.
    EXPECT_TRUE(failed_line(at(1, 14, 0, 0)));
    s.LogErrorsOnly = false;
    s.LogChangedOnly = true;
    EXPECT_FALSE(ok_line(at(1, 14, 0, 0), false));
    EXPECT_TRUE(ok_line(at(1, 14, 0, 0), true));

    s.Eachread = 1;
    s.Rate = 5;
    s.LogErrors = true;
    open();
    std::vector<int> written;
    for (int sec = 0; sec < 12; ++sec)
        if (ok_line(at(1, 14, 0, sec, 500), false)) written.push_back(sec);
    // Lines are offered every second from 0.5 s, and one is taken once five seconds have passed
    // since the last. The values are unchanged and LogChangedOnly is still on, so timed logging
    // does not apply that rule.
    EXPECT_EQ(written, (std::vector<int>{0, 5, 10}));
    // Errors are exempt from the interval: the last line was at 10.5 s, and two errors at 11 s are
    // both written.
    EXPECT_TRUE(failed_line(at(1, 14, 0, 11)));
    EXPECT_TRUE(failed_line(at(1, 14, 0, 11)));
}

TEST_F(TextLogTest, ClockSetBackDoesNotStopLogging) {
    doc.window.log_text.Eachread = 1;
    doc.window.log_text.Rate = 5;
    open();
    EXPECT_TRUE(ok_line(at(1, 14, 0, 10)));
    EXPECT_FALSE(ok_line(at(1, 14, 0, 12)));
    // A time before the last line counts as due. Otherwise nothing would be logged until the clock
    // had caught up an hour later. The interval then restarts from the new time, which is why
    // 13:00:01 is refused.
    EXPECT_TRUE(ok_line(at(1, 13, 0, 0)));  // an hour back
    EXPECT_FALSE(ok_line(at(1, 13, 0, 1)));
}

TEST_F(TextLogTest, NewFileAtMidnight) {
    LogText& s = doc.window.log_text;
    s.NewLogFileAtMidnight = true;
    s.InsertHeader = true;
    s.LogName = "Plant";
    open(at(1, 23, 59, 0));
    ok_line(at(1, 23, 59, 59));
    const std::string next = dir.file("plant_2024-05-02_00-00-03.txt");
    ASSERT_TRUE(write_file(next, "earlier\n"));  // a file of that name is never emptied
    // The change of date is noticed when a line is written, so the new name carries that line's
    // time, 00:00:03, and not midnight itself. The file already exists, so it is continued without
    // a header.
    ok_line(at(2, 0, 0, 3));
    ok_line(at(2, 0, 0, 4));
    EXPECT_EQ(read_file(path), "Plant\n23:59:59.000 <40000>     12     -5\n");
    EXPECT_EQ(read_file(next), "earlier\n00:00:03.000 <40000>     12     -5\n00:00:04.000 <40000>     12     -5\n");
    // The next day derives its name from the path the log was opened with.
    ok_line(at(3, 8, 0, 0));
    EXPECT_EQ(read_file(dir.file("plant_2024-05-03_08-00-00.txt")), "Plant\n08:00:00.000 <40000>     12     -5\n");
    // The document keeps the original path. Taking the next name from the current daily file would
    // pile one date on another.
    EXPECT_EQ(doc.text_log->path, path);
}

TEST(DailyLogName, StripsOnlyARealExtension) {
    const LocalTime t = make_local_time(2024, 5, 2, 0, 0, 3, 0);
    struct Case { std::string path; std::string stem; };
    // An extension counts only within the last part of the path and not when the dot begins that
    // name, so /data.d/plant and /logs/.hidden stay whole. Of several dots just the last one is
    // cut, and names with non-ASCII letters pass through unchanged.
    const Case cases[] = {
        {"plant.txt", "plant"},
        {"/var/log/data.csv", "/var/log/data"},
        {"ab", "ab"},
        {"log", "log"},
        {"/data.d/plant", "/data.d/plant"},
        {"/logs/.hidden", "/logs/.hidden"},
        {"/logs/archive.2024.log", "/logs/archive.2024"},
        {"/logs/k\xC3\xB6hler", "/logs/k\xC3\xB6hler"},
        {"/logs/\xE6\x97\xA5\xE5\xBF\x97", "/logs/\xE6\x97\xA5\xE5\xBF\x97"},
    };
    for (const Case& c : cases) EXPECT_EQ(daily_log_name(c.path, t), c.stem + "_2024-05-02_00-00-03.txt");
}

}  // namespace
}  // namespace kestrix
