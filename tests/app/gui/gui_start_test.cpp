// The GUI start-up without a window: the documents and workspaces named on the command
// line, the default window, the chart view and the control server's form.
#include "app/gui/gui_start.h"

#include <gtest/gtest.h>

#include "core/files/mbp.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

// Titles come back in the order of app.windows, so one comparison checks names, order and number
// of windows together.
std::vector<std::string> titles(const MasterApp& app) {
    std::vector<std::string> out;
    for (const WindowEntry& w : app.windows) out.push_back(window_title(w));
    return out;
}

// Picks out the dialogs whose state is a MessageBoxState. Other dialogs are skipped, so an empty
// result means no message box, not that no dialog is open.
std::vector<std::string> message_titles(const MasterApp& app) {
    std::vector<std::string> out;
    for (const DialogEntry& d : app.dialogs) {
        if (const auto* m = d.state_as<MessageBoxState>()) out.push_back(m->title_text);
    }
    return out;
}

TEST(GuiStart, DocumentsNamedOnTheCommandLineOpenOnceWithTheirNames) {
    test::TempDir dir;
    const std::string boiler = dir.file("boiler.mbp");
    ASSERT_TRUE(test::write_file(boiler, write_poll_document(new_poll_window(7, 4, 100, 5, 500))));
    // boiler.mbp is named twice but must give one window. "t.mbp" looks like a document, yet it is
    // the value of --token, so it must bring neither a window nor a message about a file that is
    // not there.
    GuiStartup s = prepare_gui({boiler, "--token", "t.mbp", boiler}, default_settings());
    EXPECT_EQ(titles(s.app), std::vector<std::string>{"boiler.mbp"});
    EXPECT_EQ(s.app.windows[0].document.window.SlaveID, 7);
    EXPECT_TRUE(message_titles(s.app).empty());
    EXPECT_FALSE(s.app.auto_connect_done);
    // The state mirrors the control interface's shown documents.
    EXPECT_EQ(s.app.shown_documents, s.control->shown_documents());
}

TEST(GuiStart, WhatCountsAsOpenedDecidesTheDefaultWindow) {
    test::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::size_t windows;
        bool auto_connect_decided;
    };
    // Each row gives the arguments, the number of windows expected and whether auto_connect_done
    // is already set after start-up. In these rows the two go together: the default window leaves
    // the flag unset, a named workspace sets it and suppresses that window.
    const Case cases[] = {
        {{}, 1, false},
        {{dir.file("missing.mbp")}, 1, false},      // reported, then the default window
        {{dir.file("missing.mbw.bak")}, 1, false},  // a poll document by its name
        {{dir.file("missing.MBW")}, 0, true},       // a workspace counts even when unreadable
        {{dir.file("missing.Mbw")}, 0, true},
        {{"ctl"}, 1, false},                        // only a first argument ctl is the client
    };
    for (const Case& c : cases) {
        GuiStartup s = prepare_gui(c.args, default_settings());
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(s.app.windows.size(), c.windows) << what;
        EXPECT_EQ(s.app.auto_connect_done, c.auto_connect_decided) << what;
        // Every row with an argument expects exactly one message box, also where the default
        // window opens afterwards: falling back to Master1 must not swallow the report.
        EXPECT_EQ(message_titles(s.app).size(), c.args.empty() ? 0u : 1u) << what;
        // The rows without a window have no first title, so indexing the list is left out for
        // them.
        if (c.windows == 1) {
            EXPECT_EQ(titles(s.app)[0], "Master1") << what;
        }
    }
}

TEST(GuiStart, TheDefaultWindowFollowsTheDefaultWindowSettings) {
    Settings settings = default_settings();
    settings.default_window.slave_id = 9;
    settings.default_window.function = 1;
    settings.default_window.quantity = 16;
    GuiStartup s = prepare_gui({}, settings);
    // An assertion rather than an expectation, because the next line takes a reference to the
    // first window.
    ASSERT_EQ(s.app.windows.size(), 1u);
    const PollWindow& w = s.app.windows[0].document.window;
    EXPECT_EQ(w.SlaveID, 9);
    EXPECT_EQ(w.table.function, 1);
    EXPECT_EQ(w.table.quantity, 16u);
}

TEST(GuiStart, TheChartViewFromTheStoredChartSettings) {
    ChartSettingsSer stored;
    // Stored values outside their range are pulled to the nearest limit instead of being refused:
    // 0 becomes 1 for the x axis, and action 9 becomes 3. The left y maximum of 55 passes through
    // unchanged.
    stored.x_axis_max = 0;
    stored.action = 9;
    stored.legend_position = 5;
    stored.time_unit = 7;
    stored.y_left_max = 55;
    ChartView v = chart_view_from_settings(stored);
    EXPECT_EQ(v.x_axis_max, 1u);
    EXPECT_EQ(v.action, 3u);
    EXPECT_EQ(v.legend_position, 2u);
    EXPECT_EQ(v.time_unit, 1u);
    EXPECT_EQ(v.y_left_max, 55);
    // The other end of the same range: 50000 is cut to 36000.
    stored.x_axis_max = 50000;
    EXPECT_EQ(chart_view_from_settings(stored).x_axis_max, 36000u);
}

TEST(GuiStart, TheControlServerFormBesideTheGui) {
    struct Case {
        std::vector<std::string> args;
        ControlServerKind kind;
    };
    // A port must be a number that fits 16 bits, so "abc" and 70000 give no server, while 0 still
    // counts as a port. With both options given the socket wins, and an option without its value
    // counts as absent.
    const Case cases[] = {
        {{}, ControlServerKind::none},
        {{"--control-port", "abc"}, ControlServerKind::none},
        {{"--control-port", "70000"}, ControlServerKind::none},
        {{"--control-port", "0"}, ControlServerKind::port},
        {{"--control-port", "5020"}, ControlServerKind::port},
        {{"--control-socket", ""}, ControlServerKind::socket},
        {{"--control-port", "5020", "--control-socket", "/tmp/s"}, ControlServerKind::socket},
        {{"--control-socket"}, ControlServerKind::none},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        EXPECT_EQ(control_server_kind(c.args), c.kind) << what;
    }
    // No server: the interface is dropped at once and nothing is printed.
    EXPECT_EQ(start_control_beside_gui({"--control-port", "abc"}, nullptr), ControlServerKind::none);
}

}  // namespace
}  // namespace kestrix
