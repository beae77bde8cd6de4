/*
 * Opens TCP and UDP sockets from the connection settings and moves bytes over them with deadlines.
 * Opening resolves the host, connects a socket and hands it to a transport object, with any
 * failure turned into text for the user. Reads and TCP sends compute one deadline at the start and
 * pass it to each wait, so retries do not stretch the total time. Both transports share the
 * waiting code but differ on a zero-byte receive: for TCP it is the end of the stream, for UDP
 * just an empty datagram.
 */
#include "core/comm/net.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrix {

namespace {

using namespace std::chrono;
using Clock = steady_clock;

// The errors that mean the peer has gone away, which reads report as closed and not as failed.
bool closed_error(int err) { return err == ECONNRESET || err == ECONNABORTED || err == EPIPE; }

}  // namespace

std::string os_error_text(int err) {
    return system_error_text(err) + " (os error " + std::to_string(err) + ")";
}

Result<SocketAddress, std::string> resolve_host(const ConnSettings& s) {
    const std::string family = s.ipv6 ? "IPv6" : "IPv4";
    addrinfo hints{};
    // Looks up both families and filters afterwards, so a host that exists only in the other
    // family ends in the shorter message at the bottom, without a lookup reason.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string port = std::to_string(s.port);
    int rc = getaddrinfo(s.host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0) {
        // With EAI_SYSTEM the real cause is in errno; gai_strerror would give only a generic text.
        std::string reason = rc == EAI_SYSTEM ? std::string(std::strerror(errno)) : gai_strerror(rc);
        return fail("Connection failed: invalid " + family +
                    " address or server not found (failed to lookup address information: " + reason + ").");
    }
    int wanted = s.ipv6 ? AF_INET6 : AF_INET;
    SocketAddress found;
    for (addrinfo* a = list; a; a = a->ai_next) {
        // Takes the first address of the wanted family that fits the storage; later ones are not
        // tried, even if connecting to this one fails.
        if (a->ai_family != wanted || a->ai_addrlen > sizeof found.storage) continue;
        std::memcpy(&found.storage, a->ai_addr, a->ai_addrlen);
        found.length = a->ai_addrlen;
        break;
    }
    freeaddrinfo(list);
    if (found.length == 0) return fail("Connection failed: invalid " + family + " address or server not found.");
    return found;
}

// Returns false only on time-out. True means the caller should try its call, which may still fail
// or find nothing ready.
bool wait_socket(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        auto left = deadline - Clock::now();
        // A deadline already past becomes a zero wait, so the socket is still polled once.
        if (left < Clock::duration::zero()) left = Clock::duration::zero();
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(duration_cast<seconds>(left).count());
        // ppoll wants seconds and the remainder apart: 1.5 s becomes 1 and 500000000.
        ts.tv_nsec = static_cast<long>(duration_cast<nanoseconds>(left - seconds(ts.tv_sec)).count());
        pollfd p{fd, events, 0};
        int r = ppoll(&p, 1, &ts, nullptr);
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return true;  // the call that follows reports the error
    }
}

Result<Socket, TcpConnectError> tcp_connect(const SocketAddress& address, milliseconds timeout) {
    // Non-blocking during the connect, so that the time-out here applies and not the much longer
    // one of the system.
    Socket sock(::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (sock.get() < 0) return fail(TcpConnectError{errno, false});
    int fd = sock.get();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
        // EINPROGRESS means the handshake goes on in the background; any other error is final.
        if (errno != EINPROGRESS) {
            int err = errno;
            return fail(TcpConnectError{err, err == EAGAIN || err == ETIMEDOUT});
        }
        auto deadline = Clock::now() + timeout;
        for (;;) {
            // Recomputed on each pass, so signals do not restart the time-out. Less than one
            // millisecond left truncates to zero and counts as timed out.
            auto left = duration_cast<milliseconds>(deadline - Clock::now());
            if (left <= milliseconds::zero()) return fail(TcpConnectError{ETIMEDOUT, true});
            pollfd p{fd, POLLOUT, 0};
            int r = ::poll(&p, 1, static_cast<int>(std::max<milliseconds::rep>(left.count(), 1)));
            if (r < 0) {
                if (errno == EINTR) continue;
                return fail(TcpConnectError{errno, false});
            }
            if (r == 0) continue;
            // Being writable only says that the attempt has ended; SO_ERROR tells whether it
            // succeeded.
            int err = 0;
            socklen_t len = sizeof err;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            // A hang-up is a failure even when SO_ERROR is 0. That leaves code 0, for which
            // tcp_connect_error_text has its own wording.
            if (p.revents & (POLLHUP | POLLERR)) return fail(TcpConnectError{err, err == ETIMEDOUT});
            if (err != 0) return fail(TcpConnectError{err, err == ETIMEDOUT});
            break;
        }
    }
    // Back to blocking mode; the later calls ask for non-blocking behaviour one by one with
    // MSG_DONTWAIT.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(TcpConnectError{errno, false});
    // Turns off Nagle's algorithm, so a small frame goes out without waiting for earlier data to
    // be acknowledged.
    int one = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return sock;
}

