// Connection Setup: the dialog's working copy of the connection settings, the texts of
// its numeric fields, what each connection type shows, and the checks of OK. Nothing
// here draws; the window is connection_setup_window.h.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/master_app/dialog.h"
#include "core/base/result.h"
#include "core/comm/conn_settings.h"
#include "core/settings/settings.h"

namespace kestrix {

// The state of the Connection Setup entry (kind 3).
struct ConnectionDialog final : DialogState {
    ConnSettings conn;                      // the working copy; OK hands it on
    std::vector<std::string> host_history;  // most recent first
    std::vector<std::string> serial_ports;  // device paths, listed when the dialog opened
    std::string response_timeout_text;
    std::string delay_text;
    std::string port_text;
    std::string connect_timeout_text;
    std::string custom_baud_text;
    std::string rts_delay_text;
};

// The dialog's state from the stored settings and the serial ports found.
ConnectionDialog new_connection_state(const Settings& settings, std::vector<std::string> serial_ports);

// The device paths of the system's serial ports: "/dev/NAME" for every entry NAME of the
// sysfs tty class folder that has a "device" link, in the order the folder lists them
// (not sorted). An empty list when the folder cannot be read.
std::vector<std::string> list_serial_ports(const std::filesystem::path& tty_class = "/sys/class/tty");

// The settings OK connects with: the working copy with the six texts read into it. The
// checks run in this order and the first failure is the message of the "Connection"
// box: response time-out 50..100000, delay between polls 0..1000; for the network types
// the server port 1..65535, connect time-out 100..30000 and a host of at most 990
// bytes ("The address is too long."); for the serial port the custom baud rate
// 1..100000000 (only while it is ticked) and the RTS disable delay 0..100.
Result<ConnSettings, std::string> check_connection(const ConnectionDialog& dialog);

inline constexpr std::size_t kMaxHostBytes = 990;

// The rates of the "Baud" list, in the order shown.
inline constexpr std::array<std::uint32_t, 18> kBaudRates{
    300,   600,   1200,   2400,   4800,   9600,   14400,  19200,  38400,
    56000, 57600, 115200, 128000, 153600, 230400, 256000, 460800, 921600};

inline constexpr std::uint8_t kConnTypeCount = 6;
// "Serial Port", "Modbus TCP/IP", ... by conn_type; "?" for a code above 5.
std::string_view conn_type_name(ConnType conn_type);

// Which rows a connection type shows.
bool shows_network_rows(ConnType conn_type);  // every named type but serial
bool shows_serial_rows(ConnType conn_type);   // serial, with the "Advanced" section
bool shows_mode_row(ConnType conn_type);      // the serial-line types (is_serial_line)
bool shows_tls_rows(ConnType conn_type);      // tls

// The advice in orange under the serial rows, or nothing: RTU with 7 data bits, and no
// parity with one stop bit. Advice never blocks OK.
std::optional<std::string_view> rtu_data_bits_advice(const ConnSettings& conn);
std::optional<std::string_view> stop_bits_advice(const ConnSettings& conn);

inline constexpr std::string_view kTlsNoVerifyWarning =
    "Warning: the server certificate will not be verified.";

}  // namespace kestrix
