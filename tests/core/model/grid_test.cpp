/*
 * Checks what happens to an open window when a poll result arrives. Each test builds a document,
 * feeds it events through apply_poll_result and looks at the stored values, the counters, the logs
 * and the returned effects. State carries over from one call to the next, because the previous
 * values decide what counts as a change and a window switched off by an error stays off, so the
 * order of calls within a test matters. The last test covers the status and title texts drawn from
 * the same document.
 */
#include "core/model/grid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/model/textlog.h"
#include "core/model/xlsxlog.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

using Values = std::vector<std::uint16_t>;

// The status is left at its initial value, which the tests rely on being ok.
EngineEvent success(Values values) {
    EngineEvent e;
    e.values = std::move(values);
    e.slot = 1;
    return e;
}

EngineEvent failure(PollStatus status, std::uint8_t exception = 0) {
    EngineEvent e;
    e.status = status;
    e.exception = exception;
    e.slot = 1;
    return e;
}

const LocalTime kNow = make_local_time(2024, 5, 1, 14, 3, 7, 250);

PollDocument document(std::uint8_t function, std::uint32_t quantity) {
    return new_poll_document(new_poll_window(1, function, 0, quantity, 1000), 1, std::nullopt);
}

// The totals passed in replace the stored ones and are not added up. Of five values only the three
// that fit the table are kept, and a shorter result overwrites just the rows it covers: {9} over
// {1, 2, 3} gives {9, 2, 3}.
TEST(ApplyResult, StoresValuesAndCounters) {
    PollDocument doc = document(3, 3);
    apply_poll_result(doc, success({1, 2, 3, 4, 5}), 10, 8, kNow);
    EXPECT_EQ(doc.window.table.values, (Values{1, 2, 3}));
    EXPECT_EQ(doc.previous_values, (Values{1, 2, 3}));
    EXPECT_EQ(doc.tx_count, 10u);
    EXPECT_EQ(doc.ok_count, 8u);
    EXPECT_EQ(doc.last_status, PollStatus::ok);
    EXPECT_FALSE(doc.formats_changed);
    EXPECT_FALSE(doc.changed);
    apply_poll_result(doc, success({9}), 11, 9, kNow);
    EXPECT_EQ(doc.window.table.values, (Values{9, 2, 3}));
}

// A failure adds to one error counter chosen by its status and, for an exception, by its code:
// 0x0B has its own slot, while the unknown 0x20 goes to a shared one. The values of the last good
// read stay in the table.
TEST(ApplyResult, FailedResultsCountAndKeepTheValues) {
    PollDocument doc = document(3, 2);
    apply_poll_result(doc, success({7, 8}), 1, 1, kNow);
    ResultEffects fx = apply_poll_result(doc, failure(PollStatus::exception, 0x0B), 2, 1, kNow);
    EXPECT_FALSE(fx.disabled_by_error);
    EXPECT_TRUE(doc.window.Enable);
    EXPECT_EQ(doc.error_counters.counts[17], 1u);
    EXPECT_EQ(doc.last_status, PollStatus::exception);
    EXPECT_EQ(doc.last_exception, 0x0B);
    EXPECT_EQ(doc.window.table.values, (Values{7, 8}));
    apply_poll_result(doc, failure(PollStatus::exception, 0x20), 3, 1, kNow);
    EXPECT_EQ(doc.error_counters.counts[18], 1u);

    // With this option the first failure switches the window off. The effects report it separately
    // from the closed connection, since a caller may have to act on both.
    doc.window.StopOnError = true;
    fx = apply_poll_result(doc, failure(PollStatus::connection_closed), 4, 1, kNow);
    EXPECT_TRUE(fx.disabled_by_error);
    EXPECT_TRUE(fx.connection_closed);
    EXPECT_FALSE(doc.window.Enable);
    EXPECT_EQ(doc.error_counters.counts[20], 1u);
    // Success never switches the window back on.
    apply_poll_result(doc, success({1, 1}), 5, 2, kNow);
    EXPECT_FALSE(doc.window.Enable);
}

