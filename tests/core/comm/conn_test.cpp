/*
 * Follows connection settings on their way to an open link: normalising, framing, host lookup,
 * opening each kind of transport and replacing a held link. The first tests call the helpers with
 * table rows, while the later ones use loopback sockets and pseudo-terminals and compare error
 * texts. open_connection normalises the settings itself, so several tests pass values out of range
 * and look for the bounded ones in the result. Replacement works on a ConnectionPlace, which owns
 * the current link between calls.
 */
#include "core/comm/conn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/comm/net.h"
#include "core/comm/serial.h"
#include "tests/support/peers.h"
#include "tests/support/sockets.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

// Sets just the type, host and port and leaves the rest at the defaults. The UDP tests start from
// it too and then change the type.
ConnSettings tcp_to(std::uint16_t port, std::string host = "127.0.0.1") {
    ConnSettings s;
    s.conn_type = ConnType::tcp;
    s.host = std::move(host);
    s.port = port;
    return s;
}

TEST(NormaliseConnSettings, RangeRules) {
    // set changes one thing in a default record, and check looks at the record after normalising.
    // Plain function pointers are enough because the lambdas capture nothing.
    struct Case {
        const char* what;
        void (*set)(ConnSettings&);
        bool (*check)(const ConnSettings&);
    };
    // An unknown type, parity or mode becomes the highest known code, numbers are moved to the
    // nearest limit, and odd data or stop bits fall back to 8 and 1. Seven data bits become 8 only
    // where RTU framing is used, so Modbus TCP keeps 7 even in RTU mode. The row with 6 data bits
    // selects ASCII so that the RTU rule cannot be what turns it into 8.
    const Case cases[] = {
        {"conn_type 9 is 5", [](ConnSettings& s) { s.conn_type = static_cast<ConnType>(9); }, [](const ConnSettings& s) { return code_of(s.conn_type) == 5; }},
        {"data bits 6 is 8", [](ConnSettings& s) { s.data_bits = 6; s.mode = SerialMode::ascii; }, [](const ConnSettings& s) { return s.data_bits == 8; }},
        {"ASCII keeps 7 data bits", [](ConnSettings& s) { s.data_bits = 7; s.mode = SerialMode::ascii; }, [](const ConnSettings& s) { return s.data_bits == 7; }},
        {"RTU on a serial line forces 8", [](ConnSettings& s) { s.data_bits = 7; }, [](const ConnSettings& s) { return s.data_bits == 8; }},
        {"RTU over UDP forces 8", [](ConnSettings& s) { s.data_bits = 7; s.conn_type = ConnType::rtu_over_udp; }, [](const ConnSettings& s) { return s.data_bits == 8; }},
        {"Modbus TCP keeps 7", [](ConnSettings& s) { s.data_bits = 7; s.conn_type = ConnType::tcp; }, [](const ConnSettings& s) { return s.data_bits == 7; }},
        {"parity 7 is even", [](ConnSettings& s) { s.parity = static_cast<Parity>(7); }, [](const ConnSettings& s) { return code_of(s.parity) == 2; }},
        {"stop bits 3 is 1", [](ConnSettings& s) { s.stop_bits = 3; }, [](const ConnSettings& s) { return s.stop_bits == 1; }},
        {"stop bits 2 stays", [](ConnSettings& s) { s.stop_bits = 2; }, [](const ConnSettings& s) { return s.stop_bits == 2; }},
        {"custom speed 0 is 50", [](ConnSettings& s) { s.custom_baud_value = 0; }, [](const ConnSettings& s) { return s.custom_baud_value == 50; }},
        {"custom speed 20 is 50", [](ConnSettings& s) { s.custom_baud_value = 20; }, [](const ConnSettings& s) { return s.custom_baud_value == 50; }},
        {"custom speed capped", [](ConnSettings& s) { s.custom_baud_value = 200'000'000; }, [](const ConnSettings& s) { return s.custom_baud_value == 100'000'000; }},
        {"baud 0 is 50", [](ConnSettings& s) { s.baud = 0; }, [](const ConnSettings& s) { return s.baud == 50; }},
        {"baud 115200 stays", [](ConnSettings& s) { s.baud = 115200; }, [](const ConnSettings& s) { return s.baud == 115200; }},
        {"RTS delay 250 is 100", [](ConnSettings& s) { s.rts_delay_ms = 250; }, [](const ConnSettings& s) { return s.rts_delay_ms == 100; }},
        {"mode 5 is ASCII", [](ConnSettings& s) { s.mode = static_cast<SerialMode>(5); }, [](const ConnSettings& s) { return code_of(s.mode) == 1; }},
        {"response time-out 10 is 50", [](ConnSettings& s) { s.response_timeout_ms = 10; }, [](const ConnSettings& s) { return s.response_timeout_ms == 50; }},
        {"response time-out capped", [](ConnSettings& s) { s.response_timeout_ms = 500'000; }, [](const ConnSettings& s) { return s.response_timeout_ms == 100'000; }},
        {"delay 5000 is 1000", [](ConnSettings& s) { s.delay_between_polls_ms = 5000; }, [](const ConnSettings& s) { return s.delay_between_polls_ms == 1000; }},
        {"extra gap capped", [](ConnSettings& s) { s.extra_gap_ms = 3'600'000; }, [](const ConnSettings& s) { return s.extra_gap_ms == 1000; }},
        {"port 0 is 1", [](ConnSettings& s) { s.port = 0; }, [](const ConnSettings& s) { return s.port == 1; }},
        {"connect time-out 0 is 100", [](ConnSettings& s) { s.connect_timeout_ms = 0; }, [](const ConnSettings& s) { return s.connect_timeout_ms == 100; }},
        {"connect time-out capped", [](ConnSettings& s) { s.connect_timeout_ms = 60'000; }, [](const ConnSettings& s) { return s.connect_timeout_ms == 30'000; }},
    };
    for (const auto& c : cases) {
        ConnSettings s;
        c.set(s);
        EXPECT_TRUE(c.check(normalise_conn_settings(s))) << c.what;
    }
    // The defaults already lie within the limits, so normalising must leave them alone. This also
    // catches a default that moves out of range.
    EXPECT_EQ(normalise_conn_settings(ConnSettings{}), ConnSettings{});
}

