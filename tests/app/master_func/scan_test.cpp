// The Address Scan and the Slave Scan: their state machines with a scripted host, their line
// forms and export, and whole scans against a real device through the one-shot owner.
#include <gtest/gtest.h>

#include "app/master_func/address_scan.h"
#include "app/master_func/slave_scan.h"
#include "core/comm/engine.h"
#include "tests/support/peers.h"
#include "tests/support/tempdir.h"
#include "tests/support/tool_hosts.h"

namespace kestrix {
namespace {

using test::FakeToolHost;
using test::ShownMessage;

// The dialog id the requests are sent under; the fake host records it as the first half of each
// entry in sent.
constexpr std::uint32_t kScanDialog = 9;

// Builds the event a scan receives as its answer. Values are kept only for an ok status, so a
// failed reply can never carry register data by mistake.
EngineEvent scan_reply(PollStatus status, std::vector<std::uint16_t> values = {}, std::uint8_t exception = 0) {
    EngineEvent e;
    e.status = status;
    e.exception = exception;
    if (status == PollStatus::ok) e.values = std::move(values);
    return e;
}

// std::get throws if the request holds another kind of body, which fails the test. The result
// refers into the request passed in, so it must not outlive that entry of host.sent.
const OneShotRequest::Modbus& modbus(const OneShotRequest& request) {
    return std::get<OneShotRequest::Modbus>(request.body);
}

// Sets only the range. Slave ID and function keep their defaults, which the first scan test sees
// as unit 1 and function 3.
AddressScan address_scan(const char* from, const char* to) {
    AddressScan s = new_address_scan();
    s.from_text = from;
    s.to_text = to;
    return s;
}

// ---- fields ----

TEST(ScanFields, RangesReadAsTrimmedDecimalsWithinBounds) {
    struct Case {
        const char* from;
        const char* to;
        std::uint32_t lowest, highest;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
    };
    // Outer blanks and a leading plus are accepted, while an inner blank, a minus sign, a hex
    // prefix or an empty field gives no range. Both bounds are inclusive and a range of one
    // address is valid, but an end below the start is not.
    const Case cases[] = {
        {"5", "5", 0, 65535, std::pair{5u, 5u}},
        {" 10 ", "+20", 0, 65535, std::pair{10u, 20u}},
        {"0", "65535", 0, 65535, std::pair{0u, 65535u}},
        {"0", "65536", 0, 65535, std::nullopt},
        {"-1", "5", 0, 65535, std::nullopt},
        {"", "5", 0, 65535, std::nullopt},
        {"6", "5", 0, 65535, std::nullopt},
        {"1 0", "20", 0, 65535, std::nullopt},
        {"0x10", "20", 0, 65535, std::nullopt},
        {"1", "247", 1, 255, std::pair{1u, 247u}},
        {"0", "5", 1, 255, std::nullopt},
        {"1", "256", 1, 255, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan_range(c.from, c.to, c.lowest, c.highest), c.range) << c.from << " .. " << c.to;
    EXPECT_EQ(scan_function_label(3), "03 Holding Registers");
    EXPECT_EQ(scan_function_label(1), "01 Coils");
}

// ---- the address scan ----

TEST(AddressScan, StartStopContinueAndCompletion) {
    FakeToolHost host;
    AddressScan s = address_scan("10", "12");
    EXPECT_EQ(address_scan_button_label(s), "Start");
    // The button only changes the scan's state; it takes no dialog id. Requests go out from
    // address_scan_request, which the application calls once per frame.
    address_scan_button(s, host);
    EXPECT_TRUE(s.running);
    EXPECT_EQ(address_scan_button_label(s), "Stop");

    address_scan_request(s, host, kScanDialog);
    address_scan_request(s, host, kScanDialog);  // one request at a time
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].first, kScanDialog);
    EXPECT_EQ(modbus(host.sent[0].second).unit, 1);
    EXPECT_EQ(modbus(host.sent[0].second).request, (ModbusRequest::Read{3, 10, 1}));

