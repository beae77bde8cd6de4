// A box that waits for its answer holds the windows behind it, at a person's pace on the
// headless ImGui context: while "Save changes", a message box or a scan's "Scan results
// will be lost. Exit?" waits, no click, key, shortcut, menu, toolbar button, wheel turn or
// dropped file reaches the windows behind, and nothing reaches the device; the box stays
// in front and takes its own keys; once answered, the windows take input again.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <chrono>
#include <functional>

#include "app/master_dialogs/dialog_host.h"
#include "app/master_dialogs/set_all.h"
#include "app/master_func/tool_windows.h"
#include "app/ui/menu_bar.h"
#include "app/ui/poll_windows.h"
#include "tests/support/fake_slave.h"
#include "tests/support/gui_driver.h"
#include "tests/support/poll_window_desk.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;

// A connected FC 03 window of 10 rows from address 0 (the cursor on row 2), with the
// places of the things a user may click found before any box opens.
struct HeldDesk : test::PollWindowDesk {
    HeldDesk() : PollWindowDesk(0, 2) {
        slave = connect();
        w = &add(3);
        for (float x = 4; x < 700 && !new_button; x += 4) {  // the toolbar's "New"
            ImGuiWindow* bar = gui.window("##Toolbar");
            if (!bar) break;
            const ImVec2 p(bar->Pos.x + x, bar->Pos.y + bar->Size.y / 2);
            gui.mouse_move(p);
            gui.frames(t.app);
            if (ImGui::GetCurrentContext()->HoveredId == ImHashStr("New", 0, bar->ID)) new_button = p;
        }
        EXPECT_TRUE(new_button);
    }
    void click(ImVec2 p) {
        gui.click(p);
        gui.idle(t.app, 300ms);
    }
    ImVec2 file_menu() const {
        const auto t = menu_title(0);
        return ImVec2((t->min.x + t->max.x) / 2, (t->min.y + t->max.y) / 2);
    }
    // The close box in a window's title bar.
    static ImVec2 close_box(const ImGuiWindow* window) {
        const ImGuiStyle& style = ImGui::GetStyle();
        const float size = ImGui::GetFontSize();
        return ImVec2(window->Pos.x + window->Size.x - style.FramePadding.x - size / 2,
                      window->Pos.y + style.FramePadding.y + size / 2);
    }
    ImGuiWindow* poll_frame() { return gui.window("###" + poll_window_identity(*w)); }

    test::FakeSlave* slave = nullptr;
    WindowEntry* w = nullptr;
    std::optional<ImVec2> new_button;
};

// Writes (FC 05, 06, 15, 16) the slave received.
std::size_t writes_received(const test::FakeSlave& slave) {
    std::size_t n = 0;
    for (const test::SentFrame& f : slave.frames())
        if (f.bytes.size() > 7 && (f.bytes[7] == 5 || f.bytes[7] == 6 || f.bytes[7] == 15 || f.bytes[7] == 16)) ++n;
    return n;
}

// What the user could have changed behind the box.
struct Behind {
    std::vector<DialogKind> dialogs;
    std::size_t windows = 0;
    std::uint64_t anchor = 0, cursor = 0;
    std::string name2;
    std::optional<std::string> clipboard;
    std::size_t pending_writes = 0;
    std::size_t writes = 0;
    int popups = 0;
    float scroll = 0;
    bool operator==(const Behind&) const = default;
};

Behind behind(HeldDesk& d) {
    Behind b;
    for (const DialogEntry& e : d.t.app.dialogs) b.dialogs.push_back(e.kind);
    b.windows = d.t.app.windows.size();
    b.anchor = d.w->anchor_row;
    b.cursor = d.w->cursor_row;
    b.name2 = d.w->document.window.table.cells[2].name;
    b.clipboard = d.gui.clipboard.content;
    b.pending_writes = d.t.app.pending_writes.size();
    b.writes = writes_received(*d.slave);
    b.popups = ImGui::GetCurrentContext()->OpenPopupStack.Size;
    if (ImGuiWindow* grid = d.gui.grid_of(*d.w)) b.scroll = grid->Scroll.y;
    return b;
}

