// The keyboard and the stacking of dialogs at a person's pace, on a headless ImGui
// context driven as the program's loop runs: values typed on a cell arrive whole, the
// dialog the user sees in front takes Enter and Escape, boxes stay in front of the dialog
// that opened them, every entry is a window of its own, and the open menu takes Escape,
// the arrow keys and Enter.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <chrono>

#include "app/cell_dlgs/cell_state.h"
#include "app/master_app/update.h"
#include "app/master_dialogs/dialog_host.h"
#include "app/master_dialogs/enter_value.h"
#include "app/master_dialogs/message_box.h"
#include "app/master_dialogs/set_all.h"
#include "app/master_func/function_dialog.h"
#include "app/ui/menu_bar.h"
#include "app/ui/poll_windows.h"
#include "tests/support/fake_slave.h"
#include "tests/support/gui_driver.h"
#include "tests/support/poll_window_desk.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;

// Poll windows of 10 rows from address 0, the cursor on row 2; hints shown.
struct Screen : test::PollWindowDesk {
    Screen() : PollWindowDesk(0, 2) { t.app.settings.show_hints = true; }
    ImGuiWindow* window_of(const DialogEntry& e) { return gui.window(dialog_identity(e)); }
    ImGuiWindow* poll_frame(const WindowEntry& w) { return gui.window("###" + poll_window_identity(w)); }
    static int display(ImGuiWindow* w) { return w ? ImGui::FindWindowDisplayIndex(w) : -1; }
    void click(ImVec2 p, ImGuiMouseButton button = ImGuiMouseButton_Left) {
        gui.click(p, button);
        gui.idle(t.app, 200ms);
    }
    static bool popup_open() { return !ImGui::GetCurrentContext()->OpenPopupStack.empty(); }
    // Moves the pointer over the window until the item is hovered, then clicks it.
    void click_item(ImGuiWindow* w, ImGuiID item) {
        ASSERT_TRUE(w);
        for (float y = w->Pos.y + 4; y < w->Pos.y + w->Size.y; y += 6) {
            for (float x = w->Pos.x + 4; x < w->Pos.x + w->Size.x; x += 8) {
                gui.mouse_move(ImVec2(x, y));
                gui.frames(t.app);
                if (ImGui::GetCurrentContext()->HoveredId == item) {
                    click(ImVec2(x, y));
                    return;
                }
            }
        }
        FAIL() << "no point of the window hovers the item";
    }
};

// The value of the last FC 06 request for the register that the slave received.
std::optional<std::uint16_t> written_register(const test::FakeSlave& slave, std::uint16_t address) {
    std::optional<std::uint16_t> value;
    for (const test::SentFrame& f : slave.frames()) {
        const Bytes& b = f.bytes;  // MBAP header (7 bytes), then the PDU
        if (b.size() == 12 && b[7] == 0x06 && (b[8] << 8 | b[9]) == address) value = static_cast<std::uint16_t>(b[10] << 8 | b[11]);
    }
    return value;
}

// The text field holding the keyboard: its text, and whether the caret stands at its end
// with nothing selected.
struct ActiveField {
    std::string text;
    bool caret_at_end = false;
};
std::optional<ActiveField> active_field() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiInputTextState& s = g.InputTextState;
    if (g.ActiveId == 0 || s.ID != g.ActiveId) return std::nullopt;
    std::string text(static_cast<std::size_t>(s.CurLenA), '\0');
    ImTextStrToUtf8(text.data(), static_cast<int>(text.size()) + 1, s.TextW.Data, s.TextW.Data + s.CurLenW);
    text.resize(static_cast<std::size_t>(s.CurLenA));
    return ActiveField{text, s.Stb.cursor == s.CurLenW && s.Stb.select_start == s.Stb.select_end};
}

// ---- typed values ----

