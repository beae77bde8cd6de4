// The real program under a virtual X server with a stand-in zenity first on its PATH that
// waits until it is let go: SIGTERM or SIGHUP while the file dialog (File > Save As...) is
// open ends the dialog and goes on to the program's usual quit, which with nothing
// modified ends the program. The dialog started with every signal at its default action
// and none blocked. (SIGINT takes the same road: quit_signals_test.)
#include <signal.h>

#include <gtest/gtest.h>

#include "tests/support/xvfb_program.h"

namespace kestrix::test {
namespace {

class QuitSignalEndToEnd : public ProgramOnXvfbTest, public ::testing::WithParamInterface<int> {};

TEST_P(QuitSignalEndToEnd, EndsTheOpenFileDialogAndTheProgram) {
    HeldFileDialog dialog;
    ASSERT_TRUE(dialog.ready());
    ASSERT_TRUE(start_program({}, dialog.environment()));
    ASSERT_TRUE(focus_main_window());
    // Alt+F holds New; Save As... is the fourth entry below it.
    ASSERT_TRUE(key("alt+f"));
    ASSERT_TRUE(screen->wait_until_shown({"Export to CSV"})) << screen->last();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(key("Down"));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(wait_for([&] { return dialog.opened(); }, 20s)) << "File > Save As opened no dialog; " << screen->last();

    ASSERT_EQ(::kill(program->pid(), GetParam()), 0);
    EXPECT_EQ(program->wait(8s), 0) << "the program did not end within 8 s of the signal";
    EXPECT_TRUE(wait_for([&] { return dialog.ended(); }, 10s)) << "the file dialog was left running";
    EXPECT_TRUE(signals_at_default(dialog.signal_state())) << dialog.signal_state();
}

std::string signal_name(const ::testing::TestParamInfo<int>& info) {
    switch (info.param) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal" + std::to_string(info.param);
    }
}

INSTANTIATE_TEST_SUITE_P(QuitSignals, QuitSignalEndToEnd, ::testing::Values(SIGTERM, SIGHUP), signal_name);

}  // namespace
}  // namespace kestrix::test