std::ostream& operator<<(std::ostream& os, const Behind& b) {
    return os << b.dialogs.size() << " dialogs, " << b.windows << " windows, rows " << b.anchor << ".." << b.cursor
              << ", name '" << b.name2 << "', clipboard '" << b.clipboard.value_or("") << "', " << b.pending_writes
              << " pastes waiting, " << b.writes << " writes, " << b.popups << " popups, scroll " << b.scroll;
}

// The windows behind a waiting box as a user tries them.
struct Attempt {
    const char* name;
    std::function<void(HeldDesk&)> input;
};

const Attempt kAttempts[] = {
    {"a click on a cell", [](HeldDesk& d) { d.click(d.gui.cell(*d.w, 6)); }},
    {"a double-click on a cell", [](HeldDesk& d) {
         d.gui.click(d.gui.cell(*d.w, 5));
         d.gui.frames(d.t.app, 2);
         d.click(d.gui.cell(*d.w, 5));
     }},
    {"a click on a name cell and typing", [](HeldDesk& d) {
         d.click(d.gui.cell(*d.w, 2, true));
         d.gui.type(d.t.app, "Pump");
     }},
    {"Ctrl+C, a click on another cell, Ctrl+V", [](HeldDesk& d) {
         d.gui.key(d.t.app, Key::C, Modifiers::ctrl_held());
         d.click(d.gui.cell(*d.w, 7));
         d.gui.clipboard.content = "0";
         d.gui.key(d.t.app, Key::V, Modifiers::ctrl_held());
         d.gui.clipboard.content.reset();
     }},
    {"F-keys", [](HeldDesk& d) {
         for (Key k : {Key::F1, Key::F3, Key::F6, Key::F8, Key::F11}) d.gui.key(d.t.app, k);
     }},
    {"shortcuts with Alt, Ctrl and Shift", [](HeldDesk& d) {
         d.gui.key(d.t.app, Key::F6, Modifiers::with_alt());
         d.gui.key(d.t.app, Key::A, Modifiers::with_alt());
         d.gui.key(d.t.app, Key::T, Modifiers::alt_shift());
         d.gui.key(d.t.app, Key::N, Modifiers::ctrl_held());
         d.gui.key(d.t.app, Key::A, Modifiers::ctrl_held());
         d.gui.key(d.t.app, Key::F4, Modifiers::ctrl_held());
         d.gui.key(d.t.app, Key::Tab, Modifiers::ctrl_held());
     }},
    {"Alt with a menu's letter", [](HeldDesk& d) {
         d.gui.key(d.t.app, Key::F, Modifiers::with_alt());
         d.gui.key(d.t.app, Key::U, Modifiers::with_alt());
     }},
    {"a click on a menu title", [](HeldDesk& d) { d.click(d.file_menu()); }},
    {"a click on a toolbar button", [](HeldDesk& d) { d.click(*d.new_button); }},
    {"the wheel over the grid", [](HeldDesk& d) {
         // A window too low for its rows: its grid scrolls.
         d.w->geometry_request = GeometryRequest{GeometryRequest::Kind::position_and_size, {10, 60}, {760, 160}};
         d.gui.idle(d.t.app, 200ms);
         d.gui.mouse_move(d.gui.cell(*d.w, 1, true));  // beside the dialogs
         d.gui.mouse_wheel(-3);
         d.gui.idle(d.t.app, 300ms);
     }},
    {"a click on the poll window's close box", [](HeldDesk& d) { d.click(HeldDesk::close_box(d.poll_frame())); }},
    {"a dropped file", [](HeldDesk& d) {
         d.gui.drop_file("/nonexistent/plant.mbp");
         d.gui.idle(d.t.app, 300ms);
     }},
};

// A kind of box, opened over the desk, and how its own keys answer it.
struct BoxKind {
    const char* name;
    std::function<void(HeldDesk&)> open;
    std::function<bool(HeldDesk&)> waits;  // the box (or question) is showing
};

