// The program's fonts: DejaVu Sans for text and DejaVu Sans Mono for the monospace style,
// at the sizes of the five text styles, with the glyphs the menus, toolbar and bars use
// (Latin, Greek, punctuation, arrows, shapes, check marks). When a font file is missing
// ImGui's built-in font takes its place; loading never fails.
#pragma once

#include <string>
#include <vector>

#include <imgui.h>

namespace kestrix {

enum class TextStyle { heading, body, button, small, monospace };

// The size in points: heading 20.58, body and button 14, small 11.2, monospace 12.6.
float text_style_size(TextStyle style);

struct AppFonts {
    ImFont* heading = nullptr;
    ImFont* body = nullptr;       // the default font
    ImFont* small = nullptr;
    ImFont* monospace = nullptr;
    ImFont* about_heading = nullptr;  // 28 points
    bool dejavu = false;          // the DejaVu files were found
    // The face names of the font files that were loaded ("DejaVu Sans", "DejaVu Sans
    // Mono"); empty when only the built-in font is in use. The Font dialog offers them.
    std::vector<std::string> faces;
};

inline constexpr const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu";

// Adds the fonts to the atlas (which the caller then builds) and makes them the ones
// app_fonts() gives.
AppFonts load_app_fonts(ImFontAtlas& atlas, const std::string& folder = kDejaVuFolder);
const AppFonts& app_fonts();
// Drops the fonts of a context that is going away.
void forget_app_fonts();
// The font of a text style; the current font when none is loaded.
ImFont* text_style_font(TextStyle style);

// The glyph ranges every font is loaded with.
const ImWchar* app_glyph_ranges();

}  // namespace kestrix