TEST(TypedCellValues, ArriveWholeAtAnyPaceAndEnterSendsExactlyThem) {
    struct Case {
        const char* name;
        std::uint8_t function;  // 3: a read window (function dialog); 6: a write window (Enter Value)
        const char* text;
        int gap_ms;             // between keys; 0: all in one frame
        std::uint16_t value;
    };
    const Case cases[] = {
        {"read window, 80 ms", 3, "57", 80, 57},
        {"read window, 250 ms", 3, "57", 250, 57},
        {"read window, one frame", 3, "57", 0, 57},
        {"read window, negative", 3, "-12", 120, 0xFFF4},
        {"write window, 80 ms", 6, "12", 80, 12},
        {"write window, 250 ms", 6, "4095", 250, 4095},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        test::FakeSlave* slave = s.connect();
        WindowEntry& w = s.add(c.function);
        if (c.gap_ms == 0) {
            s.gui.type_text(c.text);
            s.gui.idle(s.t.app, 200ms);
        } else {
            s.gui.type(s.t.app, c.text, std::chrono::milliseconds(c.gap_ms));
        }
        ASSERT_FALSE(s.t.app.dialogs.empty());
        const DialogEntry& edit = s.t.app.dialogs.back();
        ASSERT_EQ(edit.kind, c.function == 3 ? DialogKind::Function : DialogKind::EnterValue);
        const std::string held =
            c.function == 3 ? edit.state_as<FunctionDialog>()->value_text : edit.state_as<EnterValueDialog>()->value_text;
        EXPECT_EQ(held, c.text);
        const auto field = active_field();
        ASSERT_TRUE(field) << "the field holds the keyboard";
        EXPECT_EQ(field->text, c.text);
        EXPECT_TRUE(field->caret_at_end) << "caret at the end, nothing selected";
        EXPECT_EQ(s.t.app.dialogs.size(), 1u) << "the hint waits for the edit dialog";

        s.gui.key(s.t.app, Key::Enter);
        if (c.function == 3) {
            ASSERT_TRUE(s.gui.frames_until(s.t.app, [&] { return written_register(*slave, 2).has_value(); }));
            EXPECT_EQ(written_register(*slave, 2), c.value);
        } else {
            EXPECT_EQ(w.document.window.table.values[2], c.value);
        }
        // The hint that came with the first edit opens once the edit dialog has closed (on
        // the write's reply), unanswered.
        EXPECT_TRUE(s.gui.frames_until(s.t.app, [&] {
            return s.t.app.dialogs.size() == 1 && s.t.app.dialogs[0].kind == DialogKind::Hint;
        }));
    }
}

// The hint of the first cell edit comes with the edit dialog but opens only once that
// dialog has closed, in front of everything, where it is seen: it is never drawn behind
// the dialog, and the Enter typed for the dialog acts on the dialog, not on the hint.
TEST(TypedCellValues, TheFirstEditsHintOpensInFrontOnceItsDialogHasClosed) {
    Screen s;
    s.connect();
    WindowEntry& w = s.add(6);
    s.gui.type(s.t.app, "12");
    ASSERT_EQ(s.t.app.dialogs.size(), 1u) << "no hint opened behind the edit dialog";
    EXPECT_EQ(s.t.app.dialogs[0].kind, DialogKind::EnterValue);
    EXPECT_TRUE(s.gui.windows_titled("Hint").empty());

    s.gui.key(s.t.app, Key::Enter);
    EXPECT_EQ(w.document.window.table.values[2], 12) << "Enter went to the edit dialog";
    ASSERT_EQ(s.t.app.dialogs.size(), 1u);
    ASSERT_EQ(s.t.app.dialogs[0].kind, DialogKind::Hint) << "the hint stays open: the Enter was the dialog's";
    ImGuiWindow* hint = s.window_of(s.t.app.dialogs[0]);
    ASSERT_TRUE(hint && hint->Active && !hint->Hidden);
    EXPECT_GT(Screen::display(hint), Screen::display(s.poll_frame(w))) << "in front of the poll window";
    EXPECT_EQ(front_dialog(s.t.app.dialogs), 0u);
    s.gui.key(s.t.app, Key::Enter);
    EXPECT_TRUE(s.t.app.dialogs.empty()) << "the next Enter answers the hint";
}

// The first edit's hint waits for its dialog; when hints were turned off meanwhile (with
// another hint's "Turn off all hints"), or that hint silenced, it never opens.
TEST(TypedCellValues, TheFirstEditsHintStaysShutWhenHintsWentOffWhileItWaited) {
    for (const bool all_off : {true, false}) {
        SCOPED_TRACE(all_off ? "all hints turned off" : "this hint silenced");
        Screen s;
        WindowEntry& w = s.add(6);
        s.gui.type(s.t.app, "12");
        ASSERT_EQ(s.t.app.dialogs.size(), 1u);
        ASSERT_EQ(s.t.app.dialogs_after_close.size(), 1u) << "the hint waits for the edit dialog";
        if (all_off) {
            // A failed poll's hint opens meanwhile, in front of the edit dialog.
            const std::optional<PollHint> failure = poll_error_hint(PollStatus::timeout, 0);
            ASSERT_TRUE(failure);
            show_hint(s.t.app, failure->id, failure->text);
            s.gui.idle(s.t.app, 200ms);
            ASSERT_EQ(s.t.app.dialogs.size(), 2u);
            ImGuiWindow* other = s.window_of(s.t.app.dialogs[1]);
            ASSERT_TRUE(other);
            s.click_item(other, ImHashStr("Turn off all hints", 0, other->ID));
            ASSERT_EQ(s.t.app.dialogs.size(), 1u);
            ASSERT_FALSE(s.t.app.settings.show_hints);
        } else {
            suppress_hint(s.t.app, "H-2");
        }
        s.gui.key(s.t.app, Key::Enter);
        EXPECT_EQ(w.document.window.table.values[2], 12) << "Enter went to the edit dialog";
        s.gui.idle(s.t.app, 500ms);
        EXPECT_TRUE(s.t.app.dialogs.empty());
        EXPECT_TRUE(s.gui.windows_titled("Hint").empty());
    }
}

