// Reception of responses on every framing and transport, including the faults a field device
// or a gateway produces: noise, stale frames, frames glued together, truncation and resets.
#include "core/comm/receive.h"

#include <gtest/gtest.h>

#include "core/comm/transaction.h"
#include "tests/support/bytes.h"
#include "tests/support/scripted_transport.h"

namespace kestrix {
namespace {

using namespace std::chrono;
using test::closed;
using test::data;
using test::hex;
using test::ScriptStep;
using test::text_bytes;
using test::timed_out;
using test::to_hex;
using R = ModbusRequest;
using S = PollStatus;

// Takes the first part by value and appends to that copy, so shared frames such as rtu10 stay
// unchanged when a case adds noise or a second frame to them.
Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The PDU answering a read of n holding registers from address 0 of the peer image.
Bytes registers_pdu(std::size_t n) {
    // Function code, then the byte count. The cast keeps the low eight bits, so n must stay at or
    // below 127. With n = 10 the count is 20 (0x14) and the whole PDU has 2 + 20 = 22 bytes.
    Bytes pdu{0x03, static_cast<std::uint8_t>(2 * n)};
    for (std::size_t i = 0; i < n; ++i) {
        // Register i holds the value i, high byte first, so 10 registers end in 00 09.
        pdu.push_back(0);
        pdu.push_back(static_cast<std::uint8_t>(i));
    }
    return pdu;
}

// Framing and transport are paired because the end of a frame is found differently on a stream,
// where bytes can arrive in pieces, and in datagrams, which arrive whole.
enum class Link { rtu_serial, rtu_tcp, rtu_udp, ascii_tcp, ascii_udp, mbap_tcp, mbap_udp };

// Turns a Link into connection settings plus the kind of transport to imitate. The kind starts as
// tcp, so just the serial and UDP cases set it. ASCII has no connection type of its own: it is an
// RTU-over-TCP or RTU-over-UDP connection with the mode switched. The returned pointer lets a test
// script the replies and inspect the reads while the connection is in use.
std::pair<Connection, test::ScriptedTransport*> make(Link link) {
    ConnSettings s;
    // Short, but long enough for StrayDatagramsShareOneTimeout, which counts reads of 20 ms
    // against these 100 ms.
    s.response_timeout_ms = 100;
    TransportKind kind = TransportKind::tcp;
    switch (link) {
        case Link::rtu_serial: s.conn_type = ConnType::serial; kind = TransportKind::serial; break;
        case Link::rtu_tcp: s.conn_type = ConnType::rtu_over_tcp; break;
        case Link::rtu_udp: s.conn_type = ConnType::rtu_over_udp; kind = TransportKind::udp; break;
        case Link::ascii_tcp: s.conn_type = ConnType::rtu_over_tcp; s.mode = SerialMode::ascii; break;
        case Link::ascii_udp:
            s.conn_type = ConnType::rtu_over_udp;
            s.mode = SerialMode::ascii;
            kind = TransportKind::udp;
            break;
        case Link::mbap_tcp: s.conn_type = ConnType::tcp; break;
        case Link::mbap_udp: s.conn_type = ConnType::udp; kind = TransportKind::udp; break;
    }
    return test::scripted_connection(s, kind);
}

// It has to differ from an empty frame, because an empty expectation is a real check: nothing may
// be reported as received.
const Bytes kAny{0xDE, 0xAD};  // marks a case that does not check the received frame

TEST(ReceiveResponse, EveryFramingAndItsFaults) {
    const ModbusRequest read10 = R::Read{3, 0, 10};  // the first MBAP request carries id 1
    const Bytes pdu10 = registers_pdu(10);
    const Bytes rtu10 = rtu_frame(1, pdu10);          // 25 bytes
    // One colon, two digits for each of the 24 bytes (unit, 22 of PDU, LRC), then CR LF: 51
    // characters, which is what makes the ASCII datagram case longer than 50.
    const Bytes ascii10 = ascii_frame(1, pdu10);
    // The arguments are transaction id, unit and PDU. The result has 7 + 22 = 29 bytes, so the
    // truncated cases that keep 12 bytes have a complete header and 5 bytes of the PDU.
    const Bytes mbap10 = mbap_frame(1, 1, pdu10);
    // Copies the first n bytes as a truncated frame. n must not exceed the size of the frame,
    // since the end iterator is not checked.
    auto first = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); };
    Bytes bad_crc = rtu10;
    // XOR with 0xFF changes the byte whatever its value, so the CRC cannot match by chance.
    bad_crc.back() ^= 0xFF;
    Bytes bad_lrc = ascii10;
    // The last LRC digit sits just before CR LF, at size - 3. It is swapped for another valid hex
    // digit, so the frame still decodes and fails on the checksum, not as bad hex.
    bad_lrc[bad_lrc.size() - 3] = bad_lrc[bad_lrc.size() - 3] == '0' ? '1' : '0';