const BoxKind kBoxes[] = {
    {"Save changes, after a click on the modified window's close box", [](HeldDesk& d) {
         d.w->document.modified = true;
         d.gui.idle(d.t.app, 200ms);
         d.click(HeldDesk::close_box(d.poll_frame()));
     }, [](HeldDesk& d) { return !d.t.app.dialogs.empty() && d.t.app.dialogs.back().kind == DialogKind::SaveChanges; }},
    {"a message box with OK only", [](HeldDesk& d) {
         show_message(d.t.app, "Paste", "Nothing to paste.");
         d.gui.idle(d.t.app, 200ms);
     }, [](HeldDesk& d) { return !d.t.app.dialogs.empty() && d.t.app.dialogs.back().kind == DialogKind::MessageBox; }},
    {"the scan's question, after a click on the close box of a scan with results", [](HeldDesk& d) {
         d.gui.key(d.t.app, Key::A, Modifiers::with_alt());
         auto* scan = d.t.app.dialogs.back().state_as<AddressScanDialog>();
         ASSERT_TRUE(scan);
         scan->scan.rows.push_back(AddressScanRow{"OK", 0, 7, 7});
         d.gui.idle(d.t.app, 200ms);
         d.click(HeldDesk::close_box(d.gui.window(dialog_identity(d.t.app.dialogs.back()))));
     }, [](HeldDesk& d) {
         const auto* scan = d.t.app.dialogs.empty() ? nullptr : d.t.app.dialogs.back().state_as<AddressScanDialog>();
         return scan && scan->scan.confirm_close;
     }},
};

// The window of the box that waits, as drawn: its own, or the scan's question.
ImGuiWindow* box_window(HeldDesk& d) {
    if (d.t.app.dialogs.back().kind == DialogKind::AddressScan) return d.gui.windows_titled("Scan").at(0);
    return d.gui.window(dialog_identity(d.t.app.dialogs.back()));
}

// Whether the window is drawn in front of every other window but popups.
bool in_front(const ImGuiWindow* box) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = ImGui::FindWindowDisplayIndex(const_cast<ImGuiWindow*>(box)) + 1; i < g.Windows.Size; ++i) {
        const ImGuiWindow* w = g.Windows[i];
        if (w->Active && !(w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)))
            return false;
    }
    return true;
}

TEST(WaitingBox, HoldsEveryWindowMenuBarAndShortcutBehindItUntilAnswered) {
    for (const BoxKind& box : kBoxes) {
        for (const Attempt& attempt : kAttempts) {
            SCOPED_TRACE(std::string(box.name) + ": " + attempt.name);
            HeldDesk d;
            box.open(d);
            ASSERT_TRUE(box.waits(d));
            const Behind before = behind(d);
            attempt.input(d);
            d.gui.idle(d.t.app, 300ms);
            EXPECT_TRUE(box.waits(d)) << "the box still waits";
            EXPECT_EQ(behind(d), before) << "nothing behind the box changed";
            EXPECT_TRUE(in_front(box_window(d))) << "the box stays in front";
        }
    }
}

