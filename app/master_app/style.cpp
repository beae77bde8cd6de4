/*
 * Turns a dark and a light palette into two complete ImGui styles, switches between them, and
 * offers helpers for window sizes and selected text. install_app_styles has to run before
 * apply_theme, which copies one of the stored styles over the current context's. The active
 * palette follows the same dark or light flag, so code that colours things directly agrees with
 * the widgets. text_on_selection works on finished vertices, so it belongs after the windows are
 * drawn and before the frame is rendered.
 */
#include "app/master_app/style.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <imgui_internal.h>

#include "app/gui/fonts.h"

namespace kestrix {

namespace {

constexpr Rgba8 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }

// Both palettes are filled by position, so their entries must keep the field order of
// ThemePalette; two swapped colours would still compile.
const ThemePalette kDark{
    rgb(17, 18, 23),    rgb(25, 27, 34),    rgb(34, 37, 46),    rgb(31, 33, 41),
    rgb(45, 48, 59),    rgb(66, 70, 84),    rgb(232, 234, 240), rgb(250, 251, 254),
    rgb(59, 130, 246),  rgb(255, 255, 255), rgb(226, 78, 84),   rgb(230, 170, 70),
};
const ThemePalette kLight{
    rgb(244, 245, 248), rgb(255, 255, 255), rgb(238, 240, 245), rgb(255, 255, 255),
    rgb(222, 225, 232), rgb(196, 201, 212), rgb(28, 31, 40),    rgb(9, 11, 17),
    rgb(37, 99, 235),   rgb(255, 255, 255), rgb(211, 57, 63),   rgb(190, 130, 30),
};

// Rounds halves up (127.5 gives 128) and clamps before the cast, because converting an
// out-of-range double to an 8-bit integer is undefined.
std::uint8_t round_channel(double v) { return static_cast<std::uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); }

// The two installed styles; one ImGui context at a time uses them.
struct InstalledStyles {
    ImGuiStyle dark;
    ImGuiStyle light;
    bool dark_active = true;
};
InstalledStyles& installed() {
    static InstalledStyles styles;
    return styles;
}

}  // namespace

const ThemePalette& dark_palette() { return kDark; }
const ThemePalette& light_palette() { return kLight; }

// The weight p belongs to the first colour: mixing 200 into 100 with p = 0.08 gives 16 + 92 = 108.
// Alpha is mixed the same way, so two opaque colours stay opaque.
Rgba8 blend(Rgba8 x, Rgba8 y, double p) {
    auto mix = [p](std::uint8_t a, std::uint8_t b) { return round_channel(p * a + (1 - p) * b); };
    return {mix(x.r, y.r), mix(x.g, y.g), mix(x.b, y.b), mix(x.a, y.a)};
}

// Halves the colour channels as well as alpha: 45 gives 22.5, stored as 23, and 255 gives 128.
Rgba8 half_opacity(Rgba8 c) {
    auto half = [](std::uint8_t v) { return round_channel(v / 2.0); };
    return {half(c.r), half(c.g), half(c.b), half(c.a)};
}

void app_visuals(ImGuiStyle& style, const ThemePalette& p) {
    // Mixing towards the text colour suits both themes: it lightens a control under lighter text
    // and darkens one under darker text, twice as strongly when pressed.
    const Rgba8 hover = blend(p.text, p.control, 0.08);
    const Rgba8 pressed = blend(p.text, p.control, 0.16);
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = p.text.vec4();
    c[ImGuiCol_TextDisabled] = blend(p.text, p.window, 0.5).vec4();
    c[ImGuiCol_WindowBg] = p.window.vec4();
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = p.window.vec4();
    c[ImGuiCol_Border] = p.border.vec4();
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_FrameBg] = p.base.vec4();             // text fields: the extreme background
    c[ImGuiCol_FrameBgHovered] = hover.vec4();
    c[ImGuiCol_FrameBgActive] = pressed.vec4();
    c[ImGuiCol_TitleBg] = p.surface.vec4();
    c[ImGuiCol_TitleBgActive] = p.control.vec4();
    c[ImGuiCol_TitleBgCollapsed] = p.surface.vec4();
    c[ImGuiCol_MenuBarBg] = p.base.vec4();           // the panel fill
    c[ImGuiCol_ScrollbarBg] = p.base.vec4();
    c[ImGuiCol_ScrollbarGrab] = p.control.vec4();
    c[ImGuiCol_ScrollbarGrabHovered] = hover.vec4();
    c[ImGuiCol_ScrollbarGrabActive] = pressed.vec4();
    c[ImGuiCol_CheckMark] = p.accent.vec4();
    c[ImGuiCol_SliderGrab] = p.accent.vec4();
    c[ImGuiCol_SliderGrabActive] = p.accent.vec4();
    c[ImGuiCol_Button] = p.control.vec4();
    c[ImGuiCol_ButtonHovered] = hover.vec4();
    c[ImGuiCol_ButtonActive] = pressed.vec4();
    c[ImGuiCol_Header] = p.accent.vec4();            // selected entries
    c[ImGuiCol_HeaderHovered] = hover.vec4();
    c[ImGuiCol_HeaderActive] = pressed.vec4();
    c[ImGuiCol_Separator] = p.border.vec4();
    c[ImGuiCol_SeparatorHovered] = p.border_hover.vec4();
    c[ImGuiCol_SeparatorActive] = p.accent.vec4();
    c[ImGuiCol_ResizeGrip] = p.control.vec4();
    c[ImGuiCol_ResizeGripHovered] = p.border_hover.vec4();
    c[ImGuiCol_ResizeGripActive] = p.accent.vec4();
    c[ImGuiCol_Tab] = p.control.vec4();              // an open tab: the open state
    c[ImGuiCol_TabHovered] = hover.vec4();
    c[ImGuiCol_TabActive] = pressed.vec4();
    c[ImGuiCol_TabUnfocused] = p.control.vec4();
    c[ImGuiCol_TabUnfocusedActive] = p.control.vec4();
    c[ImGuiCol_TableHeaderBg] = p.control.vec4();
    c[ImGuiCol_TableBorderStrong] = p.border.vec4();
    c[ImGuiCol_TableBorderLight] = p.border.vec4();
    c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_TableRowBgAlt] = half_opacity(p.control).vec4();  // the faint background of striped rows
    // text_on_selection finds selections by this exact colour. Selected entries use the same
    // accent through ImGuiCol_Header, so their text is recoloured too.
    c[ImGuiCol_TextSelectedBg] = p.accent.vec4();
    c[ImGuiCol_DragDropTarget] = p.warning.vec4();
    c[ImGuiCol_NavHighlight] = p.accent.vec4();
    c[ImGuiCol_PlotLines] = p.accent.vec4();
    c[ImGuiCol_PlotHistogram] = p.accent.vec4();
    style.WindowBorderSize = 1.0f;
    style.FrameBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    style.ChildBorderSize = 1.0f;
}