TEST(ApplyResult, ChartPointsOfLinkedRows) {
    PollDocument coils = document(1, 3);
    for (auto& link : coils.window.table.chart_links) link = 4;
    // The continuation format is set on all three coils to show that it is ignored for them: each
    // linked row still gives a point.
    coils.window.table.formats = {16, 16, 16};
    ResultEffects fx = apply_poll_result(coils, success({1, 0, 1}), 1, 1, kNow);
    ASSERT_EQ(fx.chart_points.size(), 3u);
    EXPECT_EQ(fx.chart_points[2].series, 4);
    EXPECT_EQ(fx.chart_points[2].value, 1.0);

    PollDocument regs = document(3, 3);
    ValueTable& t = regs.window.table;
    // Formatting row 0 as a 32-bit float also makes row 1 its continuation. Row 1 has a chart link
    // but no number of its own, so two points come out of three links.
    ASSERT_TRUE(set_row_format(t, 0, 5));
    t.chart_links = {0, 1, 2};
    // The chart gets the scaled number: with the initial scale settings a raw 1000 is plotted as
    // 100.
    t.scales[2].enabled = true;
    fx = apply_poll_result(regs, success({0x3F80, 0, 1000}), 1, 1, kNow);
    ASSERT_EQ(fx.chart_points.size(), 2u);
    EXPECT_EQ(fx.chart_points[0].series, 0);
    EXPECT_EQ(fx.chart_points[0].value, 1.0);
    EXPECT_EQ(fx.chart_points[1].series, 2);
    EXPECT_DOUBLE_EQ(fx.chart_points[1].value, 100.0);
    fx = apply_poll_result(regs, failure(PollStatus::timeout), 2, 1, kNow);
    EXPECT_TRUE(fx.chart_points.empty());
}

// The initial zeros count as the earlier values, so a first result of {0, 0} writes nothing. {0,
// 5} is a change and is logged once; the same result again is not.
TEST(ApplyResult, ChangedFlagDrivesChangedOnlyLogs) {
    test::TempDir dir;
    PollDocument doc = document(3, 2);
    doc.window.log_text.FileName = dir.file("log.txt");
    doc.window.log_text.LogChangedOnly = true;
    ASSERT_TRUE(open_text_log(doc, kNow).ok());
    // Every value still 0 as at the start: not a change.
    EXPECT_FALSE(apply_poll_result(doc, success({0, 0}), 1, 1, kNow).line_written);
    EXPECT_TRUE(apply_poll_result(doc, success({0, 5}), 2, 2, kNow).line_written);
    EXPECT_FALSE(apply_poll_result(doc, success({0, 5}), 3, 3, kNow).line_written);
    EXPECT_FALSE(doc.changed);
}

// A result that replaced earlier ones unread (a modal dialog held the program) counts
// their failures as if each had been applied, acts on them (StopOnError, a closed
// connection), and the text log says how many results it stands for; its lines carry the
// time the engine finished the result, not the time it was applied.
TEST(ApplyResult, AResultStandingForReplacedOnesCountsThemAndTheLogSaysSo) {
    test::TempDir dir;
    PollDocument doc = document(3, 2);
    doc.window.log_text.FileName = dir.file("log.txt");
    doc.window.log_text.LogErrors = true;
    doc.window.log_text.Eachread = 0;
    doc.window.log_text.LogChangedOnly = false;
    doc.window.log_text.LogMs = false;
    doc.window.log_text.LogAddress = false;
    ASSERT_TRUE(open_text_log(doc, kNow).ok());
    // The file already has text after opening. Keeping it lets the later check compare the whole
    // file and so notice any extra line.
    const std::string header = test::read_file(dir.file("log.txt"));

    const auto finished = std::chrono::system_clock::time_point(std::chrono::milliseconds(1714572190500));
    const std::string stamp = format_local(to_local_time(finished), "%H:%M:%S");
    // The engine time is 14:03:10 UTC, and its seconds differ from the 07 of kNow. Without a
    // difference the test could not tell which of the two times was written.
    ASSERT_NE(stamp, format_local(kNow, "%H:%M:%S"));
    EngineEvent e = success({5, 6});
    e.finished_at = finished;
    // Five results were replaced. Each entry holds a status, an exception code and a count, so two
    // timeouts and one exception make the "3 of them failed" in the log line.
    e.replaced = {5, {{PollStatus::timeout, 0, 2}, {PollStatus::exception, 2, 1}}};
    ResultEffects fx = apply_poll_result(doc, e, 6, 3, kNow);
    EXPECT_EQ(doc.error_counters.counts[*error_counter_index(PollStatus::timeout, 0)], 2u);
    EXPECT_EQ(doc.error_counters.counts[*error_counter_index(PollStatus::exception, 2)], 1u);
    EXPECT_FALSE(fx.disabled_by_error);
    EXPECT_EQ(doc.window.table.values, (Values{5, 6}));
    EXPECT_EQ(test::read_file(dir.file("log.txt")),
              header + stamp + " 5 results not logged: the program was busy and kept only the latest, 3 of them failed\n" +
                  stamp + "      5      6\n");

    // A failure that replaced a success brings its values, the latest read: a later
    // success with the same values is no change.
    doc.window.log_text.LogChangedOnly = true;
    EngineEvent f = failure(PollStatus::timeout);
    f.values = Values{7, 8};
    // One result was replaced and none of the replaced ones failed, so it must have been a
    // success, whose values this failure carries.
    f.replaced = {1, {}};
    apply_poll_result(doc, f, 8, 4, kNow);
    EXPECT_EQ(doc.window.table.values, (Values{7, 8}));
    EXPECT_FALSE(apply_poll_result(doc, success({7, 8}), 9, 5, kNow).line_written);

    // Replaced failures switch a StopOnError window off and report a closed connection.
    doc.window.StopOnError = true;
    // The event itself is a success; only the failure it replaced can switch the window off here.
    EngineEvent g = success({1, 1});
    g.replaced = {1, {{PollStatus::connection_closed, 0, 1}}};
    fx = apply_poll_result(doc, g, 11, 6, kNow);
    EXPECT_TRUE(fx.disabled_by_error);
    EXPECT_TRUE(fx.connection_closed);
    EXPECT_FALSE(doc.window.Enable);
}

