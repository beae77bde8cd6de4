// The colour, log, scan and test-center commands.
#include <atomic>
#include <future>
#include <limits>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "core/model/pollwin.h"
#include "tests/support/control_fixture.h"
#include "tests/support/file_limit.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

using test::ControlFixture;

class ControlColors : public ControlFixture {
protected:
    const CellAttributes& cell(std::uint32_t id, std::size_t row) { return doc(id).window.table.cells[row]; }
};

TEST_F(ControlColors, StagedColoursGoToOneCellAtATime) {
    const auto id = quiet_doc(3, 4);
    EXPECT_EQ(run("colors.set_color", R"({"id":1,"r":255,"g":0,"b":0})"), "null");
    EXPECT_EQ(run("colors.set_color", R"({"id":4,"r":1,"g":2,"b":3})"), "null");
    EXPECT_EQ(run("colors.set_rules", R"({"rule1":2,"rule2":6})"), "null");
    EXPECT_EQ(run("colors.set_compares", R"({"compare1":"1.5","compare2":true})"), "null");
    EXPECT_EQ(run("colors.update_cell", R"({"index":0,"doc":1})"), "true");
    const CellAttributes& c = cell(id, 0);
    EXPECT_EQ(c.text, 255u);
    // Red takes the lowest byte, then green, then blue: r 1, g 2, b 3 give 1 + 2*256 + 3*65536 =
    // 0x030201. Pure red is therefore plain 255 above.
    EXPECT_EQ(c.back_rule2, 0x030201u);
    for (std::uint32_t unset : {c.back, c.back_rule1, c.text_rule1, c.text_rule2}) EXPECT_EQ(unset, kColorUnset);
    EXPECT_EQ(c.conditional1, ConditionalOperator::greater);
    EXPECT_EQ(c.conditional2, ConditionalOperator::bit_and);
    EXPECT_EQ(c.compare1, 1.5);
    EXPECT_EQ(c.compare2, 1.0);
    EXPECT_EQ(cell(id, 1), CellAttributes{});  // only the one cell

    // The staged state stays until cleared.
    EXPECT_EQ(run("colors.update_cell", R"({"index":1,"doc":1})"), "true");
    EXPECT_EQ(cell(id, 1).text, 255u);
    // After a clear, update_cell writes the unset values over the old ones, so this is how a cell
    // loses its colours. The name set here shows that update_cell touches nothing else in the
    // cell.
    EXPECT_EQ(run("colors.clear"), "null");
    doc(id).window.table.cells[0].name = "kept";
    EXPECT_EQ(run("colors.update_cell", R"({"index":0,"doc":1})"), "true");
    CellAttributes cleared;
    cleared.name = "kept";
    EXPECT_EQ(cell(id, 0), cleared);
}

TEST_F(ControlColors, ArgumentsRowsAndNames) {
    quiet_doc(3, 4);
    // Format 5 makes rows 0 and 1 one 32-bit float, so row 1 has no cell of its own to colour. A
    // row that cannot take colours gives false, as does row 4 past the last row, while an unknown
    // document is an error.
    run("doc.set_format", R"({"index":0,"format":5,"doc":1})");
    EXPECT_EQ(run("colors.update_cell", R"({"index":1,"doc":1})"), "false");  // second half of a float
    EXPECT_EQ(run("colors.update_cell", R"({"index":4,"doc":1})"), "false");
    EXPECT_EQ(run("colors.update_cell", R"({"index":0,"doc":2})"), "unknown_doc: no document 2");
    quiet_doc(1, 4);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(run("colors.update_cell", R"({"doc":2,"index":)" + std::to_string(row) + "}"), "true");

    EXPECT_EQ(run("colors.set_color", R"({"id":6,"r":0,"g":0,"b":0})"), "bad_argument: id must be between 0 and 5");
    // The red value is good and stands before the bad green one, so storing values while the
    // arguments are still being read would leave something staged. The next two calls do the same
    // with rule1 and compare1, and the checks on staged_colors rely on it.
    EXPECT_EQ(run("colors.set_color", R"({"id":0,"r":1,"g":256,"b":0})"),
              "bad_argument: g must be between 0 and 255");
    EXPECT_EQ(run("colors.set_rules", R"({"rule1":1,"rule2":7})"), "bad_argument: rule2 must be between 0 and 6");
    EXPECT_EQ(run("colors.set_compares", R"({"compare1":1,"compare2":"x"})"), "bad_argument: compare2 must be a number");
    EXPECT_EQ(api->staged_colors().colors[0], std::nullopt);  // nothing staged by a failure
    EXPECT_EQ(api->staged_colors().rule1, 0);
    EXPECT_EQ(api->staged_colors().compare1, 0);
    EXPECT_EQ(run("colors.set_colour"), "unsupported: colors.set_colour");
    EXPECT_EQ(run("colors."), "unsupported: colors.");
}

