// Ctrl+Z and Ctrl+Y undo only what was typed in a field's current editing session, at a
// person's pace on the headless ImGui context: wherever the program changed a field's text
// since it was last edited (a dialog or poll window that took a closed one's identity, Cut
// or Delete on a cell, an auto update, a pick from a list), activating the field again
// starts a new session on the text it holds. An old undo history would apply its edits at
// places the text no longer has, and libimgui's assertions abort the program there. So
// before pressing Ctrl+Z each case checks the toolkit's state, which cannot abort: the
// field just activated holds no undo step of an earlier session. A regression fails there,
// with its message, instead of killing the test program.
#include <gtest/gtest.h>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <chrono>
#include <string>

#include "app/master_app/reused_windows.h"
#include "app/master_dialogs/connection_setup.h"
#include "app/master_dialogs/strings_view.h"
#include "app/master_func/function_dialog.h"
#include "app/ui/poll_windows.h"
#include "tests/support/fake_slave.h"
#include "tests/support/gui_driver.h"
#include "tests/support/poll_window_desk.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;

// The undo steps the toolkit keeps for the field being edited now; -1 when no field is.
int undo_steps() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId == 0 || g.InputTextState.ID != g.ActiveId) return -1;
    return g.InputTextState.GetUndoAvailCount();
}

// The text of the field being edited, as the toolkit holds it.
std::string edited_text() {
    const ImGuiInputTextState& state = ImGui::GetCurrentContext()->InputTextState;
    std::string text(static_cast<std::size_t>(state.CurLenW) * 4 + 1, '\0');
    const int n = ImTextStrToUtf8(text.data(), static_cast<int>(text.size()), state.TextW.Data, state.TextW.Data + state.CurLenW);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// The centre of the item that has the keyboard focus, on the screen.
ImVec2 focused_item() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!g.NavWindow || g.NavId == 0) return ImVec2(-1, -1);
    const ImRect r = g.NavWindow->NavRectRel[0];  // from where the window's content starts
    const ImVec2 start = g.NavWindow->DC.CursorStartPos;
    return ImVec2(start.x + (r.Min.x + r.Max.x) / 2, start.y + (r.Min.y + r.Max.y) / 2);
}

void click_at(test::PollWindowDesk& d, ImVec2 at) {
    d.gui.click(at);
    d.gui.idle(d.t.app, 150ms);
}

void press_ctrl(test::PollWindowDesk& d, Key key) { d.gui.key(d.t.app, key, Modifiers::ctrl_held()); }

// Ctrl+Z and Ctrl+Y in the field just activated: its session is new (no undo step), and
// undoing and redoing leave its text as it was.
void undo_and_redo_keep(test::PollWindowDesk& d) {
    ASSERT_NE(undo_steps(), -1) << "no field was activated";
    ASSERT_EQ(undo_steps(), 0) << "the field was activated with the undo history of an earlier text";
    const std::string before = edited_text();
    press_ctrl(d, Key::Z);
    EXPECT_EQ(edited_text(), before);
    press_ctrl(d, Key::Y);
    EXPECT_EQ(edited_text(), before);
}

// The value the slave last received for the register, by FC 06.
std::optional<std::uint16_t> register_written(const test::FakeSlave& slave, std::uint16_t address) {
    std::optional<std::uint16_t> value;
    for (const test::SentFrame& f : slave.frames()) {
        const Bytes& b = f.bytes;  // MBAP header (7 bytes), then the PDU
        if (b.size() >= 12 && b[7] == 0x06 && (b[8] << 8 | b[9]) == address) value = static_cast<std::uint16_t>(b[10] << 8 | b[11]);
    }
    return value;
}

// The write dialog of a read window takes the identity of the one Enter closed: typing on
// the next cell opens it with the typed character, and its undo history is its own.
TEST(TextEditSession, WriteDialogUnderAClosedOnesIdentityStartsItsOwnHistory) {
    test::PollWindowDesk d(0, 0);
    test::FakeSlave* slave = d.connect();
    d.add(3, 0);
    d.gui.type(d.t.app, "15");
    d.gui.key(d.t.app, Key::Backspace);
    d.gui.type(d.t.app, "88");
    d.gui.key(d.t.app, Key::Enter);
    ASSERT_TRUE(d.gui.frames_until(d.t.app, [&] { return register_written(*slave, 0).has_value(); }));
    EXPECT_EQ(register_written(*slave, 0), 188);
    d.gui.idle(d.t.app, 300ms);
    ASSERT_TRUE(d.t.app.dialogs.empty());
    d.gui.key(d.t.app, Key::Down);
    d.gui.type(d.t.app, "7");
    auto* dialog = test::top_state<FunctionDialog>(d.t.app);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(d.gui.window("###dlg1") && d.gui.window("###dlg1")->Active) << "the closed dialog's identity is taken again";
    ASSERT_EQ(undo_steps(), 0) << "the field holds the undo history of the closed dialog";
    for (int i = 0; i < 4; ++i) press_ctrl(d, Key::Z);
    EXPECT_EQ(dialog->value_text, "7");
    d.gui.key(d.t.app, Key::Enter);
    ASSERT_TRUE(d.gui.frames_until(d.t.app, [&] { return register_written(*slave, 1).has_value(); }));
    EXPECT_EQ(register_written(*slave, 1), 7);
    EXPECT_EQ(register_written(*slave, 0), 188);
}

