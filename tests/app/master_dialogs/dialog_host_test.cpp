// The dialog host on a headless ImGui context: the order entries are drawn and kept in,
// where Enter and Escape go, where windows open, and the small questions.
#include "app/master_dialogs/dialog_host.h"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <fstream>
#include <set>
#include <sstream>

#include "app/master_dialogs/enter_value_window.h"
#include "app/master_dialogs/message_box.h"
#include "app/master_dialogs/set_all_window.h"
#include "app/master_dialogs/strings_window.h"
#include "app/ui/poll_windows.h"
#include "core/settings/settings.h"
#include "tests/support/gui_driver.h"

namespace kestrix {
namespace {

DialogEntry set_all_entry(bool slave_mode) {
    return DialogEntry(DialogKind::SetAll, std::make_unique<SetAllDialog>(slave_mode));
}

using test::GuiDriver;
using test::GuiTestApp;

std::uint32_t add_tcp_window(MasterApp& app, std::uint8_t function = 3, std::uint32_t quantity = 4) {
    const AddedWindow added = add_window(app, new_poll_window(1, function, 0, quantity, 1000), std::nullopt);
    EXPECT_TRUE(added.added);
    return added.window_id;
}

bool has_enter(const std::vector<InputEvent>& events) {
    for (const InputEvent& e : events) {
        const auto* key = std::get_if<KeyEvent>(&e);
        if (key && key->key == Key::Enter && key->pressed) return true;
    }
    return false;
}

TEST(DialogHost, MessageBoxShowsItsTitleAndEnterClosesOnlyTheTopmost) {
    GuiTestApp t;
    GuiDriver gui;
    show_message(t.app, "Open", "first");
    show_message(t.app, "Save", "second");
    gui.frames(t.app);
    EXPECT_EQ(gui.windows_titled("Open").size(), 1u);
    EXPECT_EQ(gui.windows_titled("Save").size(), 1u);
    gui.press(Key::Enter);
    gui.frames(t.app);
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    EXPECT_EQ(t.app.dialogs[0].state_as<MessageBoxState>()->text, "first");
    gui.frames(t.app);  // no new press: nothing else closes
    EXPECT_EQ(t.app.dialogs.size(), 1u);
}

TEST(DialogHost, TakesOnlyAPlainEnterAndOnlyWithADialogOpen) {
    GuiTestApp t;
    t.app.settings.conn.conn_type = ConnType::tcp;
    GuiDriver gui;
    gui.frame([&](GuiContext& g) {
        KeyEvent enter;
        enter.key = Key::Enter;
        g.input.events.emplace_back(enter);
        show_dialogs(t.app, g);
        EXPECT_TRUE(has_enter(g.input.events)) << "nothing open: Enter stays for the rest of the GUI";
    });

    const std::uint32_t id = add_tcp_window(t.app);
    push_dialog(t.app, set_all_entry(true));
    t.app.dialogs.back().state_as<SetAllDialog>()->text = "9";
    gui.frames(t.app);
    // Each press with its release frame: the next press of the key comes after it.
    for (Modifiers m : {Modifiers::with_shift(), Modifiers::ctrl_held(), Modifiers::with_alt()}) {
        gui.press(Key::Enter, m);
        gui.frames(t.app, 2);
    }
    gui.press(Key::Enter, {}, true);  // an auto-repeat
    gui.frames(t.app, 2);
    EXPECT_EQ(t.app.dialogs.size(), 1u);
    EXPECT_EQ(find_window(t.app, id)->document.window.SlaveID, 1);
    gui.press(Key::Enter);
    gui.frames(t.app);
    EXPECT_TRUE(t.app.dialogs.empty());
    EXPECT_EQ(find_window(t.app, id)->document.window.SlaveID, 9);
}

TEST(DialogHost, EnterActsOnTheNewestEntryOnlyAndPushesShowFromTheNextFrame) {
    GuiTestApp t;
    t.app.settings.conn.conn_type = ConnType::tcp;
    GuiDriver gui;
    const std::uint32_t id = add_tcp_window(t.app);
    push_dialog(t.app, set_all_entry(true));
    t.app.dialogs.back().state_as<SetAllDialog>()->text = "7";
    gui.frames(t.app);  // the user sees it (its field takes the keyboard) before opening the next
    push_dialog(t.app, set_all_entry(false));
    t.app.dialogs.back().state_as<SetAllDialog>()->text = "abc";
    gui.frames(t.app);

    gui.press(Key::Enter);  // the scan-rate dialog refuses its text with a box
    gui.frames(t.app);
    ASSERT_EQ(t.app.dialogs.size(), 3u);
    EXPECT_EQ(t.app.dialogs[0].kind, DialogKind::SetAll);
    EXPECT_EQ(t.app.dialogs[1].kind, DialogKind::SetAll);
    ASSERT_EQ(t.app.dialogs[2].kind, DialogKind::MessageBox);
    EXPECT_EQ(dialog_title(t.app.dialogs[2]), "Value");
    EXPECT_EQ(t.app.dialogs[2].state_as<MessageBoxState>()->text, "Enter an integer between 0 and 3600000.");
    EXPECT_TRUE(gui.windows_titled("Value").empty()) << "pushed while the host ran: drawn from the next frame";
    EXPECT_EQ(find_window(t.app, id)->document.window.SlaveID, 1) << "the older dialog got no Enter";
    gui.frames(t.app);
    EXPECT_EQ(gui.windows_titled("Value").size(), 1u);

    gui.press(Key::Escape);  // removes the newest entry without asking
    gui.idle(t.app, std::chrono::milliseconds(300));
    ASSERT_EQ(t.app.dialogs.size(), 2u);
    gui.press(Key::Escape);
    gui.frames(t.app);
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    EXPECT_TRUE(t.app.dialogs[0].state_as<SetAllDialog>()->slave_mode);
}

TEST(DialogHost, PlacesDialogsBelowThePanelsCascadedByTitle) {
    GuiTestApp t;
    GuiDriver gui(ImVec2(1000, 700));  // free height 700 - 28 - 84 = 588: cascaded
    push_dialog(t.app, set_all_entry(false));   // "Set Scan Rate for all windows": 44
    push_dialog(t.app, set_all_entry(true));    // "Set Slave ID for all windows"
    show_message(t.app, "Box", "centred");
    gui.frames(t.app, 2);
    const ImGuiWindow* scan = gui.window(dialog_identity(t.app.dialogs[0]));
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->Pos.x, 120 + cascade_offset("Set Scan Rate for all windows", 588));
    EXPECT_EQ(scan->Pos.x, 164);
    EXPECT_EQ(scan->Pos.y, 132);
    const ImGuiWindow* slave = gui.window(dialog_identity(t.app.dialogs[1]));
    EXPECT_EQ(slave->Pos.x, 120 + cascade_offset("Set Slave ID for all windows", 588));
    const ImGuiWindow* box = gui.window(dialog_identity(t.app.dialogs[2]));
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->Pos.x + box->Size.x / 2, 500, 1);
    EXPECT_NEAR(box->Pos.y + box->Size.y / 2, 350, 1);

