/*
 * Turns connection settings into an open link: a copy is normalised, the transport for its link
 * type is opened, and both are wrapped in a Connection. The later steps rely on the normalised
 * ranges, so the functions that open or wrap a link normalise first; doing it twice changes
 * nothing. replace_connection then puts the link in the shared place, normally opening it before
 * it takes the mutex.
 */
#include "core/comm/conn.h"

#include <algorithm>

#include "core/comm/net.h"
#include "core/comm/serial.h"
#include "core/comm/tls.h"

namespace kestrix {

ConnSettings normalise_conn_settings(const ConnSettings& in) {
    ConnSettings s = in;
    // A code beyond the last named type, such as 9, becomes tls.
    s.conn_type = std::min(s.conn_type, ConnType::tls);
    if (s.data_bits != 7) s.data_bits = 8;
    s.parity = std::min(s.parity, Parity::even);
    if (s.stop_bits != 2) s.stop_bits = 1;
    // Speeds below 50 baud (0 would hang up the line) and above 100 Mbaud are not usable.
    s.custom_baud_value = std::clamp(s.custom_baud_value, kMinBaud, kMaxBaud);
    s.baud = std::clamp(s.baud, kMinBaud, kMaxBaud);
    s.rts_delay_ms = std::min(s.rts_delay_ms, kMaxRtsDelayMs);
    if (s.mode != SerialMode::rtu) s.mode = SerialMode::ascii;
    s.response_timeout_ms = std::clamp<std::uint32_t>(s.response_timeout_ms, 50, 100'000);
    s.delay_between_polls_ms = std::min(s.delay_between_polls_ms, kMaxDelayBetweenPollsMs);
    s.extra_gap_ms = std::min(s.extra_gap_ms, kMaxExtraGapMs);
    if (s.port == 0) s.port = 1;
    s.connect_timeout_ms = std::clamp<std::uint32_t>(s.connect_timeout_ms, 100, 30'000);
    // RTU bytes use all eight bits. This comes last because it depends on the mode and link type
    // already being settled.
    if (s.mode == SerialMode::rtu && is_serial_line(s.conn_type)) s.data_bits = 8;
    return s;
}

std::uint32_t effective_baud(const ConnSettings& s) { return s.custom_baud ? s.custom_baud_value : s.baud; }

Framing framing_for(const ConnSettings& s) {
    if (!is_serial_line(s.conn_type)) return Framing::mbap;
    return s.mode == SerialMode::ascii ? Framing::ascii : Framing::rtu;
}

Connection make_connection(const ConnSettings& settings, std::unique_ptr<Transport> transport) {
    Connection c;
    c.settings = normalise_conn_settings(settings);
    c.transport = std::move(transport);
    c.last_activity = std::chrono::steady_clock::now();
    c.framing = framing_for(c.settings);
    return c;
}

namespace {

Result<std::unique_ptr<Transport>, std::string> open_transport(const ConnSettings& s) {
    switch (s.conn_type) {
        case ConnType::serial:
            return open_serial_transport(s);
        case ConnType::tcp:
        case ConnType::rtu_over_tcp:
            return open_tcp_transport(s);
        case ConnType::udp:
        case ConnType::rtu_over_udp:
            return open_udp_transport(s);
        // Only tls arrives here, since higher codes were clamped to it. The TCP socket is
        // connected first and then handed to the TLS transport.
        default: {
            auto sock = connect_tcp_socket(s);
            if (!sock) return fail(sock.error());
            return open_tls_transport(std::move(*sock), s);
        }
    }
}

}  // namespace

Result<Connection, std::string> open_connection(const ConnSettings& settings) {
    ConnSettings s = normalise_conn_settings(settings);
    auto transport = open_transport(s);
    if (!transport) return fail(transport.error());
    return make_connection(s, std::move(*transport));
}

Result<ConnSettings, std::string> replace_connection(ConnectionPlace& place, const ConnSettings& settings) {
    ConnSettings s = normalise_conn_settings(settings);
    if (s.conn_type == ConnType::serial) {
        // Held until the port is open again, so no transaction runs in the gap. If reopening
        // fails, the place stays empty.
        std::unique_lock lock(place.mutex);
        if (place.connection && place.connection->transport->holds_device(s.serial_port)) {
            // Reopening the port this link holds: release it first, or the exclusive lock
            // that this very link keeps would refuse the new one.
            place.connection.reset();
            auto opened = open_connection(s);
            if (!opened) return fail(opened.error());
            place.connection = std::move(*opened);
            return s;
        }
    }
    // Opened without the mutex, so a slow connect does not hold up the current link, which also
    // survives a failure here.
    auto opened = open_connection(s);
    if (!opened) return fail(opened.error());
    std::lock_guard lock(place.mutex);
    place.connection = std::move(*opened);
    return s;
}

}  // namespace kestrix
