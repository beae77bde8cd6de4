// The real program under a virtual X server: Connection Setup, opened with its keyboard
// shortcut (F3, the same command as its menu entry), connects to a pymodbus peer on
// 127.0.0.1 with OK, and the poll window's values appear.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/file_io.h"
#include "core/files/mbp.h"
#include "core/settings/settings.h"
#include "tests/support/kestrix_process.h"
#include "tests/support/peers.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace kestrix::test {
namespace {

// The signature of a part of the program window's picture: the value column of the poll
// window, left of where the Connection Setup dialog opens; or of the whole window.
std::optional<std::string> picture(const Xvfb& x, unsigned long window, const std::string& png, bool grid_only) {
    if (!x.run({"import", "-window", std::to_string(window), png})) return std::nullopt;
    std::vector<std::string> argv{"convert", png};
    if (grid_only) argv.insert(argv.end(), {"-crop", "170x400+8+120", "+repage"});
    argv.insert(argv.end(), {"-format", "%#\n", "info:"});
    auto signature = x.run(argv);
    if (!signature || signature->empty()) return std::nullopt;
    return signature;
}

std::optional<std::string> grid_picture(const Xvfb& x, unsigned long window, const std::string& png) {
    return picture(x, window, png, true);
}

// Whether the last picture of the whole window shows red text: the poll window's
// "No connection" line (no dialog is open when this is asked).
bool shows_red_text(const Xvfb& x, const std::string& png) {
    auto mean = x.run({"convert", png, "-fx", "(r>0.8&&g<0.25&&b<0.25)?1:0", "-format", "%[fx:mean]\n", "info:"});
    return mean && std::stod(*mean) > 0;
}

bool xdotool(const Xvfb& x, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return x.run(argv).has_value();
}

TEST(ConnectionSetupEndToEnd, F3ThenOkConnectsAndThePollWindowShowsTheSlavesValues) {
    auto x = Xvfb::start();
    if (!x) GTEST_SKIP() << Xvfb::missing_reason();
    auto peer = ModbusPeer::start({});
    ASSERT_TRUE(peer);

    // The stored connection names the peer; the program does not connect by itself.
    TempDir config;
    Settings settings = default_settings();
    settings.conn.conn_type = ConnType::tcp;
    settings.conn.host = "127.0.0.1";
    settings.conn.port = peer->port();
    settings.auto_connect = false;
    ASSERT_TRUE(save_settings_to(config.path() + "/tarnwell/master.json", settings).ok());
    // Holding registers 100 to 109: the peer answers 100 to 109, the window shows 0 until then.
    TempDir files;
    const std::string doc = files.file("tank.mbp");
    ASSERT_TRUE(write_file_atomic(doc, write_poll_document(new_poll_window(1, 3, 100, 10, 250))).ok());

    auto p = KestrixProcess::start({doc}, x->environment(config.path()));
    ASSERT_TRUE(p);
    auto window = wait_for([&] { return x->window_of_class("Kestrix"); }, 30s);
    ASSERT_TRUE(window) << "no Kestrix window appeared";
    ASSERT_TRUE(xdotool(*x, {"windowfocus", "--sync", std::to_string(*window)}));
    const std::string png = files.file("shot.png");
    // The window has drawn its document once the "No connection" line shows.
    ASSERT_TRUE(wait_for([&] { return picture(*x, *window, png, false) && shows_red_text(*x, png); }, 30s))
        << "no \"No connection\" line before connecting";
    const auto before = grid_picture(*x, *window, png);
    ASSERT_TRUE(before);
    const auto full_before = picture(*x, *window, png, false);
    ASSERT_TRUE(full_before);

    // The dialog opens beside the grid.
    ASSERT_TRUE(xdotool(*x, {"key", "F3"}));
    ASSERT_TRUE(wait_for([&] {
        auto now = picture(*x, *window, png, false);
        return now && *now != *full_before;
    }, 30s)) << "F3 did not open Connection Setup";

    ASSERT_TRUE(xdotool(*x, {"key", "Return"}));  // OK
    // Once the dialog has closed and the poll window has the focus again, its value
    // column shows 100 to 109 and no "No connection" line where it showed zeros.
    EXPECT_TRUE(wait_for([&] {
        auto grid = grid_picture(*x, *window, png);
        return grid && *grid != *before && picture(*x, *window, png, false) && !shows_red_text(*x, png);
    }, 30s)) << "the poll window's values did not appear";

    ASSERT_TRUE(x->request_close(*window));
    EXPECT_EQ(p->wait(30s), 0);
    // OK stored the connection it made.
    const Settings stored = load_settings_from(config.path() + "/tarnwell/master.json");
    EXPECT_EQ(stored.conn.port, peer->port());
    EXPECT_EQ(stored.host_history.front(), "127.0.0.1");
}

}  // namespace
}  // namespace kestrix::test
