// TCP and UDP links: resolving the host, opening with a connect time-out, and their transports.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>

#include "core/base/result.h"
#include "core/base/sys.h"
#include "core/comm/conn_settings.h"
#include "core/comm/transport.h"

namespace kestrix {

// "{message} (os error {n})", the form system errors take in connection messages.
std::string os_error_text(int err);

// A resolved peer address.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family() const { return storage.ss_family; }
};

// Resolves host and port of the normalised settings to one address of the family that `ipv6`
// chooses. The error is the user-facing text.
Result<SocketAddress, std::string> resolve_host(const ConnSettings& normalised);

// A socket descriptor, closed when dropped.
using Socket = Fd;

// A failed TCP opening: the system error, and whether it was the connect time-out.
struct TcpConnectError {
    int code = 0;
    bool timed_out = false;
};

// Connects a stream socket to the address within the time-out; gives a blocking socket with
// TCP_NODELAY set.
Result<Socket, TcpConnectError> tcp_connect(const SocketAddress& address, std::chrono::milliseconds timeout);

// A datagram socket bound to the any-address of the peer's family and connected to the peer.
// The error is the system error number.
Result<Socket, int> udp_connect(const SocketAddress& address);

// Sends the whole buffer on a stream socket before the deadline; ETIMEDOUT after it.
Result<void, LinkError> send_all(int fd, ByteView bytes, std::chrono::steady_clock::time_point deadline);

// Waits until the descriptor is ready for the events or the deadline passes; false on time-out.
bool wait_socket(int fd, short events, std::chrono::steady_clock::time_point deadline);

class TcpTransport final : public Transport {
public:
    TcpTransport(Socket socket, std::chrono::milliseconds send_timeout)
        : socket_(std::move(socket)), send_timeout_(send_timeout) {}
    TransportKind kind() const override { return TransportKind::tcp; }
    FlushOutcome flush_input() override;
    Result<void, LinkError> write_all(ByteView frame) override;
    ReadOutcome read(std::span<std::uint8_t> buffer, std::chrono::nanoseconds timeout) override;
    int fd() const { return socket_.get(); }

private:
    Socket socket_;
    std::chrono::milliseconds send_timeout_;
};

class UdpTransport final : public Transport {
public:
    UdpTransport(Socket socket, SocketAddress peer) : socket_(std::move(socket)), peer_(peer) {}
    TransportKind kind() const override { return TransportKind::udp; }
    FlushOutcome flush_input() override;
    Result<void, LinkError> write_all(ByteView frame) override;
    ReadOutcome read(std::span<std::uint8_t> buffer, std::chrono::nanoseconds timeout) override;
    const SocketAddress& peer() const { return peer_; }
    int fd() const { return socket_.get(); }

private:
    Socket socket_;
    SocketAddress peer_;
};

// Resolves the host of a normalised record and connects to it within its connect time-out, as
// tcp_connect does; the error is the user-facing text.
Result<Socket, std::string> connect_tcp_socket(const ConnSettings& normalised);
// Opens the TCP link of a normalised record (types 1 and 3), with the user-facing error text.
Result<std::unique_ptr<Transport>, std::string> open_tcp_transport(const ConnSettings& normalised);
// Opens the UDP link of a normalised record (types 2 and 4), with the user-facing error text.
Result<std::unique_ptr<Transport>, std::string> open_udp_transport(const ConnSettings& normalised);
// The message of a failed TCP connect.
std::string tcp_connect_error_text(const ConnSettings& normalised, const TcpConnectError& error);

}  // namespace kestrix
