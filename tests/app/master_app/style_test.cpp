// The colour schemes: the blended widget states and the installed styles.
#include "app/master_app/style.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(Style, BlendedStatesOfBothSchemes) {
    struct Case {
        const ThemePalette& palette;
        Rgba8 hover, pressed, faint;
    };
    const Case cases[] = {
        {dark_palette(), {50, 53, 62, 255}, {66, 69, 77, 255}, {17, 19, 23, 128}},
        {light_palette(), {221, 223, 229, 255}, {204, 207, 212, 255}, {119, 120, 123, 128}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blend(c.palette.text, c.palette.control, 0.08), c.hover);
        EXPECT_EQ(blend(c.palette.text, c.palette.control, 0.16), c.pressed);
        EXPECT_EQ(half_opacity(c.palette.control), c.faint);

        ImGuiStyle style;
        app_visuals(style, c.palette);
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_ButtonHovered]), c.hover.u32());
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_ButtonActive]), c.pressed.u32());
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_TableRowBgAlt]), c.faint.u32());
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_WindowBg]), c.palette.window.u32());
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_FrameBg]), c.palette.base.u32());
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_TextSelectedBg]), c.palette.accent.u32());
    }
}

TEST(Style, TextStylesSetTheSpacings) {
    ImGuiStyle style;
    app_text_styles(style);
    EXPECT_FLOAT_EQ(style.ItemSpacing.x, 7.42f);
    EXPECT_FLOAT_EQ(style.ItemSpacing.y, 7.42f);
    EXPECT_FLOAT_EQ(style.FramePadding.x, 9.38f);
    // A frame around body text (14 points) is as tall as the interaction height.
    EXPECT_FLOAT_EQ(14.0f + 2 * style.FramePadding.y, 29.4f);
}

}  // namespace
}  // namespace kestrix
