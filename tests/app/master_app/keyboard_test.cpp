// The main window's keyboard, clipboard events and dropped files, through frames of the
// headless ImGui driver; the shortcuts list's filter.
#include "app/master_app/keyboard.h"

#include <gtest/gtest.h>

#include <set>

#include "app/master_app/shortcuts_list.h"
#include "app/master_dialogs/enter_value.h"
#include "tests/support/gui_driver.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

using test::GuiDriver;
using test::GuiTestApp;

// Builds a key-down event with the logical and the physical key set alike, so a binding matches
// whichever of the two it looks at. With repeat set it stands for the auto-repeat of a key held
// down.
KeyEvent press(Key key, Modifiers m = {}, bool repeat = false) {
    KeyEvent e;
    e.key = key;
    e.physical = key;
    e.modifiers = m;
    e.repeat = repeat;
    return e;
}

// Runs take_shortcuts on an input that holds only these presses, with no application behind it.
// The input is dropped on return, so a test sees the actions in the order they would run but not
// which events were left over.
std::vector<Action> shortcuts_of(std::vector<KeyEvent> keys) {
    FrameInput input;
    for (const KeyEvent& k : keys) input.events.emplace_back(k);
    return take_shortcuts(input);
}

constexpr Modifiers kCtrl = Modifiers::ctrl_held();
constexpr Modifiers kCtrlShift = Modifiers::ctrl_held(true);
constexpr Modifiers kShift = Modifiers::with_shift();
constexpr Modifiers kAltShift = Modifiers::alt_shift();

// Each combination gets an input of its own and the whole action list is compared. A looser match
// would therefore fail: Ctrl+Shift+S must give Scaling alone, not Save as well, and an empty list
// means that the press sets off nothing.
TEST(Shortcuts, EachKeyCombinationGivesItsOwnAction) {
    struct Case {
        KeyEvent key;
        std::vector<Action> actions;
    };
    const Case cases[] = {
        {press(Key::S, kCtrlShift), {Action::Scaling}},
        {press(Key::S, kAltShift), {Action::set_format(0)}},
        {press(Key::S, kCtrl), {Action::Save}},
        {press(Key::F6, kCtrl), {Action::NextWindow}},
        {press(Key::F6), {Action::ReadWriteOnce}},
        {press(Key::F6, kShift), {Action::ReadWriteDisabled}},
        {press(Key::F6, Modifiers::with_alt()), {Action::function_dialog(6)}},
        {press(Key::Tab, kCtrlShift), {Action::PreviousWindow}},
        {press(Key::F1, kShift), {Action::Help}},
        {press(Key::A, kAltShift), {Action::set_format(29)}},
        {press(Key::F3, {}, true), {}},  // an auto-repeat never runs a command
        {press(Key::C, kCtrl), {}},       // Ctrl+C is the copy event, no shortcut
        {press(Key::F3, kCtrl), {}},      // F3 wants no modifier
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortcuts_of({c.key}), c.actions) << key_name(c.key.key) << " alt " << c.key.modifiers.alt << " ctrl "
                                                     << c.key.modifiers.ctrl << " shift " << c.key.modifiers.shift;
    }
}

// F3 goes in before Ctrl+N, yet New comes out before Connect. The order of the presses within a
// frame is not kept, so nothing that runs the actions may rely on it.
TEST(Shortcuts, PressesOfOneFrameRunInTableOrder) {
    EXPECT_EQ(shortcuts_of({press(Key::F3), press(Key::N, kCtrl)}), (std::vector<Action>{Action::New, Action::Connect}));
}

