// The real program under a virtual X server: Connection Setup, opened with its keyboard
// shortcut (F3, the same command as its menu entry), connects to a pymodbus peer on
// 127.0.0.1 with OK, and the poll window's values appear.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/file_io.h"
#include "core/files/mbp.h"
#include "core/files/placement.h"
#include "core/settings/settings.h"
#include "tests/support/kestrix_process.h"
#include "tests/support/peers.h"
#include "tests/support/screen_text.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace kestrix::test {
namespace {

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
    ASSERT_TRUE(save_settings_to(settings_file_in(config.path()), settings).ok());
    // Holding registers 100 to 109: the peer answers 100 to 109, the window shows 0 until then.
    TempDir files;
    const std::string doc = files.file("tank.mbp");
    PollWindow tank = new_poll_window(1, 3, 100, 10, 250);
    const WindowPlacement tall = make_placement(1, 0, 0, 300, 480);  // every row in sight
    tank.placement.assign(tall.begin(), tall.end());
    ASSERT_TRUE(write_file_atomic(doc, write_poll_document(tank)).ok());

    auto p = KestrixProcess::start({doc}, x->environment(config.path()));
    ASSERT_TRUE(p);
    auto window = wait_for([&] { return x->window_of_class("Kestrix"); }, 30s);
    ASSERT_TRUE(window) << "no Kestrix window appeared";
    ASSERT_TRUE(xdotool(*x, {"windowfocus", "--sync", std::to_string(*window)}));
    ScreenReader screen(*x, files.path());
    // The window has drawn its document: the address 100 heads its value column.
    ASSERT_TRUE(screen.wait_until_words_shown({"00100"})) << screen.last();

    ASSERT_TRUE(xdotool(*x, {"key", "F3"}));
    // (Its title would not do: the menu bar reads "Connection Setup" too.)
    const std::initializer_list<std::string_view> dialog{"Server port", "Connect timeout"};
    ASSERT_TRUE(screen.wait_until_shown(dialog)) << "F3 did not open Connection Setup; " << screen.last();

    ASSERT_TRUE(xdotool(*x, {"key", "Return"}));  // OK
    EXPECT_TRUE(screen.wait_until_words_shown({"100", "101", "102", "103", "104", "105", "106", "107", "108", "109"}))
        << "the poll window's values did not appear; " << screen.last();
    EXPECT_TRUE(screen.wait_until_gone(dialog)) << screen.last();

    ASSERT_TRUE(x->request_close(*window));
    EXPECT_EQ(p->wait(30s), 0);
    // OK stored the connection it made.
    const Settings stored = load_settings_from(settings_file_in(config.path()));
    EXPECT_EQ(stored.conn.port, peer->port());
    EXPECT_EQ(stored.host_history.front(), "127.0.0.1");
}

}  // namespace
}  // namespace kestrix::test