TEST(FramingFor, ConnectionTypeAndMode) {
    struct Case {
        std::uint8_t conn_type;
        std::uint8_t mode;
        Framing framing;
    };
    // Only serial lines and the RTU-over types follow the mode. The rows for types 1, 2 and 5 set
    // ASCII on purpose to show that they stay with mbap.
    const Case cases[] = {
        {0, 0, Framing::rtu}, {0, 1, Framing::ascii}, {1, 1, Framing::mbap}, {2, 1, Framing::mbap},
        {3, 0, Framing::rtu}, {3, 1, Framing::ascii}, {4, 0, Framing::rtu}, {4, 1, Framing::ascii},
        {5, 1, Framing::mbap},
    };
    for (const auto& c : cases) {
        ConnSettings s;
        s.conn_type = static_cast<ConnType>(c.conn_type);
        s.mode = static_cast<SerialMode>(c.mode);
        // The casts make the codes print as numbers; a std::uint8_t would print as a character.
        EXPECT_EQ(framing_for(s), c.framing) << int(c.conn_type) << "/" << int(c.mode);
    }
}

TEST(EffectiveBaud, CustomValueWhenSet) {
    ConnSettings s;
    s.baud = 19200;
    s.custom_baud_value = 1234;
    // The custom value is already set but has no effect until its flag is.
    EXPECT_EQ(effective_baud(s), 19200u);
    s.custom_baud = true;
    EXPECT_EQ(effective_baud(s), 1234u);
}

