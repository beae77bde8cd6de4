// The menu bar of the real program under a virtual X server: Alt with a mnemonic opens
// its menu, and the open File menu shows its entries (read by OCR).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/kestrix_process.h"
#include "tests/support/screen_text.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace kestrix::test {
namespace {

// Needs an X server, OCR and key presses from outside the process, so it waits for text on the
// screen instead of counting frames.
TEST(MenuBarEndToEnd, AltUOpensFunctionsAndTheFileMenuShowsItsEntries) {
    auto x = Xvfb::start();
    // A machine without the virtual server skips the test instead of failing it.
    if (!x) GTEST_SKIP() << Xvfb::missing_reason();
    TempDir config;
    TempDir shots;
    ScreenReader screen(*x, shots.path());
    auto p = KestrixProcess::start({}, x->environment(config.path()));
    ASSERT_TRUE(p);
    auto window = wait_for([&] { return x->window_of_class("Kestrix"); }, 30s);
    ASSERT_TRUE(window);
    // Keys sent by xdotool go to the focused window; --sync waits until the focus has arrived.
    x->run({"xdotool", "windowfocus", "--sync", std::to_string(*window)});
    ASSERT_TRUE(screen.wait_until_shown({"Functions", "Master1"})) << screen.last();

    const std::initializer_list<std::string_view> functions{"Write Single Coil", "Read Device Identification"};
    const std::initializer_list<std::string_view> file{"Export to CSV", "Save Workspace"};
    x->run({"xdotool", "key", "--clearmodifiers", "alt+u"});
    EXPECT_TRUE(screen.wait_until_shown(functions)) << "Alt+U did not open Functions; " << screen.last();
    // Looks at the capture of the last wait, so the absent entries are judged on the same picture
    // as the found ones.
    for (std::string_view entry : file) EXPECT_FALSE(ocr_has(screen.last(), entry)) << "File opened too";

    // Functions is still open here, so this also checks that Alt+F switches menus.
    x->run({"xdotool", "key", "--clearmodifiers", "alt+f"});
    EXPECT_TRUE(screen.wait_until_shown(file)) << "Alt+F did not open File; " << screen.last();
    for (std::string_view entry : functions) EXPECT_FALSE(ocr_has(screen.last(), entry)) << "Functions stayed open";
    // An optional path that receives a copy of the last screenshot.
    if (const char* keep = std::getenv("KESTRIX_KEEP_SCREENSHOT"))
        std::filesystem::copy_file(shots.file("screen.png"), keep, std::filesystem::copy_options::overwrite_existing);

    ASSERT_TRUE(x->request_close(*window));
    // A close request must end the program by itself with exit code 0.
    EXPECT_EQ(p->wait(30s), 0);
}

}  // namespace
}  // namespace kestrix::test
