/*
 * Opens a listening socket, on a Unix path or a loopback TCP port, and serves control clients one
 * at a time until a session asks to quit. For each connection a detached thread reads lines into a
 * channel, while the calling thread checks the token in the first line, runs the session and
 * writes the replies. The two sides use separate descriptors for the same connection, and each
 * closes its own. While no client is connected, or its token is awaited, the handler's idle() is
 * called again and again.
 */
#include "core/control/control_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <system_error>
#include <thread>

#include "core/control/control_session.h"
#include "core/comm/net.h"

namespace kestrix {

std::string ControlListener::listening_text() const {
    if (family_ == AF_UNIX) return "control API listening on " + path_;
    return "control API listening on 127.0.0.1:" + std::to_string(port_);
}

namespace {

// Whether a process accepts connections on the socket file at the path.
bool socket_in_use(const sockaddr_un& addr) {
    // Finds out by connecting: a successful connect means that someone is listening.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;  // cannot tell: leave the file alone
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc < 0 && errno == EINTR);
    // Saved at once, because the close below may change errno.
    const int err = errno;
    ::close(fd);
    if (rc == 0) return true;
    // A refused connection means a file with no listener behind it, and ENOENT that the file is
    // gone. Other errors, such as missing permission, prove nothing and count as in use.
    return err != ECONNREFUSED && err != ENOENT;
}

}  // namespace

Result<ControlListener, std::string> listen_control_socket(const std::string& path) {
    if (path.empty()) return fail(std::string("socket path must not be empty"));
    // The system calls below stop at the first null byte and would act on a different, shorter
    // path.
    if (path.find('\0') != std::string::npos) return fail(std::string("paths must not contain interior null bytes"));
    sockaddr_un addr{};
    // Leaves space for the terminating null, which the zeroed struct supplies. On Linux sun_path
    // has 108 bytes, so 107 is the longest path.
    if (path.size() >= sizeof addr.sun_path) return fail(std::string("path must be shorter than SUN_LEN"));
    addr.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), addr.sun_path);

    // A socket file left by an earlier run goes; a live server's socket and
    // any other kind of file stay, and the bind below then fails.
    struct stat st{};
    // lstat looks at the path itself, so a symbolic link, even one to a socket, is not removed.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && !socket_in_use(addr)) ::unlink(path.c_str());

    ControlListener l;
    l.fd_ = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!l.fd_.is_open()) return fail(os_error_text(errno));
    l.family_ = AF_UNIX;

    // The file is private from the moment it exists: the mask is widened back
    // right after the bind.
    const mode_t old_mask = ::umask(0177);
    const int rc = ::bind(l.fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int bind_err = errno;
    ::umask(old_mask);
    if (rc < 0) return fail(os_error_text(bind_err));
    if (::chmod(path.c_str(), 0600) < 0) {
        // From here on the file exists, so each failure removes it again, with errno saved first
        // because unlink may overwrite it.
        const int err = errno;
        ::unlink(path.c_str());
        return fail(os_error_text(err));
    }
    if (::listen(l.fd_.get(), SOMAXCONN) < 0) {
        const int err = errno;
        ::unlink(path.c_str());
        return fail(os_error_text(err));
    }
    // Kept so that the server loop can remove the file on quit.
    l.path_ = path;
    return l;
}