    struct Case {
        const char* name;
        Link link;
        ModbusRequest request;
        // The steps the transport plays back, one per read. When they run out the line is silent,
        // so an empty script is a device that never answers.
        std::vector<ScriptStep> reply;
        S want;
        Bytes received;  // kAny: not checked
        std::uint8_t exception = 0;
    };
    // Small differences in a script select different statuses. Of a 25-byte RTU answer, 3 bytes
    // give insufficient_bytes but 6 give timeout. After five MBAP frames with foreign ids the
    // reception gives up with transaction_id, although the sixth frame is the right one. Bytes
    // after an MBAP answer are tolerated when they can begin another header (00 02 00 00 00),
    // while FF FF FF turns the result into a response error and stays in the received frame.
    const Case cases[] = {
        // RTU on a stream: length from the request, or silence.
        {"rtu: whole frame", Link::rtu_serial, read10, {data(rtu10)}, S::ok, rtu10},
        {"rtu: noise after the frame is cut off", Link::rtu_tcp, read10, {data(joined(rtu10, hex("00 FF")))}, S::ok, rtu10},
        {"rtu: in pieces", Link::rtu_tcp, read10, {data(first(rtu10, 2)), data(Bytes(rtu10.begin() + 2, rtu10.end()))},
         S::ok, rtu10},
        {"rtu: stops after 3 bytes", Link::rtu_serial, read10, {data(first(rtu10, 3))}, S::insufficient_bytes,
         first(rtu10, 3)},
        {"rtu: stops after 6 of 25 bytes", Link::rtu_serial, read10, {data(first(rtu10, 6))}, S::timeout, first(rtu10, 6)},
        {"rtu: nothing", Link::rtu_serial, read10, {}, S::timeout, {}},
        {"rtu: exception is 5 bytes", Link::rtu_serial, read10, {data(hex("01 83 02 C0 F1 00 00"))}, S::exception,
         hex("01 83 02 C0 F1"), 2},
        {"rtu: wrong CRC", Link::rtu_tcp, read10, {data(bad_crc)}, S::checksum, bad_crc},
        {"rtu: wrong unit", Link::rtu_tcp, read10, {data(rtu_frame(2, pdu10))}, S::response, rtu_frame(2, pdu10)},
        {"rtu: reset mid-frame", Link::rtu_tcp, read10, {data(first(rtu10, 10)), closed()}, S::connection_closed,
         first(rtu10, 10)},
        {"rtu: read error", Link::rtu_tcp, read10, {test::failed()}, S::read, {}},

        // RTU over UDP: one datagram, stray ones dropped.
        {"rtu/udp: other unit dropped", Link::rtu_udp, read10, {data(rtu_frame(5, pdu10)), data(rtu10)}, S::ok, rtu10},
        {"rtu/udp: other function dropped", Link::rtu_udp, read10,
         {data(rtu_frame(1, hex("04 02 00 00"))), data(rtu10)}, S::ok, rtu10},
        {"rtu/udp: wrong CRC ends it", Link::rtu_udp, read10, {data(bad_crc), data(rtu10)}, S::checksum, bad_crc},
        {"rtu/udp: too short", Link::rtu_udp, read10, {data(hex("01 03 00"))}, S::insufficient_bytes, hex("01 03 00")},
        {"rtu/udp: nothing", Link::rtu_udp, read10, {}, S::timeout, {}},

        // ASCII: colon to CR LF.
        {"ascii: whole frame", Link::ascii_tcp, read10, {data(ascii10)}, S::ok, ascii10},
        {"ascii: noise before the colon", Link::ascii_tcp, read10, {data(joined(text_bytes("zz\r\n"), ascii10))}, S::ok,
         ascii10},
        {"ascii: a second colon restarts", Link::ascii_tcp, read10, {data(joined(text_bytes(":0103"), ascii10))}, S::ok,
         ascii10},
        {"ascii: two frames in one read, the first counts", Link::ascii_tcp, read10,
         {data(joined(ascii10, ascii_frame(1, hex("03 02 00 09"))))}, S::ok, ascii10},
        {"ascii: 601 characters without end", Link::ascii_tcp, read10, {data(joined(text_bytes(":"), Bytes(600, 'A')))},
         S::response_length, kAny},
        {"ascii: never a colon", Link::ascii_tcp, read10, {data(text_bytes("0103"))}, S::timeout, {}},
        {"ascii: no line end", Link::ascii_tcp, read10, {data(first(ascii10, 9))}, S::insufficient_bytes,
         first(ascii10, 9)},
        {"ascii: bad LRC", Link::ascii_tcp, read10, {data(bad_lrc)}, S::checksum, bad_lrc},
        {"ascii: bad hex", Link::ascii_tcp, read10, {data(text_bytes(":01G3\r\n"))}, S::response, kAny},
        {"ascii: too short", Link::ascii_tcp, read10, {data(text_bytes(":01\r\n"))}, S::insufficient_bytes, kAny},
        {"ascii/udp: a datagram longer than 50 characters", Link::ascii_udp, read10, {data(ascii10)}, S::ok, ascii10},

        // MBAP over a stream.
        {"mbap: whole frame", Link::mbap_tcp, read10, {data(mbap10)}, S::ok, mbap10},
        {"mbap: in pieces", Link::mbap_tcp, read10, {data(first(mbap10, 4)), data(Bytes(mbap10.begin() + 4, mbap10.end()))},
         S::ok, mbap10},
        {"mbap: stale frame skipped", Link::mbap_tcp, read10, {data(mbap_frame(0, 1, pdu10)), data(mbap10)}, S::ok, mbap10},
        {"mbap: stale frame and the answer in one read", Link::mbap_tcp, read10,
         {data(joined(mbap_frame(0, 1, hex("03 02 00 00")), mbap10))}, S::ok, mbap10},
        {"mbap: five stale frames", Link::mbap_tcp, read10,
         {data(mbap_frame(2, 1, pdu10)), data(mbap_frame(3, 1, pdu10)), data(mbap_frame(4, 1, pdu10)),
          data(mbap_frame(5, 1, pdu10)), data(mbap_frame(6, 1, pdu10)), data(mbap10)},
         S::transaction_id, {}},
        {"mbap: stale frame, then nothing", Link::mbap_tcp, read10, {data(mbap_frame(9, 1, pdu10))}, S::transaction_id, {}},
        {"mbap: the start of a next frame after the answer", Link::mbap_tcp, read10,
         {data(joined(mbap10, hex("00 02 00 00 00")))}, S::ok, mbap10},
        {"mbap: garbage after the answer", Link::mbap_tcp, read10, {data(joined(mbap10, hex("FF FF FF")))}, S::response,
         joined(mbap10, hex("FF FF FF"))},
        {"mbap: protocol identifier 1", Link::mbap_tcp, read10, {data(hex("00 01 00 01 00 05"))}, S::response, kAny},
        {"mbap: length 0", Link::mbap_tcp, read10, {data(hex("00 01 00 00 00 00"))}, S::response, kAny},
        {"mbap: length 1", Link::mbap_tcp, read10, {data(hex("00 01 00 00 00 01"))}, S::response, kAny},
        {"mbap: length 255", Link::mbap_tcp, read10, {data(hex("00 01 00 00 00 FF"))}, S::response, kAny},
        {"mbap: truncated", Link::mbap_tcp, read10, {data(first(mbap10, 12))}, S::insufficient_bytes, first(mbap10, 12)},
        {"mbap: nothing", Link::mbap_tcp, read10, {}, S::timeout, {}},
        {"mbap: reset mid-frame", Link::mbap_tcp, read10, {data(first(mbap10, 12)), closed()}, S::connection_closed,
         first(mbap10, 12)},
        {"mbap: wrong unit", Link::mbap_tcp, read10, {data(mbap_frame(1, 2, pdu10))}, S::response, kAny},
        {"mbap: exception", Link::mbap_tcp, read10, {data(mbap_frame(1, 1, hex("83 02")))}, S::exception, kAny, 2},

        // MBAP over UDP.
        {"mbap/udp: stale datagram dropped", Link::mbap_udp, read10, {data(mbap_frame(0, 1, pdu10)), data(mbap10)}, S::ok,
         mbap10},
        {"mbap/udp: too short", Link::mbap_udp, read10, {data(hex("00 01 00 00 00 01 01"))}, S::insufficient_bytes, kAny},
        {"mbap/udp: length disagrees", Link::mbap_udp, read10, {data(joined(mbap10, hex("00")))}, S::response, kAny},
        {"mbap/udp: stale, then nothing", Link::mbap_udp, read10, {data(mbap_frame(0, 1, pdu10))}, S::transaction_id, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new connection: transaction ids count up per connection, and on a
        // shared one the second MBAP request would no longer carry id 1, making mbap10 look stale.
        auto [conn, link] = make(c.link);
        // The script has to be queued first, because master_transaction sends and receives before
        // it returns.
        link->add_reply(c.reply);
        TransactionResult r = master_transaction(conn, 1, c.request);
        EXPECT_EQ(r.status, c.want) << status_text(r.status, r.exception);
        EXPECT_EQ(r.exception, c.exception);
        // Compared as hex text so that a mismatch prints readable frames.
        if (c.received != kAny) {
            EXPECT_EQ(to_hex(r.received_frame), to_hex(c.received));
        }
        // The fixed 10 holds because every case that expects ok sends read10. A case with another
        // quantity would need its own count.
        if (c.want == S::ok) {
            EXPECT_EQ(r.values.size(), 10u);
        } else {
            // Any failure, a device exception included, must leave no values and no PDU, so a
            // caller cannot mistake partial data for a result. The raw bytes remain available in
            // received_frame.
            EXPECT_TRUE(r.values.empty() && r.response_pdu.empty());
        }
    }
}

// A Report Server ID answer has no length that follows from the request, so the receiver reads
// until the line stays quiet. Here the time-out of the last read marks the end of a good frame and
// is not an error.
TEST(ReceiveResponse, FramesOfUnknownLengthEndInSilence) {
    struct Case {
        std::uint32_t baud;
        microseconds silence;
    };
    // The silence grows on a slow line: 34081 microseconds at 1200 baud against 30000 at 9600.
    for (const Case& c : {Case{9600, microseconds(30000)}, Case{1200, microseconds(32081 + 2000)}}) {
        ConnSettings s;
        s.conn_type = ConnType::serial;
        s.baud = c.baud;
        s.response_timeout_ms = 500;
        auto [conn, link] = test::scripted_connection(s, TransportKind::serial);
        Bytes frame = rtu_frame(1, hex("11 05 4B 45 53 FF 01"));
        // The frame has 1 + 7 + 2 = 10 bytes, delivered as 6 and 4. The second piece shows that a
        // read returning data does not end the frame by itself.
        link->add_reply({data(Bytes(frame.begin(), frame.begin() + 6)), data(Bytes(frame.begin() + 6, frame.end()))});
        TransactionResult r = master_transaction(conn, 1, R::ReportServerId{});
        EXPECT_EQ(r.status, PollStatus::ok);
        EXPECT_EQ(r.response_pdu, hex("11 05 4B 45 53 FF 01"));
        const auto& timeouts = link->read_timeouts();
        // Must be an ASSERT, as the lines below index three entries. The first read waits the full
        // response time-out for the device to start; once bytes have arrived, the shorter silence
        // applies.
        ASSERT_EQ(timeouts.size(), 3u);  // the first piece, the rest, the silence
        EXPECT_EQ(timeouts[0], milliseconds(500));
        EXPECT_EQ(timeouts[1], c.silence);
        EXPECT_EQ(timeouts[2], c.silence);
    }
}

// A gateway that keeps sending datagrams of other units cannot hold the reception longer than
// one response time-out.
TEST(ReceiveResponse, StrayDatagramsShareOneTimeout) {
    auto [conn, link] = make(Link::rtu_udp);  // response time-out 100 ms
    // At 20 ms per read, the 100 datagrams below would keep the reception busy for 2 seconds if
    // each one restarted the time-out.
    link->set_read_duration(milliseconds(20));
    std::vector<ScriptStep> chatter;
    // These frames have a correct CRC and a foreign unit, so they are dropped. A wrong CRC would
    // end the reception at the first datagram and the shared time-out would not be exercised.
    for (int i = 0; i < 100; ++i) chatter.push_back(data(rtu_frame(9, hex("03 02 00 00"))));
    link->add_reply(chatter);
    TransactionResult r = master_transaction(conn, 1, R::Read{3, 0, 1});
    EXPECT_EQ(r.status, PollStatus::timeout);
    // 100 ms at 20 ms a read allows about five reads; the bound of 10 leaves room for timing
    // differences.
    EXPECT_LT(link->reads(), 10);
    const auto& timeouts = link->read_timeouts();
    // Each read may wait only for what is left of the budget, so the time-outs must fall strictly
    // from one read to the next.
    for (std::size_t i = 1; i < timeouts.size(); ++i) EXPECT_LT(timeouts[i], timeouts[i - 1]);
}

// The length counts unit, PDU and a two-byte CRC. Ten registers give 1 + 2 + 20 + 2 = 25. Ten
// coils fill two bytes and give 7, while eight inputs fit in one and give 6.
TEST(ExpectedRtuLength, ByKind) {
    EXPECT_EQ(expected_rtu_length(R::Read{3, 0, 10}), 25u);
    EXPECT_EQ(expected_rtu_length(R::Read{1, 0, 10}), 7u);
    EXPECT_EQ(expected_rtu_length(R::Read{2, 0, 8}), 6u);
    EXPECT_EQ(expected_rtu_length(R::MaskWriteRegister{}), 10u);
    // The length follows from the 3 registers read, 5 + 2 * 3 = 11, and not from those written.
    EXPECT_EQ(expected_rtu_length(R::ReadWriteMultipleRegisters{0, 3, 0, {}}), 11u);
    // The answer repeats address and quantity but not the values, so it has 8 bytes however many
    // registers are written.
    EXPECT_EQ(expected_rtu_length(R::WriteMultipleRegisters{0, {1, 2, 3}}), 8u);
    EXPECT_EQ(expected_rtu_length(R::Diagnostics{}), 8u);
    // No value means the length cannot be known from the request; such answers are read until
    // silence.
    EXPECT_FALSE(expected_rtu_length(R::ReportServerId{}).has_value());
    EXPECT_FALSE(expected_rtu_length(R::ReadDeviceIdentification{}).has_value());
}

}  // namespace
}  // namespace kestrix
