/*
 * Fixes the starting state of a poll window and of the document that wraps it, and the mapping
 * from poll results to error counters. The document takes its window over and sizes its previous
 * values from that window's table. A counter is found from the status and, for exceptions, from
 * the exception code as well.
 */
#include "core/model/pollwin.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(PollWindowRecord, NewWindowDefaults) {
    const PollWindow w = new_poll_window(1, 3, 0, 10, 1000);
    EXPECT_EQ(w.table.rows, 10u);
    EXPECT_EQ(w.table.function, 3);
    EXPECT_EQ(w.ColumnWidth, (std::vector<std::uint32_t>{780, 780}));
    // There is one height for each table row, so this list has to follow the number of rows.
    EXPECT_EQ(w.RowHight, std::vector<std::uint32_t>(10, 180));
    EXPECT_EQ(w.dpi, 96u);
    EXPECT_EQ(w.FocusRow, 1u);
    EXPECT_EQ(w.FocusCol, 2u);
    EXPECT_TRUE(w.Enable);
    EXPECT_FALSE(w.EnronMode);
    EXPECT_EQ(w.SlaveID, 1);
    EXPECT_EQ(w.ScanRate, 1000u);
    EXPECT_EQ(w.log_text.LogName, "Type log name here");
    EXPECT_EQ(w.log_excel.LogName, "Type log name here");
    // The two logs start out differently: this field is 0 for the text log and 1 for the Excel
    // log.
    EXPECT_EQ(w.log_text.Eachread, 0u);
    EXPECT_TRUE(w.log_text.LogAddress);
    EXPECT_TRUE(w.log_text.LogMs);
    EXPECT_FALSE(w.log_text.Append);
    EXPECT_EQ(w.log_excel.Eachread, 1u);
    EXPECT_EQ(w.log_excel.StopAfter, 1000u);
    EXPECT_TRUE(w.log_excel.InsertHeader && w.log_excel.NameCellsInTopRow && w.log_excel.PollDefinition);
    EXPECT_TRUE(w.placement.empty());
    EXPECT_TRUE(w.unknown_elements.empty());
}

TEST(PollDocumentRecord, InitialValues) {
    PollDocument doc = new_poll_document(new_poll_window(1, 3, 0, 20, 1000), 7, std::nullopt);
    EXPECT_EQ(doc.previous_values, std::vector<std::uint16_t>(20, 0));
    EXPECT_EQ(doc.poll_id, 7u);
    EXPECT_EQ(doc.last_status, std::nullopt);
    // The flag is already set in a new document, before any format has been edited.
    EXPECT_TRUE(doc.formats_changed);
    EXPECT_FALSE(doc.text_log);
    EXPECT_FALSE(doc.xlsx_log);
    PollDocument moved = std::move(doc);
    EXPECT_EQ(moved.window.table.rows, 20u);
}

TEST(ErrorCountersRecord, CountsByKind) {
    // An empty index means that the result is not counted at all, as for ok. Exception codes 1 and
    // 7 land at the code plus 8, giving 9 and 15. Codes without a counter of their own, such as 0,
    // 8 and 0x20, share index 18.
    struct Case { PollStatus status; std::uint8_t exception; std::optional<std::size_t> index; };
    const Case cases[] = {
        {PollStatus::ok, 0, std::nullopt},
        {PollStatus::timeout, 0, 0},
        {PollStatus::byte_count, 0, 3},
        {PollStatus::write, 0, 4},
        {PollStatus::exception, 1, 9},
        {PollStatus::exception, 7, 15},
        {PollStatus::exception, 0x0A, 16},
        {PollStatus::exception, 0x0B, 17},
        {PollStatus::exception, 0x0C, 18},
        {PollStatus::exception, 0, 18},
        {PollStatus::exception, 8, 18},
        {PollStatus::exception, 0x20, 18},
        {PollStatus::unknown, 0, 19},
        {PollStatus::connection_closed, 0, 20},
        {PollStatus::response_length, 0, 21},
        {PollStatus::no_connection, 0, 22},
    };
    for (const Case& c : cases) EXPECT_EQ(error_counter_index(c.status, c.exception), c.index);
    ErrorCounters counters;
    counters.count(PollStatus::exception, 2);
    counters.count(PollStatus::exception, 2);
    counters.count(PollStatus::ok, 0);
    // Exception 2 was counted twice at index 2 + 8 = 10, and the ok result added nothing.
    EXPECT_EQ(counters.counts[10], 2u);
    EXPECT_EQ(error_counter_name(10), "02 Illegal Data Address");
    EXPECT_EQ(error_counter_name(22), "No connection");
    counters.reset();
    EXPECT_EQ(counters, ErrorCounters{});
}

}  // namespace
}  // namespace kestrix
