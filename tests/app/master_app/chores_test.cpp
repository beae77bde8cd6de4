// The housekeeping steps of the frame: automatic connection after start, title, theme,
// the delayed chart-settings save, and the close flow with its save questions.
#include "app/master_app/chores.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "app/master_app/style.h"
#include "core/base/file_io.h"
#include "tests/support/gui_driver.h"
#include "tests/support/sockets.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;
using test::GuiDriver;
using test::GuiTestApp;

std::size_t count_dialogs(const MasterApp& app, DialogKind kind) {
    return static_cast<std::size_t>(std::ranges::count_if(app.dialogs, [kind](const DialogEntry& d) { return d.kind == kind; }));
}

std::uint32_t add_modified(MasterApp& app) {
    auto added = add_window(app, new_poll_window(1, 3, 0, 4, 1000), std::nullopt);
    find_window(app, added.window_id)->document.modified = true;
    return added.window_id;
}

std::optional<std::string> settings_text(const GuiTestApp& t) {
    return test::read_file_if_present(t.settings_file());
}

TEST(Title, NamesTheWorkspaceStemAndIsSentOnlyWhenItChanges) {
    struct Case {
        std::optional<std::string> workspace;
        std::string title;
    };
    const Case cases[] = {
        {std::nullopt, "Kestrix"},
        {"/plant/plant.old.mbw", "Kestrix - plant.old"},
        {"/plant/.mbw", "Kestrix - .mbw"},
        {"/plant/line3", "Kestrix - line3"},
        {"/", "Kestrix"},
    };
    for (const Case& c : cases) {
        MasterApp app;
        app.workspace_path = c.workspace;
        EXPECT_EQ(main_window_title(app), c.title) << c.workspace.value_or("(none)");
    }

    GuiTestApp t;
    GuiDriver gui;
    gui.frames(t.app, 3);
    t.app.workspace_path = "/x/a.mbw";
    gui.frames(t.app, 2);
    EXPECT_EQ(gui.shell.titles, (std::vector<std::string>{"Kestrix", "Kestrix - a"}));
}

TEST(AutoConnect, ConnectsOnceAfterOneSecondUnlessDecidedOrAlreadyConnected) {
    test::LoopbackTcp stored(true);
    Settings s = default_settings();
    s.auto_connect = true;
    s.conn.conn_type = ConnType::tcp;
    s.conn.host = "127.0.0.1";
    s.conn.port = stored.port();
    s.conn.connect_timeout_ms = 2000;

    {  // Within the first second nothing happens; after it the stored connection opens.
        GuiTestApp t(s);
        const auto start = t.app.started_at;
        startup_auto_connect(t.app, start + 900ms);
        EXPECT_FALSE(t.app.auto_connect_done);
        EXPECT_FALSE(is_connected(*t.app.engine));
        startup_auto_connect(t.app, start + 1100ms);
        EXPECT_TRUE(t.app.auto_connect_done);
        EXPECT_TRUE(is_connected(*t.app.engine));
    }
    {  // A connection made meanwhile (the control interface) stays the only one.
        test::LoopbackTcp other(true);
        GuiTestApp t(s);
        ConnSettings c = s.conn;
        c.port = other.port();
        ASSERT_TRUE(connect(*t.app.engine, c));
        startup_auto_connect(t.app, t.app.started_at + 1100ms);
        EXPECT_EQ(engine_conn_settings(*t.app.engine).port, other.port());
    }
    {  // A workspace on the command line decided it already.
        GuiTestApp t(s);
        t.app.auto_connect_done = true;
        startup_auto_connect(t.app, t.app.started_at + 2s);
        EXPECT_FALSE(is_connected(*t.app.engine));
    }
    {  // Auto connect off: decided after one second, never connects later.
        Settings off = s;
        off.auto_connect = false;
        GuiTestApp t(off);
        startup_auto_connect(t.app, t.app.started_at + 1100ms);
        EXPECT_TRUE(t.app.auto_connect_done);
        t.app.settings.auto_connect = true;
        startup_auto_connect(t.app, t.app.started_at + 3s);
        EXPECT_FALSE(is_connected(*t.app.engine));
    }
}

TEST(ChartSettingsSave, WritesOnceALittleAfterTheLastChange) {
    GuiTestApp t;
    const auto t0 = std::chrono::steady_clock::now();
    save_chart_settings_when_due(t.app, t0);
    EXPECT_FALSE(t.app.chart_save_due);
    // Five seconds of dragging the y range, one change every 100 ms.
    for (int i = 0; i < 50; ++i) {
        t.app.chart_view.y_left_max = 100 + i;
        save_chart_settings_when_due(t.app, t0 + i * 100ms);
        ASSERT_FALSE(settings_text(t)) << "saved during the drag, at step " << i;
    }
    const auto last = t0 + 4900ms;
    save_chart_settings_when_due(t.app, last + 1000ms);
    EXPECT_FALSE(settings_text(t));
    save_chart_settings_when_due(t.app, last + 1001ms);
    EXPECT_FALSE(t.app.chart_save_due);
    ASSERT_TRUE(settings_text(t));
    EXPECT_EQ(t.app.settings.chart.y_left_max, 149);
    EXPECT_EQ(load_settings_from(t.settings_file()).chart.y_left_max, 149);
}

