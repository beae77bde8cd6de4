// Real Modbus peers for integration tests: pymodbus servers (or our libmodbus server) on the
// loopback address or on a pseudo-terminal pair made by socat, started by the test and stopped
// by process id.
//
// Every served unit holds the same known image (see the image functions below). Peers are
// started with port 0 (socket kinds), so tests can run in parallel.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/comm/conn_settings.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace kestrix::test {

// The Debian pymodbus is importable by this interpreter only.
inline constexpr const char* kPython = "/usr/bin/python3";

enum class PeerKind {
    tcp,           // Modbus TCP (MBAP)
    udp,           // Modbus UDP (MBAP)
    tls,           // Modbus/TCP Security (MBAP inside TLS)
    rtu_tcp,       // RTU framing over TCP
    ascii_tcp,     // ASCII framing over TCP
    rtu_udp,       // RTU framing over UDP
    ascii_udp,     // ASCII framing over UDP
    rtu_serial,    // RTU on a serial line (pty pair)
    ascii_serial,  // ASCII on a serial line (pty pair)
};

const char* peer_kind_name(PeerKind kind);

// Which server program plays the peer. libmodbus serves the kinds tcp and rtu_serial only, and
// stays silent for units it does not serve.
enum class PeerBackend { pymodbus, libmodbus };

struct PeerOptions {
    PeerKind kind = PeerKind::tcp;
    PeerBackend backend = PeerBackend::pymodbus;
    std::vector<int> units{1};
    bool ignore_missing_units = false;  // silent (rather than exception 0B) for other units
    // libmodbus only: every Nth request served (the Nth, the 2Nth, ...) gets exception 04
    // instead of its answer; 0 never.
    int fail_every = 0;
    std::string host = "127.0.0.1";     // or "::1"
    // Serial line format the peer uses (the pty ignores the speed, not the character size).
    std::uint32_t baud = 9600;
    std::uint8_t data_bits = 8;
    char parity = 'N';  // N, E or O
    std::uint8_t stop_bits = 1;
    // TLS: the server's certificate and key, and optionally a CA whose client certificates
    // the server requires.
    std::string cert_file;
    std::string key_file;
    std::string client_ca_file;
};

// A pseudo-terminal pair made by socat: what is written to one end is read from the other.
class PtyPair {
public:
    // Starts socat; fails the test and gives nothing when the pair does not come up.
    static std::unique_ptr<PtyPair> start();
    ~PtyPair();
    const std::string& end_a() const { return a_; }  // the client's end
    const std::string& end_b() const { return b_; }  // the peer's end
    pid_t pid() const { return socat_.pid(); }

private:
    PtyPair() = default;
    TempDir dir_;
    Process socat_;
    std::string a_, b_;
};

class ModbusPeer {
public:
    // Starts the peer and waits until it serves; fails the test and gives nothing otherwise.
    static std::unique_ptr<ModbusPeer> start(const PeerOptions& options);
    ~ModbusPeer();

    const PeerOptions& options() const { return options_; }
    std::uint16_t port() const { return port_; }         // socket kinds
    const std::string& device() const { return device_; }  // serial kinds: the client's end
    pid_t pid() const { return server_.pid(); }

    // A connection record that reaches this peer (type, host, port, mode, serial line).
    ConnSettings settings() const;

    // Stops the server (the pty pair, if any, stays until the peer is dropped).
    void stop();

private:
    ModbusPeer() = default;
    PeerOptions options_;
    std::unique_ptr<PtyPair> pty_;
    Process server_;
    std::uint16_t port_ = 0;
    std::string device_;
};

// The image every unit of a peer serves, for addresses 0 to 1999.
inline std::uint16_t peer_holding_register(std::uint16_t address) { return address; }
inline std::uint16_t peer_input_register(std::uint16_t address) { return static_cast<std::uint16_t>(10000 + address); }
inline bool peer_coil(std::uint16_t address) { return address % 3 == 0; }
inline bool peer_discrete_input(std::uint16_t address) { return address % 2 == 1; }

// Holding registers read from a socket peer of kind tcp by libmodbus, a client that shares
// no code with the program: what the device holds. Nothing when the read failed.
std::optional<std::vector<std::uint16_t>> read_holding_registers(const ModbusPeer& peer, int unit,
                                                                 std::uint16_t address, int count);

// Coils read from a socket peer of kind tcp by libmodbus, as read_holding_registers does.
std::optional<std::vector<bool>> read_coils(const ModbusPeer& peer, int unit, std::uint16_t address, int count);

// A peer script that misbehaves on purpose (tests/peers/stall_server.py): "silent-tcp" accepts
// and never reads nor answers; "tls-stall" completes the TLS handshake, then never reads;
// "dribble-mbap" and "dribble-rtu" answer Modbus TCP or RTU-over-TCP reads of holding
// registers (register a = a) one byte every 50 ms.
class StallPeer {
public:
    static std::unique_ptr<StallPeer> start(const std::string& mode, const std::string& cert_file = {},
                                            const std::string& key_file = {});
    ~StallPeer();
    std::uint16_t port() const { return port_; }
    pid_t pid() const { return server_.pid(); }

private:
    StallPeer() = default;
    Process server_;
    std::uint16_t port_ = 0;
};

}  // namespace kestrix::test
