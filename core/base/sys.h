// Small helpers over the system calls: an owned file descriptor, writing a whole
// buffer, a write that cannot raise SIGPIPE, and the system's text for an error
// number.
#pragma once

#include <signal.h>

#include <string>
#include <string_view>

namespace kestrix {

// A file descriptor closed when its owner goes; -1 holds none.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Gives up ownership: the caller closes the descriptor.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and reports the result (a delayed write error shows up here).
    bool close();

private:
    int fd_ = -1;
};

// Writes all of the bytes, going on after short and interrupted writes. False on
// failure, with errno telling why.
bool write_fully(int fd, std::string_view bytes);

// While it lives, a write by this thread to a pipe or socket whose reader has
// gone fails with EPIPE instead of raising SIGPIPE, whatever the process does
// with the signal (for code that writes with plain write(), such as OpenSSL).
// A SIGPIPE that such a write raises is taken back before the thread's mask is
// restored; one that was already pending stays pending.
class SigpipeBlock {
public:
    SigpipeBlock();
    ~SigpipeBlock();
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_{};
    sigset_t old_{};
    bool was_pending_ = false;
};

// The system's description of an error number (strerror).
std::string system_error_text(int err);

}  // namespace kestrix