// The rule never cuts an edit short: typed one key at a time with frames between, the
// field's session goes on and Ctrl+Z and Ctrl+Y walk its history; Tab away and Shift+Tab
// back start a new session on the text the field holds.
TEST(TextEditSession, AnEditGoesOnWhileItsFieldIsActive) {
    test::PollWindowDesk d(0, 0);
    d.add(3, 0);
    d.gui.key(d.t.app, Key::F6, Modifiers::with_alt());  // 06 Write Single Register
    for (int i = 0; i < 5; ++i) d.gui.key(d.t.app, Key::Tab);
    ASSERT_EQ(undo_steps(), 0) << "the Tabs lead to the Value field";
    d.gui.type(d.t.app, "12", 300ms);
    EXPECT_EQ(edited_text(), "12");
    EXPECT_EQ(undo_steps(), 3);  // the 0 that Tab selected, replaced by the 1; the 1; the 2
    press_ctrl(d, Key::Z);
    EXPECT_EQ(edited_text(), "1");
    press_ctrl(d, Key::Y);
    EXPECT_EQ(edited_text(), "12");
    d.gui.key(d.t.app, Key::Tab);
    d.gui.key(d.t.app, Key::Tab, Modifiers::with_shift());
    ASSERT_EQ(undo_steps(), 0) << "back in the Value field, a new session";
    EXPECT_EQ(edited_text(), "12");
    d.gui.type(d.t.app, "3");  // over the text, which Tab selected
    press_ctrl(d, Key::Z);
    EXPECT_EQ(edited_text(), "");
    press_ctrl(d, Key::Z);
    EXPECT_EQ(edited_text(), "12");
    press_ctrl(d, Key::Z);
    EXPECT_EQ(edited_text(), "12") << "Ctrl+Z went back into the session before";
    EXPECT_EQ(test::top_state<FunctionDialog>(d.t.app)->value_text, "12");
}