TEST(ResolveHost, FamilyAndMessages) {
    struct Case {
        const char* host;
        bool ipv6;
        bool ok;
        const char* text;  // the whole text, or its start when it ends in '('
    };
    // An address of the wrong family is refused instead of falling back to the other one, and its
    // text is fixed. Names that the resolver itself refuses carry the resolver's own words, so
    // those rows give only the start of the text.
    const Case cases[] = {
        {"127.0.0.1", false, true, ""},
        {"::1", true, true, ""},
        {"localhost", false, true, ""},
        {"127.0.0.1", true, false, "Connection failed: invalid IPv6 address or server not found."},
        {"::1", false, false, "Connection failed: invalid IPv4 address or server not found."},
        // Names that the resolver refuses without asking any name server.
        {"::1::2", true, false,
         "Connection failed: invalid IPv6 address or server not found (failed to lookup address information: ("},
        {"bad..host", false, false,
         "Connection failed: invalid IPv4 address or server not found (failed to lookup address information: ("},
    };
    for (const auto& c : cases) {
        ConnSettings s = tcp_to(1502, c.host);
        s.ipv6 = c.ipv6;
        auto r = resolve_host(s);
        // Stops the test on a mismatch, since the lines below read either the address or the error
        // according to c.ok.
        ASSERT_EQ(r.ok(), c.ok) << c.host;
        if (c.ok) {
            EXPECT_EQ(r->family(), c.ipv6 ? AF_INET6 : AF_INET) << c.host;
            continue;
        }
        std::string text = c.text;
        // The final '(' only marks a row that gives a start, and it is cut off before comparing:
        // the text must begin with "...address information: " and go on in the resolver's words.
        // back() needs a text that is not empty, which holds because the rows with an empty text
        // succeed and were left above.
        if (text.back() == '(') {
            // Searching backwards from position 0 can match only at the very start, so this is a
            // test for a prefix.
            EXPECT_EQ(r.error().rfind(text.substr(0, text.size() - 1), 0), 0u) << r.error();
            EXPECT_EQ(r.error().back(), '.');
        } else {
            EXPECT_EQ(r.error(), text);
        }
    }
}

TEST(OpenConnection, TcpFailures) {
    // Nobody listens on this port, so the kernel refuses the connection at once.
    test::LoopbackTcp refusing(false);
    auto refused = open_connection(tcp_to(refusing.port()));
    ASSERT_FALSE(refused.ok());
    // The number 111 is the Linux code for a refused connection, which ties this text to that
    // platform.
    EXPECT_EQ(refused.error(), "Connection failed: connect error (Connection refused (os error 111)).");

    // Nothing answers the connection attempt: the (raised) minimum time-out of 100 ms ends it.
    test::LoopbackTcp full(true, 0);
    // While the queue has room, the kernel completes a connection even if nobody accepts it.
    // Filling the queue first leaves the next attempt without an answer.
    full.fill_backlog();
    ConnSettings s = tcp_to(full.port());
    s.connect_timeout_ms = 0;
    auto timed_out = open_connection(s);
    ASSERT_FALSE(timed_out.ok());
    EXPECT_EQ(timed_out.error(), "Connection failed to 127.0.0.1:" + std::to_string(full.port()) +
                                     " - timed out. Check that the server is reachable (ping it) and that the port is open.");

    // A lookup fault passes through open_connection with its own text, before any attempt to
    // connect. The lambda is called on the spot to build the settings.
    auto bad_v6 = open_connection([] {
        ConnSettings s = tcp_to(502, "::1::2");
        s.ipv6 = true;
        return s;
    }());
    ASSERT_FALSE(bad_v6.ok());
    EXPECT_EQ(bad_v6.error().rfind("Connection failed: invalid IPv6 address or server not found (", 0), 0u);
}

TEST(OpenConnection, TcpOpensWithNormalisedSettings) {
    test::LoopbackTcp listener(true);
    ConnSettings s = tcp_to(listener.port());
    // Both values are out of range on purpose: 10 is raised to 50 and 5000 lowered to 1000, and
    // the open link must carry the bounded values.
    s.response_timeout_ms = 10;
    s.delay_between_polls_ms = 5000;
    auto c = open_connection(s);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(c->transport_kind(), TransportKind::tcp);
    EXPECT_EQ(c->framing, Framing::mbap);
    EXPECT_EQ(c->settings.response_timeout_ms, 50u);
    EXPECT_EQ(c->settings.delay_between_polls_ms, 1000u);
    EXPECT_EQ(c->transaction_id, 0);
    EXPECT_FALSE(c->closed_by_peer);
}