void app_text_styles(ImGuiStyle& style) {
    style.ItemSpacing = ImVec2(7.42f, 7.42f);
    const float body = text_style_size(TextStyle::body);
    // Aims at a frame height of 29.4: a body size of 14 gets (29.4 - 14) / 2 = 7.7. From 18.2
    // upwards the minimum of 5.6 holds and the frame grows with the font.
    style.FramePadding = ImVec2(9.38f, std::max(5.6f, (29.4f - body) / 2.0f));
}

void install_app_styles() {
    InstalledStyles& s = installed();
    // Starting from default styles makes a repeated call give the same result. Only the stored
    // copies change; the context sees them at the next apply_theme.
    s.dark = ImGuiStyle();
    s.light = ImGuiStyle();
    app_visuals(s.dark, dark_palette());
    app_visuals(s.light, light_palette());
    app_text_styles(s.dark);
    app_text_styles(s.light);
    // Has to follow app_visuals, which sets the border from the palette. Separators and table
    // lines keep the palette's colour.
    s.dark.Colors[ImGuiCol_Border] = Rgba8{120, 120, 120, 255}.vec4();
    s.light.Colors[ImGuiCol_Border] = Rgba8{140, 140, 140, 255}.vec4();
}

void apply_theme(std::string_view key, std::optional<bool> desktop_prefers_dark) {
    InstalledStyles& s = installed();
    // Any key other than "dark" or "light" follows the desktop, and an unknown desktop preference
    // means dark.
    if (key == "dark") s.dark_active = true;
    else if (key == "light") s.dark_active = false;
    else s.dark_active = desktop_prefers_dark.value_or(true);
    // Replaces the whole style, including changes made to it directly. Between a style push and
    // its pop this would let the pop restore a value of the old theme. Without a context only the
    // flag changes, and a later call has to copy the style.
    if (ImGui::GetCurrentContext()) ImGui::GetStyle() = s.dark_active ? s.dark : s.light;
}

bool dark_theme_active() { return installed().dark_active; }

const ThemePalette& active_palette() { return dark_theme_active() ? dark_palette() : light_palette(); }

ImU32 panel_fill() { return active_palette().base.u32(); }

bool window_sized_by_hand(ImGuiWindow* window) {
    const ImGuiID active = GImGui->ActiveId;
    if (active == 0) return false;
    // One counter serves both kinds of handle: the four resize corners, and the four borders,
    // whose ImGuiDir values left, right, up and down are 0 to 3.
    for (int n = 0; n < 4; ++n) {
        if (active == ImGui::GetWindowResizeCornerID(window, n) ||
            active == ImGui::GetWindowResizeBorderID(window, static_cast<ImGuiDir>(n)))
            return true;
    }
    return false;
}

void fit_when_content_changes(ImGuiWindow* window) {
    const ImVec2 fit = ImGui::CalcWindowNextAutoFitSize(window);
    // The half-point tolerance keeps rounding from causing endless refits: a fit of 300.4 against
    // 300 is left alone, 301 is not. A size dragged by the user differs as well, so calling this
    // afterwards undoes the drag.
    if (std::abs(fit.x - window->SizeFull.x) > 0.5f || std::abs(fit.y - window->SizeFull.y) > 0.5f) {
        window->AutoFitFramesX = window->AutoFitFramesY = 1;
        // Lets the window shrink to its content; otherwise the refit could only enlarge it.
        window->AutoFitOnlyGrows = false;
    }
}