TEST(GridKeys, MovesInAskingOrderWithShiftAndAutoRepeat) {
    FrameInput input;
    // Six key events go in. Shift+Tab, Shift+Up, the first Down, F2 and Delete are taken, which
    // leaves the one counted at the end. Tab stands first here but its move comes out last, so the
    // moves follow a fixed order and not that of the events.
    for (KeyEvent k : {press(Key::Tab, kShift), press(Key::Up, kShift), press(Key::Down, {}, true), press(Key::Down, {}, true),
                       press(Key::F2), press(Key::Delete)}) {
        input.events.emplace_back(k);
    }
    input.events.emplace_back(TextEvent{"x"});
    input.events.emplace_back(TextEvent{"7"});
    std::vector<std::uint16_t> moves_seen;
    // The callback decides whether a typed character may start an edit. It is handed the moves
    // already collected, because the character is meant for the cell they lead to. Here it accepts
    // digits only, so "x" is passed over and "7" ends up in typed.
    const GridKeys keys = take_grid_keys(input, [&](std::span<const std::uint16_t> moves, char c) {
        moves_seen.assign(moves.begin(), moves.end());
        return c >= '0' && c <= '9';
    });
    // Shift+Up 256, Down once per frame (1), Shift+Tab 5 (not 260).
    EXPECT_EQ(keys.moves, (std::vector<std::uint16_t>{256, 1, 5}));
    EXPECT_TRUE(keys.edit);
    EXPECT_TRUE(keys.del);
    EXPECT_FALSE(keys.space);
    EXPECT_EQ(keys.typed, "7");
    EXPECT_EQ(moves_seen, keys.moves) << "the typed text is read for the cell the moves lead to";
    // The second auto-repeated Down stays for the next frame's widgets.
    EXPECT_EQ(std::count_if(input.events.begin(), input.events.end(),
                            [](const InputEvent& e) { return std::holds_alternative<KeyEvent>(e); }),
              1);
}

// The extension comes back without its dot and with its case unchanged, which the exact comparison
// for dropped workspaces needs. A dot in a folder name, a dot that starts the file name and a dot
// with nothing after it all give an empty extension.
TEST(PathExtension, OnlyTheLastComponentsLastDotCounts) {
    EXPECT_EQ(path_extension("/a/plant.mbw"), "mbw");
    EXPECT_EQ(path_extension("/a/plant.MBW"), "MBW");
    EXPECT_EQ(path_extension("/a.mbw/plant"), "");
    EXPECT_EQ(path_extension("/a/.mbw"), "");
    EXPECT_EQ(path_extension("/a/x.."), "");
    EXPECT_EQ(path_extension("x.y.mbp"), "mbp");
}

// Each test starts with an application that has no window and no dialog. Input is handed to gui
// first and takes effect when gui.frames runs the application, so the number of frames asked for
// is part of what a test checks.
struct KeyboardFrames : ::testing::Test {
    GuiTestApp t;
    GuiDriver gui;
    // The function code decides what kind of window the keys act on: 3 reads registers, 5 writes
    // one coil and 6 writes one register. ASSERT_TRUE needs a function returning void, so the
    // tests reach the new window through t.app.windows.
    void add(std::uint8_t function = 3) {
        ASSERT_TRUE(add_window(t.app, new_poll_window(1, function, 0, 10, 1000), std::nullopt).added);
    }
    // Gives the state of dialog i, counted from the bottom of the stack. at() throws when there is
    // no such dialog, so the tests assert the number of dialogs before they call this.
    const MessageBoxState* message(std::size_t i) const { return t.app.dialogs.at(i).state_as<MessageBoxState>(); }
};

TEST_F(KeyboardFrames, AShortcutRunsInItsFrameAndHoldingItRunsItOnce) {
    gui.press(Key::F3);
    gui.frames(t.app, 1);
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    EXPECT_EQ(t.app.dialogs[0].kind, DialogKind::ConnectionSetup);
    gui.press(Key::F3, {}, true);
    gui.press(Key::F3, {}, true);
    gui.frames(t.app, 2);
    EXPECT_EQ(t.app.dialogs.size(), 1u);
    // The connection dialog is still open at this point and Ctrl+N makes a window all the same.
    // Unlike the grid keys, this shortcut is not held back by a dialog.
    gui.press(Key::N, kCtrl);
    gui.frames(t.app, 1);
    EXPECT_EQ(t.app.windows.size(), 1u);
}

TEST_F(KeyboardFrames, EscapeClosesOnlyTheTopmostDialog) {
    gui.press(Key::F3);
    gui.frames(t.app, 1);
    // Alt+R puts a second dialog over the connection setup. The last entry of dialogs is the
    // topmost, so Escape has to take that one away and leave entry 0.
    gui.press(Key::R, Modifiers::with_alt());
    gui.frames(t.app, 1);
    ASSERT_EQ(t.app.dialogs.size(), 2u);
    gui.press(Key::Escape);
    gui.frames(t.app, 1);
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    EXPECT_EQ(t.app.dialogs[0].kind, DialogKind::ConnectionSetup);
}