TEST(OpenConnection, UdpOpensWithoutAPeerAndBindsTheFamily) {
    // Nothing listens there: opening sends nothing and succeeds.
    ConnSettings s = tcp_to(9);
    s.conn_type = ConnType::udp;
    auto v4 = open_connection(s);
    ASSERT_TRUE(v4.ok()) << v4.error();
    EXPECT_EQ(v4->transport_kind(), TransportKind::udp);

    s.host = "::1";
    s.ipv6 = true;
    s.conn_type = ConnType::rtu_over_udp;
    auto v6 = open_connection(s);
    // A failure whose text names the socket step is taken to mean that this machine has no IPv6,
    // and the test is skipped. Any other failure goes on to the assertion below.
    if (!v6.ok() && v6.error().find("socket (") != std::string::npos) GTEST_SKIP() << "no IPv6 loopback: " << v6.error();
    ASSERT_TRUE(v6.ok()) << v6.error();
    // The cast gives null if another transport was built. The connection still owns the object, so
    // v6 must outlive this pointer.
    auto* udp = dynamic_cast<UdpTransport*>(v6->transport.get());
    ASSERT_NE(udp, nullptr);
    sockaddr_in6 local{};
    socklen_t len = sizeof local;
    ASSERT_EQ(getsockname(udp->fd(), reinterpret_cast<sockaddr*>(&local), &len), 0);
    EXPECT_EQ(local.sin6_family, AF_INET6);
    // A port other than 0 shows that the socket is already bound, though nothing has been sent.
    EXPECT_NE(local.sin6_port, 0);
    EXPECT_EQ(v6->framing, Framing::rtu);
}

TEST(OpenConnection, SerialFailures) {
    test::TempDir dir;
    // The content is read again at the end to show that the refused opening did not change the
    // file.
    ASSERT_TRUE(test::write_file(dir.file("plain"), "not a device"));
    struct Case {
        std::string port;
        bool custom;
        std::uint32_t custom_value;
        std::string text;
    };
    // The fixed parts of the text around the speed, so that each row below spells out only the
    // speed it expects.
    const std::string check = ". Check that baud rate ";
    const std::string tail = " is supported and that the device driver is working.";
    // The text names the speed that would have been used: the 9600 default while the custom flag
    // is off, 50 for a custom value of 0, and 250000 as given. An empty or missing path fails
    // while the port is set up, whereas a path that exists but is no serial device is reported as
    // not available.
    const Case cases[] = {
        {"", false, 0, "Setting port parameters failed (No such file or directory)" + check + "9600" + tail},
        {dir.file("missing"), false, 0, "Setting port parameters failed (No such file or directory)" + check + "9600" + tail},
        {dir.file("missing"), true, 0, "Setting port parameters failed (No such file or directory)" + check + "50" + tail},
        {dir.file("missing"), true, 250000, "Setting port parameters failed (No such file or directory)" + check + "250000" + tail},
        // Anything but a serial device is refused before it is opened.
        {dir.file("plain"), false, 0, "Port " + dir.file("plain") + " is not available."},
        {dir.path(), false, 0, "Port " + dir.path() + " is not available."},
        {"/dev/null", false, 0, "Port /dev/null is not available."},
    };
    for (const auto& c : cases) {
        ConnSettings s;
        s.serial_port = c.port;
        s.custom_baud = c.custom;
        s.custom_baud_value = c.custom_value;
        auto r = open_connection(s);
        ASSERT_FALSE(r.ok()) << c.port;
        EXPECT_EQ(r.error(), c.text);
    }
    EXPECT_EQ(test::read_file(dir.file("plain")), "not a device");
}

