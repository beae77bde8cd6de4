// The test center and scan windows inside the application: opened as dialog entries, drawn
// by the dialog host on a headless ImGui context, their requests sent under the one-shot
// owner and their replies routed back by the per-frame update, against a real device.
#include "app/master_func/tool_windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/master_app/executor.h"
#include "app/master_dialogs/dialog_host.h"
#include "tests/support/gui_driver.h"
#include "tests/support/peers.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;
using test::GuiDriver;
using test::GuiTestApp;

// The middle of a window's close box.
ImVec2 close_box(const ImGuiWindow* window) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float font = window->TitleBarHeight() - style.FramePadding.y * 2;
    return ImVec2(window->Pos.x + window->Size.x - style.FramePadding.x - font * 0.5f,
                  window->Pos.y + style.FramePadding.y + font * 0.5f);
}

// A point on the n-th button (from 0) of the row after the first text line of a window
// whose buttons are labelled `labels`.
ImVec2 button_after_text(const ImGuiWindow* window, std::initializer_list<const char*> labels, std::size_t n) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float font = window->TitleBarHeight() - style.FramePadding.y * 2;
    float x = window->DC.CursorStartPos.x;
    std::size_t i = 0;
    for (const char* label : labels) {
        if (i++ == n) break;
        x += ImGui::CalcTextSize(label).x + style.FramePadding.x * 2 + style.ItemSpacing.x;
    }
    return ImVec2(x + 4, window->DC.CursorStartPos.y + font + style.ItemSpacing.y + style.FramePadding.y + font * 0.5f);
}

class ToolWindows : public ::testing::Test {
protected:
    void SetUp() override {
        peer = test::ModbusPeer::start({});
        ASSERT_TRUE(peer);
        ASSERT_TRUE(connect(*t.app.engine, peer->settings()).ok());
    }

    template <class State>
    State* state(std::size_t index) {
        return index < t.app.dialogs.size() ? t.app.dialogs[index].template state_as<State>() : nullptr;
    }

    // Frames until the condition holds (false after a few seconds).
    template <class Done>
    bool frames_until(Done done) {
        return gui.frames_until(t.app, done);
    }

    GuiTestApp t;
    GuiDriver gui;
    std::unique_ptr<test::ModbusPeer> peer;
};

TEST_F(ToolWindows, TestCenterSendsOnEnterAndLogsTheReply) {
    open_test_center(t.app);
    gui.frames(t.app);
    ASSERT_EQ(gui.windows_titled("Test Center").size(), 1u);
    TestCenter* center = &state<TestCenterDialog>(0)->center;
    // Over TCP the MBAP header is typed in: transaction 1, protocol 0, length 6, unit 1.
    center->input = "00 01 00 00 00 06 01 03 00 02 00 01";
    center->append_checksum = false;
    gui.press(Key::Enter);
    gui.frames(t.app);
    EXPECT_TRUE(center->waiting);
    EXPECT_EQ(t.app.one_shot, OneShotOwner::for_dialog(t.app.dialogs[0].id));
    ASSERT_TRUE(frames_until([&] { return !center->waiting; }));
    EXPECT_TRUE(t.app.one_shot.idle());
    EXPECT_EQ(center->log, (std::vector<std::string>{"001-Tx: 00 01 00 00 00 06 01 03 00 02 00 01 ",
                                                     "002-Rx: 00 01 00 00 00 05 01 03 02 00 02 "}));
}

// A window closed while its request is out: the reply is dropped and the owner is idle
// again, so the other windows can send.
TEST_F(ToolWindows, AReplyForAClosedWindowIsDropped) {
    open_test_center(t.app);
    open_test_center(t.app);
    gui.frames(t.app);
    gui.press(Key::Enter);  // the topmost, the second window, sends
    gui.frames(t.app);
    ASSERT_TRUE(state<TestCenterDialog>(1)->center.waiting);
    // The first window cannot send meanwhile.
    AppToolHost host(t.app);
    test_center_send(state<TestCenterDialog>(0)->center, host, t.app.dialogs[0].id);
    EXPECT_FALSE(state<TestCenterDialog>(0)->center.waiting);

    t.app.dialogs.pop_back();  // closed, as Esc or its close box does
    ASSERT_TRUE(frames_until([&] { return t.app.one_shot.idle(); }));
    EXPECT_TRUE(state<TestCenterDialog>(0)->center.log.empty());
    test_center_send(state<TestCenterDialog>(0)->center, host, t.app.dialogs[0].id);
    EXPECT_TRUE(state<TestCenterDialog>(0)->center.waiting);
}

// Every reply is handled before the dialogs draw, so the scan's next request leaves in
// the frame that took the previous reply: the owner is never idle at the end of a frame
// while the scan runs.
TEST_F(ToolWindows, AddressScanSendsItsNextRequestInTheFrameOfTheReply) {
    open_address_scan(t.app);
    AddressScan* scan = &state<AddressScanDialog>(0)->scan;
    scan->from_text = "1998";
    scan->to_text = "2001";
    AppToolHost host(t.app);
    address_scan_button(*scan, host);
    bool idle_while_running = false;
    ASSERT_TRUE(frames_until([&] {
        if (scan->running && t.app.one_shot.idle() && gui.frame_count() > 0) idle_while_running = true;
        return !scan->running;
    }));
    EXPECT_FALSE(idle_while_running);
    EXPECT_EQ(scan_rows_csv(scan->rows, ";"),
              "1998;1998;1998;0x07CE;Response ok\n"
              "1999;1999;1999;0x07CF;Response ok\n"
              "2000;0;0;0x0000;02 Illegal Data Address\n"
              "2001;0;0;0x0000;02 Illegal Data Address\n");
    gui.frames(t.app);
    EXPECT_EQ(gui.windows_titled("Address Scan").size(), 1u);
}

// The close box of a scan window with results asks first; without results it closes at once.
TEST_F(ToolWindows, ClosingAScanWithResultsAsksFirst) {
    t.app.action_queue.push_back(Action::AddressScan);
    gui.frames(t.app, 3);  // a window sized to its content settles in its third frame
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    const std::string scan_window = dialog_identity(t.app.dialogs[0]);
    state<AddressScanDialog>(0)->scan.rows.push_back({"Response ok", 0, 0, 0, PollStatus::ok, 0});

    for (std::size_t answer : {1u, 0u}) {  // No, then Yes
        gui.click(close_box(gui.window(scan_window)));
        gui.frames(t.app, 3);
        ASSERT_EQ(t.app.dialogs.size(), 1u) << "the close box only asks";
        ASSERT_TRUE(state<AddressScanDialog>(0)->scan.confirm_close);
        const auto asked_windows = gui.windows_titled("Scan");
        ASSERT_EQ(asked_windows.size(), 1u);
        const ImGuiWindow* asked = asked_windows[0];
        gui.click(button_after_text(asked, {"Yes", "No"}, answer));
        gui.frames(t.app, 3);
        if (answer == 1) {
            ASSERT_EQ(t.app.dialogs.size(), 1u);
            EXPECT_FALSE(state<AddressScanDialog>(0)->scan.confirm_close);
            EXPECT_EQ(state<AddressScanDialog>(0)->scan.rows.size(), 1u);
        }
    }
    EXPECT_TRUE(t.app.dialogs.empty());

    t.app.action_queue.push_back(Action::SlaveScan);
    gui.frames(t.app, 3);
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    gui.click(close_box(gui.window(dialog_identity(t.app.dialogs[0]))));
    gui.frames(t.app, 2);
    EXPECT_TRUE(t.app.dialogs.empty());
}

}  // namespace
}  // namespace kestrix
