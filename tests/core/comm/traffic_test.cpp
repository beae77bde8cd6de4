/*
 * Follows traffic entries from recording to text: a frame gets a number and a time, enters a ring
 * of 129 entries and, when a capture file is set, is appended to it as one line. Freezing stops
 * the ring but not the numbering or the capture, and clearing empties the ring without restarting
 * the numbers. The fixture's fixed clock makes whole lines predictable. A capture file is opened
 * first, then moved into the log, and ended by setting nullopt.
 */
#include "core/comm/traffic.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/bytes.h"
#include "tests/support/file_limit.h"
#include "tests/support/tempdir.h"
#include "tests/support/traffic_entries.h"

namespace kestrix {
namespace {

using namespace std::chrono;
using test::hex;
using test::traffic_entry;
using test::traffic_time;

// The space follows the last byte too, so formatted lines end in one. Digits come out in upper
// case whatever the input was.
TEST(HexBytesText, TwoDigitsAndASpacePerByte) {
    EXPECT_EQ(hex_bytes_text(hex("01 0A")), "01 0A ");
    EXPECT_EQ(hex_bytes_text({}), "");
    EXPECT_EQ(hex_bytes_text(hex("FF 00 ab")), "FF 00 AB ");
}

TEST(FormatTrafficLine, DirectionNumberTimeAndBytes) {
    struct Case {
        TrafficEntry e;
        const char* line;
    };
    // The sequence number is not padded, while the time fields are: 7 ms prints as 007. An entry
    // without bytes still ends in the dash.
    const Case cases[] = {
        {traffic_entry(kTrafficTx, 12, traffic_time(14, 3, 27, 512), hex("01 03 00 00 00 0A C5 CD")),
         "Tx:12-14:03:27.512-01 03 00 00 00 0A C5 CD "},
        {traffic_entry(kTrafficRx, 7, traffic_time(9, 5, 3, 7), hex("01 83 02 C0 F1")),
         "Rx:7-09:05:03.007-01 83 02 C0 F1 "},
        {traffic_entry(kTrafficRx, 1, traffic_time(0, 0, 0, 0), {}), "Rx:1-00:00:00.000-"},
        // The offset is added to the stored instant, crossing midnight where it must.
        {traffic_entry(kTrafficTx, 3, traffic_time(23, 59, 59, 999, 2 * 3600), hex("00")), "Tx:3-23:59:59.999-00 "},
        {traffic_entry(kTrafficTx, 4, traffic_time(0, 30, 0, 0, -5 * 3600), hex("00")), "Tx:4-00:30:00.000-00 "},
    };
    for (const auto& c : cases) EXPECT_EQ(format_traffic_line(c.e), c.line);
}

TEST(TimeOfDayText, MillisecondsAreTruncated) {
    TrafficEntry e;
    e.time = traffic_time(1, 2, 3, 456);
    // Makes the instant 456.999 ms, which rounding would print as 457.
    e.time.utc += microseconds(999);
    EXPECT_EQ(time_of_day_text(e), "01:02:03.456");
}

// A log whose clock reads a fixed local time.
struct TrafficLogTest : ::testing::Test {
    TrafficLog log{[] { return traffic_time(14, 3, 27, 512); }};
};

TEST_F(TrafficLogTest, RingKeepsTheLatest129) {
    for (int i = 1; i <= 200; ++i) traffic_record(log, kTrafficTx, hex("01"));
    auto entries = traffic_snapshot(log);
    ASSERT_EQ(entries.size(), 129u);
    // Of the numbers 1 to 200 the last 129 remain, and 200 - 129 + 1 = 72.
    EXPECT_EQ(entries.front().seq, 72u);
    EXPECT_EQ(entries.back().seq, 200u);
    EXPECT_EQ(traffic_sequence(log), 200u);
}

TEST_F(TrafficLogTest, EntriesCarryDirectionBytesAndTime) {
    traffic_record(log, kTrafficTx, hex("01 03"));
    traffic_record(log, kTrafficRx, hex("01 83 02"));
    auto entries = traffic_snapshot(log);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], traffic_entry(kTrafficTx, 1, traffic_time(14, 3, 27, 512), hex("01 03")));
    EXPECT_EQ(entries[1], traffic_entry(kTrafficRx, 2, traffic_time(14, 3, 27, 512), hex("01 83 02")));
}

TEST_F(TrafficLogTest, FrozenLogKeepsNumberingAndCapture) {
    test::TempDir dir;
    auto file = open_capture_file(dir.file("cap.txt"));
    ASSERT_TRUE(file.ok()) << file.error();
    set_capture_file(log, std::move(*file));
    EXPECT_TRUE(traffic_capturing(log));

    traffic_record(log, kTrafficTx, hex("01"));
    set_traffic_frozen(log, true);
    EXPECT_TRUE(traffic_frozen(log));
    // These take numbers 2 to 4 and reach the capture file but not the ring, so the ring later
    // jumps from 1 to 5.
    for (int i = 0; i < 3; ++i) traffic_record(log, kTrafficRx, hex("02"));
    EXPECT_EQ(traffic_snapshot(log).size(), 1u);
    set_traffic_frozen(log, false);
    traffic_record(log, kTrafficTx, hex("03"));

    auto entries = traffic_snapshot(log);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].seq, 5u);
    // Read while the capture is still active, so each line must have reached the file by the time
    // traffic_record returns.
    EXPECT_EQ(test::read_file(dir.file("cap.txt")),
              "Tx:1-14:03:27.512-01 \n"
              "Rx:2-14:03:27.512-02 \n"
              "Rx:3-14:03:27.512-02 \n"
              "Rx:4-14:03:27.512-02 \n"
              "Tx:5-14:03:27.512-03 \n");

    set_capture_file(log, std::nullopt);
    EXPECT_FALSE(traffic_capturing(log));
    traffic_record(log, kTrafficTx, hex("04"));
    // A line has 22 characters: 5 for "Tx:1-", 12 for the time, 1 dash, 3 for the byte and the
    // newline. Five lines mean that record 6 was not written.
    EXPECT_EQ(test::read_file(dir.file("cap.txt")).size(), 5u * 22u);
}