TEST(TypedDialogValues, KeysRightAfterTheDialogOpensReplaceItsSelectedText) {
    for (const int gap_ms : {0, 80, 200}) {
        SCOPED_TRACE(gap_ms);
        Screen s;
        WindowEntry& w = s.add(3);
        s.gui.press(Key::F8, Modifiers::ctrl_held());  // Set Scan Rate for all windows
        s.gui.frames(s.t.app);
        if (gap_ms == 0) {
            s.gui.type_text("500");
            s.gui.idle(s.t.app, 200ms);
        } else {
            s.gui.type(s.t.app, "500", std::chrono::milliseconds(gap_ms));
        }
        ASSERT_EQ(s.t.app.dialogs.size(), 1u);
        EXPECT_EQ(s.t.app.dialogs[0].state_as<SetAllDialog>()->text, "500");
        s.gui.key(s.t.app, Key::Enter);
        EXPECT_TRUE(s.t.app.dialogs.empty());
        EXPECT_EQ(w.document.window.ScanRate, 500u);
    }
    // Opened and left alone, the field holds the keyboard with its text selected.
    Screen s;
    s.gui.key(s.t.app, Key::F8, Modifiers::ctrl_held());
    const auto field = active_field();
    ASSERT_TRUE(field);
    EXPECT_FALSE(field->caret_at_end);
}

// ---- stacking, Enter and Escape ----

