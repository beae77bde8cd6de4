#include "app/gui/platform/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace kestrix {

namespace {

constexpr std::array kQuitSignals{SIGTERM, SIGINT, SIGHUP};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler touches only lock-free atomics");
std::atomic<bool> g_received{false};
std::atomic<int> g_write_fd{-1};
std::array<struct sigaction, kQuitSignals.size()> g_previous{};

void on_quit_signal(int) {
    const int saved = errno;
    g_received.store(true);
    if (const int fd = g_write_fd.load(); fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);  // a full pipe is readable already
    }
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        read_fd_ = fds[0];
        write_fd_ = fds[1];
    }
    g_received.store(false);
    g_write_fd.store(write_fd_);
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kQuitSignals.size(); ++i) ::sigaction(kQuitSignals[i], &action, &g_previous[i]);
}

QuitSignals::~QuitSignals() {
    for (std::size_t i = 0; i < kQuitSignals.size(); ++i) ::sigaction(kQuitSignals[i], &g_previous[i], nullptr);
    g_write_fd.store(-1);
    if (read_fd_ >= 0) ::close(read_fd_);
    if (write_fd_ >= 0) ::close(write_fd_);
}

bool QuitSignals::take() {
    // The pipe first, then the flag: a signal that comes between the two is taken now
    // and leaves its byte behind, so at worst a dialog of this frame ends at once (the
    // quit asked for that anyway); the other order could leave a dialog waiting on an
    // empty pipe while the flag waits for the next call.
    if (read_fd_ >= 0) {
        char buffer[64];
        while (::read(read_fd_, buffer, sizeof buffer) > 0) {
        }
    }
    return g_received.exchange(false);
}

}  // namespace kestrix