Result<Socket, int> udp_connect(const SocketAddress& address) {
    Socket sock(::socket(address.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) return fail(errno);
    // Zeroed, so the port is 0 and the system picks a free one on all interfaces.
    sockaddr_storage local{};
    socklen_t local_len = 0;
    if (address.family() == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&local);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_any;
        local_len = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&local);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_ANY);
        local_len = sizeof(sockaddr_in);
    }
    if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&local), local_len) != 0) return fail(errno);
    // Connecting a datagram socket sends nothing; it fixes the destination and drops datagrams
    // from other senders.
    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0)
        return fail(errno);
    return sock;
}

Result<void, LinkError> send_all(int fd, ByteView bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        // A send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns a broken connection into EPIPE in place of a SIGPIPE that would end the process.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return fail(LinkError{EIO});
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(LinkError{errno});
        // A full send buffer is waited out only until the shared deadline. On a time-out part of
        // the frame may already have been sent.
        if (Clock::now() >= deadline || !wait_socket(fd, POLLOUT, deadline)) return fail(LinkError{ETIMEDOUT});
    }
    return {};
}

FlushOutcome TcpTransport::flush_input() {
    std::uint8_t scratch[512];
    for (;;) {
        ssize_t n = ::recv(socket_.get(), scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0) continue;
        // Pending bytes are dropped first; the end of the stream shows only once they are gone.
        if (n == 0) return FlushOutcome::peer_closed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return FlushOutcome::flushed;
        return FlushOutcome::failed;
    }
}

Result<void, LinkError> TcpTransport::write_all(ByteView frame) {
    return send_all(socket_.get(), frame, Clock::now() + send_timeout_);
}

ReadOutcome TcpTransport::read(std::span<std::uint8_t> buffer, nanoseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (!wait_socket(socket_.get(), POLLIN, deadline)) return {ReadKind::timed_out, 0};
        ssize_t n = ::recv(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) return {ReadKind::data, static_cast<std::size_t>(n)};
        if (n == 0) return {ReadKind::closed, 0};
        // Readiness can prove false by the time of the receive, so these errors lead to another
        // wait and not to a failure.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            if (Clock::now() >= deadline) return {ReadKind::timed_out, 0};
            continue;
        }
        return {closed_error(errno) ? ReadKind::closed : ReadKind::failed, 0};
    }
}

FlushOutcome UdpTransport::flush_input() {
    std::uint8_t scratch[2048];
    for (;;) {
        ssize_t n = ::recv(socket_.get(), scratch, sizeof scratch, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        // Any other error also ends the drain as flushed, so this transport reports neither a
        // closed peer nor a failure here.
        if (n < 0) return FlushOutcome::flushed;
    }
}

Result<void, LinkError> UdpTransport::write_all(ByteView frame) {
    for (;;) {
        // One send is one datagram, so there is no remainder to loop over; only an interrupted
        // call is repeated.
        ssize_t n = ::send(socket_.get(), frame.data(), frame.size(), MSG_NOSIGNAL);
        if (n >= 0) return {};
        if (errno != EINTR) return fail(LinkError{errno});
    }
}

ReadOutcome UdpTransport::read(std::span<std::uint8_t> buffer, nanoseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (!wait_socket(socket_.get(), POLLIN, deadline)) return {ReadKind::timed_out, 0};
        ssize_t n = ::recv(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) return {ReadKind::data, static_cast<std::size_t>(n)};
        // An empty datagram carries nothing and says nothing about the peer: wait on.
        if (n == 0 || errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            if (Clock::now() >= deadline) return {ReadKind::timed_out, 0};
            continue;
        }
        return {closed_error(errno) ? ReadKind::closed : ReadKind::failed, 0};
    }
}

std::string tcp_connect_error_text(const ConnSettings& s, const TcpConnectError& e) {
    // The code is checked as well as the flag, so a time-out reported by the system gets the same
    // advice as one measured here.
    if (e.timed_out || e.code == EAGAIN || e.code == EWOULDBLOCK || e.code == ETIMEDOUT)
        return "Connection failed to " + s.host + ":" + std::to_string(s.port) +
               " - timed out. Check that the server is reachable (ping it) and that the port is open.";
    std::string detail = e.code == 0 ? std::string("no error set after POLLHUP") : os_error_text(e.code);
    return "Connection failed: connect error (" + detail + ").";
}

Result<Socket, std::string> connect_tcp_socket(const ConnSettings& s) {
    auto address = resolve_host(s);
    if (!address) return fail(address.error());
    auto sock = tcp_connect(*address, milliseconds(s.connect_timeout_ms));
    if (!sock) return fail(tcp_connect_error_text(s, sock.error()));
    return std::move(*sock);
}

Result<std::unique_ptr<Transport>, std::string> open_tcp_transport(const ConnSettings& s) {
    auto sock = connect_tcp_socket(s);
    if (!sock) return fail(sock.error());
    // The response time-out also serves as the limit for sending one whole frame.
    return std::unique_ptr<Transport>(
        std::make_unique<TcpTransport>(std::move(*sock), milliseconds(s.response_timeout_ms)));
}

Result<std::unique_ptr<Transport>, std::string> open_udp_transport(const ConnSettings& s) {
    auto address = resolve_host(s);
    if (!address) return fail(address.error());
    auto sock = udp_connect(*address);
    if (!sock) return fail("Connection failed: socket (" + os_error_text(sock.error()) + ").");
    return std::unique_ptr<Transport>(std::make_unique<UdpTransport>(std::move(*sock), *address));
}

}  // namespace kestrix