    GuiTestApp small;
    GuiDriver low(ImVec2(800, 500));  // free height below 560: no cascade
    push_dialog(small.app, set_all_entry(false));
    low.frames(small.app, 2);
    const ImGuiWindow* w = low.window(dialog_identity(small.app.dialogs[0]));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Pos.x, 120);
    EXPECT_EQ(w->Pos.y, 88);
}

TEST(DialogHost, WindowIdentitiesTellEveryOpenEntryApart) {
    // Two boxes with one text, two save questions, two dialogs of one kind: six windows.
    GuiTestApp t;
    GuiDriver gui;
    show_message(t.app, "A", "same text");
    show_message(t.app, "A", "same text");
    push_dialog(t.app, DialogEntry(DialogKind::SaveChanges, std::make_unique<SaveChangesState>(1, "one")));
    push_dialog(t.app, DialogEntry(DialogKind::SaveChanges, std::make_unique<SaveChangesState>(2, "two")));
    push_dialog(t.app, set_all_entry(true));
    push_dialog(t.app, set_all_entry(true));
    gui.frames(t.app);
    std::set<std::string> identities;
    for (const DialogEntry& e : t.app.dialogs) identities.insert(dialog_identity(e));
    EXPECT_EQ(identities.size(), t.app.dialogs.size());
    EXPECT_EQ(gui.windows_titled("A").size(), 2u);
}

