// A poll window of the real program under a virtual X server, polling a local Modbus peer.
#include <gtest/gtest.h>

#include <filesystem>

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
    const auto file = std::filesystem::path(config.path()) / "tarnwell" / "master.json";
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(save_settings_to(file, settings));

    auto p = KestrixProcess::start({}, x->environment(config.path()));
    ASSERT_TRUE(p);
    ASSERT_TRUE(wait_for([&] { return x->window_of_class("Kestrix"); }, 30s)) << "no Kestrix window appeared";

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

}  // namespace
}  // namespace kestrix::test
