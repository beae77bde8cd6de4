// The built program driven over its control interface against Modbus servers
// started by the test: documents with typed values, one-shot and document
// writes read back from the server, files, logs, scans and the test center.
#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/comm/frame.h"
#include "core/base/json.h"
#include "core/comm/traffic.h"
#include "tests/support/control_rpc.h"
#include "tests/support/kestrix_process.h"
#include "tests/support/peers.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

using test::event_kind;
using test::KestrixProcess;
using test::Rpc;

// Results are compared as compact text, so an expected object must have its keys in the order the
// writer gives them.
std::string json(const Json& v) { return to_json_compact(v); }

// Makes a JSON string, quotes included, so that paths and names can be put into argument text
// built by hand.
std::string quoted(const std::string& text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

// Takes events until a result of the document has given `want` for the
// command (a poll at a time), or the events run out.
bool wait_for_value(Rpc& rpc, int doc, const std::string& get_args, const std::string& want) {
    for (int polls = 0; polls < 200; ++polls) {
        // The value is looked at before waiting, since the poll that brought it may already be
        // over. Each further round waits for one more result of this document, at most 200 times.
        if (json(rpc.ok("doc.get", get_args)) == want) return true;
        auto e = rpc.wait_event([&](const Json& ev) {
            return event_kind(ev) == "doc.result" && json(*ev.find("doc")) == std::to_string(doc);
        });
        if (!e) return false;
    }
    return false;
}

// Each test gets a Modbus server and a program of its own, so its documents are numbered from 1
// and its writes do not reach other tests.
class CtlCommandsTcp : public ::testing::Test {
protected:
    void SetUp() override {
        peer = test::ModbusPeer::start({});
        ASSERT_TRUE(peer);
        auto started = KestrixProcess::start({"--headless", "--control-stdio"});
        ASSERT_TRUE(started);
        p.emplace(std::move(*started));
        rpc.emplace(test::stdio_rpc(*p));
        rpc->ok("conn.set", R"({"connection":1,"ip_address":"127.0.0.1","server_port":)" +
                                std::to_string(peer->port()) + "}");
        rpc->ok("conn.open");
        // wait_for_value and the log test wait for doc.result events, so the subscription comes
        // before any document is made.
        rpc->ok("app.subscribe");
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, and then there may be no
        // program to quit.
        if (!rpc) return;
        rpc->ok("app.quit");
        EXPECT_EQ(p->wait(), 0);
    }

    // Members are destroyed in reverse order, so the server outlives the program connected to it.
    std::unique_ptr<test::ModbusPeer> peer;
    std::optional<KestrixProcess> p;
    std::optional<Rpc> rpc;
    test::TempDir dir;
};

TEST_F(CtlCommandsTcp, TypedValuesAndWritesReachTheServer) {
    Rpc& r = *rpc;
    // Holding register a holds a.
    EXPECT_EQ(json(r.ok("doc.new_read_holding", R"({"slave":1,"address":0,"quantity":10,"scan_ms":50})")), "1");
    // Index 9 is expected to hold 9, which a register not read yet would hardly show, so this also
    // proves that a poll has arrived.
    ASSERT_TRUE(wait_for_value(r, 1, R"({"doc":1,"index":9})", "9"));
    // Registers 1 and 2 hold 1 and 2. With the first one high they give 1 * 65536 + 2 = 65538;
    // byte order 1 swaps them, giving 2 * 65536 + 1 = 131073.
    EXPECT_EQ(json(r.ok("doc.get", R"({"doc":1,"type":"i32","index":1})")), "65538");
    EXPECT_EQ(json(r.ok("doc.byte_order", R"({"value":1})")), "1");
    EXPECT_EQ(json(r.ok("doc.get", R"({"doc":1,"type":"i32","index":1})")), "131073");
    r.ok("doc.byte_order", R"({"value":0})");
    // Index 9 is the last of the ten registers, and a 32-bit value there would need a tenth index
    // as well.
    EXPECT_EQ(r.error("doc.get", R"({"doc":1,"type":"i32","index":9})"), "bad_argument: index out of range");

    // A one-shot write from the staging registers.
    r.ok("doc.stage", R"({"type":"s16","index":0,"value":-1234})");
    // true only says that the write was taken on. How it went comes from doc.write_result, which
    // waits up to ten seconds for it.
    EXPECT_EQ(json(r.ok("doc.write_register", R"({"slave":1,"address":5})")), "true");
    EXPECT_EQ(json(r.ok("doc.write_result", R"({"wait_ms":10000})")), R"({"code":0,"symbol":"ok","text":"Response ok"})");
    EXPECT_TRUE(wait_for_value(r, 1, R"({"doc":1,"type":"s16","index":5})", "-1234"));

    // Coils a with a % 3 == 0 are on; turn the first six the other way.
    EXPECT_EQ(json(r.ok("doc.new_read_coils", R"({"slave":1,"address":0,"quantity":6,"scan_ms":50})")), "2");
    // Stages 0,1,1,0,1,1, the opposite of the 1,0,0,1,0,0 the server starts with.
    for (int i = 0; i < 6; ++i)
        r.ok("doc.stage", R"({"type":"coil","index":)" + std::to_string(i) + R"(,"value":)" + (i % 3 ? "1" : "0") + "}");
    EXPECT_EQ(json(r.ok("doc.write_coils", R"({"slave":1,"address":0,"quantity":6})")), "true");
    EXPECT_EQ(json(r.ok("doc.write_result", R"({"wait_ms":10000})")), R"({"code":0,"symbol":"ok","text":"Response ok"})");
    EXPECT_TRUE(wait_for_value(r, 2, R"({"doc":2,"type":"coil","index":1})", "1"));  // off on the server before
    // One poll reads all six coils, so once coil 1 has changed the others can be checked without
    // waiting again.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(json(r.ok("doc.get", R"({"doc":2,"window":true,"index":)" + std::to_string(i) + "}")),
                  i % 3 ? "1" : "0");

    // A write document writes what is set in it; a second document reads it back.
    EXPECT_EQ(json(r.ok("doc.new_write_registers", R"({"slave":1,"address":20,"quantity":2,"scan_ms":50})")), "3");
    // 70000 does not fit one register. As u32 it takes both registers of the document.
    EXPECT_EQ(r.error("doc.set", R"({"doc":3,"type":"u16","index":0,"value":70000})"),
              "bad_argument: value must be between 0 and 65535");
    r.ok("doc.set", R"({"doc":3,"type":"u32","index":0,"value":70000})");
    EXPECT_EQ(json(r.ok("doc.new_read_holding", R"({"slave":1,"address":20,"quantity":2,"scan_ms":50})")), "4");
    EXPECT_TRUE(wait_for_value(r, 4, R"({"doc":4,"type":"u32","index":0})", "70000"));
    // 70000 is 1 * 65536 + 4464, so the second register holds the low part.
    EXPECT_EQ(json(r.ok("doc.get", R"({"doc":4,"index":1})")), "4464");

    const Json counts = r.ok("doc.counts", R"({"doc":4})");
    // How many polls have run depends on timing, so only a minimum is checked; a count that is no
    // integer becomes 0 and fails.
    EXPECT_GE(counts.find("rx")->to_i64().value_or(0), 1);
    EXPECT_EQ(json(r.ok("doc.read_result", R"({"doc":4})")), R"({"code":0,"symbol":"ok","text":"Response ok"})");
}

