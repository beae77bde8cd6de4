// A poll window of the real program under a virtual X server, polling a local Modbus peer.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/gui/app_icon.h"
#include "app/master_app/style.h"
#include "core/settings/settings.h"
#include "tests/support/kestrix_process.h"
#include "tests/support/peers.h"
#include "tests/support/screen_text.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace kestrix::test {
namespace {

// Whether the picture holds a pixel of exactly this colour ("#34A853").
bool picture_has_color(const Xvfb& x, const std::string& png, const std::string& hex) {
    const auto histogram = x.run({"convert", png, "-format", "%c", "histogram:info:-"});
    return histogram && histogram->find(hex) != std::string::npos;
}

// Starts the program on the virtual X server with these settings in its configuration
// folder, and waits for its window.
std::optional<KestrixProcess> start_with(const Xvfb& x, const TempDir& config, const Settings& settings) {
    const std::filesystem::path file = settings_file_in(config.path());
    std::filesystem::create_directories(file.parent_path());
    if (!save_settings_to(file, settings)) return std::nullopt;
    auto p = KestrixProcess::start({}, x.environment(config.path()));
    if (!p || !wait_for([&] { return x.window_of_class("Kestrix"); }, 30s)) return std::nullopt;
    return p;
}

TEST(PollWindowEndToEnd, AWindowPollingALocalPeerShowsItsValues) {
    auto x = Xvfb::start();
    if (!x) GTEST_SKIP() << Xvfb::missing_reason();
    auto peer = ModbusPeer::start(PeerOptions{});
    ASSERT_TRUE(peer);

    TempDir config;
    Settings settings = default_settings();
    settings.conn = peer->settings();
    settings.auto_connect = true;
    settings.show_hints = false;
    settings.hints_seen = {"H-1"};
    settings.default_window.address = 100;
    settings.default_window.quantity = 10;
    settings.default_window.scan_rate = 200;
    auto p = start_with(*x, config, settings);
    ASSERT_TRUE(p) << "no Kestrix window appeared";

    // The window connects by itself after a second and shows the peer's registers 100 to
    // 109, where it showed zeros; the red "No connection" line goes.
    TempDir shots;
    ScreenReader screen(*x, shots.path());
    EXPECT_TRUE(screen.wait_until_words_shown({"100", "101", "102", "103", "104", "105", "106", "107", "108", "109"}))
        << screen.last();
    const std::string shot = shots.file("screen.png");
    EXPECT_FALSE(picture_has_color(*x, shot, "#FF0000")) << "the red error line is still shown";
    if (const char* keep = std::getenv("KESTRIX_KEEP_SCREENSHOT")) std::filesystem::copy_file(shot, keep,
        std::filesystem::copy_options::overwrite_existing);

    if (auto w = x->window_of_class("Kestrix")) x->request_close(*w);
    EXPECT_EQ(p->wait(30s), 0);
}

// The light theme draws the text of a selected cell in white on the blue selection. A new
// window's first cell is selected; its fill is the only patch of the accent colour on the
// screen, and inside it the digit's pixels must be light, none of them dark.
TEST(PollWindowEndToEnd, TheLightThemeDrawsTheSelectedCellsTextInWhiteOnTheAccent) {
    auto x = Xvfb::start();
    if (!x) GTEST_SKIP() << Xvfb::missing_reason();
    TempDir config;
    Settings settings = default_settings();
    settings.theme = "light";
    settings.show_hints = false;
    auto p = start_with(*x, config, settings);
    ASSERT_TRUE(p) << "no Kestrix window appeared";

    const Rgba8 accent = light_palette().accent;
    struct Cell {
        int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
        int light = 0, dark = 0;  // text pixels inside it
    };
    const std::string shot = config.path() + "/light.png";
    const auto selected_cell = [&]() -> std::optional<Cell> {
        if (!x->screenshot(shot)) return std::nullopt;
        const std::string bytes = read_file(shot);
        const RgbaImage image = decode_png_rgba(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        const auto at = [&](int px, int py) { return &image.pixels[(static_cast<std::size_t>(py) * image.width + px) * 4]; };
        Cell c;
        for (int py = 0; py < static_cast<int>(image.height); ++py) {
            for (int px = 0; px < static_cast<int>(image.width); ++px) {
                const std::uint8_t* v = at(px, py);
                if (v[0] != accent.r || v[1] != accent.g || v[2] != accent.b) continue;
                c.left = std::min(c.left, px), c.right = std::max(c.right, px);
                c.top = std::min(c.top, py), c.bottom = std::max(c.bottom, py);
            }
        }
        if (c.right < 0) return std::nullopt;
        for (int py = c.top; py <= c.bottom; ++py) {
            for (int px = c.left; px <= c.right; ++px) {
                const std::uint8_t* v = at(px, py);
                if (std::min({v[0], v[1], v[2]}) >= 200) ++c.light;
                if (std::max({v[0], v[1], v[2]}) <= 100) ++c.dark;
            }
        }
        return c;
    };
    const auto cell = wait_for(selected_cell, 30s);
    ASSERT_TRUE(cell) << "no selected cell on the screen; see " << shot;
    EXPECT_LT(cell->right - cell->left, 200) << "the accent colour is not one cell's";
    EXPECT_LT(cell->bottom - cell->top, 60) << "the accent colour is not one cell's";
    EXPECT_GT(cell->light, 0) << "no white text on the selection; see " << shot;
    EXPECT_EQ(cell->dark, 0) << "dark text on the selection; see " << shot;

    if (auto w = x->window_of_class("Kestrix")) x->request_close(*w);
    EXPECT_EQ(p->wait(30s), 0);
}

}  // namespace
}  // namespace kestrix::test