    address_scan_button(s, host);  // Stop while the request is out: its row still comes
    address_scan_reply(s, scan_reply(PollStatus::ok, {10}));
    EXPECT_EQ(s.rows.size(), 1u);
    EXPECT_EQ(address_scan_button_label(s), "Continue");
    address_scan_request(s, host, kScanDialog);
    EXPECT_EQ(host.sent.size(), 1u) << "a stopped scan sends nothing";

    // Continue resumes after the last row even when "From" changed, but "From" must still read.
    s.from_text = "x";
    address_scan_button(s, host);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(host.messages, (std::vector<ShownMessage>{
                                 {"Address Scan", "Enter an integer between 0 and 65535 (end ≥ start)."}}));
    s.from_text = "0";
    address_scan_button(s, host);
    EXPECT_TRUE(s.running);
    // Two rounds cover what is left of 10 to 12. The row for 10 is already there, so the requests
    // are for 11 and 12 even though "From" now says 0.
    for (int i = 0; i < 2; ++i) {
        address_scan_request(s, host, kScanDialog);
        address_scan_reply(s, scan_reply(PollStatus::ok, {7}));
    }
    EXPECT_EQ(modbus(host.sent[1].second).request, (ModbusRequest::Read{3, 11, 1}));
    EXPECT_EQ(modbus(host.sent[2].second).request, (ModbusRequest::Read{3, 12, 1}));
    // The reply for the last address does not end the scan. It only moves current to 13, and the
    // next request step finds that past the end and clears running.
    EXPECT_TRUE(s.running);
    address_scan_request(s, host, kScanDialog);  // past the end: complete
    EXPECT_FALSE(s.running);
    EXPECT_EQ(address_scan_button_label(s), "Start");
    ASSERT_EQ(s.rows.size(), 3u);
    EXPECT_EQ(s.rows[2].address, 12u);

    // Start again empties the list and begins at "From".
    address_scan_button(s, host);
    EXPECT_TRUE(s.rows.empty());
    // The "From" of 0 that Continue ignored takes effect now, because a new start reads the field
    // again.
    EXPECT_EQ(s.current, 0u);
}

TEST(AddressScan, BadFieldsStartNothing) {
    for (auto [from, to] : {std::pair{"0", "65536"}, {"-1", "5"}, {"", "5"}, {"9", "8"}}) {
        FakeToolHost host;
        AddressScan s = address_scan(from, to);
        // An existing row shows that a refused start does not clear the earlier results: the range
        // is checked before the list is emptied.
        s.rows.push_back({});
        address_scan_button(s, host);
        EXPECT_FALSE(s.running) << from << " " << to;
        EXPECT_EQ(s.rows.size(), 1u);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].title, "Address Scan");
    }
}

TEST(AddressScan, SlaveIdAndFunctionAreReadForEveryRequest) {
    struct Case {
        const char* slave_text;
        std::uint8_t unit;
    };
    // Text that does not read, is empty or exceeds 255 falls back to unit 1. Zero is a valid entry
    // here and stays 0.
    const Case cases[] = {{"abc", 1}, {"0", 0}, {" 255 ", 255}, {"256", 1}, {"+7", 7}, {"", 1}};
    FakeToolHost host;
    AddressScan s = address_scan("0", "100");
    address_scan_button(s, host);
    for (const Case& c : cases) {
        s.slave_text = c.slave_text;
        // Cycles through the read functions 1 to 4 as requests are counted: none sent gives 1,
        // three sent gives 4, four sent gives 1 again. Changing it between requests shows that the
        // scan does not keep the function it started with.
        s.function_code = static_cast<std::uint8_t>(1 + host.sent.size() % 4);
        address_scan_request(s, host, kScanDialog);
        // Stops the test before back() is called on an empty list, which would be undefined.
        ASSERT_FALSE(host.sent.empty());
        EXPECT_EQ(modbus(host.sent.back().second).unit, c.unit) << c.slave_text;
        EXPECT_EQ(modbus(host.sent.back().second).request,
                  (ModbusRequest::Read{s.function_code, static_cast<std::uint16_t>(s.current), 1}));
        // Without a reply the scan would stay waiting and the next case would send nothing. The
        // reply also moves current on, which is why the expected address is taken from the scan.
        address_scan_reply(s, scan_reply(PollStatus::ok, {0}));
    }
}

