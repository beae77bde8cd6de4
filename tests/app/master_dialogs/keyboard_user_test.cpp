// A keyboard user at a person's pace, on the headless ImGui context: a value typed on a
// cell arrives whole from its first character in every display format, a focused text
// field keeps Ctrl+A, C, X and V for its own text, Alt+minus opens the Window menu and
// types nothing, and a menu opened from the keyboard starts at its first entry wherever
// the pointer rests.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <chrono>

#include "app/master_dialogs/enter_value.h"
#include "app/master_dialogs/set_all.h"
#include "app/master_func/function_dialog.h"
#include "app/ui/menu_bar.h"
#include "tests/support/fake_slave.h"
#include "tests/support/gui_driver.h"
#include "tests/support/poll_window_desk.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;

// Poll windows of 10 rows from address 100, the cursor on row 3.
struct KeyUserDesk : test::PollWindowDesk {
    KeyUserDesk() : PollWindowDesk(100, 3) {}
    bool menu_open(std::size_t index) const {
        const auto title = menu_title(index);
        return title && ImGui::IsPopupOpen(title->popup_id, ImGuiPopupFlags_None);
    }
};

// The registers of the last write (FC 06 or FC 16) the slave received at the address.
std::optional<std::vector<std::uint16_t>> registers_written(const test::FakeSlave& slave, std::uint16_t address) {
    std::optional<std::vector<std::uint16_t>> written;
    for (const test::SeenWrite& w : test::seen_writes(slave))
        if ((w.function == 6 || w.function == 16) && w.address == address) written = w.values;
    return written;
}

