#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace kestrix::test {

namespace {

using Clock = std::chrono::steady_clock;

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

Process::~Process() { stop(); }

Process::Process(Process&& o) noexcept
    : pid_(o.pid_), stdin_fd_(o.stdin_fd_), stdout_fd_(o.stdout_fd_), pending_(std::move(o.pending_)) {
    o.pid_ = -1;
    o.stdin_fd_ = -1;
    o.stdout_fd_ = -1;
}

Process& Process::operator=(Process&& o) noexcept {
    if (this != &o) {
        stop();
        pid_ = o.pid_;
        stdin_fd_ = o.stdin_fd_;
        stdout_fd_ = o.stdout_fd_;
        pending_ = std::move(o.pending_);
        o.pid_ = -1;
        o.stdin_fd_ = -1;
        o.stdout_fd_ = -1;
    }
    return *this;
}

std::optional<Process> Process::start(const std::vector<std::string>& argv, bool quiet_stderr) {
    if (argv.empty()) return std::nullopt;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return std::nullopt;
    }
    int devnull = quiet_stderr ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        dup2(in[0], 0);
        dup2(out[1], 1);
        if (devnull >= 0) dup2(devnull, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (devnull >= 0) ::close(devnull);
    if (pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        return std::nullopt;
    }
    Process p;
    p.pid_ = pid;
    p.stdin_fd_ = in[1];
    p.stdout_fd_ = out[0];
    return p;
}

std::optional<std::string> Process::read_line(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        if (stdout_fd_ < 0) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p{stdout_fd_, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char buf[512];
        ssize_t n = ::read(stdout_fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            close_fd(stdin_fd_);
            close_fd(stdout_fd_);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (r < 0 && errno != EINTR) {
            pid_ = -1;
            return std::nullopt;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int Process::stop(std::chrono::milliseconds grace) {
    close_fd(stdin_fd_);
    if (pid_ <= 0) {
        close_fd(stdout_fd_);
        return -1;
    }
    pid_t pid = pid_;
    ::kill(pid, SIGTERM);
    if (auto code = wait(grace)) {
        close_fd(stdout_fd_);
        return *code;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    close_fd(stdout_fd_);
    return 128 + SIGKILL;
}

int run_command(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    auto p = Process::start(argv, true);
    if (!p) return -1;
    // Keep reading its output so that it never blocks on a full pipe.
    auto deadline = Clock::now() + timeout;
    while (p->read_line(std::chrono::milliseconds(50))) {
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto code = p->wait(std::max(left, std::chrono::milliseconds(0)));
    if (!code) {
        p->stop();
        return -1;
    }
    return *code;
}

}  // namespace kestrix::test