TEST(AddressScan, BusyPlaceWaitsAndLostLinkEndsTheScan) {
    FakeToolHost host;
    AddressScan s = address_scan("0", "5");
    address_scan_button(s, host);
    // The host refuses the request, as when another dialog holds the one-shot place. The scan
    // stays running without waiting and shows no message, so a later frame can simply try the same
    // address again.
    host.accept = false;
    address_scan_request(s, host, kScanDialog);
    EXPECT_FALSE(s.waiting);
    EXPECT_TRUE(s.running);
    EXPECT_TRUE(host.messages.empty());
    host.accept = true;
    address_scan_request(s, host, kScanDialog);
    EXPECT_TRUE(s.waiting);
    address_scan_reply(s, scan_reply(PollStatus::ok, {1}));

    // A lost link, unlike a busy place, ends the scan with a message. The button then offers Start
    // rather than Continue, although one row was already read.
    host.connected = false;
    address_scan_request(s, host, kScanDialog);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{"Address Scan", "No connection."}}));
    EXPECT_EQ(address_scan_button_label(s), "Start");
}

TEST(AddressScan, RowsTakeTheValueByFunctionAndErrorsZeroIt) {
    struct Case {
        std::uint8_t function;
        EngineEvent event;
        std::int32_t signed_value;
        std::uint32_t unsigned_value;
        const char* text;
    };
    // For the register functions 3 and 4 the signed column reads the 16 bits as two's complement:
    // 0x8000 is 32768 - 65536 = -32768. Coils and inputs give 0 or 1 in both columns. An ok reply
    // without values must yield 0 rather than read past the end of the list.
    const Case cases[] = {
        {3, scan_reply(PollStatus::ok, {0x8000}), -32768, 32768, "Response ok"},
        {4, scan_reply(PollStatus::ok, {65535}), -1, 65535, "Response ok"},
        {1, scan_reply(PollStatus::ok, {1}), 1, 1, "Response ok"},
        {2, scan_reply(PollStatus::ok, {0}), 0, 0, "Response ok"},
        {3, scan_reply(PollStatus::ok, {}), 0, 0, "Response ok"},
        {3, scan_reply(PollStatus::exception, {}, 2), 0, 0, "02 Illegal Data Address"},
        {3, scan_reply(PollStatus::timeout), 0, 0, "Timeout error"},
    };
    for (const Case& c : cases) {
        FakeToolHost host;
        AddressScan s = address_scan("7", "9");
        s.function_code = c.function;
        address_scan_button(s, host);
        address_scan_request(s, host, kScanDialog);
        address_scan_reply(s, c.event);
        ASSERT_EQ(s.rows.size(), 1u);
        const AddressScanRow& row = s.rows[0];
        EXPECT_EQ(row.address, 7u);
        EXPECT_EQ(row.signed_value, c.signed_value) << c.text;
        EXPECT_EQ(row.unsigned_value, c.unsigned_value) << c.text;
        EXPECT_EQ(row.status_message, c.text);
        EXPECT_EQ(row.status, c.event.status);
        EXPECT_TRUE(s.running) << "errors do not stop the scan";
        // The position moves on after errors too; otherwise a failing address would be asked for
        // again and again.
        EXPECT_EQ(s.current, 8u);
    }
    FakeToolHost host;
    AddressScan s = address_scan("7", "9");
    address_scan_button(s, host);
    // A closed connection is the exception to carrying on after errors: its row is still added,
    // but the scan stops and the button goes back to Start.
    address_scan_reply(s, scan_reply(PollStatus::connection_closed));
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.rows.back().status_message, "Connection closed by server");
    EXPECT_EQ(address_scan_button_label(s), "Start");
}

