// Message boxes: plain texts, the About box and the shortcuts list behind their markers,
// and the application icon.
#include "app/master_dialogs/message_box.h"

#include <gtest/gtest.h>

#include "app/gui/app_icon.h"
#include "tests/support/gui_driver.h"

namespace kestrix {
namespace {

using test::GuiDriver;
using test::GuiTestApp;

TEST(AppIcon, DecodesTo512SquareRgbaAndBadBytesGiveAnEmptyImage) {
    const RgbaImage icon = decode_app_icon();
    EXPECT_EQ(icon.width, 512u);
    EXPECT_EQ(icon.height, 512u);
    EXPECT_EQ(icon.pixels.size(), 512u * 512u * 4u);
    const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_TRUE(decode_png_rgba(junk).empty());
    EXPECT_TRUE(decode_png_rgba({}).empty());

    RgbaImage half{1, 1, {200, 100, 51, 128}};
    EXPECT_EQ(premultiplied(half).pixels, (std::vector<std::uint8_t>{100, 50, 26, 128}));
}

TEST(MessageBox, TheAboutMarkerShowsTheAboutBoxWithOneIconTexturePerRun) {
    GuiTestApp t;
    GuiDriver gui;
    show_message(t.app, "Anything", about_marker());
    gui.frames(t.app, 2);
    EXPECT_EQ(gui.windows_titled("Anything").size(), 1u);
    EXPECT_EQ(gui.textures.uploads, 1);
    EXPECT_TRUE(gui.textures.made.count("about-Kestrix"));
    gui.press(Key::Enter);
    gui.frames(t.app, 2);
    EXPECT_TRUE(t.app.dialogs.empty());

    show_message(t.app, "Help", about_marker());
    gui.frames(t.app, 2);
    EXPECT_EQ(gui.textures.uploads, 1);  // the texture of the first time

    // A text that only begins with the marker is a plain message.
    t.app.dialogs.clear();
    gui.textures.made.clear();
    show_message(t.app, "Help", about_marker() + " ");
    gui.frames(t.app, 2);
    EXPECT_TRUE(gui.textures.made.empty());
}

TEST(MessageBox, ALongMessageWrapsToTheBoxWidth) {
    GuiTestApp t;
    GuiDriver gui;
    std::string text;
    for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + " ";
    show_message(t.app, "Open", text);
    gui.frames(t.app, 3);
    auto boxes = gui.windows_titled("Open");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_LT(boxes[0]->Size.x, 600.0f);
    EXPECT_GT(boxes[0]->Size.y, 3 * ImGui::GetTextLineHeight());
}

}  // namespace
}  // namespace kestrix