TEST_F(ControlFixture, TextLogFollowsTheResults) {
    test::TempDir dir;
    const auto id = quiet_doc(3, 2);
    const std::string missing = dir.file("none/log.txt");
    const std::string failed = run("log.start", R"({"file":")" + missing + R"(","doc":1})");
    EXPECT_TRUE(failed.starts_with("io_error: Log file open error: ")) << failed;
    EXPECT_EQ(doc(id).window.log_text.FileName, missing);  // kept all the same

    const std::string file = dir.file("log.txt");
    EXPECT_EQ(run("log.start", R"({"file":")" + file + R"(","doc":1})"), "null");
    // feed only queues a poll result. The log line is written when the events are pumped, which
    // run does before it carries out its command.
    feed(slot_of(id), PollStatus::ok, std::vector<std::uint16_t>{17, 4242});
    EXPECT_EQ(run("log.stop", R"({"doc":1})"), "null");  // the pump before it wrote the line
    const std::string text = test::read_file(file);
    EXPECT_NE(text.find("4242"), std::string::npos) << text;
    feed(slot_of(id), PollStatus::ok, std::vector<std::uint16_t>{5, 5});
    // Without this pump the second result would still be queued, and the unchanged file would
    // prove nothing about the stopped log.
    api->poll_events();
    EXPECT_EQ(test::read_file(file), text);  // stopped
    EXPECT_EQ(run("log.stop", R"({"doc":1})"), "null");  // nothing open: fine
    EXPECT_EQ(run("log.start", R"({"doc":1})"), "bad_argument: missing argument file");
}

// A full disk (played by a file-size limit that leaves room for nothing): never a
// success for a log that lost lines.
TEST_F(ControlFixture, TextLogWriteFailuresAreReported) {
    const auto id = quiet_doc(3, 2);
    test::TempDir dir;
    const std::string start = R"({"file":")" + dir.file("full.txt") + R"(","doc":1})";
    test::FileSizeLimit full(0);
    ASSERT_TRUE(full.ok());
    // The header is written during log.start, so the failure shows up there and no log stays open.
    // Without a header the start has nothing to write and succeeds, and the error can only come
    // with the first line.
    doc(id).window.log_text.InsertHeader = true;
    EXPECT_EQ(run("log.start", start), "io_error: Log file write error: File too large");
    EXPECT_FALSE(doc(id).text_log);
    doc(id).window.log_text.InsertHeader = false;
    EXPECT_EQ(run("log.start", start), "null");
    EXPECT_EQ(run("log.stop", R"({"doc":1})"), "null");  // no line was due
    EXPECT_EQ(run("log.start", start), "null");
    // The pump ahead of log.stop tries to write this line, so the stop is where the caller hears
    // of the failure. The log is closed all the same, and a second stop has nothing left to
    // report.
    feed(slot_of(id), PollStatus::ok, std::vector<std::uint16_t>{1, 2});
    EXPECT_EQ(run("log.stop", R"({"doc":1})"), "io_error: Log file write error: File too large");
    EXPECT_FALSE(doc(id).text_log);
    EXPECT_EQ(run("log.stop", R"({"doc":1})"), "null");
}

class ControlScans : public ControlFixture {};