TEST(AddressScan, RowTextAndCsvLines) {
    // The fields are status text, address, signed value, unsigned value, status and exception
    // code. In the row text the numbers are right-aligned in columns 6, 8 and 7 wide, followed by
    // the unsigned value as four hex digits.
    AddressScanRow max{"Response ok", 0, -1, 65535, PollStatus::ok, 0};
    AddressScanRow small{"Response ok", 7, 300, 300, PollStatus::ok, 0};
    AddressScanRow failed{"02 Illegal Data Address", 65535, 0, 0, PollStatus::exception, 2};
    // Six digits fill the address column completely and -32768 is the longest signed value, so
    // this row shows that the columns still line up and stay apart.
    AddressScanRow low{"Response ok", 123456, -32768, 32768, PollStatus::ok, 0};
    EXPECT_EQ(address_scan_row_text(max), "     0      -1  65535 0xFFFF  Response ok");
    EXPECT_EQ(address_scan_row_text(failed), " 65535       0      0 0x0000  02 Illegal Data Address");
    EXPECT_EQ(address_scan_row_text(low), "123456  -32768  32768 0x8000  Response ok");

    const std::vector<AddressScanRow> rows{small, failed};
    struct Case {
        CsvSeparator separator;
        const char* text;
    };
    // The separator changes only what stands between the fields. Both rows end in a newline, no
    // heading is written, and the hex field comes from the unsigned value: 300 = 256 + 44 gives
    // 0x012C.
    const Case cases[] = {
        {CsvSeparator::semicolon, "7;300;300;0x012C;Response ok\n65535;0;0;0x0000;02 Illegal Data Address\n"},
        {CsvSeparator::comma, "7,300,300,0x012C,Response ok\n65535,0,0,0x0000,02 Illegal Data Address\n"},
        {CsvSeparator::tab, "7\t300\t300\t0x012C\tResponse ok\n65535\t0\t0\t0x0000\t02 Illegal Data Address\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(scan_rows_csv(rows, csv_separator_text(c.separator)), c.text);
    EXPECT_EQ(scan_rows_csv({}, ";"), "");
    EXPECT_EQ(csv_separator_name(CsvSeparator::tab), "tab");
}

TEST(AddressScan, ExportNeedsRowsAndReportsAFailedWrite) {
    test::TempDir dir;
    FakeToolHost host;
    AddressScan s = new_address_scan();
    // With no rows there is no text at all, rather than an empty one, so a caller can tell that
    // there is nothing to write.
    EXPECT_EQ(address_scan_export_text(s, host), std::nullopt);
    EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{"Export", "Nothing to export."}}));

    // Drops the message from the empty export, so that the check after the successful write proves
    // that write showed none.
    host.messages.clear();
    s.rows.push_back({"Response ok", 7, 300, 300, PollStatus::ok, 0});
    s.separator = CsvSeparator::comma;
    auto text = address_scan_export_text(s, host);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "7,300,300,0x012C,Response ok\n");

    // An earlier export under the same name has to be replaced as a whole, not appended to.
    ASSERT_TRUE(test::write_file(dir.file("Scan.csv"), "older export\n"));
    EXPECT_TRUE(write_export_file(dir.file("Scan.csv"), *text, host));
    EXPECT_EQ(test::read_file(dir.file("Scan.csv")), *text);
    EXPECT_TRUE(host.messages.empty());

    // The folder does not exist, so the file cannot be opened; the failure is both returned and
    // shown.
    EXPECT_FALSE(write_export_file(dir.file("gone/Scan.csv"), *text, host));
    EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{"Export", "File open error."}}));
}