TEST_F(CtlCommandsTcp, SaveReopenExportAndLog) {
    Rpc& r = *rpc;
    EXPECT_EQ(json(r.ok("doc.new_read_holding", R"({"slave":1,"address":30,"quantity":4,"scan_ms":50})")), "1");
    // The semicolon and the quotes are there for the CSV export below, where both need care.
    r.ok("doc.set_name", R"({"doc":1,"index":0,"name":"Flow; \"main\""})");
    EXPECT_EQ(json(r.ok("doc.set_format", R"({"doc":1,"index":2,"format":17})")), "true");  // u32, big-endian
    // The document starts at address 30, so index 3 is register 33.
    ASSERT_TRUE(wait_for_value(r, 1, R"({"doc":1,"index":3})", "33"));

    const std::string file = dir.file("flow.mbp");
    r.ok("doc.save", R"({"doc":1,"path":)" + quoted(file) + "}");
    // Document 1 is still open, so the file comes back as document 2.
    EXPECT_EQ(json(r.ok("doc.open", R"({"path":)" + quoted(file) + "}")), "2");
    EXPECT_EQ(json(r.ok("doc.get_name", R"({"doc":2,"index":0})")), R"("Flow; \"main\"")");
    EXPECT_EQ(json(r.ok("doc.get_format", R"({"doc":2,"index":2})")), "17");
    // It polls the same registers: 32 and 33 as one 32-bit value.
    EXPECT_TRUE(wait_for_value(r, 2, R"({"doc":2,"index":2,"window":true})", std::to_string(32 * 65536 + 33)));

    const std::string csv = dir.file("flow.csv");
    r.ok("doc.export_csv", R"({"doc":2,"delimiter":"semicolon","path":)" + quoted(csv) + "}");
    // Four registers give three rows, because the 32-bit cell covers 32 and 33 and shows 2097185.
    // Every field is quoted, quotes within the name are doubled, and a cell without a name gets an
    // empty field.
    EXPECT_EQ(test::read_file(csv),
              "\"Flow; \"\"main\"\"\";\"30\"\n\"\";\"31\"\n\"\";\"" + std::to_string(32 * 65536 + 33) + "\"\n");

    const std::string log = dir.file("flow.log");
    r.ok("log.start", R"({"doc":1,"file":)" + quoted(log) + "}");
    r.events.clear();  // results before the log started
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(r.wait_event([](const Json& e) { return event_kind(e) == "doc.result" && json(*e.find("doc")) == "1"; }));
    // The log is stopped before the file is read, so that the text can be checked as a finished
    // whole.
    r.ok("log.stop", R"({"doc":1})");
    const std::string logged = test::read_file(log);
    // A line per result, with the value of the 32-bit cell.
    EXPECT_NE(logged.find(" " + std::to_string(32 * 65536 + 33)), std::string::npos) << logged;
    EXPECT_TRUE(logged.ends_with('\n')) << logged;
    // The folder "no" does not exist. Only the start of the message is compared, which leaves the
    // rest of its wording free.
    EXPECT_TRUE(r.error("log.start", R"({"doc":1,"file":)" + quoted(dir.file("no/such.log")) + "}")
                    .starts_with("io_error: "));
    EXPECT_TRUE(r.error("doc.save", R"({"doc":1,"path":)" + quoted(dir.file("no/such.mbp")) + "}")
                    .starts_with("io_error: "));
}

