// The real program under a virtual X server.
#include <gtest/gtest.h>

#include "tests/support/kestrix_process.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace kestrix::test {
namespace {

TEST(GuiEndToEnd, MainWindowHasTheTitleAndClassAndClosesWithExitCodeZero) {
    auto x = Xvfb::start();
    if (!x) GTEST_SKIP() << Xvfb::missing_reason();
    TempDir config;
    auto p = KestrixProcess::start({}, x->environment(config.path()));
    ASSERT_TRUE(p);
    auto window = wait_for([&] { return x->window_of_class("Kestrix"); }, 30s);
    ASSERT_TRUE(window) << "no Kestrix window appeared";
    EXPECT_EQ(x->property(*window, "WM_CLASS"), "WM_CLASS(STRING) = \"Kestrix\", \"Kestrix\"");
    EXPECT_EQ(x->property(*window, "WM_NAME"), "WM_NAME(STRING) = \"Kestrix\"");
    ASSERT_TRUE(x->request_close(*window));
    EXPECT_EQ(p->wait(30s), 0);
}

}  // namespace
}  // namespace kestrix::test
