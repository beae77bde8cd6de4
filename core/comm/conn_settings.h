// The connection and server settings records: plain values, copied freely.
// They hold what was read or set and enforce no ranges; range checks belong to
// the places where values are entered, and opening a link normalises a copy.
#pragma once

#include <cstdint>
#include <string>

namespace kestrix {

// Codes of ConnSettings::conn_type (and ServerSettings::conn_type).
struct ConnType {
    static constexpr std::uint8_t serial = 0;        // serial line
    static constexpr std::uint8_t tcp = 1;           // Modbus TCP
    static constexpr std::uint8_t udp = 2;           // Modbus UDP
    static constexpr std::uint8_t rtu_over_tcp = 3;  // RTU or ASCII framing carried over TCP
    static constexpr std::uint8_t rtu_over_udp = 4;  // RTU or ASCII framing carried over UDP
    static constexpr std::uint8_t tls = 5;           // Modbus/TCP Security (MBAP inside TLS)
};

// Codes of the parity fields.
struct Parity {
    static constexpr std::uint8_t none = 0;
    static constexpr std::uint8_t odd = 1;
    static constexpr std::uint8_t even = 2;
};

// Codes of the mode fields: framing on serial lines and on RTU/ASCII over TCP or UDP.
struct SerialMode {
    static constexpr std::uint8_t rtu = 0;
    static constexpr std::uint8_t ascii = 1;
};

// One Modbus connection. Fields are in key order of the settings file.
struct ConnSettings {
    std::uint8_t conn_type = ConnType::serial;
    std::string serial_port;                  // device path of the serial port
    std::uint32_t baud = 9600;                // bit/s while custom_baud is off
    std::uint8_t data_bits = 8;               // 7 or 8
    std::uint8_t parity = Parity::even;
    std::uint8_t stop_bits = 1;               // 1 or 2
    bool custom_baud = false;                 // run at custom_baud_value instead of baud
    std::uint32_t custom_baud_value = 9600;
    bool dsr = false;                         // dsr or cts selects hardware flow control
    bool cts = false;
    bool dtr = false;                         // DTR level set when the port opens
    bool rts_toggle = false;                  // off: RTS raised once at open; on: driven around each send
    std::uint32_t rts_delay_ms = 1;           // RTS disable delay with the RTS toggle
    bool remove_echo = false;                 // drop the echo of the sent frame
    std::uint8_t mode = SerialMode::rtu;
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
    std::uint8_t conn_type = ConnType::tcp;
    std::string serial_port;
    std::uint32_t baud = 9600;
    bool custom_baud = false;
    std::uint32_t custom_baud_value = 9600;
    std::uint8_t data_bits = 8;
    std::uint8_t parity = Parity::even;
    std::uint8_t stop_bits = 1;
    std::uint8_t mode = SerialMode::rtu;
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
