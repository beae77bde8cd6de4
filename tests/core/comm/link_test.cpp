/*
 * Exercises the link layer's write, timed read and flush on open connections. The parameterised
 * tests run one fixed request against a live peer for each kind of transport and framing; the
 * later ones use bare sockets, a pseudo-terminal or a scripted transport to bring about closes,
 * stalls, empty datagrams and exact timings. Two pieces of connection state are watched
 * throughout: last_activity, which sends and received data move forward, and closed_by_peer, which
 * is set by a read that meets the end and not by a flush.
 */
#include "core/comm/link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/comm/master.h"
#include "core/comm/net.h"
#include "core/comm/serial.h"
#include "core/comm/tls.h"
#include "tests/support/bytes.h"
#include "tests/support/certs.h"
#include "tests/support/peers.h"
#include "tests/support/scripted_transport.h"
#include "tests/support/sockets.h"

namespace kestrix {
namespace {

using namespace std::chrono;
using test::hex;
using test::PeerKind;

// Reading 3 holding registers from address 10 of unit 1.
const Bytes kReadPdu = hex("03 00 0A 00 03");

// The transaction id matters for MBAP framing alone; RTU and ASCII frames have no field for it, so
// their requests are the same for each tid.
Bytes request_frame(Framing framing, std::uint16_t tid) {
    switch (framing) {
        case Framing::rtu: return rtu_frame(1, kReadPdu);
        case Framing::ascii: return ascii_frame(1, kReadPdu);
        case Framing::mbap: return mbap_frame(tid, 1, kReadPdu);
    }
    return {};
}

// Reads one whole response of the framing, in several reads where it arrives in pieces.
Bytes read_response(Connection& conn) {
    Bytes got;
    std::uint8_t buf[1024];
    // Tells when the collected bytes form a whole frame. RTU has neither a length field nor an end
    // mark, so the size of the expected answer is used: unit, 8 PDU bytes and 2 CRC bytes make 11.
    // For MBAP the check for 6 bytes must come first, because mbap_announced_size gives 0 for a
    // shorter header and an empty buffer would then count as complete.
    auto complete = [&] {
        switch (conn.framing) {
            case Framing::rtu: return got.size() >= 11;
            case Framing::ascii: return got.size() >= 2 && got[got.size() - 2] == '\r' && got.back() == '\n';
            case Framing::mbap: return got.size() >= 6 && got.size() >= mbap_announced_size(got);
        }
        return true;
    };
    // The two seconds apply to each read, not to the whole response. On a timeout, close or
    // failure the bytes so far are returned, and the caller's comparison then fails and shows
    // them.
    while (!complete()) {
        ReadOutcome r = link_read_timeout(conn, buf, milliseconds(2000));
        if (r.kind != ReadKind::data) break;
        got.insert(got.end(), buf, buf + r.size);
    }
    return got;
}

// The three registers read, 10 to 12, are expected to hold their own addresses: 000A, 000B and
// 000C.
Bytes expected_response(Framing framing, std::uint16_t tid) {
    Bytes pdu = hex("03 06 00 0A 00 0B 00 0C");
    switch (framing) {
        case Framing::rtu: return rtu_frame(1, pdu);
        case Framing::ascii: return ascii_frame(1, pdu);
        case Framing::mbap: return mbap_frame(tid, 1, pdu);
    }
    return {};
}

// Waits until input is waiting on the link's descriptor, without taking it.
void wait_for_input(Connection& conn) {
    // Stays -1 if none of the casts matches, and the assertion below then fails. A failed ASSERT
    // here leaves this helper but not the test that called it.
    int fd = -1;
    if (auto* t = dynamic_cast<TcpTransport*>(conn.transport.get())) fd = t->fd();
    if (auto* t = dynamic_cast<UdpTransport*>(conn.transport.get())) fd = t->fd();
    if (auto* t = dynamic_cast<SerialTransport*>(conn.transport.get())) fd = t->port().fd();
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    // A result of 1 also covers a stream that has ended, since poll reports that as readable; 0
    // would mean that five seconds passed in silence.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    std::this_thread::sleep_for(milliseconds(50));  // the rest of the frame, were it split
}

// Starts a fresh peer for each test and derives the client settings from it, so that a test has
// only to open settings_. A failed ASSERT in SetUp makes gtest skip the test body, which can
// therefore rely on peer_ being set.
class LinkAgainstPeer : public ::testing::TestWithParam<PeerKind> {
protected:
    void SetUp() override {
        test::PeerOptions options;
        options.kind = GetParam();
        // The peer needs its certificate and key before it starts, while the client is given the
        // CA certificate afterwards, once the peer has supplied its settings.
        if (options.kind == PeerKind::tls) {
            pki_ = test::make_test_pki();
            ASSERT_TRUE(pki_);
            options.cert_file = pki_->server_cert;
            options.key_file = pki_->server_key;
        }
        peer_ = test::ModbusPeer::start(options);
        ASSERT_TRUE(peer_);
        settings_ = peer_->settings();
        if (pki_) settings_.ca_file = pki_->ca_cert;
    }

