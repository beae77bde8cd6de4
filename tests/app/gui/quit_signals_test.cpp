// SIGTERM, SIGINT and SIGHUP as the request to quit: each is taken once, its descriptor
// readable meanwhile, and the actions the signals had come back afterwards. One that
// comes while the file dialog (a stand-in zenity that waits) is open ends the dialog and
// its process; the call counts as cancelled.
#include "app/gui/platform/quit_signals.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "app/gui/desktop.h"
#include "tests/support/xvfb.h"
#include "tests/support/xvfb_program.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;

bool quit_fd_readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

TEST(QuitSignals, EachIsTakenOnceAndTheActionsBeforeComeBack) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction before {};
        ASSERT_EQ(::sigaction(sig, nullptr, &before), 0);
        {
            QuitSignals quit;
            ASSERT_GE(quit.fd(), 0);
            EXPECT_FALSE(quit.take());
            ASSERT_EQ(::raise(sig), 0);
            EXPECT_TRUE(quit_fd_readable(quit.fd())) << sig;
            EXPECT_TRUE(quit.take()) << sig;
            EXPECT_FALSE(quit_fd_readable(quit.fd())) << sig << ": a dialog opened later would end at once";
            EXPECT_FALSE(quit.take()) << sig;
        }
        struct sigaction after {};
        ASSERT_EQ(::sigaction(sig, nullptr, &after), 0);
        EXPECT_EQ(after.sa_handler, before.sa_handler) << sig;
    }
}

TEST(QuitSignals, OneThatComesWhileTheFileDialogIsOpenEndsIt) {
    test::HeldFileDialog held;
    ASSERT_TRUE(held.ready());
    QuitSignals quit;
    ZenityFileDialog zenity(held.program(), quit.fd());
    ChainFileDialog dialog({&zenity});
    std::atomic<bool> returned{false};
    bool let_go = false;
    std::thread user([&] {
        if (!test::wait_for([&] { return held.opened(); }, 20s)) return;
        ::kill(::getpid(), SIGTERM);
        // Without the end of the wait, the dialog is let go after a while: the test
        // fails rather than waiting for ever.
        if (!test::wait_for([&] { return returned.load(); }, 20s)) let_go = held.release();
    });
    const auto chosen = dialog.save_file({"Save As", {{"Master files", {"mbp"}}}, "Master1.mbp"});
    returned = true;
    user.join();
    EXPECT_FALSE(let_go) << "the dialog waited on after the signal";
    EXPECT_FALSE(chosen);
    EXPECT_TRUE(quit.take());
    EXPECT_TRUE(held.ended()) << "the dialog's process was left running";
}

}  // namespace
}  // namespace kestrix