// The row count stays at 0 after the timeout and goes to 1 with the first good read.
TEST(ApplyResult, SpreadsheetRowsOnlyForSuccess) {
    test::TempDir dir;
    PollDocument doc = document(3, 1);
    doc.window.log_excel.Eachread = 0;
    auto log = create_xlsx_log(dir.file("a.xlsx"), {});
    ASSERT_TRUE(log.ok());
    doc.xlsx_log = std::move(*log);
    apply_poll_result(doc, failure(PollStatus::timeout), 1, 0, kNow);
    EXPECT_EQ(doc.xlsx_log->rows_logged, 0u);
    apply_poll_result(doc, success({3}), 2, 1, kNow);
    EXPECT_EQ(doc.xlsx_log->rows_logged, 1u);
}

// A missing connection hides any other status, even an earlier exception. While connected, the
// text is empty both before the first result and after a good one.
TEST(WindowTexts, StatusAndTitle) {
    PollDocument doc = document(3, 10);
    EXPECT_EQ(window_status_text(doc), "No connection");
    doc.connected = true;
    EXPECT_EQ(window_status_text(doc), "");
    doc.last_status = PollStatus::ok;
    EXPECT_EQ(window_status_text(doc), "");
    doc.last_status = PollStatus::exception;
    doc.last_exception = 2;
    EXPECT_EQ(window_status_text(doc), "02 Illegal Data Address");
    doc.connected = false;
    EXPECT_EQ(window_status_text(doc), "No connection");

    doc.tx_count = 10;
    doc.ok_count = 8;
    // Err is not stored but worked out as Tx minus the good results: 10 - 8 = 2.
    EXPECT_EQ(window_title_text(doc), "Tx = 10: Err = 2: ID = 1: F = 03: SR = 1000ms");
    test::TempDir dir;
    doc.window.log_text.FileName = dir.file("t.txt");
    ASSERT_TRUE(open_text_log(doc, kNow).ok());
    doc.window.Enable = false;
    EXPECT_EQ(window_title_text(doc), "Tx = 10: Err = 2: ID = 1: F = 03: SR = 1000ms: Log = On  (DISABLED)");
    // More good results than requests would make the unsigned difference wrap to a huge number, so
    // Err has to stop at 0.
    doc.tx_count = 5;
    doc.ok_count = 7;
    doc.window.table.function = 16;
    (void)close_text_log(doc);
    doc.window.Enable = true;
    EXPECT_EQ(window_title_text(doc), "Tx = 5: Err = 0: ID = 1: F = 16: SR = 1000ms");
}

}  // namespace
}  // namespace kestrix
