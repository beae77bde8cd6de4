#include "app/master_dialogs/dialog_host.h"

#include <gtest/gtest.h>

#include "tests/support/gui_driver.h"

namespace kestrix {
namespace {

using test::GuiDriver;
using test::GuiTestApp;

TEST(DialogHost, MessageBoxShowsItsTitleAndEnterClosesOnlyTheTopmost) {
    GuiTestApp t;
    GuiDriver gui;
    show_message(t.app, "Open", "first");
    show_message(t.app, "Save", "second");
    gui.frames(t.app);
    EXPECT_EQ(gui.windows_titled("Open").size(), 1u);
    EXPECT_EQ(gui.windows_titled("Save").size(), 1u);
    gui.press(Key::Enter);
    gui.frames(t.app);
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    EXPECT_EQ(t.app.dialogs[0].state_as<MessageBoxState>()->text, "first");
}

}  // namespace
}  // namespace kestrix
