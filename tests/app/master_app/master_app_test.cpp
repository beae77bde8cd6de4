#include "app/master_app/master_app.h"

#include <gtest/gtest.h>

#include "tests/support/gui_driver.h"

namespace kestrix {
namespace {

using test::GuiTestApp;

PollWindow read_window(std::uint32_t quantity = 10) { return new_poll_window(1, 3, 0, quantity, 1000); }

TEST(AddWindow, CascadesFromTheWindowAreaAndMakesTheNewWindowActive) {
    GuiTestApp t;
    t.app.window_area = ScreenRect{{0, 80}, {1100, 690}};
    for (int i = 0; i < 13; ++i) ASSERT_TRUE(add_window(t.app, read_window(), std::nullopt).added);
    const auto& first = t.app.windows[0].geometry_request;
    EXPECT_EQ(first.kind, GeometryRequest::Kind::position_and_size);
    EXPECT_FLOAT_EQ(first.position.x, 8);
    EXPECT_FLOAT_EQ(first.position.y, 88);
    EXPECT_FLOAT_EQ(first.size.x, 1084);
    EXPECT_FLOAT_EQ(first.size.y, 594);
    EXPECT_FLOAT_EQ(t.app.windows[1].geometry_request.position.x, 34);
    // The 13th window starts again where the first one did.
    EXPECT_FLOAT_EQ(t.app.windows[12].geometry_request.position.x, 8);
    EXPECT_EQ(t.app.active_window, t.app.windows.back().id);
    EXPECT_EQ(t.app.windows.back().id, 13u);
}

}  // namespace
}  // namespace kestrix
