// The serial-port layer: exclusive access, raw mode and any speed through termios2, modem
// lines, and reads and writes that wait no longer than they are told to.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/comm/conn_settings.h"
#include "core/comm/frame.h"
#include "core/base/result.h"
#include "core/comm/transport.h"

namespace kestrix {

struct SerialLine {
    std::uint32_t speed = 9600;
    std::uint8_t data_bits = 8;  // 7 or 8
    Parity parity = Parity::none;
    std::uint8_t stop_bits = 1;  // 1 or 2
    bool hardware_flow = false;  // RTS/CTS
    bool operator==(const SerialLine&) const = default;
};

enum class SerialErrorKind : std::uint8_t {
    no_device,  // busy, locked by another process, or not a serial device at all
    other,
};

struct SerialError {
    SerialErrorKind kind = SerialErrorKind::other;
    std::string description;
};

inline constexpr const char* kSerialLockText = "Unable to acquire exclusive lock on serial port";
inline constexpr const char* kSerialSettingsText = "Settings did not apply correctly";

class SerialPort {
public:
    using Clock = std::chrono::steady_clock;

    // Opens the device for exclusive use with the line settings, in raw mode. A path that is
    // not a terminal device is refused (no_device) before it is opened.
    static Result<SerialPort, SerialError> open(const std::string& path, const SerialLine& line);

    SerialPort(SerialPort&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    SerialPort& operator=(SerialPort&& o) noexcept;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort();

    bool set_dtr(bool on);
    bool set_rts(bool on);
    bool discard_input();
    // Writes every byte, waiting for the device no later than the deadline (ETIMEDOUT then).
    Result<void, LinkError> write_all(ByteView bytes, Clock::time_point deadline);
    // Waits until the device has sent everything, no later than the deadline.
    Result<void, LinkError> drain(Clock::time_point deadline);
    // One read of up to buffer.size() bytes; waits at most the time-out for the first byte.
    ReadOutcome read(std::span<std::uint8_t> buffer, std::chrono::nanoseconds timeout);

    // The line settings the device reports now.
    Result<SerialLine, std::string> line() const;
    // True when the path names the device this port holds.
    bool same_device(const std::string& path) const;
    int fd() const { return fd_; }

private:
    explicit SerialPort(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Time allowed for writing and draining a frame of n bytes: its air time at the line's speed
// and character format, plus a margin of one response time-out.
std::chrono::microseconds serial_send_budget(const ConnSettings& normalised, std::size_t n);

// The line settings a normalised connection record asks for.
SerialLine serial_line_for(const ConnSettings& normalised);

// The serial transport: RTS toggling around sends, sends bounded by their budget.
class SerialTransport final : public Transport {
public:
    SerialTransport(SerialPort port, const ConnSettings& normalised);
    TransportKind kind() const override { return TransportKind::serial; }
    FlushOutcome flush_input() override;
    Result<void, LinkError> write_all(ByteView frame) override;
    ReadOutcome read(std::span<std::uint8_t> buffer, std::chrono::nanoseconds timeout) override;
    bool holds_device(const std::string& path) const override { return port_.same_device(path); }
    const SerialPort& port() const { return port_; }

private:
    SerialPort port_;
    ConnSettings settings_;
};

// Opens the serial port of a normalised record and sets DTR and RTS as the record asks.
// The error is the user-facing text.
Result<std::unique_ptr<Transport>, std::string> open_serial_transport(const ConnSettings& normalised);

}  // namespace kestrix
