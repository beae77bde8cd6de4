// The connection and server settings records: plain values, copied freely.
// They hold what was read or set and enforce no ranges; range checks belong to
// the places where values are entered, and opening a link normalises a copy.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace kestrix {

// The link type of ConnSettings::conn_type (and ServerSettings::conn_type). The
// values are the codes of the settings file, the document files and the control
// interface. A record holds what was read, so a field may carry a code outside
// the named values; opening a link clamps it (normalise_conn_settings).
enum class ConnType : std::uint8_t {
    serial = 0,        // serial line
    tcp = 1,           // Modbus TCP
    udp = 2,           // Modbus UDP
    rtu_over_tcp = 3,  // RTU or ASCII framing carried over TCP
    rtu_over_udp = 4,  // RTU or ASCII framing carried over UDP
    tls = 5,           // Modbus/TCP Security (MBAP inside TLS)
};

// The parity fields; the values are the stored codes.
enum class Parity : std::uint8_t {
    none = 0,
    odd = 1,
    even = 2,
};

// The mode fields: framing on serial lines and on RTU/ASCII over TCP or UDP; the
// values are the stored codes.
enum class SerialMode : std::uint8_t {
    rtu = 0,
    ascii = 1,
};

// The stored code of one of the enumerations above.
template <class E>
    requires std::is_enum_v<E>
constexpr std::underlying_type_t<E> code_of(E e) {
    return static_cast<std::underlying_type_t<E>>(e);
}

// The link types whose frames carry the serial line's framing (RTU or ASCII with
// a check sum): the serial line and RTU/ASCII over TCP or UDP. Only these know
// the broadcast address 0 and the mode field.
constexpr bool is_serial_line(ConnType t) {
    return t == ConnType::serial || t == ConnType::rtu_over_tcp || t == ConnType::rtu_over_udp;
}

// One Modbus connection. Fields are in key order of the settings file.
struct ConnSettings {
    ConnType conn_type = ConnType::serial;
    std::string serial_port;                  // device path of the serial port
    std::uint32_t baud = 9600;                // bit/s while custom_baud is off
    std::uint8_t data_bits = 8;               // 7 or 8
    Parity parity = Parity::even;
    std::uint8_t stop_bits = 1;               // 1 or 2
    bool custom_baud = false;                 // run at custom_baud_value instead of baud
    std::uint32_t custom_baud_value = 9600;
    bool dsr = false;                         // dsr or cts selects hardware flow control
    bool cts = false;
    bool dtr = false;                         // DTR level set when the port opens
    bool rts_toggle = false;                  // off: RTS raised once at open; on: driven around each send
    std::uint32_t rts_delay_ms = 1;           // RTS disable delay with the RTS toggle
    bool remove_echo = false;                 // drop the echo of the sent frame
    SerialMode mode = SerialMode::rtu;
    std::uint32_t response_timeout_ms = 1000;
    std::uint32_t delay_between_polls_ms = 20;
    std::string host = "127.0.0.1";           // IP address or node name of the server
    std::uint16_t port = 502;
    std::uint32_t connect_timeout_ms = 3000;
    bool ipv6 = false;                        // resolve host to IPv6 instead of IPv4
    std::string cert_file;                    // client certificate (PEM)
    std::string key_file;                     // private key (PEM)
    std::string ca_file;                      // trust anchors for the server certificate
    bool tls_no_verify = false;               // accept the server certificate unchecked
    std::uint32_t extra_gap_ms = 2;           // extra inter-frame gap

    friend bool operator==(const ConnSettings&, const ConnSettings&) = default;
};

// Server-side connection settings, kept in the settings file and written back
// unchanged. Fields are in key order of the settings file, which differs from
// ConnSettings, as do several defaults.
struct ServerSettings {
    ConnType conn_type = ConnType::tcp;
    std::string serial_port;
    std::uint32_t baud = 9600;
    bool custom_baud = false;
    std::uint32_t custom_baud_value = 9600;
    std::uint8_t data_bits = 8;
    Parity parity = Parity::even;
    std::uint8_t stop_bits = 1;
    SerialMode mode = SerialMode::rtu;
    bool dsr = false;
    bool cts = false;
    bool rts_toggle = false;
    std::uint32_t rts_delay_ms = 0;
    std::string ip = "127.0.0.1";
    bool any_address = true;
    bool ignore_unit_id = true;
    std::uint16_t port = 502;
    bool ipv6 = false;
    std::uint32_t extra_gap_ms = 2;
    std::uint64_t max_clients = 100;
    std::uint64_t idle_timeout_s = 100;

    friend bool operator==(const ServerSettings&, const ServerSettings&) = default;
};

}  // namespace kestrix