TEST_F(KeyboardFrames, F1OpensTheShortcutsList) {
    gui.press(Key::F1);
    gui.frames(t.app, 2);
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    EXPECT_EQ(message(0)->title_text, "Keyboard Shortcuts");
    // An entry in dialogs does not prove that anything is drawn, so the ImGui windows are searched
    // for the title too.
    EXPECT_FALSE(gui.windows_titled("Keyboard Shortcuts").empty());
}

TEST_F(KeyboardFrames, ClipboardEventsCopyAndPasteWithoutAFocusedField) {
    add();
    t.app.windows[0].document.window.table.values[0] = 42;
    // The copy event is added and handled by hand within one frame, so that the events can be
    // looked at right after the handler has run. The cursor is on row 0, which holds the 42.
    gui.frame([&](GuiContext& g) {
        g.input.events.emplace_back(CopyEvent{});
        handle_clipboard_events(t.app, g);
        EXPECT_EQ(g.input.events.size(), 1u) << "the event stays in the input";
    });
    EXPECT_EQ(gui.clipboard.content, "42");
    // The table has rows 0 to 9. From row 8 on, only 5 and 6 find a row and 7 is dropped, which is
    // why two writes are queued and not three.
    t.app.windows[0].cursor_row = 8;
    gui.paste_event("5\t6\t7");
    gui.frames(t.app, 1);
    EXPECT_EQ(t.app.pending_writes.size(), 2u) << "queued, written from the next frame on";
    gui.frames(t.app, 1);
    // Not connected: the first queued value of a read window fails and empties the queue.
    EXPECT_TRUE(t.app.pending_writes.empty());
    ASSERT_FALSE(t.app.dialogs.empty());
    EXPECT_EQ(message(0)->title_text, "Paste");
    EXPECT_EQ(message(0)->text, "No connection.");
}

TEST_F(KeyboardFrames, PasteIntoAWriteWindowStoresEveryValueInOneFrame) {
    add(6);
    t.app.windows[0].cursor_row = 8;
    gui.paste_event("5\t6\t7");
    // The first frame queues the values and the second stores both. A write window only changes
    // its own table here, so the paste succeeds without a connection and no message appears.
    gui.frames(t.app, 2);
    const auto& values = t.app.windows[0].document.window.table.values;
    EXPECT_EQ(values[8], 5);
    EXPECT_EQ(values[9], 6);  // 7 had no row left
    EXPECT_TRUE(t.app.dialogs.empty());
}

TEST_F(KeyboardFrames, DroppedFilesOpenAsWorkspaceOnlyWithTheExactExtension) {
    test::TempDir dir;
    // Neither file exists, so each drop ends in a message box whose title tells which way the file
    // went. "MBW" is not equal to "mbw" and goes the way of a document, titled "Open"; only the
    // second file is tried as a workspace.
    gui.drop_file(dir.file("plant.MBW"));
    gui.drop_file(dir.file("plant.mbw"));
    gui.frames(t.app, 1);
    ASSERT_EQ(t.app.dialogs.size(), 2u);
    EXPECT_EQ(message(0)->title_text, "Open");
    EXPECT_EQ(message(1)->title_text, "Workspace");
    EXPECT_EQ(message(1)->text, dir.file("plant.mbw") + " was not found.");
}

TEST_F(KeyboardFrames, GridKeysWorkOnTheActiveWindowOnlyWithNoDialogOpen) {
    add(5);
    WindowEntry& w = t.app.windows[0];
    w.document.window.table.cells[1].name = "valve";
    gui.press(Key::Down);
    gui.frames(t.app, 1);
    EXPECT_EQ(t.app.windows[0].cursor_row, 1u);
    gui.press(Key::Space);
    // Space and Delete act in the same frame on the cursor's cell, row 1. Delete clears the name
    // but not the value, which still shows the 1 that Space set.
    gui.press(Key::Delete);
    gui.frames(t.app, 1);
    EXPECT_EQ(t.app.windows[0].document.window.table.values[1], 1) << "a coil of a write window toggles";
    EXPECT_EQ(t.app.windows[0].document.window.table.cells[1].name, "");
    // A coil takes only a state such as 0, so "x" opens nothing.
    gui.type_text("x");
    gui.frames(t.app, 1);
    EXPECT_TRUE(t.app.dialogs.empty());
    // A typed coil state edits the cursor cell: the Enter Value dialog of a write window.
    gui.type_text("0");
    gui.frames(t.app, 1);
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    const auto* edit = t.app.dialogs[0].state_as<EnterValueDialog>();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->row_index, 1u);
    // With a dialog open the keys leave the window alone.
    gui.press(Key::Down);
    gui.press(Key::Enter);
    gui.frames(t.app, 1);
    EXPECT_EQ(t.app.windows[0].cursor_row, 1u);
    // Neither key got through to the grid: Down would have moved the cursor to row 2, and Enter
    // would have left a request to edit.
    EXPECT_FALSE(t.app.edit_request);
}