TEST_F(ControlScans, AddressScanCrossesTheEndOfTheSlavesImage) {
    // The fake slave answers a register read with the register's own address, so a value also
    // shows which address was asked. An exception is reported as 128 plus its code, here 128 + 2 =
    // 130.
    test::FakeSlave* slave = connect_fake();
    // The slave holds addresses up to 1999 and answers exception 02 past them.
    EXPECT_EQ(run("scan.address", R"({"function":3,"start":1998,"end":2000,"slave":4})"),
              R"([{"n":1998,"result":0,"text":"Response ok","value":1998},)"
              R"({"n":1999,"result":0,"text":"Response ok","value":1999},)"
              R"({"n":2000,"result":130,"text":"02 Illegal Data Address","value":0}])");
    EXPECT_EQ(run("scan.address", R"({"function":1,"start":3,"end":4,"slave":1})"),
              R"([{"n":3,"result":0,"text":"Response ok","value":1},{"n":4,"result":0,"text":"Response ok","value":0}])");
    // One request goes out for each address: three registers and two coils make five frames. Byte
    // 6 of a frame is the unit id, the last byte of the MBAP header.
    EXPECT_EQ(slave->frame_count(), 5u);
    EXPECT_EQ(slave->frames()[0].bytes[6], 4);
    EXPECT_EQ(api->one_shot_status(), std::nullopt);  // scans leave the write result alone
    EXPECT_EQ(run("scan.address", R"({"function":3,"start":10,"end":5,"slave":1})"), "[]");
    EXPECT_EQ(slave->frame_count(), 5u);
    EXPECT_EQ(run("scan.address", R"({"function":5,"start":1,"end":2,"slave":1})"),
              "bad_argument: function must be between 1 and 4");
}

TEST_F(ControlScans, SlaveScanReportsSilentUnits) {
    // The reply time-out is kept short because units 2 and 4 each cost a full one. A silent unit
    // gets its own entry and the scan moves on, as the answer of unit 3 shows.
    test::FakeSlave* slave = connect_fake(50);
    slave->ignore_unit(2);
    slave->ignore_unit(4);
    const std::string ok = R"("result":0,"text":"Response ok","value":0})";
    const std::string timeout = R"("result":1,"text":"Timeout error","value":0})";
    EXPECT_EQ(run("scan.slave", R"({"function":3,"start":1,"end":4})"),
              R"([{"n":1,)" + ok + R"(,{"n":2,)" + timeout + R"(,{"n":3,)" + ok + R"(,{"n":4,)" + timeout + "]");
    EXPECT_EQ(slave->frames()[3].bytes[6], 4);
    EXPECT_EQ(run("scan.slave", R"({"function":3,"start":10,"end":5})"), "[]");
    EXPECT_EQ(run("scan.slave", R"({"function":3,"start":0,"end":5})"), "bad_argument: start must be between 1 and 255");
}

TEST_F(ControlScans, WithoutAConnectionNothingIsRead) {
    // Function 9 would be refused and the other arguments are missing, yet the answer names the
    // connection: it is checked before the arguments.
    EXPECT_EQ(run("scan.address", R"({"function":9})"), "not_connected: No connection");
    EXPECT_EQ(run("scan.slave"), "not_connected: No connection");
}

TEST_F(ControlScans, StopsWhenTheServerClosesTheConnection) {
    test::FakeSlave* slave = connect_fake();
    slave->close_by_peer();
    // The range has six addresses, but the closed connection ends the scan at the first, whose
    // entry carries the reason. A time-out, in contrast, costs just one entry.
    EXPECT_EQ(run("scan.address", R"({"function":3,"start":0,"end":5,"slave":1})"),
              R"([{"n":0,"result":22,"text":"Connection closed by server","value":0}])");
}