    // Declared before peer_ and so destroyed after it: the peer goes away first, while the object
    // that supplied its certificate paths still exists.
    std::unique_ptr<test::TestPki> pki_;
    std::unique_ptr<test::ModbusPeer> peer_;
    ConnSettings settings_;
};

TEST_P(LinkAgainstPeer, RequestGetsItsResponse) {
    auto conn = open_connection(settings_);
    ASSERT_TRUE(conn.ok()) << conn.error();
    // Two rounds on one connection show that the link is still usable after an exchange. With MBAP
    // the differing ids also keep a repeated first answer from passing as the second.
    for (std::uint16_t tid = 1; tid <= 2; ++tid) {
        auto before = steady_clock::now();
        ASSERT_TRUE(link_write_all(*conn, request_frame(conn->framing, tid)).ok());
        EXPECT_GE(conn->last_activity, before);
        // Taken after the write, so that the last check in the round compares the read's effect
        // with the send's.
        auto sent = conn->last_activity;
        EXPECT_EQ(read_response(*conn), expected_response(conn->framing, tid));
        EXPECT_GE(conn->last_activity, sent);
    }
    EXPECT_FALSE(conn->closed_by_peer);
}

TEST_P(LinkAgainstPeer, FlushDiscardsStaleInputExceptOverTls) {
    auto conn = open_connection(settings_);
    ASSERT_TRUE(conn.ok()) << conn.error();
    ASSERT_TRUE(link_write_all(*conn, request_frame(conn->framing, 1)).ok());
    std::uint8_t buf[1024];
    if (conn->transport_kind() == TransportKind::tls) {
        // Nothing is discarded: a late answer stays readable for the next request.
        EXPECT_EQ(link_flush_input(*conn), FlushOutcome::flushed);
        EXPECT_EQ(read_response(*conn), expected_response(conn->framing, 1));
    } else {
        // Let the answer arrive, then drop it unread.
        wait_for_input(*conn);
        // The read that follows proves the discard: had the flush left part of the answer behind,
        // it would return data instead of timing out.
        EXPECT_EQ(link_flush_input(*conn), FlushOutcome::flushed);
        EXPECT_EQ(link_read_timeout(*conn, buf, milliseconds(150)).kind, ReadKind::timed_out);
        // The link still works afterwards.
        ASSERT_TRUE(link_write_all(*conn, request_frame(conn->framing, 2)).ok());
        EXPECT_EQ(read_response(*conn), expected_response(conn->framing, 2));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, LinkAgainstPeer,
                         ::testing::Values(PeerKind::tcp, PeerKind::udp, PeerKind::tls, PeerKind::rtu_tcp,
                                           PeerKind::ascii_tcp, PeerKind::rtu_udp, PeerKind::ascii_udp,
                                           PeerKind::rtu_serial, PeerKind::ascii_serial),
                         [](const auto& info) {
                             // gtest allows letters, digits and underscores in parameter names, so
                             // the hyphens of the peer names have to be replaced.
                             std::string name = test::peer_kind_name(info.param);
                             for (auto& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(LinkIpv6, TcpAndUdpOverIpv6Loopback) {
    for (PeerKind kind : {PeerKind::tcp, PeerKind::udp}) {
        // Opened just to learn whether ::1 can be used on this machine. GTEST_SKIP returns from
        // the whole test, not merely from this round of the loop.
        test::LoopbackUdp probe("::1");
        if (!probe.ok()) GTEST_SKIP() << "no IPv6 loopback here";
        test::PeerOptions options;
        options.kind = kind;
        options.host = "::1";
        auto peer = test::ModbusPeer::start(options);
        ASSERT_TRUE(peer);
        auto conn = open_connection(peer->settings());
        ASSERT_TRUE(conn.ok()) << conn.error();
        ASSERT_TRUE(link_write_all(*conn, request_frame(Framing::mbap, 7)).ok());
        EXPECT_EQ(read_response(*conn), expected_response(Framing::mbap, 7));
    }
}

TEST(LinkTcp, PeerThatClosesIsSeenByFlushAndRead) {
    test::LoopbackTcp listener(true);
    ConnSettings s;
    s.conn_type = ConnType::tcp;
    s.port = listener.port();
    auto conn = open_connection(s);
    ASSERT_TRUE(conn.ok()) << conn.error();
    // The kernel completes the TCP handshake from the listen queue, so open_connection can return
    // before the server side has accepted.
    int server = listener.accept_one();
    ASSERT_GE(server, 0);
    ::close(server);
    wait_for_input(*conn);  // the end of the stream
    EXPECT_EQ(link_flush_input(*conn), FlushOutcome::peer_closed);
    EXPECT_FALSE(conn->closed_by_peer);  // the caller decides what a closed flush means
    std::uint8_t buf[16];
    // The end of a stream stays readable, so the read meets it again although the flush has
    // already reported it. This time the flag is set.
    EXPECT_EQ(link_read_timeout(*conn, buf, milliseconds(500)).kind, ReadKind::closed);
    EXPECT_TRUE(conn->closed_by_peer);
}

TEST(LinkTcp, SendToAPeerThatStopsReadingFailsAtTheDeadline) {
    auto stall = test::StallPeer::start("silent-tcp");
    ASSERT_TRUE(stall);
    ConnSettings s;
    s.conn_type = ConnType::tcp;
    s.port = stall->port();
    s.response_timeout_ms = 200;
    auto conn = open_connection(s);
    ASSERT_TRUE(conn.ok()) << conn.error();
    // Far more than both socket buffers hold: the send cannot finish and must give up.
    Bytes huge(64u << 20, 0x55);
    auto r = link_write_all(*conn, huge);
    ASSERT_FALSE(r.ok());
    // The expired deadline has to surface as an error with this code, not as a short write
    // reported as success.
    EXPECT_EQ(r.error().code, ETIMEDOUT);
}

TEST(LinkUdp, EmptyDatagramDoesNotCloseTheLink) {
    test::LoopbackUdp server;
    ASSERT_TRUE(server.ok());
    ConnSettings s;
    s.conn_type = ConnType::udp;
    s.port = server.port();
    auto conn = open_connection(s);
    ASSERT_TRUE(conn.ok()) << conn.error();
    std::uint8_t buf[64];

    // The server has to receive something first: this datagram tells it the address its replies go
    // to.
    ASSERT_TRUE(link_write_all(*conn, hex("01 02 03")).ok());
    EXPECT_EQ(server.receive(), hex("01 02 03"));
    ASSERT_TRUE(server.reply({}));
    ASSERT_TRUE(server.reply(hex("0A 0B")));
    // Receiving an empty datagram yields zero bytes, which on a TCP stream would mean the end.
    // Here the same read call must pass over it and return the two bytes of the next datagram.
    ReadOutcome r = link_read_timeout(*conn, buf, milliseconds(1000));
    ASSERT_EQ(r.kind, ReadKind::data);
    EXPECT_EQ(Bytes(buf, buf + r.size), hex("0A 0B"));

    // With nothing behind it, an empty datagram must not end the wait early: the read runs into
    // its timeout, and the link still counts as open.
    ASSERT_TRUE(server.reply({}));
    EXPECT_EQ(link_read_timeout(*conn, buf, milliseconds(100)).kind, ReadKind::timed_out);
    EXPECT_FALSE(conn->closed_by_peer);
}

TEST(LinkUdp, OnlyThePeersDatagramsArrive) {
    test::LoopbackUdp server;
    test::LoopbackUdp stranger;
    ConnSettings s;
    s.conn_type = ConnType::udp;
    s.port = server.port();
    auto conn = open_connection(s);
    ASSERT_TRUE(conn.ok()) << conn.error();
    ASSERT_TRUE(link_write_all(*conn, hex("01")).ok());
    ASSERT_EQ(server.receive(), hex("01"));

    // The stranger learns our port and writes to it: the read never sees that datagram.
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // The port was picked by the kernel, so it is asked for here. Casting to a reference throws
    // std::bad_cast if the transport is of another kind, where a pointer cast would give null.
    ASSERT_EQ(getsockname(dynamic_cast<UdpTransport&>(*conn->transport).fd(), reinterpret_cast<sockaddr*>(&local), &len), 0);
    // An unbound socket gets a port of its own on its first send, so the junk arrives from a
    // source other than the server the link talks to.
    int raw = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::uint8_t junk[2] = {0xEE, 0xEE};
    ASSERT_EQ(::sendto(raw, junk, 2, 0, reinterpret_cast<sockaddr*>(&local), len), 2);
    ::close(raw);
    std::uint8_t buf[16];
    EXPECT_EQ(link_read_timeout(*conn, buf, milliseconds(100)).kind, ReadKind::timed_out);
    // Shows that the peer still gets through after the stranger's datagram, and that 0x02 is what
    // comes first, not a delayed 0xEE.
    ASSERT_TRUE(server.reply(hex("02")));
    ReadOutcome r = link_read_timeout(*conn, buf, milliseconds(1000));
    ASSERT_EQ(r.kind, ReadKind::data);
    EXPECT_EQ(buf[0], 0x02);
}

TEST(LinkSerial, SilenceTimesOutAndRtsToggleHoldsItsDelay) {
    auto pty = test::PtyPair::start();
    ASSERT_TRUE(pty);
    ConnSettings s;
    s.serial_port = pty->end_a();
    s.rts_toggle = true;
    s.rts_delay_ms = 250;
    auto conn = open_connection(s);
    ASSERT_TRUE(conn.ok()) << conn.error();
    // The connection keeps the normalised settings, not those passed in: the 250 ms asked for are
    // cut to 100, the figure the timing checks below use.
    EXPECT_EQ(conn->settings.rts_delay_ms, 100u);

    std::uint8_t buf[16];
    EXPECT_EQ(link_read_timeout(*conn, buf, milliseconds(30)).kind, ReadKind::timed_out);

    // RTS stays up for the (normalised) delay after the frame has drained.
    auto start = steady_clock::now();
    ASSERT_TRUE(link_write_all(*conn, hex("01 02 03")).ok());
    EXPECT_GE(steady_clock::now() - start, milliseconds(100));
    // The activity time must lie after the RTS delay too, not merely after the bytes were written.
    EXPECT_GE(conn->last_activity - start, milliseconds(100));
}

TEST(SerialSendBudget, AirTimePlusOneResponseTimeout) {
    struct Case {
        std::uint32_t baud;
        std::uint8_t parity;
        std::uint8_t stop_bits;
        std::size_t bytes;
        std::uint32_t response_ms;
        std::int64_t budget_us;
    };
    // A character is a start bit, 8 data bits, a parity bit unless parity is 0, and the stop bits.
    // 256 * 11 bits at 300 baud are 9,386,666.7 us and 8 * 10 bits at 9600 are 8,333.3 us, both
    // rounded up so that the budget is not below the air time. 600 * 12 bits at 115200 are exactly
    // 62,500 us. The response timeout is then added once.
    const Case cases[] = {
        // 256 bytes of 11 bits at 300 baud take 9.39 s on the wire: far beyond 20 ms.
        {300, 2, 1, 256, 1000, 9'386'667 + 1'000'000},
        {9600, 0, 1, 8, 1000, 8'334 + 1'000'000},
        {115200, 2, 2, 600, 50, 62'500 + 50'000},
    };
    for (const auto& c : cases) {
        ConnSettings s;
        s.baud = c.baud;
        s.parity = static_cast<Parity>(c.parity);
        s.stop_bits = c.stop_bits;
        s.response_timeout_ms = c.response_ms;
        EXPECT_EQ(serial_send_budget(normalise_conn_settings(s), c.bytes).count(), c.budget_us) << c.baud;
    }
}

TEST(LinkReadTimeout, ShortTimeoutsAreRaisedToOneMillisecond) {
    ConnSettings s;
    s.conn_type = ConnType::tcp;
    // The scripted transport notes the timeout it is handed, so the test sees what reaches the
    // transport. Zero becomes 1 ms, 1000 us is already at the minimum, and 1500 us must pass
    // without being rounded to whole milliseconds.
    auto [conn, link] = test::scripted_connection(s, TransportKind::tcp);
    std::uint8_t buf[8];
    (void)link_read_timeout(conn, buf, nanoseconds(0));
    (void)link_read_timeout(conn, buf, microseconds(1000));
    (void)link_read_timeout(conn, buf, microseconds(1500));
    ASSERT_EQ(link->read_timeouts().size(), 3u);
    EXPECT_EQ(link->read_timeouts()[0], milliseconds(1));
    EXPECT_EQ(link->read_timeouts()[1], milliseconds(1));
    EXPECT_EQ(link->read_timeouts()[2], microseconds(1500));
}

TEST(LinkReadTimeout, OutcomesMoveActivityAndTheClosedFlag) {
    ConnSettings s;
    s.conn_type = ConnType::tcp;
    auto [conn, link] = test::scripted_connection(s, TransportKind::tcp);
    // Four outcomes are queued but take five reads: the buffer below holds two bytes, so the three
    // data bytes come out as two and then one.
    link->queue_input({test::timed_out(), test::data(hex("01 02 03")), test::failed(), test::closed()});
    std::uint8_t buf[2];
    auto opened = conn.last_activity;
    // Lets the clock move on, so that the strict comparison after the first data can hold.
    std::this_thread::sleep_for(milliseconds(2));
    EXPECT_EQ(link_read_timeout(conn, buf, milliseconds(5)).kind, ReadKind::timed_out);
    // A timeout is not activity; the time stays exactly as it was at opening.
    EXPECT_EQ(conn.last_activity, opened);
    ReadOutcome r = link_read_timeout(conn, buf, milliseconds(5));
    EXPECT_EQ(r.kind, ReadKind::data);
    EXPECT_EQ(r.size, 2u);
    EXPECT_GT(conn.last_activity, opened);
    EXPECT_EQ(link_read_timeout(conn, buf, milliseconds(5)).size, 1u);
    EXPECT_EQ(link_read_timeout(conn, buf, milliseconds(5)).kind, ReadKind::failed);
    // A failed read leaves the flag alone. It is the closed outcome, next in the queue, that sets
    // it.
    EXPECT_FALSE(conn.closed_by_peer);
    EXPECT_EQ(link_read_timeout(conn, buf, milliseconds(5)).kind, ReadKind::closed);
    EXPECT_TRUE(conn.closed_by_peer);
}

TEST(LinkWriteAll, ActivityMovesAtTheStartAndAfterTheFrameHasGone) {
    ConnSettings s;
    auto [conn, link] = test::scripted_connection(s, TransportKind::serial);
    link->set_write_duration(milliseconds(40));
    auto start = steady_clock::now();
    ASSERT_TRUE(link_write_all(conn, hex("01 03")).ok());
    // Measured from the last byte on the wire, not from the start of the send.
    EXPECT_GE(conn.last_activity - start, milliseconds(40));

    // From here on writes fail at once. The error code must reach the caller unchanged, and the
    // activity time must still have moved, because it is set when a send begins and not just when
    // one succeeds.
    link->fail_writes(EIO);
    auto before = steady_clock::now();
    auto r = link_write_all(conn, hex("01 03"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, EIO);
    EXPECT_GE(conn.last_activity, before);
}

}  // namespace
}  // namespace kestrix
