// Ctrl+Z and Ctrl+Y in the real program under a virtual X server, typed at a person's pace
// (xdotool, 100 ms between keys) against a pymodbus peer on 127.0.0.1 that the program
// polls: where a field's text changed since it was last edited, they undo only what the
// new editing session typed. The program stays up (an old undo history aborted it on
// libimgui's assertions) and the device holds what the user sent, nothing of the undone
// entries.
#include <gtest/gtest.h>

#include "tests/support/xvfb_program.h"

namespace kestrix::test {
namespace {

class UndoEndToEnd : public DeviceOnXvfbTest {
protected:
    void SetUp() override {
        DeviceOnXvfbTest::SetUp();
        settings.hints_seen = {"H-1"};
        settings.show_hints = false;  // no first-edit hint beside the dialog
    }

    bool undo_redo(int undos, int redos) {
        for (int i = 0; i < undos; ++i)
            if (!key("ctrl+z")) return false;
        for (int i = 0; i < redos; ++i)
            if (!key("ctrl+y")) return false;
        return true;
    }
};

// The write dialog closed by Enter, and the next one opened by typing on the next cell
// under its identity: Ctrl+Z four times leaves that dialog's 7, which Enter writes.
TEST_F(UndoEndToEnd, CtrlZInAWriteDialogThatTookAClosedOnesIdentityUndoesOnlyItsOwnTyping) {
    ASSERT_TRUE(start());
    auto cell = screen->wait_for_word("100");
    ASSERT_TRUE(cell) << "the poll window never showed register 100; " << screen->last();
    ASSERT_TRUE(click(*cell));
    ASSERT_TRUE(type("15"));
    ASSERT_TRUE(key("BackSpace"));
    ASSERT_TRUE(type("88"));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(wait_for([&] { return device_register(100) == 188; }, 30s))
        << "the device holds " << device_register(100).value_or(0) << " in register 100, not 188";
    ASSERT_TRUE(screen->wait_until_gone({"Write Single Register"})) << screen->last();

    ASSERT_TRUE(key("Down"));
    ASSERT_TRUE(type("7"));
    ASSERT_TRUE(screen->wait_until_shown({"Write Single Register", "101"})) << screen->last();
    ASSERT_TRUE(undo_redo(4, 0));
    ASSERT_TRUE(key("Return"));
    EXPECT_TRUE(wait_for([&] { return device_register(101) == 7; }, 30s))
        << "the device holds " << device_register(101).value_or(0) << " in register 101, not the 7 typed";
    EXPECT_EQ(device_register(100), 188);
    ASSERT_TRUE(x->request_close(*window));
    EXPECT_EQ(program->wait(30s).value_or(-3), 0) << "the program did not end as asked (it aborted, or hangs)";
}

// A name typed on row 100, the row cut from its value cell, the name cell clicked again:
// Ctrl+Z and Ctrl+Y there change nothing, and a value typed next reaches the device.
TEST_F(UndoEndToEnd, CtrlZInANameCellAfterItsRowWasCutKeepsTheProgramUp) {
    ASSERT_TRUE(start());
    auto cell = screen->wait_for_word("100");
    ASSERT_TRUE(cell) << "the poll window never showed register 100; " << screen->last();
    auto next = screen->wait_for_word("101");
    ASSERT_TRUE(next) << screen->last();
    auto counters = screen->wait_for_word("Tx");
    ASSERT_TRUE(counters) << screen->last();
    // The name cell lies between the window's left edge, where its counters line starts,
    // and the value cell: in the middle of the two, whatever the widths.
    const ScreenPoint name{(counters->x + cell->x) / 2, cell->y};

    ASSERT_TRUE(click(name));
    ASSERT_TRUE(type("a"));
    ASSERT_TRUE(click(*cell));
    ASSERT_TRUE(key("ctrl+x"));
    ASSERT_TRUE(click(name));
    ASSERT_TRUE(undo_redo(1, 1));
    ASSERT_TRUE(key("Escape"));

    ASSERT_TRUE(click(*next));
    ASSERT_TRUE(type("9"));
    ASSERT_TRUE(screen->wait_until_shown({"Write Single Register"})) << "the program no longer answers: " << screen->last();
    ASSERT_TRUE(key("Return"));
    EXPECT_TRUE(wait_for([&] { return device_register(101) == 9; }, 30s))
        << "the device holds " << device_register(101).value_or(0) << " in register 101, not the 9 typed";
    EXPECT_EQ(device_register(100), 100);

    // The cut changed the window: closing asks whether to save it.
    ASSERT_TRUE(x->request_close(*window));
    auto no = screen->wait_for_word("No");
    ASSERT_TRUE(no) << screen->last();
    ASSERT_TRUE(click(*no));
    EXPECT_EQ(program->wait(30s).value_or(-3), 0) << "the program did not end as asked (it aborted, or hangs)";
}

}  // namespace
}  // namespace kestrix::test