// A monitoring run over days opens boxes and dialogs without end, and ImGui never frees a
// window: the windows of closed entries serve the next ones, so the toolkit's list of
// windows (walked every frame) stays as long as the most entries open at once needed,
// however many were opened. A long-lived dialog stays open meanwhile, in its own window.
TEST(DialogHost, TheWindowsOfClosedEntriesServeTheNextSoTheirNumberStaysBounded) {
    GuiTestApp t;
    GuiDriver gui;
    gui.frames(t.app, 2);
    push_dialog(t.app, set_all_entry(true));
    gui.frames(t.app);
    const std::string kept = dialog_identity(t.app.dialogs[0]);
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    int windows_after_first_round = 0;
    int opened = 0;
    for (int round = 0; opened < 10000; ++round) {
        show_message(t.app, "Connection", round % 2 ? "Connection closed by server." : "No connection");
        push_dialog(t.app, DialogEntry(DialogKind::Hint, std::make_unique<HintState>("H-3", "A hint.")));
        push_dialog(t.app, DialogEntry(DialogKind::SaveChanges, std::make_unique<SaveChangesState>(1, "one")));
        push_dialog(t.app, set_all_entry(false));
        push_dialog(t.app, DialogEntry(DialogKind::Traffic));
        opened += 5;
        gui.frames(t.app);
        ASSERT_EQ(t.app.dialogs.size(), 6u);
        t.app.dialogs.erase(t.app.dialogs.begin() + 1, t.app.dialogs.end());  // as Escape closes them
        if (round == 0) windows_after_first_round = g.Windows.Size;
    }
    gui.frames(t.app);
    EXPECT_LE(g.Windows.Size, windows_after_first_round) << "after " << opened << " entries opened and closed";
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    EXPECT_EQ(dialog_identity(t.app.dialogs[0]), kept) << "the long-lived dialog keeps its window";
}

