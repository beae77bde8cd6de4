// One-shot replies go to their owner by dialog id or window id; every reply frees the
// request, and a reply whose dialog is gone is dropped.
#include "app/master_app/one_shot.h"

#include <gtest/gtest.h>

#include "app/master_app/executor.h"
#include "app/master_app/update.h"
#include "app/master_func/tool_windows.h"
#include "core/comm/status.h"
#include "tests/support/gui_driver.h"

namespace kestrix {
namespace {

using test::GuiDriver;
using test::GuiTestApp;

EngineEvent one_shot_reply(PollStatus status, std::uint8_t exception = 0) {
    EngineEvent e;
    e.slot = 0;
    e.status = status;
    e.exception = exception;
    e.response_pdu = {0x06, 0x00, 0x01, 0x00, 0x2A};
    e.received_frame = {0x01, 0x06, 0x00, 0x01, 0x00, 0x2A, 0x00, 0x00};
    return e;
}

struct OneShotTest : ::testing::Test {
    GuiTestApp t;
    GuiDriver gui;
    void route(const EngineEvent& e) {
        gui.frame([&](GuiContext& g) { handle_engine_events(t.app, g, {e}, local_now()); });
    }
    std::uint32_t open_test_center() {
        gui.frame([&](GuiContext& g) { execute_action(t.app, g, Action::TestCenter); });
        return t.app.dialogs.back().id;
    }
    TestCenter& center(std::size_t i) { return t.app.dialogs.at(i).state_as<TestCenterDialog>()->center; }
};

TEST_F(OneShotTest, AWindowsFailedWriteShowsOneWriteBoxAndASuccessNothing) {
    t.app.one_shot = OneShotOwner::for_window(1);
    route(one_shot_reply(PollStatus::exception, 2));
    EXPECT_TRUE(t.app.one_shot.idle());
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    const auto* box = t.app.dialogs[0].state_as<MessageBoxState>();
    EXPECT_EQ(box->title_text, "Write");
    EXPECT_EQ(box->text, status_text(PollStatus::exception, 2));
    t.app.one_shot = OneShotOwner::for_window(1);
    route(one_shot_reply(PollStatus::ok));
    EXPECT_EQ(t.app.dialogs.size(), 1u);
    EXPECT_TRUE(t.app.one_shot.idle());
}

TEST_F(OneShotTest, ADialogsReplyGoesToTheEntryWithItsId) {
    const std::uint32_t first = open_test_center();
    const std::uint32_t second = open_test_center();
    center(1).waiting = true;
    t.app.one_shot = OneShotOwner::for_dialog(second);
    route(one_shot_reply(PollStatus::ok));
    EXPECT_TRUE(t.app.one_shot.idle());
    EXPECT_TRUE(center(0).log.empty());
    ASSERT_EQ(center(1).log.size(), 1u);
    EXPECT_TRUE(center(1).log[0].starts_with("001-Rx: ")) << center(1).log[0];
    EXPECT_FALSE(center(1).waiting);
    EXPECT_NE(first, second);
}

// A test center closed and opened again has a new id: the old reply is dropped.
TEST_F(OneShotTest, AReplyWhoseDialogIsGoneIsDroppedAndFreesTheRequest) {
    const std::uint32_t old_id = open_test_center();
    t.app.one_shot = OneShotOwner::for_dialog(old_id);
    t.app.dialogs.clear();
    open_test_center();
    route(one_shot_reply(PollStatus::ok));
    EXPECT_TRUE(t.app.one_shot.idle());
    EXPECT_TRUE(center(0).log.empty());
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    // An idle owner: dropped too.
    route(one_shot_reply(PollStatus::timeout));
    EXPECT_TRUE(center(0).log.empty());
    EXPECT_EQ(t.app.dialogs.size(), 1u);
}

// Message boxes, hints and save questions carry no dialog id: a reply for "id 0" never
// reaches them.
TEST_F(OneShotTest, EntriesWithoutADialogIdNeverTakeAReply) {
    show_message(t.app, "T", "x");
    t.app.one_shot = OneShotOwner::for_dialog(0);
    route(one_shot_reply(PollStatus::ok));
    EXPECT_TRUE(t.app.one_shot.idle());
    EXPECT_EQ(t.app.dialogs.size(), 1u);
}

}  // namespace
}  // namespace kestrix
