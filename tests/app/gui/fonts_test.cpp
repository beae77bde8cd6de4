// The program's fonts: DejaVu when its files are there, ImGui's built-in font otherwise.
#include "app/gui/fonts.h"

#include <gtest/gtest.h>

#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

// The destructor body runs before the member is destroyed, so the shared record behind app_fonts()
// is dropped while the fonts it points to still exist.
struct Atlas {
    ImFontAtlas atlas;
    ~Atlas() { forget_app_fonts(); }
};

TEST(Fonts, DejaVuAtTheTextStyleSizes) {
    Atlas a;
    const AppFonts fonts = load_app_fonts(a.atlas);
    if (!fonts.dejavu) GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu-core) are not installed";
    ASSERT_TRUE(a.atlas.Build());
    EXPECT_EQ(fonts.faces, (std::vector<std::string>{"DejaVu Sans", "DejaVu Sans Mono"}));
    // The other sizes are multiples of this 14: 20.58 is 1.47 times, 11.2 is 0.8, 12.6 is 0.9 and
    // 28 is twice.
    EXPECT_FLOAT_EQ(fonts.body->FontSize, 14.0f);
    EXPECT_FLOAT_EQ(fonts.heading->FontSize, 20.58f);
    EXPECT_FLOAT_EQ(fonts.small->FontSize, 11.2f);
    EXPECT_FLOAT_EQ(fonts.monospace->FontSize, 12.6f);
    EXPECT_FLOAT_EQ(fonts.about_heading->FontSize, 28.0f);
    // The glyphs the menus and bars use are in the atlas.
    for (ImWchar c : {ImWchar(0x00B0), ImWchar(0x03A9), ImWchar(0x2713), ImWchar(0x25B6)}) {
        // The NoFallback lookup gives null for an absent glyph; plain FindGlyph would return the
        // replacement glyph and hide the gap.
        EXPECT_NE(fonts.body->FindGlyphNoFallback(c), nullptr) << std::hex << c;
    }
    EXPECT_EQ(app_fonts().body, fonts.body);
}

TEST(Fonts, MissingOrDamagedFilesFallBackToTheBuiltInFont) {
    // The block below ends the first atlas, and forgets its fonts, before the second load.
    test::TempDir empty;
    {
        Atlas a;
        const AppFonts fonts = load_app_fonts(a.atlas, empty.path());
        EXPECT_FALSE(fonts.dejavu);
        EXPECT_TRUE(fonts.faces.empty());
        ASSERT_TRUE(a.atlas.Build());
        ASSERT_TRUE(fonts.body);
        EXPECT_FLOAT_EQ(fonts.body->FontSize, 14.0f);
        EXPECT_NE(fonts.body->FindGlyphNoFallback('A'), nullptr);
    }
    test::TempDir damaged;
    ASSERT_TRUE(test::write_file(damaged.file("DejaVuSans.ttf"), "not a font"));
    // Both files exist, one of 10 bytes and one of 4096, so finding them is not enough to report
    // DejaVu as loaded.
    ASSERT_TRUE(test::write_file(damaged.file("DejaVuSansMono.ttf"), std::string(4096, 'x')));
    Atlas a;
    const AppFonts fonts = load_app_fonts(a.atlas, damaged.path());
    EXPECT_FALSE(fonts.dejavu);
    ASSERT_TRUE(a.atlas.Build());
    ASSERT_TRUE(fonts.monospace);
    EXPECT_NE(fonts.monospace->FindGlyphNoFallback('A'), nullptr);
}

}  // namespace
}  // namespace kestrix