TEST(OpenConnection, SerialPortHeldElsewhereIsNotAvailable) {
    auto pty = test::PtyPair::start();
    ASSERT_TRUE(pty);
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    int holder = ::open(pty->end_a().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // An flock lock belongs to the opening, not to the process, so it also shuts out a second
    // opening made by this same test. LOCK_NB makes a lock that cannot be had fail here instead of
    // hanging.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    ConnSettings s;
    s.serial_port = pty->end_a();
    // The result is taken while the lock is held, and the holder is closed before the checks,
    // because a failing ASSERT returns at once and would leave the descriptor open.
    auto r = open_connection(s);
    ::close(holder);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Port " + pty->end_a() + " is not available.");
}

TEST(OpenConnection, SerialLineSettings) {
    auto pty = test::PtyPair::start();
    ASSERT_TRUE(pty);
    struct Case {
        const char* what;
        void (*set)(ConnSettings&);
        // In order: speed, data bits, parity, stop bits and hardware flow.
        SerialLine line;
    };
    // There is a single flow control switch, and either dsr or cts is enough to turn it on. The
    // speeds 31250 and 250000 show that the port is not held to the customary list of rates.
    const Case cases[] = {
        {"defaults", [](ConnSettings&) {}, {9600, 8, Parity::even, 1, false}},
        {"RTU forces 8 data bits", [](ConnSettings& s) { s.data_bits = 7; }, {9600, 8, Parity::even, 1, false}},
        {"ASCII keeps 7", [](ConnSettings& s) { s.data_bits = 7; s.mode = SerialMode::ascii; s.parity = Parity::odd; s.stop_bits = 2; }, {9600, 7, Parity::odd, 2, false}},
        {"custom speed", [](ConnSettings& s) { s.custom_baud = true; s.custom_baud_value = 31250; s.parity = Parity::none; }, {31250, 8, Parity::none, 1, false}},
        {"any baud", [](ConnSettings& s) { s.baud = 250000; }, {250000, 8, Parity::even, 1, false}},
        {"dsr alone is hardware flow", [](ConnSettings& s) { s.dsr = true; }, {9600, 8, Parity::even, 1, true}},
        {"cts is hardware flow", [](ConnSettings& s) { s.cts = true; }, {9600, 8, Parity::even, 1, true}},
    };
    for (const auto& c : cases) {
        ConnSettings s;
        s.serial_port = pty->end_a();
        c.set(s);
        // Each pass opens the same port again. This works only because conn is destroyed at the
        // end of the pass and lets go of the port; a link still held would make the next opening
        // fail as not available.
        auto conn = open_connection(s);
        ASSERT_TRUE(conn.ok()) << c.what << ": " << conn.error();
        EXPECT_EQ(conn->transport_kind(), TransportKind::serial);
        // Null if the link is not a serial one; the connection keeps ownership.
        auto* serial = dynamic_cast<SerialTransport*>(conn->transport.get());
        ASSERT_NE(serial, nullptr);
        // What the port was asked for...
        EXPECT_EQ(serial_line_for(conn->settings), c.line) << c.what;
        // ...and what the device reports. A pseudo-terminal always reports 8 data bits and no
        // parity, so only speed, stop bits and flow control are read back.
        auto line = serial->port().line();
        ASSERT_TRUE(line.ok()) << line.error();
        EXPECT_EQ(line->speed, c.line.speed) << c.what;
        EXPECT_EQ(line->stop_bits, c.line.stop_bits) << c.what;
        EXPECT_EQ(line->hardware_flow, c.line.hardware_flow) << c.what;
    }
}

TEST(ReplaceConnection, FailureKeepsTheCurrentLink) {
    test::LoopbackTcp listener(true);
    test::LoopbackTcp refusing(false);
    ConnectionPlace place;
    // One place is used for both attempts, so the second finds the first link still in it.
    ConnSettings good = tcp_to(listener.port());
    good.delay_between_polls_ms = 4000;
    auto first = replace_connection(place, good);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->delay_between_polls_ms, 1000u);  // the normalised delay the engine waits
    ASSERT_TRUE(place.connection);
    // Kept only to compare addresses afterwards: the same address means that the failed attempt
    // did not put another transport in its place.
    Transport* held = place.connection->transport.get();

    auto second = replace_connection(place, tcp_to(refusing.port()));
    ASSERT_FALSE(second.ok());
    ASSERT_TRUE(place.connection);
    EXPECT_EQ(place.connection->transport.get(), held);
}

TEST(ReplaceConnection, ReopeningTheHeldSerialPortReleasesItFirst) {
    auto pty = test::PtyPair::start();
    ASSERT_TRUE(pty);
    ConnectionPlace place;
    ConnSettings s;
    s.serial_port = pty->end_a();
    // The place now owns the link and with it the port, which stays taken after this line.
    ASSERT_TRUE(replace_connection(place, s).ok());

    // A second, independent opening is refused while this link holds the port...
    auto other = open_connection(s);
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error(), "Port " + pty->end_a() + " is not available.");

    // ...but connecting the engine again to the same port replaces the link.
    s.baud = 19200;
    // The place itself holds the port, so its link has to let go before the new opening, which
    // would otherwise be refused like the independent one above. The changed speed lets the last
    // check tell the new link from the old one, which ran at 9600.
    auto again = replace_connection(place, s);
    ASSERT_TRUE(again.ok()) << again.error();
    ASSERT_TRUE(place.connection);
    // A cast to a reference throws if the transport is of another kind, so there is no null
    // pointer to check here.
    auto line = dynamic_cast<SerialTransport&>(*place.connection->transport).port().line();
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(line->speed, 19200u);
}

}  // namespace
}  // namespace kestrix