TEST(CtlCommandsRtu, ScansAndTestCenterOverASerialLine) {
    test::PeerOptions options;
    options.kind = test::PeerKind::rtu_serial;
    // Units 1 and 3 answer. With the next option the server says nothing for the others, which the
    // scan sees as time-outs.
    options.units = {1, 3};
    options.ignore_missing_units = true;
    auto peer = test::ModbusPeer::start(options);
    ASSERT_TRUE(peer);
    auto p = KestrixProcess::start({"--headless", "--control-stdio"});
    ASSERT_TRUE(p);
    Rpc r = test::stdio_rpc(*p);
    // Asked before conn.open on purpose: a scan without a connection has to fail at once.
    EXPECT_EQ(r.error("scan.slave", R"({"function":3,"start":1,"end":4})"), "not_connected: No connection");
    r.ok("conn.set", R"({"connection":0,"serial_port":)" + quoted(peer->device()) +
                         R"(,"baud":9600,"data_bits":8,"parity":0,"stop_bits":1,"mode":0,"response_timeout":1000})");
    r.ok("conn.open");

    // The server holds addresses 0..1999: past them it answers exception 02.
    auto entry = [](int n, int result, const std::string& text, int value) {
        return R"({"n":)" + std::to_string(n) + R"(,"result":)" + std::to_string(result) + R"(,"text":")" + text +
               R"(","value":)" + std::to_string(value) + "}";
    };
    // The range crosses the end of the server's registers, so two rows hold values and two hold
    // the exception. A failed row has value 0 and does not stop the scan.
    EXPECT_EQ(json(r.ok("scan.address", R"({"function":3,"start":1998,"end":2001,"slave":1})")),
              "[" + entry(1998, 0, "Response ok", 1998) + "," + entry(1999, 0, "Response ok", 1999) + "," +
                  entry(2000, 130, "02 Illegal Data Address", 0) + "," + entry(2001, 130, "02 Illegal Data Address", 0) +
                  "]");
    // Units 2 and 4 are silent.
    EXPECT_EQ(json(r.ok("scan.slave", R"({"function":4,"start":1,"end":4})")),
              "[" + entry(1, 0, "Response ok", 10000) + "," + entry(2, 1, "Timeout error", 0) + "," +
                  entry(3, 0, "Response ok", 10000) + "," + entry(4, 1, "Timeout error", 0) + "]");

    // A write still pending when a scan starts keeps its own reply.
    r.ok("doc.stage", R"({"type":"u16","index":0,"value":555})");
    // The result is not waited for, so the scan starts right behind the write. It reads the same
    // register and finds 555, which shows that the write went first.
    r.ok("doc.write_register", R"({"slave":3,"address":7})");
    EXPECT_EQ(json(r.ok("scan.address", R"({"function":3,"start":7,"end":7,"slave":3})")),
              "[" + entry(7, 0, "Response ok", 555) + "]");
    // There is no wait_ms here: the write's reply must already be known once the scan has
    // returned.
    EXPECT_EQ(json(r.ok("doc.write_result")), R"({"code":0,"symbol":"ok","text":"Response ok"})");

    // Raw bytes with the CRC appended: holding register 7 of unit 3, now 555.
    const Json sent = r.ok("testcenter.send", R"({"hex":"03 03 00 07 00 01","append_check":"crc"})");
    const Bytes request{0x03, 0x03, 0x00, 0x07, 0x00, 0x01};
    // Unit 3, function 3, two data bytes, then 555 as 0x022B with the high byte first.
    Bytes reply{0x03, 0x03, 0x02, 0x02, 0x2B};
    const std::uint16_t crc = crc16_modbus(reply);
    // Modbus RTU sends the CRC low byte first, unlike register values. It was computed before
    // these two bytes were added.
    reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    reply.push_back(static_cast<std::uint8_t>(crc >> 8));
    EXPECT_EQ(json(*sent.find("result")), R"({"code":0,"symbol":"ok","text":"Response ok"})");
    // rtu_frame takes the unit as its own argument, so the first byte of the request is cut off to
    // avoid having it twice.
    EXPECT_EQ(sent.find("tx")->as_string(), hex_bytes_text(rtu_frame(3, ByteView(request).subspan(1))));
    EXPECT_EQ(sent.find("rx")->as_string(), hex_bytes_text(reply));
    // Counted from 0, position 3 is where the pair "0x" begins, not the x itself.
    EXPECT_EQ(r.error("testcenter.send", R"({"hex":"03 0x"})"), "bad_argument: Error in string at 3");

    r.ok("app.quit");
    // Exit code 0 shows that the program ended normally after app.quit.
    EXPECT_EQ(p->wait(), 0);
}

}  // namespace
}  // namespace kestrix