// ---- the slave scan ----

TEST(SlaveScan, StartStopContinueAndResults) {
    FakeToolHost host;
    SlaveScan s = new_slave_scan();
    s.from_text = "3";
    s.to_text = "6";
    EXPECT_EQ(slave_scan_button_label(s), "Start");
    slave_scan_button(s, host);
    ASSERT_TRUE(s.running);

    // One reply of each kind: a normal answer, an exception and silence. None of them stops the
    // scan.
    const EngineEvent replies[] = {scan_reply(PollStatus::ok, {0}), scan_reply(PollStatus::exception, {}, 2),
                                   scan_reply(PollStatus::timeout)};
    for (const EngineEvent& r : replies) {
        slave_scan_request(s, host, kScanDialog);
        slave_scan_reply(s, r);
    }
    ASSERT_EQ(host.sent.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The unit changes from request to request, 3, 4 and 5, while the question stays the same:
        // one holding register at address 0.
        EXPECT_EQ(modbus(host.sent[i].second).unit, 3 + i);
        EXPECT_EQ(modbus(host.sent[i].second).request, (ModbusRequest::Read{3, 0, 1}));
    }
    ASSERT_EQ(s.rows.size(), 3u);
    // The id is padded to three places. The digit in brackets is 1 for a normal answer, 2 for an
    // exception, which still means that a device replied, and 0 for no reply.
    EXPECT_EQ(slave_scan_row_text(s.rows[0]), "  3 [1] Response ok");
    EXPECT_EQ(slave_scan_row_text(s.rows[1]), "  4 [2] 02 Illegal Data Address");
    EXPECT_EQ(slave_scan_row_text(s.rows[2]), "  5 [0] Timeout error");

    slave_scan_button(s, host);  // Stop
    EXPECT_EQ(slave_scan_button_label(s), "Continue");
    // Continue keeps the three rows and goes on with the id after the last one, so the next
    // request is for unit 6.
    slave_scan_button(s, host);
    slave_scan_request(s, host, kScanDialog);
    EXPECT_EQ(modbus(host.sent.back().second).unit, 6);
    slave_scan_reply(s, scan_reply(PollStatus::ok, {0}));
    // Unit 6 was the last id, so this step sends nothing and completes the scan, leaving four
    // rows.
    slave_scan_request(s, host, kScanDialog);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(slave_scan_button_label(s), "Start");
    EXPECT_EQ(s.rows.size(), 4u);
}

TEST(SlaveScan, ClosedLinkStopsWithContinueOfferedAndBadFieldsStartNothing) {
    FakeToolHost host;
    SlaveScan s = new_slave_scan();
    s.to_text = "4";
    slave_scan_button(s, host);
    slave_scan_request(s, host, kScanDialog);
    // Unlike the address scan, which goes back to Start, the slave scan can be continued after a
    // closed connection. The id that met the closed link counts as done, so the scan resumes with
    // 2.
    slave_scan_reply(s, scan_reply(PollStatus::connection_closed));
    EXPECT_FALSE(s.running);
    EXPECT_EQ(slave_scan_button_label(s), "Continue");
    slave_scan_button(s, host);
    slave_scan_request(s, host, kScanDialog);
    EXPECT_EQ(modbus(host.sent.back().second).unit, 2);

    // The lowest id is 1 here, so 0 is refused, although the slave ID field of the address scan
    // accepts it. The other two pairs exceed the upper bound and reverse the range.
    for (auto [from, to] : {std::pair{"0", "5"}, {"1", "256"}, {"5", "4"}}) {
        FakeToolHost h;
        SlaveScan bad = new_slave_scan();
        bad.from_text = from;
        bad.to_text = to;
        slave_scan_button(bad, h);
        EXPECT_FALSE(bad.running);
        EXPECT_EQ(h.messages, (std::vector<ShownMessage>{
                                  {"Slave Scan", "Enter an integer between 1 and 255 (end ≥ start)."}}));
    }
}