TEST(DialogStacking, DialogsStayInFrontAndTheOneInFrontTakesEnterAndEscape) {
    {
        SCOPED_TRACE("a click on a poll window leaves the set-all dialog in front, and Enter to it");
        Screen s;
        WindowEntry& w = s.add(3);
        s.gui.key(s.t.app, Key::F8, Modifiers::with_shift());
        s.gui.type(s.t.app, "9");
        ImGuiWindow* dialog = s.window_of(s.t.app.dialogs[0]);
        ASSERT_TRUE(dialog);
        s.click(ImVec2(60, 560));  // the poll window, away from the dialog
        EXPECT_EQ(s.t.app.active_window, w.id);
        EXPECT_GT(Screen::display(dialog), Screen::display(s.poll_frame(w)));
        s.gui.key(s.t.app, Key::Enter);
        EXPECT_TRUE(s.t.app.dialogs.empty());
        EXPECT_EQ(w.document.window.SlaveID, 9);
    }
    {
        SCOPED_TRACE("clicking the older of two dialogs brings it in front; Enter and Escape go to it");
        Screen s;
        WindowEntry& w = s.add(3);
        s.gui.key(s.t.app, Key::F8, Modifiers::with_shift());  // slave ID
        s.gui.key(s.t.app, Key::F8, Modifiers::ctrl_held());   // scan rate, in front
        ImGuiWindow* slave_id = s.window_of(s.t.app.dialogs[0]);
        ImGuiWindow* scan_rate = s.window_of(s.t.app.dialogs[1]);
        ASSERT_TRUE(slave_id && scan_rate);
        EXPECT_GT(Screen::display(scan_rate), Screen::display(slave_id));
        // A point of the slave-ID dialog that the scan-rate one does not cover.
        const ImVec2 p(slave_id->Pos.x + 30, slave_id->Pos.y + slave_id->Size.y - 4);
        ASSERT_FALSE(scan_rate->Rect().Contains(p));
        s.click(p);
        EXPECT_GT(Screen::display(slave_id), Screen::display(scan_rate));
        s.gui.type(s.t.app, "7");  // the clicked dialog's field has no keyboard: nothing changes
        s.gui.key(s.t.app, Key::Enter);
        ASSERT_EQ(s.t.app.dialogs.size(), 1u);
        EXPECT_FALSE(s.t.app.dialogs[0].state_as<SetAllDialog>()->slave_mode);
        EXPECT_EQ(w.document.window.ScanRate, 1000u);

        s.gui.key(s.t.app, Key::F8, Modifiers::with_shift());  // a new slave-ID dialog in front
        s.click(ImVec2(scan_rate->Pos.x + 10, scan_rate->Pos.y + 10));  // the scan-rate one's title
        s.gui.key(s.t.app, Key::Escape);
        ASSERT_EQ(s.t.app.dialogs.size(), 1u);
        EXPECT_TRUE(s.t.app.dialogs[0].state_as<SetAllDialog>()->slave_mode) << "Escape closed the one in front";
    }
    {
        SCOPED_TRACE("a box stays in front of the dialog that opened it, and takes Enter");
        Screen s;
        s.add(3);
        s.gui.key(s.t.app, Key::F8);  // Read/Write Definition
        ASSERT_EQ(s.t.app.dialogs.size(), 1u);
        ImGuiWindow* definition = s.window_of(s.t.app.dialogs[0]);
        show_message(s.t.app, "Definition", "first");
        s.gui.idle(s.t.app, 200ms);
        show_message(s.t.app, "Definition", "second");
        s.gui.idle(s.t.app, 200ms);
        ImGuiWindow* first = s.window_of(s.t.app.dialogs[1]);
        ImGuiWindow* second = s.window_of(s.t.app.dialogs[2]);
        ASSERT_TRUE(definition && first && second);
        const ImVec2 p(definition->Pos.x + 20, definition->Pos.y + 40);
        ASSERT_FALSE(first->Rect().Contains(p));
        ASSERT_FALSE(second->Rect().Contains(p));
        s.click(p);
        EXPECT_GT(Screen::display(first), Screen::display(definition));
        EXPECT_GT(Screen::display(second), Screen::display(first)) << "newest box in front";
        s.gui.key(s.t.app, Key::Enter);
        ASSERT_EQ(s.t.app.dialogs.size(), 2u);
        EXPECT_EQ(s.t.app.dialogs[1].state_as<MessageBoxState>()->text, "first");
        s.gui.key(s.t.app, Key::Enter);
        ASSERT_EQ(s.t.app.dialogs.size(), 1u);
        EXPECT_EQ(s.t.app.dialogs[0].kind, DialogKind::Definition);
    }
}

