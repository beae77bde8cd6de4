#include "app/gui/fonts.h"

#include <sys/stat.h>

#include <stb_truetype.h>

#include <fstream>
#include <iterator>

namespace kestrix {

namespace {

AppFonts g_fonts;

// A regular file that holds a font the rasteriser can open: the atlas would stop the
// program on one it cannot.
bool usable_font_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (64 << 20)) return false;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || data.empty()) return false;
    const int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
    if (offset < 0) return false;
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, data.data(), offset) != 0;
}

ImFont* add_font(ImFontAtlas& atlas, const std::string& path, float size, bool found) {
    if (found) {
        ImFontConfig config;
        config.OversampleH = 2;
        config.OversampleV = 1;
        if (ImFont* font = atlas.AddFontFromFileTTF(path.c_str(), size, &config, app_glyph_ranges())) return font;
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
    const std::string sans = folder + "/DejaVuSans.ttf";
    const std::string mono = folder + "/DejaVuSansMono.ttf";
    const bool have_sans = usable_font_file(sans);
    const bool have_mono = usable_font_file(mono);
    AppFonts fonts;
    fonts.body = add_font(atlas, sans, text_style_size(TextStyle::body), have_sans);
    fonts.heading = add_font(atlas, sans, text_style_size(TextStyle::heading), have_sans);
    fonts.small = add_font(atlas, sans, text_style_size(TextStyle::small), have_sans);
    fonts.monospace = add_font(atlas, mono, text_style_size(TextStyle::monospace), have_mono);
    fonts.about_heading = add_font(atlas, sans, 28.0f, have_sans);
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