// ---- against a real device, through the one-shot owner ----

class ScanPeer : public ::testing::Test {
protected:
    // Starts the device and connects the engine to it. A test has to call this before scanning
    // unless it wants no link; a shorter timeout keeps tests with silent ids quick.
    void start(test::PeerOptions options, std::uint32_t timeout_ms = 1000) {
        peer = test::ModbusPeer::start(options);
        ASSERT_TRUE(peer);
        ConnSettings settings = peer->settings();
        settings.response_timeout_ms = timeout_ms;
        ASSERT_TRUE(connect(*engine, settings).ok());
    }

    // Frames as the application runs them: each reply goes to the dialog that owned it,
    // then every scan takes its request step. Ends when no scan runs.
    void run(AddressScan* address, SlaveScan* slave) {
        // The frame limit turns a scan that never finishes into a failure instead of a hang.
        for (int frame = 0; frame < 2000; ++frame) {
            // Both scans may ask in the same frame, but the place takes one request at a time. The
            // scan that is refused stays running and asks again in a later frame.
            if (address) address_scan_request(*address, host, kAddressId);
            if (slave) slave_scan_request(*slave, host, kSlaveId);
            const bool running = (address && address->running) || (slave && slave->running);
            // Tested after the request steps because that is where a scan notices its end. The
            // owner must be free as well, or a reply still under way would be left uncollected.
            if (!running && !host.owner) return;
            auto answer = host.next_reply();
            ASSERT_TRUE(answer) << "no reply";
            // The id that comes back with the reply decides which scan gets it. Without this check
            // a scan could record the other one's answer as its own.
            if (address && answer->first == kAddressId) address_scan_reply(*address, answer->second);
            if (slave && answer->first == kSlaveId) slave_scan_reply(*slave, answer->second);
        }
        FAIL() << "the scans did not end";
    }

    static constexpr std::uint32_t kAddressId = 3;
    static constexpr std::uint32_t kSlaveId = 4;
    std::unique_ptr<test::ModbusPeer> peer;
    // Must stay above host, which is built from *engine: members are initialised in the order they
    // are declared and destroyed in reverse, so the engine also outlives the host's reference to
    // it.
    std::shared_ptr<EngineHandle> engine = start_engine(std::make_shared<TrafficLog>());
    test::EngineToolHost host{*engine};
};

// The device serves addresses 0 to 1999; past them it answers with an exception.
TEST_F(ScanPeer, AddressScanGivesValueRowsAndExceptionRows) {
    start({});
    // The range straddles the last served address, 1999, giving three value rows and two exception
    // rows. The device's holding registers contain their own address, so 1997 reads as 1997, or
    // 0x07CD.
    AddressScan s = address_scan("1997", "2001");
    address_scan_button(s, host);
    run(&s, nullptr);
    ASSERT_EQ(scan_rows_csv(s.rows, ";"),
              "1997;1997;1997;0x07CD;Response ok\n"
              "1998;1998;1998;0x07CE;Response ok\n"
              "1999;1999;1999;0x07CF;Response ok\n"
              "2000;0;0;0x0000;02 Illegal Data Address\n"
              "2001;0;0;0x0000;02 Illegal Data Address\n");
    EXPECT_EQ(s.rows[3].status, PollStatus::exception);
    EXPECT_EQ(s.rows[3].exception, 2);

    // Coils: 1 where the address is a multiple of 3.
    s.function_code = 1;
    s.from_text = "2";
    s.to_text = "3";
    // The first scan ran to its end, so this is a new start: the five register rows are cleared
    // and the new range is read.
    address_scan_button(s, host);
    run(&s, nullptr);
    EXPECT_EQ(scan_rows_csv(s.rows, ","), "2,0,0,0x0000,Response ok\n3,1,1,0x0001,Response ok\n");
}