// The box takes its own keys while it holds the rest: Escape answers as Cancel or No, Tab
// and Space press a button, Enter the default one (the scan's question has none); once it
// is answered the windows behind take clicks again.
TEST(WaitingBox, TakesItsOwnKeysAndOnceAnsweredTheWindowsBehindTakeInputAgain) {
    struct Case {
        const char* name;
        const BoxKind& box;
        std::function<void(HeldDesk&)> answer;
        std::function<void(HeldDesk&)> check;
    };
    const Case cases[] = {
        {"Save changes: Escape cancels", kBoxes[0], [](HeldDesk& d) { d.gui.key(d.t.app, Key::Escape); },
         [](HeldDesk& d) {
             EXPECT_TRUE(d.t.app.dialogs.empty());
             EXPECT_EQ(d.t.app.windows.size(), 1u);
         }},
        {"Save changes: Tab, Tab, Space presses No", kBoxes[0], [](HeldDesk& d) {
             d.gui.key(d.t.app, Key::Tab);
             d.gui.key(d.t.app, Key::Tab);
             d.gui.key(d.t.app, Key::Space);
         }, [](HeldDesk& d) {
             EXPECT_TRUE(d.t.app.dialogs.empty());
             EXPECT_TRUE(d.t.app.windows.empty()) << "closed unsaved";
         }},
        {"a message box: Enter", kBoxes[1], [](HeldDesk& d) { d.gui.key(d.t.app, Key::Enter); },
         [](HeldDesk& d) { EXPECT_TRUE(d.t.app.dialogs.empty()); }},
        {"the scan's question: Escape answers No", kBoxes[2], [](HeldDesk& d) { d.gui.key(d.t.app, Key::Escape); },
         [](HeldDesk& d) {
             ASSERT_EQ(d.t.app.dialogs.size(), 1u);
             const auto* scan = d.t.app.dialogs[0].state_as<AddressScanDialog>();
             ASSERT_TRUE(scan);
             EXPECT_FALSE(scan->scan.confirm_close);
             EXPECT_EQ(scan->scan.rows.size(), 1u) << "the results stay";
             d.gui.key(d.t.app, Key::Escape);  // the scan window in front: Escape closes it
             EXPECT_TRUE(d.t.app.dialogs.empty());
         }},
        {"the scan's question: Tab, Space presses Yes", kBoxes[2], [](HeldDesk& d) {
             d.gui.key(d.t.app, Key::Enter);  // answers nothing: the results stay unless Yes is pressed
             ASSERT_TRUE(kBoxes[2].waits(d));
             d.gui.key(d.t.app, Key::Tab);
             d.gui.key(d.t.app, Key::Space);
         }, [](HeldDesk& d) { EXPECT_TRUE(d.t.app.dialogs.empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldDesk d;
        c.box.open(d);
        ASSERT_TRUE(c.box.waits(d));
        c.answer(d);
        d.gui.idle(d.t.app, 300ms);
        EXPECT_FALSE(c.box.waits(d));
        c.check(d);
        if (d.t.app.windows.empty()) continue;
        d.click(d.gui.cell(*d.w, 6));
        EXPECT_EQ(d.w->cursor_row, 6u) << "a click selects a cell again";
        d.gui.key(d.t.app, Key::F8);
        ASSERT_FALSE(d.t.app.dialogs.empty());
        EXPECT_EQ(d.t.app.dialogs.back().kind, DialogKind::Definition) << "and F8 opens the definition";
    }
}

// A box opened by a dialog stays in front of it, and a new one in front of both; each
// holds what lies behind it, the dialog that opened it too.
TEST(WaitingBox, ABoxInFrontOfTheDialogThatOpenedItHoldsThatDialogToo) {
    HeldDesk d;
    d.gui.key(d.t.app, Key::F8, Modifiers::with_shift());  // Set Slave ID for all windows, its field typed into
    d.gui.type(d.t.app, "300");
    d.gui.key(d.t.app, Key::Enter);  // out of range: a box
    ASSERT_EQ(d.t.app.dialogs.size(), 2u);
    ASSERT_EQ(d.t.app.dialogs[1].kind, DialogKind::MessageBox);
    ImGuiWindow* set_all = d.gui.window(dialog_identity(d.t.app.dialogs[0]));
    ImGuiWindow* box = d.gui.window(dialog_identity(d.t.app.dialogs[1]));
    ASSERT_TRUE(set_all && box);
    EXPECT_GT(ImGui::FindWindowDisplayIndex(box), ImGui::FindWindowDisplayIndex(set_all));
    // The dialog's field, where the box does not cover it: no click or key reaches it.
    const ImVec2 field(set_all->DC.CursorStartPos.x + 20, set_all->DC.CursorStartPos.y + ImGui::GetFrameHeight() / 2);
    ASSERT_FALSE(box->Rect().Contains(field));
    d.click(field);
    d.gui.type(d.t.app, "9");
    d.gui.key(d.t.app, Key::Backspace);
    EXPECT_EQ(d.t.app.dialogs[0].state_as<SetAllDialog>()->text, "300");
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    EXPECT_TRUE(in_front(box));
    d.gui.key(d.t.app, Key::Enter);  // OK on the box; the dialog is in front again
    ASSERT_EQ(d.t.app.dialogs.size(), 1u);
    EXPECT_EQ(d.t.app.dialogs[0].kind, DialogKind::SetAll);
}

}  // namespace
}  // namespace kestrix