TEST_F(TrafficLogTest, CaptureFileAppendsToEarlierContent) {
    test::TempDir dir;
    ASSERT_TRUE(test::write_file(dir.file("cap.txt"), "earlier\n"));
    auto file = open_capture_file(dir.file("cap.txt"));
    ASSERT_TRUE(file.ok());
    set_capture_file(log, std::move(*file));
    traffic_record(log, kTrafficRx, hex("0A"));
    set_capture_file(log, std::nullopt);
    EXPECT_EQ(test::read_file(dir.file("cap.txt")), "earlier\nRx:1-14:03:27.512-0A \n");
}

TEST_F(TrafficLogTest, CaptureFileThatCannotOpenGivesSystemText) {
    test::TempDir dir;
    auto file = open_capture_file(dir.file("missing/cap.txt"));
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error(), "No such file or directory");
}

// A capture file that cannot take a line (a full disk, played by a file-size limit that
// leaves room for nothing) stops the capture and says why, once; the ring goes on.
TEST_F(TrafficLogTest, CaptureThatCannotWriteStopsAndSaysWhyOnce) {
    test::TempDir dir;
    auto file = open_capture_file(dir.file("cap.txt"));
    ASSERT_TRUE(file.ok());
    set_capture_file(log, std::move(*file));
    EXPECT_EQ(take_capture_failure(log), std::nullopt);
    {
        // The block confines the size limit to one record, so the later record runs without it.
        test::FileSizeLimit full(0);
        ASSERT_TRUE(full.ok());
        traffic_record(log, kTrafficTx, hex("01"));
    }
    EXPECT_FALSE(traffic_capturing(log));
    EXPECT_EQ(take_capture_failure(log), "File too large");
    // Taking the failure clears it, so the reason is handed out once. The next record must not
    // produce a new one, because the capture has already stopped.
    EXPECT_EQ(take_capture_failure(log), std::nullopt);
    traffic_record(log, kTrafficRx, hex("02"));
    EXPECT_EQ(take_capture_failure(log), std::nullopt);
    EXPECT_EQ(traffic_snapshot(log).size(), 2u);
}

TEST_F(TrafficLogTest, ClearKeepsNumbering) {
    for (int i = 0; i < 4; ++i) traffic_record(log, kTrafficTx, hex("01"));
    clear_traffic(log);
    EXPECT_TRUE(traffic_snapshot(log).empty());
    traffic_record(log, kTrafficRx, hex("02"));
    auto entries = traffic_snapshot(log);
    ASSERT_EQ(entries.size(), 1u);
    // The four cleared entries keep their numbers used up.
    EXPECT_EQ(entries[0].seq, 5u);
}

TEST_F(TrafficLogTest, StopOnErrorFlagIsKeptOnly) {
    EXPECT_FALSE(traffic_stop_on_error(log));
    set_traffic_stop_on_error(log, true);
    EXPECT_TRUE(traffic_stop_on_error(log));
    traffic_record(log, kTrafficRx, hex("01"));
    // The log only stores the flag; recording a frame does not act on it.
    EXPECT_FALSE(traffic_frozen(log));
}

TEST(TrafficLog, ConcurrentRecordersNeverLoseANumber) {
    TrafficLog log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) traffic_record(log, kTrafficTx, hex("01 02"));
        });
    // Snapshots are taken while the recorders run, so reading and writing overlap.
    for (int i = 0; i < 200; ++i) (void)traffic_snapshot(log);
    for (auto& t : threads) t.join();
    auto entries = traffic_snapshot(log);
    ASSERT_EQ(entries.size(), 129u);
    // Neighbours must differ by exactly 1, which holds only if taking a number and entering the
    // ring happen as one step. 4 threads of 500 records end at 2000, so the ring holds 1872 to
    // 2000.
    for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_EQ(entries[i].seq, entries[i - 1].seq + 1);
    EXPECT_EQ(entries.back().seq, 2000u);
}

TEST(LocalTimeNow, CarriesTheZoneOffset) {
    // The offset is what localtime_r reports for the same instant.
    auto t = local_time_now();
    // The stored instant stays in UTC and the offset is kept beside it, so it can be passed to
    // localtime_r unshifted.
    time_t secs = duration_cast<seconds>(t.utc.time_since_epoch()).count();
    std::tm tm{};
    ASSERT_NE(localtime_r(&secs, &tm), nullptr);
    EXPECT_EQ(t.utc_offset_s, tm.tm_gmtoff);
}

}  // namespace
}  // namespace kestrix
