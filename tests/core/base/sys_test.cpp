#include "core/base/sys.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <gtest/gtest.h>

namespace kestrix {
namespace {

// With SIGPIPE at its default action (which ends the process), a write to a pipe
// whose reader has gone fails while a SigpipeBlock lives, and the signal it raised
// is not left to strike later.
TEST(SigpipeBlock, AWriteToAGonePipeFailsAndLeavesNoSignalBehind) {
    const auto old_action = std::signal(SIGPIPE, SIG_DFL);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    {
        SigpipeBlock no_sigpipe;
        EXPECT_FALSE(write_fully(fds[1], "x"));
        EXPECT_EQ(errno, EPIPE);
    }
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    ::close(fds[1]);
    std::signal(SIGPIPE, old_action);
}

}  // namespace
}  // namespace kestrix