// A field of a dialog that took the identity of the one Escape closed: the function
// dialogs' value rows and labelled fields, and the fields of other dialogs.
TEST(TextEditSession, FieldOfADialogUnderAClosedOnesIdentityStartsItsOwnHistory) {
    struct Case {
        const char* name;
        Key key;
        Modifiers modifiers;
        int tabs;  // from the dialog's start to the field
    };
    const Case cases[] = {
        {"16 Write Multiple Registers, the first value row", Key::F8, Modifiers::with_alt(), 7},
        {"06 Write Single Register, Address", Key::F6, Modifiers::with_alt(), 2},
        {"06 Write Single Register, Value", Key::F6, Modifiers::with_alt(), 5},
        {"Read/Write Definition, Address", Key::F8, Modifiers::none(), 5},
        {"Connection Setup, Server port", Key::F3, Modifiers::none(), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PollWindowDesk d(0, 0);
        d.add(3, 0);
        d.gui.key(d.t.app, c.key, c.modifiers);
        for (int i = 0; i < c.tabs; ++i) d.gui.key(d.t.app, Key::Tab);
        ASSERT_EQ(undo_steps(), 0) << "the Tabs lead to a field";
        const ImVec2 at = focused_item();
        d.gui.type(d.t.app, "123456");
        d.gui.key(d.t.app, Key::Escape);
        ASSERT_TRUE(d.t.app.dialogs.empty());
        d.gui.key(d.t.app, c.key, c.modifiers);
        ASSERT_TRUE(d.gui.window("###dlg1") && d.gui.window("###dlg1")->Active) << "the closed dialog's identity is taken again";
        click_at(d, at);
        undo_and_redo_keep(d);
    }
}

// The name cell of a poll window that took the identity of a closed one (its window and its
// grid child keep the closed window's).
TEST(TextEditSession, NameCellOfAWindowUnderAClosedOnesIdentityStartsEmpty) {
    test::PollWindowDesk d(0, 0);
    const std::uint32_t first = d.add(3, 0).id;
    click_at(d, d.gui.cell(*find_window(d.t.app, first), 0, true));
    d.gui.type(d.t.app, "pump");
    d.gui.key(d.t.app, Key::Enter);
    ASSERT_EQ(find_window(d.t.app, first)->document.window.table.cells[0].name, "pump");
    press_ctrl(d, Key::F4);
    ASSERT_FALSE(d.t.app.dialogs.empty()) << "Save changes?";
    d.gui.key(d.t.app, Key::Tab);  // Yes
    d.gui.key(d.t.app, Key::Tab);  // No
    d.gui.key(d.t.app, Key::Space);
    ASSERT_TRUE(d.t.app.windows.empty());
    press_ctrl(d, Key::N);
    ASSERT_EQ(d.t.app.windows.size(), 1u);
    const WindowEntry& w = d.t.app.windows[0];
    ASSERT_EQ(poll_window_identity(w), "mw1");
    d.gui.idle(d.t.app, 200ms);
    click_at(d, d.gui.cell(w, 0, true));
    undo_and_redo_keep(d);
    EXPECT_EQ(w.document.window.table.cells[0].name, "");
}

// A name typed, then the row cut or deleted from its value cell: the name cell starts over
// on the text the row holds now.
TEST(TextEditSession, NameCellAfterCutOrDeleteStartsEmpty) {
    for (const Key key : {Key::X, Key::Delete}) {
        SCOPED_TRACE(key_name(key));
        test::PollWindowDesk d(0, 0);
        WindowEntry& w = d.add(16, 0);
        w.document.window.table.cells[0].name = "valve";
        d.gui.idle(d.t.app, 200ms);
        click_at(d, d.gui.cell(w, 0, true));
        d.gui.type(d.t.app, "a");
        click_at(d, d.gui.cell(w, 0));
        if (key == Key::X) press_ctrl(d, key);
        else d.gui.key(d.t.app, key);
        const std::string after = w.document.window.table.cells[0].name;
        ASSERT_NE(after, "valvea") << "the name goes with the row";
        click_at(d, d.gui.cell(w, 0, true));
        undo_and_redo_keep(d);
        EXPECT_EQ(w.document.window.table.cells[0].name, after);
    }
}

// The Strings window's box, rewritten by its auto update while another item had the focus.
TEST(TextEditSession, StringsBoxAfterAnAutoUpdateStartsEmpty) {
    test::PollWindowDesk d(0, 0);
    WindowEntry& w = d.add(16, 0);
    d.gui.key(d.t.app, Key::T, Modifiers::alt_shift());
    const ImGuiWindow* strings = d.gui.windows_titled("Strings - " + window_title(w)).empty()
                                     ? nullptr
                                     : d.gui.windows_titled("Strings - " + window_title(w))[0];
    ASSERT_TRUE(strings);
    const ImVec2 box(strings->Pos.x + strings->Size.x / 2, strings->Pos.y + strings->Size.y - 30);
    const ImVec2 title(strings->Pos.x + 40, strings->Pos.y + ImGui::GetFrameHeight() / 2);
    click_at(d, box);
    d.gui.type(d.t.app, "7");
    ASSERT_EQ(undo_steps(), 1);
    click_at(d, title);
    const auto* state = test::top_state<StringsDialog>(d.t.app);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->text, strings_view_text(w.document.window.table)) << "the auto update took the typed 7 away";
    click_at(d, box);
    undo_and_redo_keep(d);
    EXPECT_EQ(state->text, strings_view_text(w.document.window.table));
}