TEST(DialogIdentity, EveryEntryIsAWindowOfItsOwn) {
    struct Case {
        const char* title;
        std::function<void(Screen&)> open_two;
    };
    const Case cases[] = {
        {"Read/Write Once", [](Screen& s) {
             // The second comes while the first waits, from the program (a key would not reach it).
             s.gui.key(s.t.app, Key::F6);
             s.t.app.action_queue.push_back(Action::ReadWriteOnce);
         }},
        {"Windows", [](Screen& s) { show_message(s.t.app, "Windows", "too many"); show_message(s.t.app, "Windows", "too many"); }},
        {"Save changes", [](Screen& s) {
             push_dialog(s.t.app, DialogEntry(DialogKind::SaveChanges, std::make_unique<SaveChangesState>(1, "a")));
             push_dialog(s.t.app, DialogEntry(DialogKind::SaveChanges, std::make_unique<SaveChangesState>(2, "b")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Screen s;
        s.add(3);
        c.open_two(s);
        s.gui.idle(s.t.app, 200ms);
        const auto shown = s.gui.windows_titled(c.title);
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_GT(Screen::display(s.window_of(s.t.app.dialogs.back())), Screen::display(s.window_of(s.t.app.dialogs[s.t.app.dialogs.size() - 2])))
            << "newest in front";
        for (ImGuiWindow* w : shown) EXPECT_LT(w->Size.y, 300) << "each the size of one entry";
    }
}

// ---- menus from the keyboard ----

TEST(MenuKeys, EscapeClosesTheInnermostMenuOnlyAndTheArrowsAndEnterUseIt) {
    struct Case {
        const char* name;
        std::function<void(Screen&, WindowEntry&)> open;
        int levels;  // popups open
    };
    const auto title = [](std::size_t i) {
        const auto t = menu_title(i);
        return ImVec2((t->min.x + t->max.x) / 2, (t->min.y + t->max.y) / 2);
    };
    const Case cases[] = {
        {"File by a click", [&](Screen& s, WindowEntry&) { s.click(title(0)); }, 1},
        {"File by Alt+F", [](Screen& s, WindowEntry&) { s.gui.key(s.t.app, Key::F, Modifiers::with_alt()); }, 1},
        {"Functions by Alt+U", [](Screen& s, WindowEntry&) { s.gui.key(s.t.app, Key::U, Modifiers::with_alt()); }, 1},
        {"a cell's context menu", [](Screen& s, WindowEntry& w) { s.click(s.gui.cell(w, 7), ImGuiMouseButton_Right); }, 1},
        {"View's Theme submenu", [](Screen& s, WindowEntry&) {
             s.gui.key(s.t.app, Key::V, Modifiers::with_alt());
             s.gui.key(s.t.app, Key::Down);  // "Theme"
             s.gui.key(s.t.app, Key::Right);
         }, 2},
        {"Read/Write Definition's function list", [](Screen& s, WindowEntry&) {
             s.gui.key(s.t.app, Key::F8);
             ImGuiWindow* definition = s.window_of(s.t.app.dialogs.back());
             s.click_item(definition, ImHashStr("##function", 0, definition->ID));
         }, 1},
        {"the Colors colour picker", [](Screen& s, WindowEntry&) {
             s.gui.key(s.t.app, Key::C, Modifiers::alt_shift());
             ASSERT_EQ(s.t.app.dialogs.back().kind, DialogKind::Colors);
             s.t.app.dialogs.back().state_as<ColorsDialog>()->color_set[0] = true;
             ImGuiWindow* colors = s.window_of(s.t.app.dialogs.back());
             s.click_item(colors, ImHashStr("##ColorButton", 0, ImHashStr("##colour0", 0, colors->ID)));
         }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        WindowEntry& w = s.add(3, 2);
        s.gui.key(s.t.app, Key::F8, Modifiers::with_shift());  // a dialog Escape must leave alone while a menu is open
        ASSERT_EQ(s.t.app.dialogs.size(), 1u);
        c.open(s, w);
        const std::size_t dialogs = s.t.app.dialogs.size();
        ASSERT_EQ(static_cast<int>(ImGui::GetCurrentContext()->OpenPopupStack.size()), c.levels);
        for (int level = c.levels; level > 0; --level) {
            s.gui.key(s.t.app, Key::Escape);
            EXPECT_EQ(static_cast<int>(ImGui::GetCurrentContext()->OpenPopupStack.size()), level - 1) << "one level per press";
            EXPECT_EQ(s.t.app.dialogs.size(), dialogs) << "and nothing else";
        }
        for (std::size_t i = 0; i < dialogs; ++i) s.gui.key(s.t.app, Key::Escape);  // then one dialog per press
        EXPECT_TRUE(s.t.app.dialogs.empty());
        const std::uint64_t row = w.cursor_row;
        s.gui.key(s.t.app, Key::Down);  // the grid has its arrows back
        EXPECT_EQ(w.cursor_row, row + 1);
    }
    {
        SCOPED_TRACE("Alt+F opens File on New; Right and Left go to the neighbouring menus; Down and Enter run an entry");
        Screen s;
        s.add(3);
        s.gui.key(s.t.app, Key::F, Modifiers::with_alt());
        s.gui.key(s.t.app, Key::Right);
        EXPECT_TRUE(ImGui::IsPopupOpen(menu_title(1)->popup_id, ImGuiPopupFlags_None)) << "Edit";
        s.gui.key(s.t.app, Key::Left);
        EXPECT_TRUE(ImGui::IsPopupOpen(menu_title(0)->popup_id, ImGuiPopupFlags_None)) << "File again";
        s.gui.key(s.t.app, Key::Down);
        s.gui.key(s.t.app, Key::Down);
        s.gui.key(s.t.app, Key::Enter);  // New, Open..., Close
        EXPECT_FALSE(Screen::popup_open());
        EXPECT_TRUE(s.t.app.windows.empty()) << "Close ran";
        s.gui.key(s.t.app, Key::F, Modifiers::with_alt());
        s.gui.key(s.t.app, Key::Down);
        s.gui.key(s.t.app, Key::Enter);
        ASSERT_EQ(s.gui.file_dialog.requests.size(), 1u) << "Open... ran";
        // Opened by a click, the first Down highlights the first entry.
        const std::size_t windows = s.t.app.windows.size();
        s.click(title(0));
        s.gui.key(s.t.app, Key::Down);
        s.gui.key(s.t.app, Key::Enter);
        EXPECT_EQ(s.t.app.windows.size(), windows + 1) << "New ran";
        EXPECT_EQ(s.gui.file_dialog.requests[0].mode, FileDialogMode::open_many);
    }
}

}  // namespace
}  // namespace kestrix
