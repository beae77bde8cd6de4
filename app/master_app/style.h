// The program's look on top of ImGui's defaults: a dark and a light colour scheme, the
// text styles (fonts) and spacings. The first frame installs both styles; the theme
// setting ("dark", "light", anything else: follow the desktop) picks one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

struct ImGuiWindow;

namespace kestrix {

struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    constexpr bool operator==(const Rgba8&) const = default;
    ImVec4 vec4() const { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }
    ImU32 u32() const { return IM_COL32(r, g, b, a); }
};

// The colours a scheme is built from.
struct ThemePalette {
    Rgba8 base, surface, control, window, border, border_hover, text, text_strong, accent, on_accent, error, warning;
};
const ThemePalette& dark_palette();
const ThemePalette& light_palette();

// p * x + (1 - p) * y per channel (alpha included), rounded to the nearest integer.
Rgba8 blend(Rgba8 x, Rgba8 y, double p);
// A colour with every channel, alpha included, halved and rounded.
Rgba8 half_opacity(Rgba8 c);

// The colours of one style from a palette: widget states (rest, hovered, pressed, open),
// selection, text cursor, striped rows, text field and scroll backgrounds, warning and
// error text, window fill and border. Strokes are 1 point wide.
void app_visuals(ImGuiStyle& style, const ThemePalette& palette);

// The spacings: 7.42 between items; frames (buttons, fields) with an inner margin of
// 9.38 points across and at least 5.6 down, as tall as the 29.4-point interaction height
// for the body font.
void app_text_styles(ImGuiStyle& style);

// The first-frame chores on the styles: both schemes with app_visuals and
// app_text_styles, and buttons at rest outlined in grey (120 dark, 140 light).
void install_app_styles();
// Chooses the style by the theme key: "dark", "light"; anything else follows the
// desktop (dark when the desktop does not say).
void apply_theme(std::string_view key, std::optional<bool> desktop_prefers_dark);
bool dark_theme_active();
// The palette of the style in use.
const ThemePalette& active_palette();

// Fill of the panels and the central area behind the poll windows.
ImU32 panel_fill();
// Text on the selection: the toolkit draws a label or a text field's text in the text
// colour whatever lies under it; this gives every glyph of the text colour that stands
// on the selection fill (`accent`: a selected entry or cell, selected characters of a
// text field) the selection stroke (`on_accent`) instead. Call once a frame after every
// window is built.
void text_on_selection();
// A collapsing section header ("Advanced", "Series settings"): the style gives the header
// colour to selected entries (the selection fill), so a header at rest is drawn as a
// widget at rest (`control`), hovered and pressed as the widget states are. Returns
// whether the section is open.
bool section_header(const char* label);
// The red of error labels: (255, 0, 0).
inline constexpr ImU32 kErrorRed = IM_COL32(255, 0, 0, 255);

// Window sizes for the next window (ImGui::SetNextWindowSizeConstraints) between `min` and
// `max`, in whole points rounded up: the title bar and the spacings are fractions of a
// point, and a window whose size the toolkit cuts down to whole points would be a
// fraction too small for the content it was fitted to and show a scroll bar with
// nothing to scroll.
void next_window_size_limits(ImVec2 min, ImVec2 max);
// Whether the user is sizing the window by hand in this frame (a resize grip or border held).
bool window_sized_by_hand(ImGuiWindow* window);
// For a window that follows its content (until sized by hand): when its content asks for
// another size than the window has, the toolkit fits it again in the next Begin, sizing it
// and deciding its scroll bars in the same frame. Call before Begin and after the window's
// size limits (next_window_size_limits), within which the fitted size is measured in whole
// points; it fits only when the content asks for another size, since the toolkit takes no
// sizing by hand in a fitting frame.
void fit_when_content_changes(ImGuiWindow* window);
// The width a window's title bar needs to show the whole title beside its close box (when
// it has one) and its collapse arrow (when it has one), as the toolkit lays it out.
float title_bar_width(std::string_view title, bool close_box, bool collapse_arrow);

}  // namespace kestrix
