// Tooltips of the real program under a virtual X server: a toolbar button's tooltip goes
// when the pointer leaves the button or the main window, also when the pointer is moved
// without motion of an input device (xdotool moves it as a remote desktop or a tool does).
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/support/screen_text.h"
#include "tests/support/xvfb_program.h"

namespace kestrix::test {
namespace {

// Gone on two reads in a row, a second apart: one OCR miss does not pass it.
bool tooltip_gone(ScreenReader& screen, std::string_view tip) {
    if (!screen.wait_until_gone({tip})) return false;
    std::this_thread::sleep_for(1s);
    const auto again = screen.read();
    return again && !ocr_has(*again, tip);
}

class TooltipEndToEnd : public ProgramOnXvfbTest {};

TEST_F(TooltipEndToEnd, AToolbarTooltipGoesWhenThePointerLeavesTheButtonOrTheWindow) {
    ASSERT_TRUE(start_program());
    const auto button = screen->wait_for_word("Traffic");  // the toolbar's button
    ASSERT_TRUE(button) << screen->last();
    const auto move_to = [&](int px, int py) { return xdotool({"mousemove", std::to_string(px), std::to_string(py)}); };
    const std::string tip = "Communication";

    struct Away {
        const char* where;
        int x, y;
    };
    // The main window (1000 x 700) stands in the middle of the 1280 x 800 screen: an empty
    // spot of its central area, then the screen's corner outside it.
    for (const Away& away : {Away{"off the button", 900, 500}, Away{"out of the window", 1270, 790}}) {
        SCOPED_TRACE(away.where);
        // To the button, then a nudge as a hand makes (motion of the input device).
        ASSERT_TRUE(move_to(button->x - 1, button->y));
        ASSERT_TRUE(xdotool({"mousemove_relative", "1", "0"}));
        ASSERT_TRUE(screen->wait_until_shown({tip})) << "no tooltip over the button; " << screen->last();
        ASSERT_TRUE(move_to(away.x, away.y));
        EXPECT_TRUE(tooltip_gone(*screen, tip)) << "the tooltip stayed; " << screen->last();
    }
    ASSERT_TRUE(x->request_close(*window));
    EXPECT_EQ(program->wait(30s), 0);
}

}  // namespace
}  // namespace kestrix::test
