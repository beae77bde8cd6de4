// Every request kind against real peers over every connection type: pymodbus on all nine
// kinds, and our libmodbus server over TCP and on a serial line.
#include <gtest/gtest.h>

#include "core/comm/transaction.h"
#include "tests/support/bytes.h"
#include "tests/support/certs.h"
#include "tests/support/peers.h"

namespace kestrix {
namespace {

using test::PeerBackend;
using test::PeerKind;
using R = ModbusRequest;
using S = PollStatus;
using Values = std::vector<std::uint16_t>;

// One peer to run the whole table against. The name ends up in the generated test name as well as
// in printed parameters, so it may hold only letters, digits and underscores and must differ from
// row to row.
struct PeerCase {
    const char* name;
    PeerKind kind;
    PeerBackend backend;
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it a failure would
// show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const PeerCase& c) { return os << c.name; }

struct RequestCase {
    const char* name;
    std::uint8_t unit;
    ModbusRequest request;
    S want;
    // An empty list is a check too: it demands that the answer decodes to no values, as for the
    // writes. Only nullopt skips the comparison.
    std::optional<Values> values;  // checked when given
    std::uint8_t exception = 0;
    bool libmodbus = true;         // the libmodbus server answers this function
};

// Works out the expected bits from the same pattern function the peer support offers, so the table
// does not copy the pattern. coils(0, 10) covers addresses 0 to 9.
Values coils(std::uint16_t from, std::uint16_t n) {
    Values v;
    for (std::uint16_t a = from; a < from + n; ++a) v.push_back(test::peer_coil(a));
    return v;
}

// Same for the discrete inputs: discrete_inputs(1, 9) covers addresses 1 to 9, a start that is not
// on a byte boundary.
Values discrete_inputs(std::uint16_t from, std::uint16_t n) {
    Values v;
    for (std::uint16_t a = from; a < from + n; ++a) v.push_back(test::peer_discrete_input(a));
    return v;
}

// Writes go to addresses that the reads before them do not touch; each is read back.
const std::vector<RequestCase>& requests() {
    // The order of rows matters, since a read back only makes sense after its write on the same
    // peer. The holding registers read here hold their own address until written. So the mask
    // write finds 1530, which is 0x05FA: the AND mask 0x00F2 keeps 0x00F2, the OR mask adds 0x0005
    // where the AND mask is clear, and 0x00F7 is read back. The read at 1995 spans up to 2004 and
    // has to run past the registers the peer serves.
    static const std::vector<RequestCase> cases = {
        {"01 read coils", 1, R::Read{1, 0, 10}, S::ok, coils(0, 10)},
        {"02 read discrete inputs", 1, R::Read{2, 1, 9}, S::ok, discrete_inputs(1, 9)},
        {"03 read holding registers", 1, R::Read{3, 100, 10}, S::ok,
         Values{100, 101, 102, 103, 104, 105, 106, 107, 108, 109}},
        {"03 read 125 holding registers", 1, R::Read{3, 0, 125}, S::ok, std::nullopt},
        {"04 read input registers", 1, R::Read{4, 5, 3}, S::ok, Values{10005, 10006, 10007}},
        {"05 write single coil", 1, R::WriteSingleCoil{1501, true}, S::ok, Values{}},
        {"05 read back", 1, R::Read{1, 1501, 1}, S::ok, Values{1}},
        {"06 write single register", 1, R::WriteSingleRegister{1502, 0xBEEF}, S::ok, Values{}},
        {"06 read back", 1, R::Read{3, 1502, 1}, S::ok, Values{0xBEEF}},
        {"15 write multiple coils", 1, R::WriteMultipleCoils{1510, {1, 0, 1, 1, 0, 0, 0, 0, 1}}, S::ok, Values{}},
        {"15 read back", 1, R::Read{1, 1510, 9}, S::ok, Values{1, 0, 1, 1, 0, 0, 0, 0, 1}},
        {"16 write multiple registers", 1, R::WriteMultipleRegisters{1520, {1, 2, 3}}, S::ok, Values{}},
        {"16 read back", 1, R::Read{3, 1520, 3}, S::ok, Values{1, 2, 3}},
        {"22 mask write register", 1, R::MaskWriteRegister{1530, 0x00F2, 0x0025}, S::ok, Values{}},
        {"22 read back", 1, R::Read{3, 1530, 1}, S::ok, Values{(1530 & 0x00F2) | (0x0025 & ~0x00F2)}},
        {"23 read/write multiple registers", 1, R::ReadWriteMultipleRegisters{200, 3, 1540, {7, 8}}, S::ok,
         Values{200, 201, 202}},
        {"23 read back", 1, R::Read{3, 1540, 2}, S::ok, Values{7, 8}},
        {"08 diagnostics, return query data", 1, R::Diagnostics{0, 0xA537}, S::ok, Values{0xA537}, 0, false},
        {"11 get comm event counter", 1, R::GetCommEventCounter{}, S::ok, std::nullopt, 0, false},
        {"17 report server ID", 1, R::ReportServerId{}, S::ok, Values{}},
        {"43/14 read device identification", 1, R::ReadDeviceIdentification{1, 0}, S::ok, Values{}, 0, false},
        {"exception: illegal data address", 1, R::Read{3, 1995, 10}, S::exception, std::nullopt, 2},
        {"unit not served: time-out", 77, R::Read{3, 0, 1}, S::timeout, std::nullopt},
    };
    return cases;
}

// Carries nothing but the parameter; peer and connection are built in the test body, so no case
// inherits a link from another.
class PeerMatrix : public ::testing::TestWithParam<PeerCase> {};

// Runs the whole table over one connection. Bytes left behind by one request would therefore upset
// the next one, which separate connections would hide.
TEST_P(PeerMatrix, EveryRequest) {
    const PeerCase& pc = GetParam();
    test::PeerOptions options;
    options.kind = pc.kind;
    options.backend = pc.backend;
    // The last row addresses unit 77 and expects silence; a peer that answered for units it does
    // not have would turn that time-out into another status.
    options.ignore_missing_units = true;
    // Set for TLS only, and tested again further down to decide whether the client needs the CA
    // file.
    std::unique_ptr<test::TestPki> pki;
    if (pc.kind == PeerKind::tls) {
        pki = test::make_test_pki();
        ASSERT_TRUE(pki);
        options.cert_file = pki->server_cert;
        options.key_file = pki->server_key;
    }
    auto peer = test::ModbusPeer::start(options);
    ASSERT_TRUE(peer);
    // The peer supplies the settings that reach it; only the time-out and, for TLS, the CA
    // certificate are changed here.
    ConnSettings settings = peer->settings();
    settings.response_timeout_ms = 2000;
    if (pki) settings.ca_file = pki->ca_cert;
    auto opened = open_connection(settings);
    ASSERT_TRUE(opened.ok()) << opened.error();
    Connection conn = std::move(*opened);

    for (const RequestCase& c : requests()) {
        // Leaves out three rows for the libmodbus server: functions 08, 11 and 43/14. Function 17
        // is still sent to it.
        if (pc.backend == PeerBackend::libmodbus && !c.libmodbus) continue;
        SCOPED_TRACE(c.name);
        // A unit that nobody serves costs one response time-out: keep it short.
        conn.settings.response_timeout_ms = c.want == S::timeout ? 300 : 2000;
        TransactionResult r = master_transaction(conn, c.unit, c.request);
        // EXPECT and not ASSERT, so one failing function does not keep the remaining rows from
        // running.
        EXPECT_EQ(r.status, c.want) << status_text(r.status, r.exception);
        // Compared for each row: the default of 0 means that a success or a time-out must not
        // carry an exception code.
        EXPECT_EQ(r.exception, c.exception);
        if (c.values) {
            EXPECT_EQ(r.values, *c.values);
        }
        // A good answer must keep its raw PDU and frame beside the decoded values, whatever the
        // function.
        if (c.want == S::ok) {
            EXPECT_FALSE(r.response_pdu.empty());
            EXPECT_FALSE(r.received_frame.empty());
        }
        // Applies to the read of 125 registers, the one good read without listed values: its
        // contents are not compared, only their number. The type test comes first, so get_if has a
        // request to point to.
        if (c.request.is<R::Read>() && c.want == S::ok && !c.values) {
            EXPECT_EQ(r.values.size(), c.request.get_if<R::Read>()->quantity);
        }
    }
}

// The lambda turns each name into the test's suffix, giving for example
// Peers/PeerMatrix.EveryRequest/pymodbus_tcp, which a test filter can select.
INSTANTIATE_TEST_SUITE_P(
    Peers, PeerMatrix,
    ::testing::Values(PeerCase{"pymodbus_tcp", PeerKind::tcp, PeerBackend::pymodbus},
                      PeerCase{"pymodbus_udp", PeerKind::udp, PeerBackend::pymodbus},
                      PeerCase{"pymodbus_tls", PeerKind::tls, PeerBackend::pymodbus},
                      PeerCase{"pymodbus_rtu_tcp", PeerKind::rtu_tcp, PeerBackend::pymodbus},
                      PeerCase{"pymodbus_ascii_tcp", PeerKind::ascii_tcp, PeerBackend::pymodbus},
                      PeerCase{"pymodbus_rtu_udp", PeerKind::rtu_udp, PeerBackend::pymodbus},
                      PeerCase{"pymodbus_ascii_udp", PeerKind::ascii_udp, PeerBackend::pymodbus},
                      PeerCase{"pymodbus_rtu_serial", PeerKind::rtu_serial, PeerBackend::pymodbus},
                      PeerCase{"pymodbus_ascii_serial", PeerKind::ascii_serial, PeerBackend::pymodbus},
                      PeerCase{"libmodbus_tcp", PeerKind::tcp, PeerBackend::libmodbus},
                      PeerCase{"libmodbus_rtu_serial", PeerKind::rtu_serial, PeerBackend::libmodbus}),
    [](const ::testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.name); });

// A peer that sends each answer a byte at a time, 50 ms apart: the raw send waits for the
// whole answer (the length its MBAP header announces; for RTU over TCP, until the link falls
// silent), and the requests after it read their own answers, not its late bytes.
TEST(RawSendToAPeer, AnAnswerThatTricklesInIsTakenWholeAndLeavesNothingForTheNextRequests) {
    struct Case {
        const char* mode;
        ConnType conn_type;
        Bytes request;
        Bytes answer;
    };
    // The MBAP answer has 11 bytes, so ten pauses of 50 ms make it last about 500 ms. The RTU
    // answer has 7 bytes, unit and CRC included, and takes about 300 ms. Both are well inside the
    // response time-out of 1000 ms set below.
    const Case cases[] = {
        {"dribble-mbap", ConnType::tcp, test::hex("00 07 00 00 00 06 01 03 00 00 00 01"),
         test::hex("00 07 00 00 00 05 01 03 02 00 00")},
        {"dribble-rtu", ConnType::rtu_over_tcp, rtu_frame(1, test::hex("03 00 05 00 01")),
         rtu_frame(1, test::hex("03 02 00 05"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto peer = test::StallPeer::start(c.mode);
        ASSERT_TRUE(peer);
        ConnSettings settings;
        settings.conn_type = c.conn_type;
        settings.host = "127.0.0.1";
        settings.port = peer->port();
        settings.response_timeout_ms = 1000;
        settings.extra_gap_ms = 300;  // the silence that ends an RTU answer: far above the peer's 50 ms
        auto opened = open_connection(settings);
        ASSERT_TRUE(opened.ok()) << opened.error();
        Connection conn = std::move(*opened);

        TransactionResult raw = raw_transaction(conn, c.request);
        EXPECT_EQ(raw.status, S::ok) << status_text(raw.status, raw.exception);
        EXPECT_EQ(raw.received_frame, c.answer);
        // Neighbouring reads expect different values, so a late answer cannot pass for the right
        // one: address 1 wants 1 and 2, while the answer for address 0 would bring 0 and 1.
        for (std::uint16_t address = 0; address < 3; ++address) {
            TransactionResult r = master_transaction(conn, 1, R::Read{3, address, 2});
            EXPECT_EQ(r.status, S::ok) << address << ": " << status_text(r.status, r.exception);
            // The sum is an int, and braces refuse to narrow it without the cast. The outer
            // parentheses keep the comma from splitting the macro's arguments.
            EXPECT_EQ(r.values, (Values{address, static_cast<std::uint16_t>(address + 1)}));
        }
    }
}

}  // namespace
}  // namespace kestrix
