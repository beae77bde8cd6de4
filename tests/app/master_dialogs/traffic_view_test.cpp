/*
 * Checks the text, selection and file rules behind the traffic window without drawing anything.
 * The row, click and text tests pass hand-built snapshots to the functions, while the file tests
 * record frames into a TrafficLog with a fixed clock, so that whole files can be compared exactly.
 * A selection holds sequence numbers rather than positions, so it has to be pruned as entries
 * leave the ring.
 */
#include "app/master_dialogs/traffic_view.h"

#include <gtest/gtest.h>

#include "tests/support/bytes.h"
#include "tests/support/tempdir.h"
#include "tests/support/traffic_entries.h"

namespace kestrix {
namespace {

using test::hex;
using test::traffic_entry;
using test::traffic_time;

// Odd numbers become Tx and even ones Rx, in the order given: ring({4, 5}) holds Rx 4, then Tx 5.
std::vector<TrafficEntry> ring(std::initializer_list<std::uint64_t> seqs) {
    std::vector<TrafficEntry> out;
    for (std::uint64_t s : seqs)
        out.push_back(traffic_entry(s % 2 ? kTrafficTx : kTrafficRx, s, traffic_time(1, 0, 0, 0), hex("01")));
    return out;
}

TEST(TrafficRows, SequenceTimeLengthDirectionAndBytes) {
    const auto request =
        traffic_entry(kTrafficTx, 12, traffic_time(14, 3, 27, 512, 3600), hex("01 03 00 00 00 0A C5 CD"));
    EXPECT_EQ(traffic_row_text(request), "   12  14:03:27.512     8  Tx  01 03 00 00 00 0A C5 CD ");
    // Seven digits overflow the five-wide number column and push the rest right instead of being
    // cut; a frame without bytes still gets its length, 0.
    const auto empty = traffic_entry(kTrafficRx, 1234567, traffic_time(0, 0, 0, 7), {});
    EXPECT_EQ(traffic_row_text(empty), "1234567  00:00:00.007     0  Rx  ");
}

TEST(TrafficSelection, ClicksByModifier) {
    const auto snapshot = ring({4, 5, 6, 7, 8, 9});
    struct Case {
        TrafficSelection before;
        std::uint64_t seq;
        TrafficClick click;
        TrafficSelection after;
    };
    // Plain replaces the selection and command toggles one number. Shift on an empty selection has
    // no start for a range, so it takes just the clicked number.
    const Case cases[] = {
        {{5, 9}, 7, TrafficClick::plain, {7}},
        {{5}, 7, TrafficClick::command, {5, 7}},
        {{7}, 7, TrafficClick::command, {}},
        {{}, 6, TrafficClick::shift, {6}},
        // From the smallest selected number to the clicked one, either way; nothing removed.
        {{5, 9}, 7, TrafficClick::shift, {5, 6, 7, 9}},
        {{7}, 4, TrafficClick::shift, {4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        TrafficSelection s = c.before;
        traffic_click(s, snapshot, c.seq, c.click);
        EXPECT_EQ(s, c.after) << c.seq;
    }
    // Numbers that left the ring leave the selection.
    TrafficSelection s{3, 5, 10};
    // The ring holds 4 to 9, so 3 and 10 drop out and 5 stays.
    prune_traffic_selection(s, snapshot);
    EXPECT_EQ(s, TrafficSelection{5});
    prune_traffic_selection(s, {});
    EXPECT_TRUE(s.empty());
}

TEST(TrafficTexts, SaveEndsLinesWithLfAndCopyWithCrLf) {
    const std::vector<TrafficEntry> snapshot{
        traffic_entry(kTrafficTx, 1, traffic_time(9, 5, 3, 7), hex("01 03 00 00 00 01 84 0A")),
        traffic_entry(kTrafficRx, 2, traffic_time(9, 5, 3, 19), hex("01 03 02 00 00 B8 44")),
        traffic_entry(kTrafficTx, 3, traffic_time(9, 5, 4, 0), hex("01")),
    };
    EXPECT_EQ(traffic_save_text(snapshot),
              "Tx:1-09:05:03.007-01 03 00 00 00 01 84 0A \n"
              "Rx:2-09:05:03.019-01 03 02 00 00 B8 44 \n"
              "Tx:3-09:05:04.000-01 \n");
    EXPECT_EQ(traffic_save_text({}), "");
    // The selection is given as {3, 1}, yet the lines come out in sequence order.
    EXPECT_EQ(traffic_copy_text(snapshot, {3, 1}),
              "Tx:1-09:05:03.007-01 03 00 00 00 01 84 0A \r\nTx:3-09:05:04.000-01 \r\n");
    // Nothing to copy gives nullopt, unlike saving, where an empty snapshot gives an empty text.
    EXPECT_EQ(traffic_copy_text(snapshot, {}), std::nullopt);
    EXPECT_EQ(traffic_copy_text({}, {1}), std::nullopt);
}

TEST(TrafficFiles, SaveReplacesTheFileAndFailuresAreReported) {
    test::TempDir dir;
    TrafficLog log([] { return traffic_time(10, 0, 0, 0); });
    traffic_record(log, kTrafficTx, hex("01 02"));
    traffic_record(log, kTrafficRx, hex("03"));
    ASSERT_TRUE(test::write_file(dir.file("traffic.txt"), "an older, longer save\n\n\n"));
    // nullopt means success; a failure returns the message to show.
    EXPECT_EQ(save_traffic(log, dir.file("traffic.txt")), std::nullopt);
    EXPECT_EQ(test::read_file(dir.file("traffic.txt")), "Tx:1-10:00:00.000-01 02 \nRx:2-10:00:00.000-03 \n");

    auto failed = save_traffic(log, dir.file("missing/traffic.txt"));
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->starts_with("File open error. ")) << *failed;
}

TEST(TrafficFiles, CaptureAppendsAndAFailedOpenKeepsTheRunningCapture) {
    test::TempDir dir;
    TrafficLog log([] { return traffic_time(10, 0, 0, 0); });
    ASSERT_TRUE(test::write_file(dir.file("capture.txt"), "Tx:1-09:00:00.000-AA \n"));
    EXPECT_EQ(start_traffic_capture(log, dir.file("capture.txt")), std::nullopt);
    EXPECT_TRUE(traffic_capturing(log));
    set_traffic_frozen(log, true);  // frozen frames still reach the capture file
    traffic_record(log, kTrafficTx, hex("01"));

    // The directory does not exist, so the open fails; frame 2 must still land in capture.txt.
    auto failed = start_traffic_capture(log, dir.file("missing/capture.txt"));
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->starts_with("File open error. ")) << *failed;
    traffic_record(log, kTrafficRx, hex("02"));
    // Read while the capture is still running, so each line must have reached the file by the time
    // its record call returns.
    EXPECT_EQ(test::read_file(dir.file("capture.txt")),
              "Tx:1-09:00:00.000-AA \nTx:1-10:00:00.000-01 \nRx:2-10:00:00.000-02 \n");
    // Freezing came before the first frame, so neither entered the snapshot, though both took
    // sequence numbers.
    EXPECT_TRUE(traffic_snapshot(log).empty());
}

}  // namespace
}  // namespace kestrix
