#include "app/gui/fonts.h"

#include <stb_truetype.h>

#include <cstring>
#include <optional>
#include <vector>

#include "core/base/file_io.h"

namespace kestrix {

namespace {

AppFonts g_fonts;

// The bytes of a font the rasteriser can open, read once from a regular file (never
// waiting on a FIFO or a device in the font's place); nothing for any other file, which
// the atlas would stop the program on.
std::optional<std::vector<unsigned char>> read_font_file(const std::string& path) {
    auto bytes = read_regular_file(path, std::uint64_t{64} << 20);
    if (!bytes || bytes->empty()) return std::nullopt;
    const int offset = stbtt_GetFontOffsetForIndex(bytes->data(), 0);
    if (offset < 0) return std::nullopt;
    stbtt_fontinfo info;
    if (stbtt_InitFont(&info, bytes->data(), offset) == 0) return std::nullopt;
    return std::move(bytes).value();
}

// The font at the size from the bytes read (the atlas keeps its own copy), else the
// built-in font.
ImFont* add_font(ImFontAtlas& atlas, const std::optional<std::vector<unsigned char>>& data, float size) {
    if (data) {
        ImFontConfig config;
        config.OversampleH = 2;
        config.OversampleV = 1;
        void* owned = IM_ALLOC(data->size());
        std::memcpy(owned, data->data(), data->size());
        if (ImFont* font = atlas.AddFontFromMemoryTTF(owned, static_cast<int>(data->size()), size, &config,
                                                      app_glyph_ranges()))
            return font;
    }
    ImFontConfig config;
    config.SizePixels = size;
    return atlas.AddFontDefault(&config);
}

}  // namespace

float text_style_size(TextStyle style) {
    switch (style) {
    case TextStyle::heading: return 20.58f;
    case TextStyle::body:
    case TextStyle::button: return 14.0f;
    case TextStyle::small: return 11.2f;
    case TextStyle::monospace: return 12.6f;
    }
    return 14.0f;
}

const ImWchar* app_glyph_ranges() {
    static const ImWchar ranges[] = {
        0x0020, 0x00FF,  // Basic Latin, Latin-1 Supplement
        0x0100, 0x017F,  // Latin Extended-A
        0x0370, 0x03FF,  // Greek
        0x2000, 0x206F,  // General Punctuation
        0x2100, 0x214F,  // Letterlike Symbols
        0x2190, 0x21FF,  // Arrows
        0x2200, 0x22FF,  // Mathematical Operators
        0x2300, 0x23FF,  // Miscellaneous Technical
        0x2500, 0x25FF,  // Box Drawing, Block Elements, Geometric Shapes
        0x2600, 0x26FF,  // Miscellaneous Symbols
        0x2700, 0x27BF,  // Dingbats (check marks)
        0xFFFD, 0xFFFD,  // the replacement character
        0,
    };
    return ranges;
}

AppFonts load_app_fonts(ImFontAtlas& atlas, const std::string& folder) {
    const auto sans = read_font_file(folder + "/DejaVuSans.ttf");
    const auto mono = read_font_file(folder + "/DejaVuSansMono.ttf");
    const bool have_sans = sans.has_value();
    const bool have_mono = mono.has_value();
    AppFonts fonts;
    fonts.body = add_font(atlas, sans, text_style_size(TextStyle::body));
    fonts.heading = add_font(atlas, sans, text_style_size(TextStyle::heading));
    fonts.small = add_font(atlas, sans, text_style_size(TextStyle::small));
    fonts.monospace = add_font(atlas, mono, text_style_size(TextStyle::monospace));
    fonts.about_heading = add_font(atlas, sans, 28.0f);
    fonts.dejavu = have_sans && have_mono;
    if (have_sans) fonts.faces.push_back("DejaVu Sans");
    if (have_mono) fonts.faces.push_back("DejaVu Sans Mono");
    g_fonts = fonts;
    return fonts;
}

const AppFonts& app_fonts() { return g_fonts; }

void forget_app_fonts() { g_fonts = AppFonts(); }

ImFont* text_style_font(TextStyle style) {
    ImFont* font = nullptr;
    switch (style) {
    case TextStyle::heading: font = g_fonts.heading; break;
    case TextStyle::body:
    case TextStyle::button: font = g_fonts.body; break;
    case TextStyle::small: font = g_fonts.small; break;
    case TextStyle::monospace: font = g_fonts.monospace; break;
    }
    return font ? font : ImGui::GetFont();
}

}  // namespace kestrix