// Every settings write replaces the file through a temporary file and a rename: a second
// name of the old file (a hard link) keeps the old content, and no half-written file is
// ever seen under the settings file's name.
TEST(SettingsWrites, GoThroughTheAtomicWriter) {
    GuiTestApp t;
    ASSERT_TRUE(save_settings(t.app.settings));
    const std::string old_text = *settings_text(t);
    const std::string link = t.config.path() + "/old-settings";
    ASSERT_EQ(::link(t.settings_file().c_str(), link.c_str()), 0);

    GuiDriver gui;
    t.app.pending_theme = "light";
    gui.frames(t.app);
    EXPECT_FALSE(dark_theme_active());
    EXPECT_EQ(t.app.settings.theme, "light");
    EXPECT_EQ(load_settings_from(t.settings_file()).theme, "light");
    EXPECT_EQ(test::read_file_if_present(link), old_text);
    apply_theme("dark", std::nullopt);
}

TEST(Theme, DarkLightAndSystemFollowTheKeyAndTheDesktop) {
    GuiTestApp t;
    GuiDriver gui;
    gui.shell.desktop_dark = false;
    t.app.settings.theme = "system";
    gui.frames(t.app);
    EXPECT_FALSE(dark_theme_active());
    const float light_spacing = ImGui::GetStyle().ItemSpacing.x;
    t.app.pending_theme = "dark";
    gui.frames(t.app);
    EXPECT_TRUE(dark_theme_active());
    // The text styles stay with the theme change.
    EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.x, light_spacing);
    EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x, dark_palette().window.vec4().x);
}

TEST(FirstFrame, KeepsTheWindowOnTopWhenAskedAndRunsOnce) {
    Settings s = default_settings();
    s.always_on_top = true;
    GuiTestApp t(s);
    GuiDriver gui;
    gui.frames(t.app);
    EXPECT_EQ(gui.shell.always_on_top, true);
    EXPECT_TRUE(t.app.first_frame_done);
    gui.shell.always_on_top.reset();
    gui.frames(t.app);
    EXPECT_FALSE(gui.shell.always_on_top);

    GuiTestApp off;
    GuiDriver gui2;
    gui2.frames(off.app);
    EXPECT_FALSE(gui2.shell.always_on_top);
}

TEST(CloseFlow, WithoutModifiedWindowsSavesTheSettingsAndClosesInTheSameFrame) {
    GuiTestApp t;
    add_window(t.app, new_poll_window(1, 3, 0, 4, 1000), std::nullopt);
    GuiDriver gui;
    gui.frames(t.app);
    EXPECT_EQ(gui.shell.close_calls, 0);
    gui.request_close();
    gui.frames(t.app);
    EXPECT_EQ(gui.shell.close_calls, 1);
    EXPECT_TRUE(t.app.quit_confirmed);
    EXPECT_TRUE(settings_text(t));
}

TEST(CloseFlow, AsksForEveryModifiedWindowAndClosesOnceAllAreAnswered) {
    GuiTestApp t;
    add_modified(t.app);
    add_modified(t.app);
    GuiDriver gui;
    gui.request_close();
    gui.frames(t.app);
    EXPECT_EQ(count_dialogs(t.app, DialogKind::SaveChanges), 2u);
    EXPECT_EQ(gui.shell.close_calls, 0);
    EXPECT_TRUE(t.app.quit_pending);

    // Save in each question: the save dialog names a file for each.
    gui.file_dialog.answers.push_back({t.config.path() + "/one.mbp"});
    gui.file_dialog.answers.push_back({t.config.path() + "/two.mbp"});
    for (int i = 0; i < 2; ++i) {
        if (i > 0) gui.frames(t.app);  // the release of the last press comes before the next
        gui.press(Key::Enter);
        gui.frames(t.app);
    }
    EXPECT_TRUE(t.app.windows.empty());
    EXPECT_TRUE(test::read_file_if_present(t.config.path() + "/one.mbp"));
    gui.frames(t.app);
    EXPECT_EQ(gui.shell.close_calls, 1);
}

// A save question left with Escape keeps the window and the program open; the close
// that was asked for is over then. Without this the main window would close by itself
// the moment nothing is modified any more.
TEST(CloseFlow, AQuestionLeftWithEscapeEndsThePendingQuit) {
    GuiTestApp t;
    const std::uint32_t id = add_modified(t.app);
    GuiDriver gui;
    gui.request_close();
    gui.frames(t.app);
    ASSERT_EQ(count_dialogs(t.app, DialogKind::SaveChanges), 1u);
    gui.press(Key::Escape);
    gui.frames(t.app, 2);
    EXPECT_EQ(count_dialogs(t.app, DialogKind::SaveChanges), 0u);
    EXPECT_FALSE(t.app.quit_pending);
    EXPECT_TRUE(find_window(t.app, id));

    find_window(t.app, id)->document.modified = false;  // saved later from the menu
    gui.frames(t.app, 3);
    EXPECT_EQ(gui.shell.close_calls, 0);
    EXPECT_FALSE(t.app.quit_confirmed);

    // A new close request asks again and closes.
    gui.request_close();
    gui.frames(t.app);
    EXPECT_EQ(gui.shell.close_calls, 1);
}

}  // namespace
}  // namespace kestrix
