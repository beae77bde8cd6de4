/*
 * Handles descriptor hand-over, complete writes and the per-thread SIGPIPE hold with plain POSIX
 * calls, leaving the cause of a failed close or write in errno.
 */
#include "core/base/sys.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrix {

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

// release() sets fd_ to -1 before the system call, so the destructor cannot close the same number
// again, even when this close fails.
bool Fd::close() { return ::close(release()) == 0; }

bool write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            // Nothing taken from a non-empty buffer: give up rather than spin.
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

SigpipeBlock::SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // Noted first, because a signal that was already waiting is not ours and the destructor must
    // leave it alone.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
}

SigpipeBlock::~SigpipeBlock() {
    if (!was_pending_) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            // With a zero timeout the call only collects the signal and never waits for one to
            // come.
            timespec zero{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

std::string system_error_text(int err) { return std::strerror(err); }

}  // namespace kestrix
