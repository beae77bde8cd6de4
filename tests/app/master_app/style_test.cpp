// The colour schemes: the blended widget states and the installed styles.
#include "app/master_app/style.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include <imgui_internal.h>

#include "app/master_app/action.h"
#include "app/master_app/documents.h"
#include "app/master_dialogs/dialog_host.h"
#include "tests/support/gui_driver.h"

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

// Glyphs of a draw list as the toolkit writes them (textured rectangles of four vertices),
// split by whether they stand on a rectangle of the selection fill drawn before them.
struct Glyphs {
    std::vector<ImU32> on_selection, elsewhere;
};
Glyphs glyphs_of(const ImDrawList& list, ImU32 selection_fill) {
    Glyphs out;
    std::vector<ImRect> selection;
    const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
    const ImVector<ImDrawVert>& v = list.VtxBuffer;
    for (int i = 0; i + 3 < v.Size; ++i) {
        const ImDrawVert* q = &v[i];
        const bool rect = q[0].pos.y == q[1].pos.y && q[1].pos.x == q[2].pos.x && q[2].pos.y == q[3].pos.y &&
                          q[3].pos.x == q[0].pos.x && q[0].col == q[3].col;
        if (!rect) continue;
        const bool textured = q[0].uv.x != white.x || q[0].uv.y != white.y;
        if (!textured && q[0].col == selection_fill) selection.emplace_back(q[0].pos, q[2].pos);
        if (!textured) continue;
        const ImVec2 centre((q[0].pos.x + q[2].pos.x) / 2, (q[0].pos.y + q[2].pos.y) / 2);
        const bool on = std::ranges::any_of(selection, [&](const ImRect& r) { return r.Contains(centre); });
        (on ? out.on_selection : out.elsewhere).push_back(q[0].col);
        i += 3;
    }
    return out;
}

// Text standing on the selection fill is drawn in `on_accent`, in both themes, while the
// texts beside it keep `text`: the selected digits of a field (the set-all dialog opens
// with its field's text selected) and the selected entry of a list (the Window menu marks
// the active window).
TEST(Style, TextOnTheSelectionIsDrawnOnAccent) {
    struct Case {
        const char* what;
        std::function<const ImGuiWindow*(test::GuiTestApp&, test::GuiDriver&)> open;
    };
    const Case cases[] = {
        {"selected text in a field", [](test::GuiTestApp& t, test::GuiDriver& gui) -> const ImGuiWindow* {
             t.app.action_queue.push_back(Action::SetSlaveIdAll);
             gui.frames(t.app, 4);
             return t.app.dialogs.size() == 1 ? gui.window(dialog_identity(t.app.dialogs.back())) : nullptr;
         }},
        {"the selected entry of a menu", [](test::GuiTestApp& t, test::GuiDriver& gui) -> const ImGuiWindow* {
             if (!add_window(t.app, new_poll_window(1, 3, 0, 10, 1000), std::nullopt).added) return nullptr;
             gui.frames(t.app, 2);
             gui.press(Key::W, Modifiers::with_alt());
             gui.frames(t.app, 3);
             const auto& popups = ImGui::GetCurrentContext()->OpenPopupStack;
             return popups.empty() ? nullptr : popups.back().Window;
         }},
    };
    for (const char* theme : {"dark", "light"}) {
        for (const Case& c : cases) {
            test::GuiTestApp t;
            test::GuiDriver gui;
            t.app.pending_theme = theme;
            gui.frames(t.app, 2);
            const ImGuiWindow* w = c.open(t, gui);
            ASSERT_TRUE(w) << theme << ", " << c.what;
            const ThemePalette& palette = std::string_view(theme) == "dark" ? dark_palette() : light_palette();
            const Glyphs glyphs = glyphs_of(*w->DrawList, palette.accent.u32());
            ASSERT_FALSE(glyphs.on_selection.empty()) << theme << ", " << c.what << ": nothing drawn on the selection";
            for (ImU32 colour : glyphs.on_selection) EXPECT_EQ(colour, palette.on_accent.u32()) << theme << ", " << c.what;
            EXPECT_GT(std::ranges::count(glyphs.elsewhere, palette.text.u32()), 0) << theme << ", " << c.what
                                                                                  << ": the other texts keep `text`";
        }
    }
}

// A section header at rest ("Advanced", "Series settings") is filled as a widget at rest,
// not with the selection fill that would make it look like a selected entry.
TEST(Style, ASectionHeaderAtRestIsNotDrawnAsSelected) {
    for (const char* theme : {"dark", "light"}) {
        test::GuiTestApp t;
        test::GuiDriver gui;
        t.app.pending_theme = theme;
        gui.frames(t.app, 2);
        const ThemePalette& palette = active_palette();
        std::vector<ImU32> fills;
        gui.frame([&](GuiContext&) {
            ImGui::SetNextWindowPos(ImVec2(10, 10));
            ImGui::Begin("header test");
            section_header("Advanced");
            const ImRect item(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            const ImDrawList& list = *ImGui::GetWindowDrawList();
            // Filled rectangles whose centre lies on the header.
            for (int i = 0; i + 3 < list.VtxBuffer.Size; ++i) {
                const ImDrawVert* q = &list.VtxBuffer[i];
                if (q[0].pos.y != q[1].pos.y || q[1].pos.x != q[2].pos.x || q[0].col != q[2].col) continue;
                const ImVec2 centre((q[0].pos.x + q[2].pos.x) / 2, (q[0].pos.y + q[2].pos.y) / 2);
                if (item.Contains(centre) && q[2].pos.x - q[0].pos.x > item.GetWidth() / 2) fills.push_back(q[0].col);
            }
            ImGui::End();
        });
        ASSERT_FALSE(fills.empty()) << theme;
        for (ImU32 fill : fills) EXPECT_NE(fill, palette.accent.u32()) << theme;
        EXPECT_NE(std::ranges::find(fills, palette.control.u32()), fills.end()) << theme;
    }
}

}  // namespace
}  // namespace kestrix