bool section_header(const char* label) {
    // The hovered and pressed header colours are the widget states already.
    ImGui::PushStyleColor(ImGuiCol_Header, active_palette().control.vec4());
    const bool open = ImGui::CollapsingHeader(label);
    // Popped before returning, so that selected entries inside the section get the accent again.
    ImGui::PopStyleColor();
    return open;
}

namespace {

// Four vertices from `at` that form one axis-aligned rectangle of one colour, as the
// toolkit writes a filled rectangle or a glyph.
bool is_quad(const ImVector<ImDrawVert>& v, int at) {
    if (at + 3 >= v.Size) return false;
    const ImDrawVert* q = &v[at];
    // Corners run clockwise from the top left. Exact comparison works because the toolkit writes
    // the same coordinate into both vertices of an edge.
    return q[0].col == q[1].col && q[0].col == q[2].col && q[0].col == q[3].col && q[0].pos.y == q[1].pos.y &&
           q[1].pos.x == q[2].pos.x && q[2].pos.y == q[3].pos.y && q[3].pos.x == q[0].pos.x;
}

// Plain fills point all four vertices at the font atlas's white pixel, while glyphs use their own
// area of it.
bool untextured(const ImDrawVert* q, ImVec2 white) {
    for (int i = 0; i < 4; ++i)
        if (q[i].uv.x != white.x || q[i].uv.y != white.y) return false;
    return true;
}

// In one draw list: every glyph of the text colour that stands on a rectangle of the
// selection fill drawn before it takes the colour on the selection. The toolkit draws a
// widget's fill right before its text, so the rectangles kept are those since the last
// rectangle of another colour (the selected lines of a text field stay together).
void recolour_glyphs_on_selection(ImDrawList& list, ImU32 selection, ImU32 text, ImU32 on_selection, ImVec2 white) {
    std::vector<ImRect> fills;
    ImVector<ImDrawVert>& v = list.VtxBuffer;
    for (int i = 0; i < v.Size;) {
        if (!is_quad(v, i)) {
            // Lines and rounded shapes are not quads; moving on by a single vertex finds the next
            // quad wherever it starts.
            ++i;
            continue;
        }
        ImDrawVert* q = &v[i];
        if (untextured(q, white)) {
            if (q[0].col == selection) fills.emplace_back(q[0].pos, q[2].pos);
            else fills.clear();
        } else if (q[0].col == text && !fills.empty()) {
            const ImVec2 centre((q[0].pos.x + q[2].pos.x) * 0.5f, (q[0].pos.y + q[2].pos.y) * 0.5f);
            // The centre decides, so a glyph that sticks out slightly over the edge of the
            // selection still counts as on it.
            if (std::ranges::any_of(fills, [&](const ImRect& r) { return r.Contains(centre); })) {
                for (int k = 0; k < 4; ++k) q[k].col = on_selection;
            }
        }
        i += 4;
    }
}

}  // namespace

void text_on_selection() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context) return;
    ImGuiContext& g = *context;
    // These colours come from the style in force at this call. Text drawn under another pushed
    // colour or alpha does not match and keeps its colour.
    const ImU32 selection = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 on_selection = active_palette().on_accent.u32();
    for (ImGuiWindow* w : g.Windows) {
        if (w->Active && w->DrawList)
            recolour_glyphs_on_selection(*w->DrawList, selection, text, on_selection, g.DrawListSharedData.TexUvWhitePixel);
    }
}

void next_window_size_limits(ImVec2 min, ImVec2 max) {
    const ImVec2 low(std::ceil(min.x), std::ceil(min.y));
    // Limits round inwards, so 200.3 to 400.7 becomes 201 to 400. If the maximum falls below the
    // minimum, the minimum wins.
    const ImVec2 high(std::max(low.x, std::floor(max.x)), std::max(low.y, std::floor(max.y)));
    // The toolkit clamps the size into [low, high] first, then calls this, then cuts to
    // whole points: rounded up here, the cut takes nothing away (and high is whole).
    ImGui::SetNextWindowSizeConstraints(low, high, [](ImGuiSizeCallbackData* data) {
        data->DesiredSize = ImVec2(std::ceil(data->DesiredSize.x), std::ceil(data->DesiredSize.y));
    });
}

float title_bar_width(std::string_view title, bool close_box, bool collapse_arrow) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button = ImGui::GetFontSize() + style.ItemInnerSpacing.x;
    // The last argument leaves out everything from "##" on, as the title bar does. With padding
    // 9.38, a text of 100, font size 14 and inner spacing 4, a close box gives 18.76 + 100 + 18 =
    // 136.76.
    float width = style.FramePadding.x * 2 + ImGui::CalcTextSize(title.data(), title.data() + title.size(), true).x;
    if (close_box) width += button;
    if (collapse_arrow && style.WindowMenuButtonPosition != ImGuiDir_None) width += button;
    return width;
}

}  // namespace kestrix
