/*
 * Starts child processes with fork and execve, reads their output line by line under a deadline,
 * and ends and reaps them. start_child makes the pipes and hands over bare descriptors; Process
 * takes ownership of them and of the process id, and LineReader buffers what was read beyond a
 * line. A process id of -1 means there is no child, which both wait and stop set once the child is
 * reaped, so that a reused id is not signalled later.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace kestrix::test {

namespace {

using Clock = std::chrono::steady_clock;

// Resetting to -1 makes a second close do nothing, rather than close an unrelated descriptor that
// got the same number.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

Process::~Process() { stop(); }

Process::Process(Process&& o) noexcept : pid_(o.pid_), stdin_fd_(o.stdin_fd_), out_(std::move(o.out_)) {
    // The source must give up its id and descriptors, or its destructor would stop the child that
    // now belongs to this object.
    o.pid_ = -1;
    o.stdin_fd_ = -1;
    o.out_.set_fd(-1);
}

Process& Process::operator=(Process&& o) noexcept {
    if (this != &o) {
        // Ends the child held so far, which would otherwise be left running with nobody to reap
        // it.
        stop();
        pid_ = o.pid_;
        stdin_fd_ = o.stdin_fd_;
        out_ = std::move(o.out_);
        o.pid_ = -1;
        o.stdin_fd_ = -1;
        o.out_.set_fd(-1);
    }
    return *this;
}

// Buffered lines are served before the clock or descriptor is looked at, so they can be taken even
// after close(). With "a\nb" pending, "a" is returned and "b" waits for its line feed; an
// unfinished last line is not returned.
std::optional<std::string> LineReader::line(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (auto nl = pending_.find('\n'); nl != std::string::npos) {
            std::string l = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return l;
        }
        if (fd_ < 0) return std::nullopt;
        // Computed anew on each round, so that output arriving in pieces cannot extend the total
        // time.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char buf[4096];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

void LineReader::close() { close_fd(fd_); }

std::optional<Child> start_child(const std::vector<std::string>& argv, ChildStderr err_to,
                                 const std::vector<std::string>* environment) {
    if (argv.empty()) return std::nullopt;
    std::vector<char*> args;
    // The pointers refer to the caller's strings without copying. The arrays are built before the
    // fork because allocating memory in the child is not async-signal-safe.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    if (environment) {
        for (const auto& e : *environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    char* const* env = environment ? envp.data() : environ;

    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    // Close-on-exec keeps the original pipe ends out of the new program; the copies dup2 makes on
    // 0, 1 and 2 do not carry the flag. An inherited write end would keep a reader from seeing the
    // end of input.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
        (err_to == ChildStderr::pipe && pipe2(err, O_CLOEXEC) != 0)) {
        for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) close_fd(*fd);
        return std::nullopt;
    }
    if (err_to == ChildStderr::discard) err[1] = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Covers a parent that died before prctl took effect, in which case no death signal would
        // come.
        if (getppid() != parent) _exit(127);
        dup2(in[0], 0);
        dup2(out[1], 1);
        if (err[1] >= 0) dup2(err[1], 2);
        execve(args[0], args.data(), env);
        _exit(127);
    }
    // The parent drops the child's ends; if it kept out[1], reading the output would never reach
    // its end.
    close_fd(in[0]);
    close_fd(out[1]);
    close_fd(err[1]);
    if (pid < 0) {
        close_fd(in[1]);
        close_fd(out[0]);
        close_fd(err[0]);
        return std::nullopt;
    }
    return Child{pid, in[1], out[0], err[0]};
}

std::optional<Process> Process::start(const std::vector<std::string>& argv, bool quiet_stderr) {
    auto child = start_child(argv, quiet_stderr ? ChildStderr::discard : ChildStderr::inherit);
    if (!child) return std::nullopt;
    Process p;
    p.pid_ = child->pid;
    p.stdin_fd_ = child->in;
    p.out_.set_fd(child->out);
    return p;
}

std::optional<std::string> Process::read_line(std::chrono::milliseconds timeout) { return out_.line(timeout); }

// Polls every 5 ms, checking at least once even with a zero time-out. Reaping closes the pipes, so
// output not yet read from them is lost.
std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            close_fd(stdin_fd_);
            out_.close();
            // A death by signal is given as 128 plus its number: SIGTERM (15) gives 143.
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
    // Closing the input first lets a child that reads until end of input finish by itself.
    close_fd(stdin_fd_);
    if (pid_ <= 0) {
        out_.close();
        return -1;
    }
    // Copied because wait() resets pid_.
    pid_t pid = pid_;
    ::kill(pid, SIGTERM);
    if (auto code = wait(grace)) {
        out_.close();
        return *code;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    out_.close();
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
    // The reading may have used up the time; a negative rest becomes 0, which still collects a
    // child that has already ended.
    auto code = p->wait(std::max(left, std::chrono::milliseconds(0)));
    if (!code) {
        p->stop();
        return -1;
    }
    return *code;
}

}  // namespace kestrix::test