// ---- the shortcuts list ----

TEST(ShortcutsList, FilterMatchesKeysAfterCtrlIsWrittenOutActionsAndGroups) {
    // shown_shortcut_rows returns indices into shortcut_list_rows. Turning them into action texts
    // keeps the expected lists free of row numbers, though they still follow the order of the
    // table.
    auto shown = [](std::string_view filter) {
        std::vector<std::string> actions;
        for (std::size_t i : shown_shortcut_rows(filter)) actions.emplace_back(shortcut_list_rows()[i].action);
        return actions;
    };
    // These totals are tied to the table: a row added to it changes both, and the counts for
    // "ctrl" and "window" as well if the row matches them.
    EXPECT_EQ(shortcut_list_rows().size(), 57u);
    EXPECT_EQ(shown("").size(), 57u);
    EXPECT_EQ(shown("ctrl").size(), 16u);
    EXPECT_EQ(shown("F1"), (std::vector<std::string>{"Reset counters", "Reset all counters", "Error counters",
                                                     "Help for the top dialog (this list if none)"}));
    // Case is ignored, and a part of a text is enough to match.
    EXPECT_EQ(shown("excel"), std::vector<std::string>{"Excel log on / off"});
    // The blank at the end counts. It rules out "Windows", so one row is left of the nine that
    // "window" finds.
    EXPECT_EQ(shown("window "), std::vector<std::string>{"Open the Window menu"});
    const auto windows = shown_shortcut_rows("window");
    EXPECT_EQ(windows.size(), 9u);
    std::set<std::string_view> groups;
    for (std::size_t i : windows) groups.insert(shortcut_list_rows()[i].group);
    // Only the group "Windows" matches by its own name. The rows from "File" and "Setup" are found
    // through their action or their keys.
    EXPECT_EQ(groups, (std::set<std::string_view>{"File", "Setup", "Windows"}));
    EXPECT_TRUE(shown("zzz").empty());
}

TEST(ShortcutsList, KeyCapsSplitAtTheSlash) {
    EXPECT_EQ(key_caps("Alt+X / Alt+Q"), (std::vector<std::string>{"Alt+X", "Alt+Q"}));
    // The table writes Ctrl as {C}, and key_caps puts the name in its place. Blanks around a cap
    // are cut off, while a minus that is itself the key stays.
    EXPECT_EQ(key_caps("{C}+Shift+Tab"), std::vector<std::string>{"Ctrl+Shift+Tab"});
    EXPECT_EQ(key_caps("Alt+- "), std::vector<std::string>{"Alt+-"});
}