Result<ControlListener, std::string> listen_control_tcp(std::uint16_t port) {
    ControlListener l;
    l.fd_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!l.fd_.is_open()) return fail(os_error_text(errno));
    l.family_ = AF_INET;
    const int one = 1;
    // Lets a restarted server bind its port while old connections still linger in TIME_WAIT.
    if (::setsockopt(l.fd_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) return fail(os_error_text(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(l.fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0) return fail(os_error_text(errno));
    if (::listen(l.fd_.get(), 128) < 0) return fail(os_error_text(errno));
    socklen_t len = sizeof addr;
    // With port 0 the kernel picks a free one, so the real number is read back for
    // listening_text().
    if (::getsockname(l.fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) < 0) return fail(os_error_text(errno));
    l.port_ = ntohs(addr.sin_port);
    return l;
}

bool token_equal(std::string_view given, std::string_view expected) {
    // Every byte of the expected token is looked at whatever the input.
    unsigned diff = given.size() != expected.size() ? 1u : 0u;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Missing bytes are read as 0, and the length difference is already in `diff`: "ab"
        // against "abc" starts at 1 and cannot return to 0, since bits are only ever added.
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff |= static_cast<unsigned>(g ^ static_cast<unsigned char>(expected[i]));
    }
    return diff == 0;
}

bool authenticate_control_client(LineReceiver& lines, LineWriter& out, const std::string& token,
                                 const std::function<void()>& idle) {
    using namespace std::chrono_literals;
    // One deadline for the whole wait, so the short steps below do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    Result<ControlLine, RecvError> line = fail(RecvError::timed_out);
    for (;;) {
        // In steps, so that the handler keeps taking in results meanwhile.
        line = lines.recv_until(std::min(deadline, std::chrono::steady_clock::now() + 100ms));
        if (line || line.error() == RecvError::disconnected || std::chrono::steady_clock::now() >= deadline) break;
        if (idle) idle();
    }
    // A client that sent nothing in time, or hung up, gets no answer.
    if (!line) return false;
    bool admitted = false;
    // Just one line is judged, so there is no second try. A refused line, broken JSON or a missing
    // token leads to the same error reply.
    if (line->kind == ControlLine::Kind::text) {
        auto value = parse_json(line->text, kControlJsonOptions);
        if (value && value->is_object()) {
            const Json* t = value->find("token");
            admitted = t && t->is_string() && token_equal(t->as_string(), token);
        }
    }
    if (admitted) {
        (void)out.write("{\"ok\":true}\n");
        (void)out.flush();
        return true;
    }
    (void)out.write(R"({"error":{"code":"bad_argument","message":"authentication failed"},"ok":false})" "\n");
    (void)out.flush();
    return false;
}

namespace {

// Ends the client's connection at once, so that its reader stops too.
void drop_connection(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace

Result<void, std::string> run_control_server(ControlHandler& handler, ControlListener& listener,
                                             const std::string& token, const OutputLimits& limits) {
    using namespace std::chrono_literals;
    auto backoff = 0ms;
    for (;;) {
        // While no client is served, results are still taken in.
        pollfd waiting{listener.fd(), POLLIN, 0};
        // The timeout makes idle() run about ten times a second while nobody connects.
        const int ready = ::poll(&waiting, 1, 100);
        if (ready <= 0) {
            handler.idle();
            continue;
        }
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        // Running out of descriptors and the like: wait a little instead of
        // spinning, longer while it lasts, and go on serving.
        const auto back_off = [&] {
            // The first failure waits 10 ms, as doubling 0 gives 0 and the clamp lifts it; then
            // 20, 40 and so on up to 1000. An accepted client that gets its reader descriptor
            // resets it.
            backoff = std::clamp(backoff * 2, 10ms, 1000ms);
            std::this_thread::sleep_for(backoff);
            handler.idle();
        };
        const int fd = ::accept4(listener.fd(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted accept is simply tried again, without a pause.
            if (errno != EINTR) back_off();
            continue;
        }
        if (peer.ss_family != listener.family()) {
            ::close(fd);
            continue;
        }
        // The reader needs a descriptor of its own; without one this client
        // cannot be served, but the next may be.
        const int reader_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (reader_fd < 0) {
            drop_connection(fd);
            back_off();
            continue;
        }
        backoff = 0ms;
        LineChannel channel = make_line_channel();
        try {
            // Hands over the channel's only sender, so when the reader ends the receiver learns
            // that no more lines will come.
            std::thread(control_line_reader, reader_fd, true, std::move(channel.sender)).detach();
        } catch (const std::system_error&) {
            ::close(reader_fd);
            drop_connection(fd);
            continue;
        }
        SocketLineWriter out(fd, limits);
        // The session runs only after the token was accepted; a refused client leaves `quit` false
        // and the server goes on.
        const bool quit = authenticate_control_client(channel.receiver, out, token, [&] { handler.idle(); }) &&
                          control_session(handler, channel.receiver, out);
        // Done before the final flush, which may take 2 seconds, so that a reader waiting for room
        // wakes and stops meanwhile.
        channel.receiver = LineReceiver();  // the reader's next send fails
        // The last reply (app.quit's) still goes out to a client that reads.
        out.finish(std::chrono::steady_clock::now() + 2s);
        // The shutdown acts on the connection and not just on this descriptor, so it also ends a
        // recv the reader is blocked in.
        drop_connection(fd);
        if (quit) {
            if (!listener.socket_path().empty()) ::unlink(listener.socket_path().c_str());
            return {};
        }
    }
}

namespace {

Result<void, std::string> serve(ControlHandler& handler, Result<ControlListener, std::string> listener,
                                const std::string& token) {
    // A failed bind or listen is returned before anything is printed, so the line on stderr means
    // that clients can connect.
    if (!listener) return fail(listener.error());
    const std::string line = listener->listening_text() + "\n";
    std::fputs(line.c_str(), stderr);
    return run_control_server(handler, listener.value(), token);
}

}  // namespace

Result<void, std::string> serve_control_socket(std::unique_ptr<ControlHandler> handler, const std::string& path,
                                               const std::string& token) {
    // The handler is owned here and is destroyed when serving ends, also if the socket could not
    // be opened.
    return serve(*handler, listen_control_socket(path), token);
}

Result<void, std::string> serve_control_tcp(std::unique_ptr<ControlHandler> handler, std::uint16_t port,
                                            const std::string& token) {
    return serve(*handler, listen_control_tcp(port), token);
}

Result<std::string, std::string> make_control_token() {
    unsigned char bytes[8];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may be interrupted or give fewer bytes than asked, so the loop goes on until
        // all 8 are filled.
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xA7 becomes "a7", and 8 bytes make 16 digits.
        token.push_back(kDigits[b >> 4]);
        token.push_back(kDigits[b & 0x0F]);
    }
    return token;
}

}  // namespace kestrix
