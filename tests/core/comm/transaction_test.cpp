/*
 * Exercises request sending, answer reading and answer checking on a scripted link, so that
 * pieces, pauses, closes and write failures come exactly when a test wants them. A test queues the
 * reply steps first, runs a master or raw transaction on the connection, and then compares the
 * result with what the link recorded: writes, flushes, reads and their time-outs. The connection
 * keeps state between requests, such as the transaction ID, the closed mark and the time of the
 * last activity, and some tests send several requests to follow it. Serial timing and the response
 * check are called directly, without a link.
 */
#include "core/comm/transaction.h"

#include <gtest/gtest.h>

#include "core/comm/receive.h"
#include "tests/support/bytes.h"
#include "tests/support/scripted_transport.h"

namespace kestrix {
namespace {

using namespace std::chrono;
using test::data;
using test::hex;
using test::timed_out;
using R = ModbusRequest;

// Hands back the connection together with a pointer to its transport, through which the test
// scripts replies and inspects traffic. Connection type and transport kind are separate because
// they can differ: RTU over TCP uses serial framing on a TCP transport. The 100 ms response
// time-out is the figure that the read time-outs are compared with further down.
std::pair<Connection, test::ScriptedTransport*> scripted(ConnType conn_type, TransportKind kind,
                                                         SerialMode mode = SerialMode::rtu) {
    ConnSettings s;
    s.conn_type = conn_type;
    s.mode = mode;
    s.response_timeout_ms = 100;
    return test::scripted_connection(s, kind);
}

// The figures follow from whole microseconds per character. At 9600 baud with 8 data bits, even
// parity and one stop bit a character has 11 bits, start bit included, and takes 1145 us; 3.5 of
// them give 4007 us. At 19200 without parity, 10 bits take 520 us and give 1820. The 38400 row
// would come to about 1001 us, but the fixed 1750 us for fast lines applies.
TEST(SerialTiming, CharacterTimeAndSilentInterval) {
    struct Case {
        std::uint32_t baud;
        std::uint8_t data_bits;
        Parity parity;
        std::uint8_t stop_bits;
        bool custom;
        std::uint32_t want_us;
    };
    const Case cases[] = {
        {9600, 8, Parity::even, 1, false, 4007},
        {19200, 8, Parity::none, 1, false, 1820},
        {38400, 7, Parity::odd, 2, false, 1750},
        {1200, 8, Parity::even, 1, false, 32081},
        {1200, 8, Parity::even, 1, true, 1750},  // the custom rate (here 115200) counts
    };
    for (const Case& c : cases) {
        ConnSettings s;
        s.baud = c.baud;
        s.data_bits = c.data_bits;
        s.parity = c.parity;
        s.stop_bits = c.stop_bits;
        s.custom_baud = c.custom;
        // Set in each row, so the rows without the custom flag also show that the value is ignored
        // until the flag is on.
        s.custom_baud_value = 115200;
        EXPECT_EQ(char_time_3_5_us(s), c.want_us) << c.baud;
    }
    ConnSettings s;  // 9600 8E1 with the default extra gap of 2 ms
    // The silent interval is the 3.5 character times plus the extra gap: 4007 us + 2000 us = 6007
    // us.
    EXPECT_EQ(serial_silent_interval(s), microseconds(6007));
}

// Pins down which status each kind of wrong answer gets, and not merely that it is refused. The
// rows differ from a good answer in one respect at a time, so a change in the order of the checks
// shows up as a different status.
TEST(CheckResponse, ClassifiesEveryMismatch) {
    struct Case {
        const char* name;
        Framing framing;
        ModbusRequest request;
        // Unit addressed and unit that answered. They may differ without an error only where the
        // request went to unit 255 on MBAP.
        std::uint8_t unit, response_unit;
        const char* pdu;
        PollStatus want;
        std::uint8_t exception = 0;
    };
    using S = PollStatus;
    // The framing matters to the outcome: the same short register answer is insufficient_bytes on
    // MBAP and RTU but response_length on ASCII.
    const auto M = Framing::mbap, T = Framing::rtu, A = Framing::ascii;
    // The expected length comes from the request, not from the byte count in the answer. Ten coils
    // need two data bytes, so a good PDU has 4 bytes: with 5 bytes it is a wrong response, while 4
    // bytes that announce a count of 3 are a byte count error. Two registers need 6 bytes, so 4
    // are too few. The Enron row sends two 16-bit words as one register, hence the echoed quantity
    // of 1.
    const Case cases[] = {
        {"ok", M, R::Read{3, 0, 1}, 1, 1, "03 02 00 07", S::ok},
        {"other unit", M, R::Read{3, 0, 1}, 1, 2, "03 02 00 07", S::response},
        {"unit 255 on MBAP takes any unit", M, R::Read{3, 0, 1}, 255, 7, "03 02 00 07", S::ok},
        {"unit 255 on RTU needs 255", T, R::Read{3, 0, 1}, 255, 7, "03 02 00 07", S::response},
        {"exception", M, R::Read{3, 0, 1}, 1, 1, "83 02", S::exception, 2},
        {"exception of another function", M, R::Read{3, 0, 1}, 1, 1, "84 02", S::response},
        {"exception without code", M, R::Read{3, 0, 1}, 1, 1, "83", S::response},
        {"other function", M, R::Read{3, 0, 1}, 1, 1, "04 02 00 07", S::response},
        {"coils: PDU too long", M, R::Read{1, 0, 10}, 1, 1, "01 03 AA BB CC", S::response},
        {"coils: byte count", M, R::Read{1, 0, 10}, 1, 1, "01 03 AA BB", S::byte_count},
        {"registers: PDU too short", M, R::Read{3, 0, 2}, 1, 1, "03 04 00 01", S::insufficient_bytes},
        {"registers: short on RTU", T, R::Read{3, 0, 2}, 1, 1, "03 04 00 01", S::insufficient_bytes},
        {"ASCII: short", A, R::Read{3, 0, 2}, 1, 1, "03 04 00 01", S::response_length},
        {"ASCII: long", A, R::Read{3, 0, 1}, 1, 1, "03 02 00 01 00", S::response_length},
        {"single register echo", M, R::WriteSingleRegister{1, 5}, 1, 1, "06 00 01 00 05", S::ok},
        {"single register echo differs", M, R::WriteSingleRegister{1, 5}, 1, 1, "06 00 01 00 06", S::response},
        {"coil echo", M, R::WriteSingleCoil{2, true}, 1, 1, "05 00 02 FF 00", S::ok},
        {"mask write echo differs", M, R::MaskWriteRegister{4, 0xF2, 0x25}, 1, 1, "16 00 04 00 F2 00 26", S::response},
        {"multiple registers", M, R::WriteMultipleRegisters{5, {1, 2}}, 1, 1, "10 00 05 00 02", S::ok},
        {"multiple registers, other quantity", M, R::WriteMultipleRegisters{5, {1, 2}}, 1, 1, "10 00 05 00 03",
         S::response},
        {"enron quantity", M, R::WriteMultipleRegistersEnron{5, 1, {1, 2}}, 1, 1, "10 00 05 00 01", S::ok},
        {"multiple coils", M, R::WriteMultipleCoils{5, {1, 0, 1}}, 1, 1, "0F 00 05 00 03", S::ok},
        {"read/write", M, R::ReadWriteMultipleRegisters{0, 2, 10, {1}}, 1, 1, "17 04 00 01 00 02", S::ok},
        {"read/write byte count", M, R::ReadWriteMultipleRegisters{0, 2, 10, {1}}, 1, 1, "17 03 00 01 00 02",
         S::byte_count},
        {"diagnostics echo", M, R::Diagnostics{0, 0xA537}, 1, 1, "08 00 00 A5 37", S::ok},
        {"diagnostics echo with other data", M, R::Diagnostics{0, 0xA537}, 1, 1, "08 00 00 A5 38", S::response},
        {"diagnostics counter", M, R::Diagnostics{10, 0}, 1, 1, "08 00 0A 12 34", S::ok},
        {"diagnostics other subfunction", M, R::Diagnostics{10, 0}, 1, 1, "08 00 0B 00 00", S::response},
        {"comm event counter", M, R::GetCommEventCounter{}, 1, 1, "0B FF FF 00 05", S::ok},
        {"report server ID of any length", M, R::ReportServerId{}, 1, 1, "11 03 01 FF 02", S::ok},
        {"device identification", M, R::ReadDeviceIdentification{1, 0}, 1, 1, "2B 0E 01", S::ok},
        {"device identification, other MEI", M, R::ReadDeviceIdentification{1, 0}, 1, 1, "2B 0D 01", S::response},
        {"device identification, short", M, R::ReadDeviceIdentification{1, 0}, 1, 1, "2B 0E", S::response},
        {"empty PDU", M, R::Read{3, 0, 1}, 1, 1, "", S::insufficient_bytes},
    };
    for (const Case& c : cases) {
        // The check gets the request in its encoded form as well, so the table can give requests
        // as typed values and still have echoes such as those of functions 05, 06 and 22 compared.
        Bytes request_pdu = encode_request_pdu(c.request);
        Bytes pdu = hex(c.pdu);
        CheckOutcome got = check_response(c.request, request_pdu, c.framing, c.unit, c.response_unit, pdu);
        // The row name goes into the message because all rows share these two lines.
        EXPECT_EQ(got.status, c.want) << c.name;
        EXPECT_EQ(got.exception, c.exception) << c.name;
    }
}

// The replies are queued in advance with IDs 1, 2 and 3, so each request succeeds only if the
// connection counts up by exactly one. The address 42 and the value 42 are both 0x2A on the wire.
TEST(MasterTransaction, MbapRequestsCarryIncreasingTransactionIds) {
    auto [conn, link] = scripted(ConnType::tcp, TransportKind::tcp);
    for (std::uint16_t tid = 1; tid <= 3; ++tid) link->add_reply({data(mbap_frame(tid, 1, hex("03 02 00 2A")))});
    for (std::uint16_t tid = 1; tid <= 3; ++tid) {
        TransactionResult r = master_transaction(conn, 1, R::Read{3, 42, 1});
        EXPECT_EQ(r.status, PollStatus::ok);
        EXPECT_EQ(r.values, std::vector<std::uint16_t>{42});
        EXPECT_EQ(r.response_pdu, hex("03 02 00 2A"));
        EXPECT_EQ(r.sent_frame, mbap_frame(tid, 1, hex("03 00 2A 00 01")));
        EXPECT_TRUE(r.frame_written);
    }
    // The counter holds the ID used last: it starts at 0 and is raised before a frame is built.
    EXPECT_EQ(conn.transaction_id, 3);
}

// Unit 0 means everyone on serial framings, where nobody answers, so a read can bring nothing
// back. On MBAP it is a unit like any other.
TEST(MasterTransaction, BroadcastOnlyForWritesOnSerialFramings) {
    {
        // A broadcast read is refused before a frame is built: nothing is written and the result
        // holds no sent frame.
        auto [conn, link] = scripted(ConnType::serial, TransportKind::serial);
        TransactionResult r = master_transaction(conn, 0, R::Read{3, 0, 1});
        EXPECT_EQ(r.status, PollStatus::response);
        EXPECT_TRUE(link->writes().empty());
        EXPECT_TRUE(r.sent_frame.empty());
    }
    {
        // The framing decides, not the transport: RTU carried over TCP still broadcasts, and the
        // write counts as done as soon as it is sent.
        auto [conn, link] = scripted(ConnType::rtu_over_tcp, TransportKind::tcp);
        TransactionResult r = master_transaction(conn, 0, R::WriteSingleRegister{1, 2});
        EXPECT_EQ(r.status, PollStatus::ok);
        EXPECT_EQ(link->writes(), std::vector<Bytes>{rtu_frame(0, hex("06 00 01 00 02"))});
        EXPECT_EQ(link->reads(), 0) << "a broadcast waits for no answer";
    }
    {
        auto [conn, link] = scripted(ConnType::tcp, TransportKind::tcp);
        link->add_reply({data(mbap_frame(1, 0, hex("03 02 00 00")))});
        EXPECT_EQ(master_transaction(conn, 0, R::Read{3, 0, 1}).status, PollStatus::ok) << "unit 0 is ordinary";
    }
}

// The flush that precedes a request is where a closed link is noticed. The finding is stored in
// the connection, so the second request stops even earlier.
TEST(MasterTransaction, ClosedPeerEndsBeforeSending) {
    auto [conn, link] = scripted(ConnType::tcp, TransportKind::tcp);
    link->set_flush_outcome(FlushOutcome::peer_closed);
    TransactionResult r = master_transaction(conn, 1, R::Read{3, 0, 1});
    EXPECT_EQ(r.status, PollStatus::connection_closed);
    EXPECT_TRUE(conn.closed_by_peer);
    EXPECT_EQ(link->flushes(), 1);
    r = master_transaction(conn, 1, R::Read{3, 0, 1});
    EXPECT_EQ(r.status, PollStatus::connection_closed);
    EXPECT_EQ(link->flushes(), 1) << "known closed: not even flushed";
    EXPECT_TRUE(link->writes().empty());
    // A request that was never sent uses up no transaction ID.
    EXPECT_EQ(conn.transaction_id, 0);

    // UDP has no closed state.
    auto [udp, ulink] = scripted(ConnType::udp, TransportKind::udp);
    // The same flush outcome as above is disregarded here, and the request goes on to be sent and
    // answered.
    ulink->set_flush_outcome(FlushOutcome::peer_closed);
    ulink->add_reply({data(mbap_frame(1, 1, hex("03 02 00 00")))});
    EXPECT_EQ(master_transaction(udp, 1, R::Read{3, 0, 1}).status, PollStatus::ok);
}

// The frame stays in the result so that it can still be shown, which makes frame_written the only
// way to tell an attempted send from one that went out.
TEST(MasterTransaction, FailedWriteKeepsTheFrameButIsNotWritten) {
    auto [conn, link] = scripted(ConnType::tcp, TransportKind::tcp);
    link->fail_writes(EPIPE);
    TransactionResult r = master_transaction(conn, 1, R::Read{3, 0, 1});
    EXPECT_EQ(r.status, PollStatus::write);
    EXPECT_EQ(r.sent_frame, mbap_frame(1, 1, hex("03 00 00 00 01")));
    EXPECT_FALSE(r.frame_written);
    EXPECT_TRUE(r.received_frame.empty());
}

// The answer to function 06 repeats the request byte for byte, so an echo taken for the answer
// gives status ok as well. What tells the two settings apart is whether the second copy is still
// waiting on the link.
TEST(MasterTransaction, EchoOfATwoWireLineIsDropped) {
    for (bool remove : {true, false}) {
        ConnSettings s;
        s.conn_type = ConnType::serial;
        s.remove_echo = remove;
        s.response_timeout_ms = 50;
        s.extra_gap_ms = 0;
        auto [conn, link] = test::scripted_connection(s, TransportKind::serial);
        Bytes request = rtu_frame(1, hex("06 00 01 00 02"));
        // Two separate steps, so that reading the echo does not bring the answer along with it.
        link->add_reply({data(request), data(request)});  // the echo, then the slave's answer
        EXPECT_EQ(master_transaction(conn, 1, R::WriteSingleRegister{1, 2}).status, PollStatus::ok);
        EXPECT_EQ(link->input_empty(), remove) << "without removal the answer stays unread";
    }
}

TEST(MasterTransaction, SerialRequestWaitsForTheSilentInterval) {
    ConnSettings s;
    s.conn_type = ConnType::serial;
    s.baud = 1200;  // 32081 us + 2 ms
    auto [conn, link] = test::scripted_connection(s, TransportKind::serial);
    link->add_reply({data(rtu_frame(1, hex("06 00 01 00 02")))});
    // Marks the line as busy just now, so the whole interval is still to come; on a line idle for
    // longer than that there would be nothing left to wait for.
    conn.last_activity = steady_clock::now();
    auto start = steady_clock::now();
    EXPECT_EQ(master_transaction(conn, 1, R::WriteSingleRegister{1, 2}).status, PollStatus::ok);
    // Only a lower bound, 32081 us + 2000 us = 34081 us, because a sleep may run longer on a
    // loaded machine.
    EXPECT_GE(steady_clock::now() - start, microseconds(34081));
}

// The pieces before the pause are joined into one answer, and the byte after it is left unread. A
// raw answer is not decoded: the PDU equals the received bytes and there are no values.
TEST(RawTransaction, SerialLineReadsUntilSilence) {
    auto [conn, link] = scripted(ConnType::serial, TransportKind::serial);
    link->add_reply({data(hex("01 02")), data(hex("03")), timed_out(), data(hex("04"))});
    TransactionResult r = raw_transaction(conn, hex("AA BB"));
    EXPECT_EQ(r.status, PollStatus::ok);
    EXPECT_EQ(r.received_frame, hex("01 02 03"));
    EXPECT_EQ(r.response_pdu, hex("01 02 03"));
    EXPECT_TRUE(r.values.empty());
    EXPECT_EQ(link->writes(), std::vector<Bytes>{hex("AA BB")});
}

// With nothing scripted the link reports a time-out. The frame did go out, which sets this case
// apart from a failed write.
TEST(RawTransaction, SerialLineWithoutAnswerIsATimeout) {
    auto [conn, link] = scripted(ConnType::serial, TransportKind::serial);
    TransactionResult r = raw_transaction(conn, hex("AA BB"));
    EXPECT_EQ(r.status, PollStatus::timeout);
    EXPECT_TRUE(r.received_frame.empty());
    EXPECT_TRUE(r.frame_written);
}

// The limit is tested after a piece has been added. 500 bytes are below it, so another read
// follows; 530 are past it and end the reading, with the last 10 bytes left alone. The answer can
// thus be longer than 522 bytes.
TEST(RawTransaction, SerialLineStopsPast522Bytes) {
    auto [conn, link] = scripted(ConnType::serial, TransportKind::serial);
    link->add_reply({data(Bytes(500, 1)), data(Bytes(30, 2)), data(Bytes(10, 3))});
    TransactionResult r = raw_transaction(conn, hex("AA"));
    EXPECT_EQ(r.status, PollStatus::ok);
    EXPECT_EQ(r.received_frame.size(), 530u);
}

// Off a serial line the answer is read whole, however it is cut into pieces, so that none
// of it is left to fail the next request: an MBAP frame up to the size its header announces,
// a frame of RTU or ASCII over a network until the link falls silent.
TEST(RawTransaction, OtherLinksReadTheWholeAnswer) {
    struct Case {
        const char* name;
        ConnType conn_type;
        TransportKind kind;
        std::vector<test::ScriptStep> reply;
        PollStatus want;
        Bytes received;
        bool until_silent;  // later reads wait the frame-end silence, not the response time-out
    };
    // An MBAP length counts what follows the first six bytes. In the first row it is 5, so the
    // frame has 11 bytes; after three pieces there are 10, and the fourth brings the missing one
    // plus two bytes of the next frame, which are kept. The seven bytes 01 to 07 have no zero
    // protocol ID, so silence has to end that answer. On UDP a single datagram is taken as the
    // answer, even with 8 of 9 announced bytes.
    const Case cases[] = {
        {"tcp, a frame in pieces and the next frame",
         ConnType::tcp,
         TransportKind::tcp,
         {data(hex("00 01 00")), data(hex("00 00 05 01 03")), data(hex("02 00")), data(hex("07 00 02"))},
         PollStatus::ok,
         hex("00 01 00 00 00 05 01 03 02 00 07 00 02"),
         false},
        {"tcp, a frame that stops short", ConnType::tcp, TransportKind::tcp,
         {data(hex("00 01 00 00 00 05 01 03"))}, PollStatus::insufficient_bytes, hex("00 01 00 00 00 05 01 03"), false},
        {"tcp, a header that stops short", ConnType::tcp, TransportKind::tcp,
         {data(hex("00 01 00"))}, PollStatus::insufficient_bytes, hex("00 01 00"), false},
        {"tcp, no answer", ConnType::tcp, TransportKind::tcp, {}, PollStatus::timeout, {}, false},
        {"tcp, closed", ConnType::tcp, TransportKind::tcp, {test::closed()}, PollStatus::connection_closed, {}, false},
        {"tcp, failed", ConnType::tcp, TransportKind::tcp, {test::failed()}, PollStatus::read, {}, false},
        {"tcp, no MBAP header: until silent",
         ConnType::tcp,
         TransportKind::tcp,
         {data(hex("01 02 03 04 05 06 07")), data(hex("08")), timed_out(), data(hex("09"))},
         PollStatus::ok,
         hex("01 02 03 04 05 06 07 08"),
         true},
        {"tls, a frame in pieces", ConnType::tls, TransportKind::tls,
         {data(hex("00 01 00 00 00 03")), data(hex("01 83")), data(hex("02"))}, PollStatus::ok,
         hex("00 01 00 00 00 03 01 83 02"), false},
        {"udp, one datagram", ConnType::udp, TransportKind::udp,
         {data(hex("00 01 00 00 00 03 01 83")), data(hex("02"))}, PollStatus::ok, hex("00 01 00 00 00 03 01 83"),
         false},
        {"rtu over tcp, until silent",
         ConnType::rtu_over_tcp,
         TransportKind::tcp,
         {data(hex("01 03")), data(hex("02 00 07")), data(hex("F9 86")), timed_out(), data(hex("FF"))},
         PollStatus::ok,
         hex("01 03 02 00 07 F9 86"),
         true},
        {"rtu over udp, until silent", ConnType::rtu_over_udp, TransportKind::udp,
         {data(hex("01 03 02")), data(hex("00 07 F9 86")), timed_out()}, PollStatus::ok, hex("01 03 02 00 07 F9 86"),
         true},
        {"rtu over tcp, closed after the answer", ConnType::rtu_over_tcp, TransportKind::tcp,
         {data(hex("01 83 02 C0 F1")), test::closed()}, PollStatus::connection_closed, hex("01 83 02 C0 F1"), true},
        {"rtu over tcp, no answer", ConnType::rtu_over_tcp, TransportKind::tcp, {}, PollStatus::timeout, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [conn, link] = scripted(c.conn_type, c.kind);
        link->add_reply(c.reply);
        TransactionResult r = raw_transaction(conn, hex("AA"));
        EXPECT_EQ(r.status, c.want);
        EXPECT_EQ(r.received_frame, c.received);
        EXPECT_EQ(r.response_pdu, c.received);
        // Only a close marks the connection as closed; a failed read, a short frame or a time-out
        // leaves the mark unset.
        EXPECT_EQ(conn.closed_by_peer, c.want == PollStatus::connection_closed);
        const auto& timeouts = link->read_timeouts();
        ASSERT_FALSE(timeouts.empty());
        // The first read waits the full response time-out, since the peer may need that long to
        // begin. The loop below covers the later reads, whose wait depends on how the end of the
        // answer is found.
        EXPECT_EQ(timeouts[0], milliseconds(100));
        for (std::size_t i = 1; i < timeouts.size(); ++i)
            EXPECT_EQ(timeouts[i], c.until_silent ? frame_end_silence(conn.settings) : nanoseconds(milliseconds(100))) << i;
    }
}

// A flush that fails counts as a closed peer, just like one that reports the close. The request is
// still kept in the result though nothing was written.
TEST(RawTransaction, ClosedPeerSendsNothing) {
    auto [conn, link] = scripted(ConnType::tcp, TransportKind::tcp);
    link->set_flush_outcome(FlushOutcome::failed);
    TransactionResult r = raw_transaction(conn, hex("AA BB"));
    EXPECT_EQ(r.status, PollStatus::connection_closed);
    EXPECT_TRUE(conn.closed_by_peer);
    EXPECT_EQ(r.sent_frame, hex("AA BB"));
    EXPECT_FALSE(r.frame_written);
    EXPECT_TRUE(link->writes().empty());
}

}  // namespace
}  // namespace kestrix