TEST_F(ScanPeer, SlaveScanFindsDevicesAndCountsExceptionsAsPresent) {
    test::PeerOptions options;
    // Serving unit 0 makes the peer take every unit id; those it has no image for get
    // exception 0B.
    options.units = {0, 1, 3};
    start(options);
    SlaveScan s = new_slave_scan();
    s.to_text = "4";
    slave_scan_button(s, host);
    run(nullptr, &s);
    ASSERT_EQ(s.rows.size(), 4u);
    EXPECT_EQ(slave_scan_row_text(s.rows[0]), "  1 [1] Response ok");
    EXPECT_EQ(slave_scan_row_text(s.rows[1]), "  2 [2] 0B Gateway target device failed to respond");
    EXPECT_EQ(slave_scan_row_text(s.rows[2]), "  3 [1] Response ok");
    EXPECT_EQ(slave_scan_row_text(s.rows[3]), "  4 [2] 0B Gateway target device failed to respond");
}

TEST_F(ScanPeer, SilentIdsTimeOutAndTheScanGoesOn) {
    test::PeerOptions options;
    options.units = {2};
    options.ignore_missing_units = true;
    // Units 1 and 3 never answer, so each costs a full timeout. At 200 ms that is about 0.4 s in
    // all, instead of 2 s with the default.
    start(options, 200);
    SlaveScan s = new_slave_scan();
    s.to_text = "3";
    slave_scan_button(s, host);
    run(nullptr, &s);
    ASSERT_EQ(s.rows.size(), 3u);
    EXPECT_EQ(slave_scan_row_text(s.rows[0]), "  1 [0] Timeout error");
    EXPECT_EQ(slave_scan_row_text(s.rows[1]), "  2 [1] Response ok");
    EXPECT_EQ(slave_scan_row_text(s.rows[2]), "  3 [0] Timeout error");
}

// Two scans share the one-shot place: their requests interleave and each reply reaches the
// scan that asked.
TEST_F(ScanPeer, TwoScansInterleaveThroughTheOwner) {
    start({});
    AddressScan a = address_scan("10", "19");
    // Function 4 reads input registers, which this device fills with 10000 plus the address.
    // Address 10 therefore gives 10010, a value that cannot be mistaken for a holding register's.
    a.function_code = 4;
    SlaveScan sl = new_slave_scan();
    // A single id, so the slave scan ends long before the ten addresses are read and the address
    // scan has to carry on alone.
    sl.to_text = "1";
    address_scan_button(a, host);
    slave_scan_button(sl, host);
    run(&a, &sl);
    ASSERT_EQ(a.rows.size(), 10u);
    for (std::uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(a.rows[i].address, 10 + i);
        EXPECT_EQ(a.rows[i].unsigned_value, 10010 + i);
    }
    ASSERT_EQ(sl.rows.size(), 1u);
    EXPECT_EQ(sl.rows[0].result, SlaveScanResult::answered);
}

TEST_F(ScanPeer, WithoutALinkTheSlaveScanFillsTheRange) {
    // start() is not called, so the engine has no connection. Where the address scan gives up with
    // a message, the slave scan records a "No connection" row for each id, six for 250 to 255.
    SlaveScan s = new_slave_scan();
    s.from_text = "250";
    s.to_text = "255";
    slave_scan_button(s, host);
    run(nullptr, &s);
    ASSERT_EQ(s.rows.size(), 6u);
    for (const SlaveScanRow& row : s.rows) {
        EXPECT_EQ(row.result, SlaveScanResult::none);
        EXPECT_EQ(row.status_message, "No connection");
    }
    // 255 is the highest id allowed and the largest 8-bit value. The scan has to record it and
    // still end, where a counter of that size would wrap to 0.
    EXPECT_EQ(s.rows.back().slave_id, 255);
    EXPECT_EQ(slave_scan_button_label(s), "Start");
}

}  // namespace
}  // namespace kestrix