// The first character of every kind a format's values begin with, typed on a cell one key
// at a time: the dialog opens with the whole text, and Enter writes exactly its value.
TEST(TypedCellStart, EveryFormatTakesItsValueFromTheFirstCharacterTyped) {
    struct Case {
        const char* name;
        std::uint8_t function;  // 3: a read window (the write dialog); 16: a write window (Enter Value)
        DisplayFormat format;
        const char* text;
        std::vector<std::uint16_t> registers;
    };
    const Case cases[] = {
        {"hex, a letter first", 3, 2, "c5", {0x00C5}},
        {"hex, capitals", 3, 2, "A7", {0x00A7}},
        {"hex, letters only", 16, 2, "FFFF", {0xFFFF}},
        {"hex in Enter Value", 16, 2, "A7", {0x00A7}},
        {"ASCII - Hex, letters only", 3, 29, "AB", {0x00AB}},
        {"signed, the minus sign", 3, 0, "-12", {0xFFF4}},
        {"signed, the plus sign", 16, 0, "+5", {5}},
        {"unsigned", 3, 1, "+7", {7}},
        {"binary", 16, 3, "101", {5}},
        {"int32, the minus sign", 16, 9, "-1", {0xFFFF, 0xFFFF}},
        {"float32, the point", 16, 5, ".5", {0x3F00, 0x0000}},
        {"float32, nan", 16, 5, "nan", {0x7FC0, 0x0000}},
        {"float32 from a read window", 3, 5, "-1.5", {0xBFC0, 0x0000}},
        {"double, the minus sign", 16, 7, "-2.5", {0xC004, 0, 0, 0}},
        {"uint64, the plus sign", 16, 25, "+9", {0, 0, 0, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyUserDesk d;
        test::FakeSlave* slave = d.connect();
        WindowEntry& w = d.add(c.function);
        ASSERT_TRUE(set_row_format(w.document.window.table, 3, c.format));
        d.gui.idle(d.t.app, 200ms);
        d.gui.type(d.t.app, c.text, 150ms);
        if (d.t.app.dialogs.empty()) {
            ADD_FAILURE() << "typing opened no dialog";
            continue;
        }
        const DialogEntry& edit = d.t.app.dialogs.back();
        const std::string held = c.function == 3 ? edit.state_as<FunctionDialog>()->value_text
                                                 : edit.state_as<EnterValueDialog>()->value_text;
        EXPECT_EQ(held, c.text);
        d.gui.key(d.t.app, Key::Enter);
        if (c.function == 3) {
            ASSERT_TRUE(d.gui.frames_until(d.t.app, [&] { return registers_written(*slave, 103).has_value(); }));
            EXPECT_EQ(registers_written(*slave, 103), c.registers);
        } else {
            const auto& values = w.document.window.table.values;
            EXPECT_EQ(std::vector<std::uint16_t>(values.begin() + 3, values.begin() + 3 + static_cast<std::ptrdiff_t>(c.registers.size())),
                      c.registers);
        }
    }
    // A character no value of the cell begins with opens nothing, and the next one still starts it.
    KeyUserDesk d;
    d.add(16);
    d.gui.type(d.t.app, "x", 150ms);
    EXPECT_TRUE(d.t.app.dialogs.empty());
    d.gui.type(d.t.app, "4", 150ms);
    ASSERT_EQ(d.t.app.dialogs.size(), 1u);
    EXPECT_EQ(d.t.app.dialogs[0].state_as<EnterValueDialog>()->value_text, "4");
}

// Ctrl+A, C, X and V in a dialog's focused text field edit the field's text; the poll
// window behind keeps its selection, names, values and the program's clipboard.
TEST(FieldEditingKeys, CtrlACXVActOnTheFocusedFieldNeverOnTheGrid) {
    KeyUserDesk d;
    WindowEntry& w = d.add(16, 2);
    w.document.window.table.cells[2].name = "valve";
    d.gui.clipboard.content = "7\t8";  // what the program would paste into the cells
    d.gui.key(d.t.app, Key::F8, Modifiers::ctrl_held());  // Set Scan Rate for all windows
    ASSERT_EQ(d.t.app.dialogs.size(), 1u);
    auto text = [&] { return d.t.app.dialogs.at(0).state_as<SetAllDialog>()->text; };
    d.gui.type(d.t.app, "500");
    ASSERT_EQ(text(), "500");

    d.gui.key(d.t.app, Key::A, Modifiers::ctrl_held());
    d.gui.type(d.t.app, "250");
    EXPECT_EQ(text(), "250") << "Ctrl+A selected the field's text, which the typing replaced";
    d.gui.key(d.t.app, Key::C, Modifiers::ctrl_held());
    d.gui.key(d.t.app, Key::X, Modifiers::ctrl_held());
    EXPECT_EQ(text(), "") << "Ctrl+X cut the field's text";
    d.gui.key(d.t.app, Key::V, Modifiers::ctrl_held());
    EXPECT_EQ(text(), "250") << "Ctrl+V pasted what Ctrl+C copied from the field";

    EXPECT_EQ(w.anchor_row, 2u);
    EXPECT_EQ(w.cursor_row, 2u) << "the grid's selection is untouched";
    EXPECT_EQ(w.document.window.table.cells[2].name, "valve") << "no cut of the cell's name";
    EXPECT_EQ(w.document.window.table.values[2], 0) << "no paste into the cells";
    EXPECT_EQ(w.document.window.table.values[3], 0);
    EXPECT_EQ(d.gui.clipboard.content, "7\t8") << "no copy of the cells";
    d.gui.key(d.t.app, Key::Enter);
    EXPECT_TRUE(d.t.app.dialogs.empty());
    EXPECT_EQ(w.document.window.ScanRate, 250u);

    // Without a focused field Ctrl+A selects every cell.
    d.gui.key(d.t.app, Key::A, Modifiers::ctrl_held());
    EXPECT_EQ(w.selection_first(), 0u);
    EXPECT_EQ(w.selection_last(), 9u);
}

// Alt+minus, which also types a '-', opens the Window menu: never an edit of the selected
// cell, nor a '-' in the focused field.
TEST(AltMinus, OpensTheWindowMenuAndTypesNothing) {
    for (const bool field : {false, true}) {
        SCOPED_TRACE(field ? "a dialog's field has the keyboard" : "a cell is selected");
        KeyUserDesk d;
        d.add(16);
        if (field) {
            d.gui.key(d.t.app, Key::F8, Modifiers::ctrl_held());
            d.gui.type(d.t.app, "500");
        }
        const std::size_t dialogs = d.t.app.dialogs.size();
        d.gui.press(Key::Minus, Modifiers::with_alt());
        d.gui.type_text("-");
        d.gui.idle(d.t.app, 300ms);
        EXPECT_TRUE(d.menu_open(7)) << "Window";
        EXPECT_EQ(d.t.app.dialogs.size(), dialogs) << "no edit dialog";
        EXPECT_FALSE(d.t.app.edit_request);
        if (field) {
            EXPECT_EQ(d.t.app.dialogs[0].state_as<SetAllDialog>()->text, "500");
        }
    }
}

// With the pointer resting where the Functions menu drops down, Alt+U opens it on its
// first entry: Enter runs that one, Down moves from it. Once the pointer moves, it takes
// over.
TEST(KeyboardMenus, ARestingPointerTakesNoEntryOfAMenuOpenedFromTheKeyboard) {
    struct Case {
        const char* name;
        int downs;
        std::uint8_t function_code;  // of the entry Enter runs
    };
    for (const Case& c : {Case{"Enter", 0, 5}, Case{"Down x3, Enter", 3, 11}}) {
        SCOPED_TRACE(c.name);
        KeyUserDesk d;
        d.add(3);
        // Where the menu drops down: opened once by a click, then closed.
        const auto title = menu_title(4);
        ASSERT_TRUE(title);
        d.gui.click(ImVec2((title->min.x + title->max.x) / 2, (title->min.y + title->max.y) / 2));
        d.gui.idle(d.t.app, 200ms);
        ImGuiWindow* drop_down = ImGui::GetCurrentContext()->OpenPopupStack.empty()
                                     ? nullptr
                                     : ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
        ASSERT_TRUE(drop_down);
        const ImVec2 rest(drop_down->Pos.x + 40, drop_down->Pos.y + drop_down->Size.y * 0.6f);
        d.gui.key(d.t.app, Key::Escape);
        ASSERT_FALSE(d.menu_open(4));
        d.gui.mouse_move(rest);
        d.gui.idle(d.t.app, 300ms);

        d.gui.key(d.t.app, Key::U, Modifiers::with_alt(), 400ms);  // the menu shows; the pointer rests on it
        ASSERT_TRUE(d.menu_open(4));
        EXPECT_FALSE(ImGui::GetCurrentContext()->NavDisableHighlight) << "the keyboard's entry is shown";
        for (int i = 0; i < c.downs; ++i) d.gui.key(d.t.app, Key::Down);
        d.gui.key(d.t.app, Key::Enter);
        ASSERT_EQ(d.t.app.dialogs.size(), 1u) << "Enter ran an entry";
        const auto* run = d.t.app.dialogs[0].state_as<FunctionDialog>();
        ASSERT_TRUE(run);
        EXPECT_EQ(run->function_code, c.function_code);
    }
    // The pointer moved: the entry under it takes the click.
    KeyUserDesk d;
    d.add(3);
    d.gui.key(d.t.app, Key::U, Modifiers::with_alt());
    ImGuiWindow* drop_down = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
    const ImVec2 entry(drop_down->Pos.x + 40, drop_down->Pos.y + drop_down->Size.y * 0.25f);
    d.gui.mouse_move(ImVec2(entry.x, entry.y - 3));
    d.gui.frames(d.t.app);
    d.gui.mouse_move(entry);
    d.gui.idle(d.t.app, 200ms);
    d.gui.click(entry);
    d.gui.idle(d.t.app, 200ms);
    ASSERT_EQ(d.t.app.dialogs.size(), 1u);
    const auto* run = d.t.app.dialogs[0].state_as<FunctionDialog>();
    ASSERT_TRUE(run);
    EXPECT_NE(run->function_code, 5) << "not the keyboard's first entry";
}

}  // namespace
}  // namespace kestrix