// A client that leaves while its scan or test-center send runs frees the
// server at the next step instead of hours later.
TEST_F(ControlScans, AScanOrSendStopsWhenItsClientHasGone) {
    test::FakeSlave* slave = connect_fake(100);
    slave->ignore_unit(1);
    // The client counts as gone once the slave has seen the given number of
    // requests, so the scan learns of it while that request is under way.
    std::atomic<std::size_t> gone_after{std::numeric_limits<std::size_t>::max()};
    api->set_client_gone_probe([&] { return slave->frame_count() >= gone_after.load(); });
    // Unit 1 is silent, so the whole scan would take 65536 time-outs of 100 ms, close to two
    // hours. It has to end during its third request instead.
    for (const auto& [cmd, args, frames] : std::vector<std::tuple<std::string, std::string, std::size_t>>{
             {"scan.address", R"({"function":3,"start":0,"end":65535,"slave":1})", 3},
             {"testcenter.send", R"({"hex":"00 01 00 00 00 06 01 03 00 09 00 01"})", 1}}) {
        // A send is a single request with no later step to stop at, so the wait for the reply
        // itself has to be cut short.
        if (cmd == "testcenter.send") slave->stall(true);  // no reply for 30 s
        const std::size_t before = slave->frame_count();
        gone_after = before + frames;
        // The destructor of a future from std::async waits for the task, so the thread ends before
        // the locals it refers to do.
        auto outcome = std::async(std::launch::async, [&, cmd = cmd, args = args] { return run(cmd, args); });
        ASSERT_EQ(outcome.wait_for(std::chrono::seconds(5)), std::future_status::ready) << cmd;
        EXPECT_EQ(outcome.get(), "io_error: the client has gone");
        EXPECT_EQ(slave->frame_count(), before + frames) << cmd;
        slave->stall(false);
    }
    // The next client's probe: a scan runs to its end.
    api->set_client_gone_probe({});
    slave->ignore_unit(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last request's time-out
    EXPECT_EQ(run("scan.slave", R"({"function":3,"start":3,"end":3})"), R"([{"n":3,"result":0,"text":"Response ok","value":0}])");
}

// While a scan step or a test-center send waits for its reply (the slave is
// stalled), an earlier write's reply and a document's poll result come in.
class ControlLateArrivals : public ControlFixture {
protected:
    // Runs the command on another thread and feeds the stray events while its
    // request waits at the slave.
    std::string run_with_strays(const std::string& cmd, const std::string& args, std::uint32_t doc_id) {
        const std::uint64_t slot = slot_of(doc_id);
        test::FakeSlave* slave = connect_fake();
        slave->stall(true);
        std::string result;
        std::thread command([&] { result = run(cmd, args); });
        // The strays must arrive while the command waits; fed earlier, they would be taken by the
        // pump that run does first. ASSERT cannot be used in a function that returns a value, and
        // leaving here would destroy a joinable thread, which ends the process.
        EXPECT_TRUE(slave->wait_read_started());
        feed(0, PollStatus::exception, std::nullopt, 4);  // a write's reply, late
        feed(slot, PollStatus::ok, std::vector<std::uint16_t>{7, 8});
        // The real reply can leave only now, so both strays are queued ahead of it. The join then
        // makes the result readable here without a lock.
        slave->stall(false);
        command.join();
        return result;
    }
};

TEST_F(ControlLateArrivals, AScanTakesOnlyTheReplyToItsOwnRequest) {
    const auto id = quiet_doc(3, 2);
    EXPECT_EQ(run_with_strays("scan.address", R"({"function":3,"start":5,"end":6,"slave":1})", id),
              R"([{"n":5,"result":0,"text":"Response ok","value":5},{"n":6,"result":0,"text":"Response ok","value":6}])");
    api->poll_events();
    EXPECT_EQ(values(id), (std::vector<std::uint16_t>{7, 8}));  // applied, not dropped
    EXPECT_EQ(api->one_shot_status(), PollStatus::exception);  // the write's own reply
    EXPECT_EQ(api->one_shot_exception(), 4);
}

// In the reply 01 is the unit, 03 the function, 02 the byte count and 00 09 the register's value,
// which equals its address. The length 00 05 counts these five bytes.
TEST_F(ControlLateArrivals, ATestCenterSendTakesOnlyTheReplyToItsOwnRequest) {
    const auto id = quiet_doc(3, 2);
    run("app.subscribe");
    // An MBAP read of holding register 9 of unit 1.
    EXPECT_EQ(run_with_strays("testcenter.send", R"({"hex":"00 01 00 00 00 06 01 03 00 09 00 01"})", id),
              R"({"result":{"code":0,"symbol":"ok","text":"Response ok"},)"
              R"("rx":"00 01 00 00 00 05 01 03 02 00 09 ","tx":"00 01 00 00 00 06 01 03 00 09 00 01 "})");
    EXPECT_EQ(api->one_shot_status(), PollStatus::ok);  // the send's reply, recorded after the write's
    EXPECT_EQ(run("doc.write_result"), R"({"code":0,"symbol":"ok","text":"Response ok"})");
    EXPECT_EQ(values(id), (std::vector<std::uint16_t>{7, 8}));
    // The result that came in meanwhile gave its events too.
    std::vector<std::string> events;
    // Events without a doc field are passed over. The order of the rest counts: first the result,
    // then the registers it changed.
    for (const Json& e : api->poll_events())
        if (e.find("doc")) events.push_back(to_json_compact(e));
    EXPECT_EQ(events, (std::vector<std::string>{R"({"doc":1,"event":"doc.result","result":0,"symbol":"ok"})",
                                                R"({"doc":1,"event":"doc.data_changed","indices":[0,1]})"}));
}

class ControlTestCenter : public ControlFixture {};

TEST_F(ControlTestCenter, SendsRawBytesWithAnOptionalCrc) {
    EXPECT_EQ(run("testcenter.send", R"({"hex":"01 03 00 00 00 01","append_check":"crc"})"),
              "not_connected: No connection");
    test::FakeSlave* slave = connect_fake(50);
    // Raw bytes go out without an MBAP header, so the slave takes byte 6, here the first CRC byte
    // 0x84, for the unit. Ignoring that unit is what brings the time-out about.
    slave->ignore_unit(0x84);  // where an MBAP header would carry the unit
    // The slave stays silent and the send times out.
    EXPECT_EQ(run("testcenter.send", R"({"hex":"01 03 00 00 00 01 // read one","append_check":"crc"})"),
              R"({"result":{"code":1,"symbol":"timeout","text":"Timeout error"},"rx":"","tx":"01 03 00 00 00 01 84 0A "})");
    // The remark after the slashes is dropped before sending, and the CRC goes out low byte first:
    // 0x0A84 becomes 84 0A.
    EXPECT_EQ(slave->frames().back().bytes, (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
    EXPECT_EQ(run("testcenter.send", R"({"hex":"","append_check":"crc"})"),
              R"({"result":{"code":1,"symbol":"timeout","text":"Timeout error"},"rx":"","tx":"FF FF "})");
    // append_check is matched with its case, so CRC in capitals adds nothing. The hex digits need
    // no spaces between the pairs.
    EXPECT_EQ(run("testcenter.send", R"({"hex":"0A0B","append_check":"CRC"})"),
              R"({"result":{"code":1,"symbol":"timeout","text":"Timeout error"},"rx":"","tx":"0A 0B "})");
    // The position counts from 0 and points at the start of the bad pair 0G, not at the G.
    EXPECT_EQ(run("testcenter.send", R"({"hex":"01 0G"})"), "bad_argument: Error in string at 3");
    EXPECT_EQ(run("testcenter.send", R"({"hex":7})"), "bad_argument: missing argument hex");
    EXPECT_EQ(api->one_shot_status(), PollStatus::timeout);
}

TEST_F(ControlTestCenter, BusyWhileAWriteIsPending) {
    test::FakeSlave* slave = connect_fake();
    slave->stall(true);
    EXPECT_EQ(run("doc.write_register", R"({"slave":1,"address":0})"), "true");
    // Makes sure the write is under way and holds the one-shot slot. A send needs the same slot
    // and is refused, not queued; the write still gets its reply afterwards.
    ASSERT_TRUE(slave->wait_read_started());
    EXPECT_EQ(run("testcenter.send", R"({"hex":"00"})"), "unsupported: the one-shot slot is busy");
    slave->stall(false);
    EXPECT_EQ(run("doc.write_result", R"({"wait_ms":10000})"), R"({"code":0,"symbol":"ok","text":"Response ok"})");
}

}  // namespace
}  // namespace kestrix
