/*
 * Runs a program as a child with its standard streams on pipes, and connects to the control
 * interface over loopback TCP or a Unix socket. start and start_binary build the argument and
 * environment lists and return a KestrixProcess that owns the process id and the pipe ends. wait
 * sets pid_ to -1 once the child has been reaped, and the destructor relies on that to know
 * whether there is still a process to end. A test can take the port from the program's output with
 * listening_port and pass it to ControlClient::tcp.
 */
#include "tests/support/kestrix_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/control/control_lines.h"
#include "core/settings/settings.h"
#include "core/base/sys.h"

extern char** environ;

namespace kestrix::test {

std::string kestrix_binary() { return std::string(KESTRIX_BINARY_DIR) + "/app/kestrix"; }

// The lookup answers only XDG_CONFIG_HOME and reports other names as unset, so nothing of the test
// process's own environment comes in through it.
std::string settings_file_in(const std::string& config_home) {
    return settings_path([&](const char* name) -> const char* {
               return std::string_view(name) == "XDG_CONFIG_HOME" ? config_home.c_str() : nullptr;
           })
        .string();
}

std::optional<KestrixProcess> KestrixProcess::start(const std::vector<std::string>& args, const Env& env) {
    return start_binary(kestrix_binary(), args, env);
}

std::optional<KestrixProcess> KestrixProcess::start_binary(const std::string& binary, const std::vector<std::string>& args,
                                                           const Env& env) {
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());

    std::vector<std::string> envs;
    // An inherited variable that env names is dropped whether or not env gives it a value, so the
    // old entry never stands beside its replacement. With A=0, B=2 and C=3 inherited and env {A:
    // 1, B: nothing}, the child gets C=3 and A=1.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool changed = false;
        for (const auto& [n, v] : env) changed |= n == name;
        if (!changed) envs.push_back(entry);
    }
    for (const auto& [n, v] : env)
        if (v) envs.push_back(n + "=" + *v);
    auto child = start_child(argv, ChildStderr::pipe, &envs);
    if (!child) return std::nullopt;
    KestrixProcess p;
    p.pid_ = child->pid;
    p.in_ = child->in;
    p.out_.set_fd(child->out);
    p.err_.set_fd(child->err);
    return p;
}

KestrixProcess::KestrixProcess(KestrixProcess&& o) noexcept
    : pid_(o.pid_), in_(o.in_), out_(std::move(o.out_)), err_(std::move(o.err_)) {
    // The source must give up what its destructor acts on; with pid_ left in place it would end
    // the child that now belongs to the new object.
    o.pid_ = -1;
    o.in_ = -1;
    o.out_.set_fd(-1);
    o.err_.set_fd(-1);
}

KestrixProcess::~KestrixProcess() {
    close_stdin();
    // The test for a positive id matters: kill with -1 would signal every process this user may
    // signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // The child gets three seconds to end on SIGTERM. After SIGKILL the blocking waitpid
        // collects it, so that no zombie is left.
        if (!wait(3s)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    out_.close();
    err_.close();
}

// A program that has ended makes the write fail; the test then reports what it
// expected rather than dying of SIGPIPE.
bool KestrixProcess::write(const std::string& text) {
    SigpipeBlock no_sigpipe;
    return write_fully(in_, text);
}

void KestrixProcess::close_stdin() {
    if (in_ >= 0) ::close(in_);
    // Makes a second call, such as the destructor's, do nothing instead of closing a descriptor
    // number that may since have been reused.
    in_ = -1;
}

// Polls every 10 ms without blocking. The child is checked before the deadline, so a time-out of 0
// still finds one that has already ended. The exit code is given out once: after that pid_ is -1
// and further calls return nothing, so the caller must keep the first result.
std::optional<int> KestrixProcess::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

std::optional<ControlClient> ControlClient::tcp(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return ControlClient(fd);
}

std::optional<ControlClient> ControlClient::unix_socket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // copy adds no terminator; the zeroed struct and the byte held back supply it. The path must
    // fit in the remaining bytes (107 on Linux), as anything longer is cut.
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return ControlClient(fd);
}

ControlClient::~ControlClient() {
    if (fd_ >= 0) ::close(fd_);
}

// On a socket write_all sends with MSG_NOSIGNAL, so a closed peer is a failure, not a signal.
bool ControlClient::send(const std::string& text) { return write_all(fd_, text); }

// Only the sending half is closed: the peer sees the end of the input, while its replies can still
// be read with line().
void ControlClient::shut_write() { ::shutdown(fd_, SHUT_WR); }

std::optional<std::uint16_t> listening_port(const std::string& line) {
    const std::string prefix = "control API listening on 127.0.0.1:";
    if (!line.starts_with(prefix)) return std::nullopt;
    // atoi gives 0 for text that is not a number, which the range check then rejects. A line
    // ending in ":5020" gives 5020, one ending in ":70000" nothing.
    const int port = std::atoi(line.c_str() + prefix.size());
    if (port <= 0 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::pair<std::optional<int>, std::string> run_ctl_binary(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto p = KestrixProcess::start(argv);
    if (!p) return {std::nullopt, ""};
    const std::string line = p->out_line(30s).value_or("");
    // Reading the line and waiting for the end have 30 s each. When the second runs out, the
    // destructor of p ends the child on return.
    return {p->wait(30s), line};
}

}  // namespace kestrix::test