// Connection Setup's fields with a list beside them: a pick from the list replaces what was
// typed in the field.
TEST(TextEditSession, ConnectionFieldAfterAPickFromItsListStartsEmpty) {
    struct Case {
        const char* name;
        ConnType type;
        int tabs;  // from the dialog's start to the field; its list is the next control
        std::vector<std::string> ConnectionDialog::*list;
        std::string ConnSettings::*field;
        const char* pick;
    };
    const Case cases[] = {
        {"Serial port and select", ConnType::serial, 2, &ConnectionDialog::serial_ports, &ConnSettings::serial_port, "/dev/ttyS0"},
        {"IP address and Recent", ConnType::tcp, 2, &ConnectionDialog::host_history, &ConnSettings::host, "10.0.0.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PollWindowDesk d(0, 0);
        d.add(3, 0);
        d.t.app.settings.conn.conn_type = c.type;
        d.gui.key(d.t.app, Key::F3);
        auto* dialog = test::top_state<ConnectionDialog>(d.t.app);
        ASSERT_TRUE(dialog);
        dialog->*c.list = {c.pick};
        for (int i = 0; i < c.tabs; ++i) d.gui.key(d.t.app, Key::Tab);
        ASSERT_EQ(undo_steps(), 0) << "the Tabs lead to the field";
        const ImVec2 field = focused_item();
        d.gui.type(d.t.app, "abcdefghijkl");
        d.gui.key(d.t.app, Key::Tab);
        d.gui.key(d.t.app, Key::Space);  // the list opens at its entry
        d.gui.key(d.t.app, Key::Enter);
        ASSERT_EQ(dialog->conn.*c.field, c.pick);
        click_at(d, field);
        undo_and_redo_keep(d);
        EXPECT_EQ(dialog->conn.*c.field, c.pick);
    }
}

// A window that takes a closed one's identity starts without the item state the toolkit
// keeps for it by ID: the field that held the keyboard and its saved text edit, the focused
// item, an open list, a table's column widths. The closed window was drawn in the frame
// before, as when a dialog closes and the next one opens at once.
TEST(ReusedWindow, StartsWithoutTheClosedOnesItemState) {
    test::GuiDriver gui;
    std::string text = "abc";
    std::string typed;  // characters for the field in the next frame
    ImGuiID field = 0, list = 0, table = 0;
    struct Left {
        ImGuiID active, edit, focus;
        bool list_open;
    } left{};  // what the toolkit holds of the window right after start_window_over
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const auto list_open = [&] { return ImGui::IsPopupOpen(ImHashStr("##ComboPopup", 0, list), ImGuiPopupFlags_None); };
    const auto window = [&](const char* name, bool over) {
        return [&, name, over](GuiContext&) {
            for (char c : std::exchange(typed, {})) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
            ImGui::SetNextWindowPos(ImVec2(100, 100));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            if (over) {
                start_window_over(name);
                left = {g.ActiveId, g.InputTextState.ID, g.NavId, list_open()};
            }
            ImGui::Begin(name);
            field = ImGui::GetID("##field");
            ImGui::SetNextItemWidth(100);
            ImGui::InputText("##field", &text);
            list = ImGui::GetID("##list");
            ImGui::SetNextItemWidth(100);
            if (ImGui::BeginCombo("##list", "one")) {
                ImGui::Selectable("one");
                ImGui::EndCombo();
            }
            table = ImGui::GetID("##table");
            if (ImGui::BeginTable("##table", 2, ImGuiTableFlags_Resizable)) {
                ImGui::TableNextColumn();
                ImGui::TextUnformatted("a");
                ImGui::EndTable();
            }
            ImGui::End();
        };
    };
    const ImVec2 field_at(150, 135), list_at(150, 160);  // the window's first and second row

    // The field holds the keyboard, with an edit.
    gui.frame(window("Old###w1", false));
    gui.click(field_at);
    gui.frame(window("Old###w1", false));
    gui.frame(window("Old###w1", false));
    typed = "d";
    gui.frame(window("Old###w1", false));
    ASSERT_EQ(g.ActiveId, field);
    ASSERT_EQ(g.InputTextState.GetUndoAvailCount(), 1);
    gui.frame(window("New###w1", true));
    EXPECT_EQ(left.active, 0u);
    EXPECT_EQ(left.edit, 0u) << "the closed window's undo history is handed on";
    EXPECT_EQ(g.InputTextState.ID, 0u);
    EXPECT_EQ(text, "abcd");

    // The field has the focus, its edit ended.
    gui.click(field_at);
    gui.frame(window("Old###w1", false));
    gui.frame(window("Old###w1", false));
    gui.press(Key::Enter);
    gui.frame(window("Old###w1", false));
    gui.frame(window("Old###w1", false));
    ASSERT_EQ(g.ActiveId, 0u);
    ASSERT_EQ(g.NavId, field);
    gui.frame(window("New###w1", true));
    EXPECT_EQ(left.focus, 0u) << "the closed window's focused item is handed on";

    // A list open, and a column widened.
    ImGuiTable* t = ImGui::TableFindByID(table);
    ASSERT_TRUE(t);
    t->Columns[0].WidthRequest = t->Columns[0].WidthGiven = 300;  // as a drag of its edge leaves it
    t->Columns[0].AutoFitQueue = 0;
    gui.click(list_at);
    gui.frame(window("Old###w1", false));
    gui.frame(window("Old###w1", false));
    ASSERT_TRUE(list_open());
    gui.frame(window("New###w1", true));
    EXPECT_FALSE(left.list_open) << "the closed window's open list is handed on";
    EXPECT_FALSE(list_open());
    t = ImGui::TableFindByID(table);
    ASSERT_TRUE(t);
    EXPECT_LT(t->Columns[0].WidthRequest, 300) << "the closed window's column width is handed on";
}

}  // namespace
}  // namespace kestrix
