/*
 * Gives tests bare TCP and UDP endpoints on the local machine, plus helpers that move whole byte
 * strings through a descriptor. Both socket classes bind in the constructor, read back the port
 * the system chose and close their descriptor in the destructor. Waits for incoming data or
 * connections go through poll, so a silent peer ends in an empty, short or -1 result instead of a
 * hang. A UDP reply depends on an earlier receive, which stores the address to answer.
 */
#include "tests/support/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "core/base/sys.h"

namespace kestrix::test {

LoopbackTcp::LoopbackTcp(bool listening, int backlog) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The zeroed address asked bind for port 0, meaning any free port; only getsockname can tell
    // which one was given.
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (listening) ::listen(fd_, backlog);
}

LoopbackTcp::~LoopbackTcp() {
    for (int f : fillers_) ::close(f);
    if (fd_ >= 0) ::close(fd_);
}

int LoopbackTcp::accept_one() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

void LoopbackTcp::fill_backlog() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    // Needs a small backlog from the constructor: Linux queues backlog + 1 connections, so with a
    // backlog of 1 two of these eight fill it. The sockets are non-blocking because a connect to a
    // full queue would otherwise stall here, and they stay open in fillers_ until the destructor.
    for (int i = 0; i < 8; ++i) {
        int f = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers_.push_back(f);
    }
    // The connects return before their handshakes end; the pause gives the kernel time to queue
    // them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

LoopbackUdp::LoopbackUdp(const std::string& host) {
    bool v6 = host.find(':') != std::string::npos;
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_storage st{};
    socklen_t len = 0;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&st);
        a->sin6_family = AF_INET6;
        inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&st);
        a->sin_family = AF_INET;
        inet_pton(AF_INET, host.c_str(), &a->sin_addr);
        len = sizeof *a;
    }
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&st), len) != 0) {
        ::close(fd_);
        // Makes ok() false and keeps the destructor from closing the descriptor again.
        fd_ = -1;
        return;
    }
    getsockname(fd_, reinterpret_cast<sockaddr*>(&st), &len);
    port_ = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&st)->sin6_port) : ntohs(reinterpret_cast<sockaddr_in*>(&st)->sin_port);
}

LoopbackUdp::~LoopbackUdp() {
    if (fd_ >= 0) ::close(fd_);
}

std::vector<std::uint8_t> LoopbackUdp::receive(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return {};
    // A datagram longer than 4096 bytes is cut to that size. An empty datagram returns the same
    // empty vector as a time-out, but still updates the sender.
    std::vector<std::uint8_t> buf(4096);
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return {};
    sender_.assign(reinterpret_cast<std::uint8_t*>(&from), reinterpret_cast<std::uint8_t*>(&from) + len);
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

bool LoopbackUdp::reply(const std::vector<std::uint8_t>& bytes) {
    if (sender_.empty()) return false;
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(sender_.data()),
                    static_cast<socklen_t>(sender_.size())) == static_cast<ssize_t>(bytes.size());
}

bool write_fd(int fd, const std::vector<std::uint8_t>& bytes) {
    return write_fully(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> read_fd(int fd, std::size_t n, int timeout_ms) {
    std::vector<std::uint8_t> out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) break;
        std::uint8_t buf[1024];
        // Never asks for more than is missing, so bytes past n stay in the descriptor for the next
        // call. For n = 1500 the first read takes at most 1024 bytes; if it gets them all, the
        // next asks for 476.
        ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (r < 0 && errno == EINTR) continue;
        // End of stream or an error keeps what has arrived, so callers must check the size.
        if (r <= 0) break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

}  // namespace kestrix::test
