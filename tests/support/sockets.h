// Plain loopback sockets for tests that need a peer simpler than a Modbus server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrix::test {

// A TCP socket on 127.0.0.1 with a port the system picked. listen() is optional: a bound
// socket that does not listen refuses connections.
class LoopbackTcp {
public:
    explicit LoopbackTcp(bool listening, int backlog = 8);
    ~LoopbackTcp();
    LoopbackTcp(const LoopbackTcp&) = delete;
    LoopbackTcp& operator=(const LoopbackTcp&) = delete;
    std::uint16_t port() const { return port_; }
    // Accepts one connection (waiting up to 5 s); -1 on failure. The caller closes it.
    int accept_one();
    // Fills the accept queue with connections that are never accepted, so that further
    // connection attempts go unanswered.
    void fill_backlog();

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
};

// A UDP socket on 127.0.0.1 (or ::1) with a port the system picked.
class LoopbackUdp {
public:
    explicit LoopbackUdp(const std::string& host = "127.0.0.1");
    ~LoopbackUdp();
    LoopbackUdp(const LoopbackUdp&) = delete;
    LoopbackUdp& operator=(const LoopbackUdp&) = delete;
    bool ok() const { return fd_ >= 0; }
    std::uint16_t port() const { return port_; }
    // Receives one datagram (waiting up to the time-out) and remembers its sender.
    std::vector<std::uint8_t> receive(int timeout_ms = 5000);
    // Sends a datagram to the last sender.
    bool reply(const std::vector<std::uint8_t>& bytes);

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<std::uint8_t> sender_;
};

// Writes all bytes to a descriptor; false on failure.
bool write_fd(int fd, const std::vector<std::uint8_t>& bytes);
// Reads up to n bytes, waiting up to the time-out for each piece, until n are held.
std::vector<std::uint8_t> read_fd(int fd, std::size_t n, int timeout_ms = 5000);

}  // namespace kestrix::test