// A window that served a closed entry starts over for the next entry as a new window: a
// box is centred at its own size (one line, where the box before took many) from its
// first visible frame, and a tool window opens at
// its default place and size, not collapsed, though the entry before it in that window
// was moved, sized and collapsed.
TEST(DialogHost, AWindowThatServedAClosedEntryStartsOverForTheNext) {
    GuiTestApp t;
    GuiDriver gui;
    gui.frames(t.app, 2);
    std::string long_text;
    for (int i = 0; i < 80; ++i) long_text += "lost ";
    show_message(t.app, "Connection", long_text);
    gui.frames(t.app, 3);
    const std::string box_identity = dialog_identity(t.app.dialogs[0]);
    const ImGuiWindow* box = gui.window(box_identity);
    ASSERT_TRUE(box);
    const float long_height = box->Size.y;
    t.app.dialogs.clear();
    show_message(t.app, "Open", "short");
    bool seen = false;
    for (int frame = 0; frame < 4; ++frame) {
        gui.frames(t.app);
        ASSERT_EQ(dialog_identity(t.app.dialogs[0]), box_identity) << "the closed box's window serves the new one";
        if (!box->Active || box->Hidden) continue;
        seen = true;
        EXPECT_LT(box->Size.y, long_height - 40) << "frame " << frame;
        EXPECT_NEAR(box->Pos.x + box->Size.x / 2, 500, 1) << "frame " << frame;
        EXPECT_NEAR(box->Pos.y + box->Size.y / 2, 350, 1) << "frame " << frame;
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(gui.windows_titled("Open").size(), 1u);
    EXPECT_TRUE(gui.windows_titled("Connection").empty());

    t.app.dialogs.clear();
    push_dialog(t.app, DialogEntry(DialogKind::Traffic));
    gui.frames(t.app, 3);
    const std::string identity = dialog_identity(t.app.dialogs[0]);
    ImGuiWindow* traffic = gui.window(identity);
    ASSERT_TRUE(traffic);
    const ImVec2 opened_at = traffic->Pos;
    const ImVec2 opened_size = traffic->Size;
    ImGui::SetWindowPos(traffic, ImVec2(opened_at.x + 90, opened_at.y + 40));
    ImGui::SetWindowSize(traffic, ImVec2(opened_size.x + 70, opened_size.y + 50));
    ImGui::SetWindowCollapsed(traffic, true);
    gui.frames(t.app, 2);
    ASSERT_TRUE(traffic->Collapsed);
    t.app.dialogs.clear();
    gui.frames(t.app);
    push_dialog(t.app, DialogEntry(DialogKind::Traffic));
    gui.frames(t.app, 3);
    ASSERT_EQ(dialog_identity(t.app.dialogs[0]), identity);
    EXPECT_FALSE(traffic->Collapsed);
    EXPECT_EQ(traffic->Pos.x, opened_at.x);
    EXPECT_EQ(traffic->Pos.y, opened_at.y);
    EXPECT_EQ(traffic->Size.x, opened_size.x);
    EXPECT_EQ(traffic->Size.y, opened_size.y);
}

TEST(DialogHost, EnterValueWhoseWindowOrRowIsGoneClosesUnseen) {
    GuiTestApp t;
    GuiDriver gui;
    const std::uint32_t first = add_tcp_window(t.app, 6, 1);
    const std::uint32_t second = add_tcp_window(t.app, 16, 4);
    open_cell_edit(t.app, EditRequest{0, first, std::nullopt});
    open_cell_edit(t.app, EditRequest{3, second, std::nullopt});
    gui.frames(t.app);
    EXPECT_EQ(gui.windows_titled("Enter Value").size(), 2u);
    close_window(t.app, first);
    find_window(t.app, second)->document.window.table.rows = 2;  // the row went with a lower quantity
    gui.frames(t.app);
    EXPECT_TRUE(t.app.dialogs.empty());
    EXPECT_TRUE(gui.windows_titled("Enter Value").empty());
}

TEST(DialogHost, StringsViewFollowsItsWindowAndKeepsItsTextWhenItCloses) {
    GuiTestApp t;
    GuiDriver gui;
    const std::uint32_t id = add_tcp_window(t.app, 3, 3);
    find_window(t.app, id)->document.window.table.values = {0x4865, 0x6C6C, 0x6F00};
    find_window(t.app, id)->document.modified = true;
    push_dialog(t.app, DialogEntry(DialogKind::Strings, std::make_unique<StringsDialog>(id)));
    gui.frames(t.app);
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    const std::string title = "Strings - Master" + std::to_string(id);
    EXPECT_EQ(gui.windows_titled(title).size(), 1u);
    auto* view = t.app.dialogs[0].state_as<StringsDialog>();
    EXPECT_EQ(view->text, "Hello");
    view->auto_update = false;
    find_window(t.app, id)->document.window.table.values[0] = 0x4A65;
    gui.frames(t.app);
    EXPECT_EQ(view->text, "Hello") << "frozen while Auto update is off";
    view->auto_update = true;
    gui.frames(t.app);
    EXPECT_EQ(view->text, "Jello");
    close_window(t.app, id);
    gui.frames(t.app);
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    EXPECT_EQ(t.app.dialogs[0].state_as<StringsDialog>()->text, "Jello");
    EXPECT_EQ(dialog_title(t.app, t.app.dialogs[0]), "Strings - ");
}

TEST(SmallQuestions, SaveChangesYesWithACancelledFileDialogKeepsBothOpen) {
    GuiTestApp t;
    GuiDriver gui;
    const std::uint32_t id = add_tcp_window(t.app);
    find_window(t.app, id)->document.modified = true;
    request_close_window(t.app, id);
    gui.frames(t.app);
    ASSERT_EQ(gui.windows_titled("Save changes").size(), 1u);
    gui.press(Key::Enter);  // Yes: an untitled window asks for a name, which is cancelled
    gui.frames(t.app, 2);
    EXPECT_EQ(gui.file_dialog.requests.size(), 1u);
    EXPECT_TRUE(find_window(t.app, id));
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    EXPECT_EQ(t.app.dialogs[0].kind, DialogKind::SaveChanges);

    test::TempDir dir;
    gui.file_dialog.answers.push_back({dir.file("saved.mbp")});
    gui.press(Key::Enter);
    gui.frames(t.app, 2);
    EXPECT_FALSE(find_window(t.app, id));
    EXPECT_TRUE(t.app.dialogs.empty());
    EXPECT_TRUE(std::filesystem::exists(dir.file("saved.mbp")));
}

TEST(SmallQuestions, HintButtonsWriteTheSettingsFile) {
    GuiTestApp t;
    suppress_hint(t.app, "H-3");
    suppress_hint(t.app, "H-3");  // appended again
    // As written: loading at start-up turns hints back on while none was seen yet.
    auto stored = [&] {
        std::ifstream in(t.settings_file());
        std::stringstream text;
        text << in.rdbuf();
        auto settings = settings_from_text(text.str());
        EXPECT_TRUE(settings);
        return settings ? *settings : Settings{};
    };
    t.app.settings.show_hints = true;
    EXPECT_EQ(stored().hints_suppressed, (std::vector<std::string>{"H-3", "H-3"}));
    turn_off_hints(t.app);
    EXPECT_FALSE(stored().show_hints);
    EXPECT_EQ(stored().hints_suppressed.size(), 2u);
}

}  // namespace
}  // namespace kestrix