// The list drawn in a window of its own for two frames; the place of each shown row and
// the list's scroll area.
struct ListFrame {
    // One entry for each row drawn, in the order of the table, so that places[i] belongs to row i.
    std::vector<ShortcutRowPlace> places;
    const ImGuiWindow* area = nullptr;
};
// Two frames are needed because a window that resizes itself takes its size from the contents of
// the frame before. Clearing places each time keeps only the second frame's rows. The area pointer
// belongs to the ImGui context of gui, and its draw list has to be read before another frame is
// drawn.
ListFrame draw_list(GuiDriver& gui) {
    ListFrame out;
    for (int frame = 0; frame < 2; ++frame) {
        gui.frame([&](GuiContext&) {
            ImGui::SetNextWindowPos(ImVec2(10, 10));
            ImGui::Begin("list", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
            out.places.clear();
            keyboard_shortcuts_content(&out.places);
            out.area = ImGui::GetCurrentWindow()->DC.ChildWindows.empty() ? nullptr : ImGui::GetCurrentWindow()->DC.ChildWindows[0];
            ImGui::End();
        });
    }
    return out;
}

float middle(const ImRect& r) { return (r.Min.y + r.Max.y) / 2; }

// Rows 18 points high and 2 apart, 8 more before a later group's heading; each row's caps
// on its action text's line; caps filled as buttons at rest, not as text fields.
TEST(ShortcutsList, RowsAreCompactWithTheCapsOnTheirTextsLine) {
    GuiTestApp t;
    GuiDriver gui;
    gui.frames(t.app, 2);  // the program's style
    const ListFrame list = draw_list(gui);
    const auto rows = shortcut_list_rows();
    ASSERT_EQ(list.places.size(), rows.size());
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        // Measured from top to top: 18 points of row and 2 of spacing make 20 within a group.
        // Across a heading it is 20 + 8 + 20 = 48.
        const float pitch = list.places[i + 1].action.Min.y - list.places[i].action.Min.y;
        // The next group's rows come after a gap and the heading's own row.
        const float expected = rows[i].group == rows[i + 1].group ? 20.0f : 20.0f + 8.0f + 20.0f;
        EXPECT_NEAR(pitch, expected, 0.5f) << rows[i].action << " to " << rows[i + 1].action;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ShortcutRowPlace& p = list.places[i];
        EXPECT_NEAR(p.caps.GetHeight(), 18.0f, 0.5f) << rows[i].action;
        EXPECT_NEAR(middle(p.caps), middle(p.action), 1.0f) << rows[i].action << ": the caps are off the text's line";
    }

    ASSERT_TRUE(list.area);
    const ImU32 button = ImGui::GetColorU32(ImGuiCol_Button), field = ImGui::GetColorU32(ImGuiCol_FrameBg);
    // With equal colours the counts below could not tell a button from a text field.
    ASSERT_NE(button, field);
    int as_button = 0, as_field = 0;
    for (const ImDrawVert& v : list.area->DrawList->VtxBuffer) {
        for (const ShortcutRowPlace& p : list.places) {
            ImRect inside = p.caps;
            // Shrinking the rectangle by a point leaves out vertices on its very edge.
            inside.Expand(-1.0f);
            if (!inside.Contains(v.pos)) continue;
            as_button += v.col == button;
            as_field += v.col == field;
        }
    }
    EXPECT_GT(as_button, 0) << "the caps are not filled as buttons at rest";
    EXPECT_EQ(as_field, 0) << "the caps are filled as text fields";
}

// Typing a filter that leaves one row, then none, keeps the box's place and size: the
// filter field stays under the pointer.
TEST(ShortcutsList, TheBoxStaysPutWhileTheFilterChangesTheList) {
    GuiTestApp t;
    GuiDriver gui;
    gui.press(Key::F1);
    gui.frames(t.app, 3);
    const auto boxes = gui.windows_titled("Keyboard Shortcuts");
    ASSERT_EQ(boxes.size(), 1u);
    const ImGuiWindow* box = boxes[0];
    const ImVec2 pos = box->Pos, size = box->Size;
    // A point 30 into the filter field, halfway down the first line: the label "Filter" and one
    // item spacing come before it.
    const ImVec2 field(box->DC.CursorStartPos.x + ImGui::CalcTextSize("Filter").x + ImGui::GetStyle().ItemSpacing.x + 30,
                       box->DC.CursorStartPos.y + ImGui::GetFrameHeight() / 2);
    gui.click(field);
    gui.frames(t.app, 3);
    // Nothing empties the field between the rounds, so the second one filters by "excelzzz" and
    // not by "zzz".
    for (const char* typed : {"excel", "zzz"}) {
        gui.type(t.app, typed);
        gui.frames(t.app, 3);
        EXPECT_EQ(box->Pos.x, pos.x) << typed;
        EXPECT_EQ(box->Pos.y, pos.y) << typed;
        EXPECT_EQ(box->Size.x, size.x) << typed;
        EXPECT_EQ(box->Size.y, size.y) << typed;
    }
    // The typing reached the filter field, which is still under the pointer.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_NE(g.ActiveId, 0u);
    // The active item is the text field being edited, not merely some item that was clicked.
    EXPECT_EQ(g.InputTextState.ID, g.ActiveId);
    EXPECT_STREQ(g.InputTextState.TextA.Data, "excelzzz");
    EXPECT_EQ(g.HoveredIdPreviousFrame, g.ActiveId);
}

}  // namespace
}  // namespace kestrix
