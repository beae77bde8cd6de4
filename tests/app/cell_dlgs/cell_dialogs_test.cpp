/*
 * Runs the cell dialogs in simulated GUI frames and checks what reaches the document of a poll
 * window. A test selects a row range, opens a dialog with execute_cell_command, edits the state on
 * top of the app's dialog stack and then confirms or drops it by key or click. The state is a
 * copy, so the document must stay unchanged until OK. Frames have to run after each input before
 * its effect can be checked. Two tests also save, close and reopen the document to see that the
 * settings survive the file.
 */
#include "app/cell_dlgs/cell_dialogs.h"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "app/master_app/documents.h"
#include "tests/support/gui_driver.h"

namespace kestrix {
namespace {

using test::GuiDriver;
using test::GuiTestApp;

// A register window of six rows: signed, a float over rows 1-2, binary, two unsigned.
std::uint32_t add_register_window(MasterApp& app) {
    PollWindow w = new_poll_window(1, 3, 100, 6, 1000);
    // Format 16 marks a row that continues the value above it, so 5 followed by 16 is one float on
    // rows 1 and 2. The tests rely on these row numbers: 0 signed, 3 binary, 4 and 5 unsigned.
    w.table.formats = {0, 5, 16, 3, 1, 1};
    const AddedWindow added = add_window(app, std::move(w), std::nullopt);
    EXPECT_TRUE(added.added);
    return added.window_id;
}

// Sets the selection directly instead of clicking in the grid. The anchor may lie below or above
// the cursor. The id must name an open window, because the entry is used right after the check.
WindowEntry& select(MasterApp& app, std::uint32_t id, std::uint64_t anchor, std::uint64_t cursor) {
    WindowEntry* w = find_window(app, id);
    EXPECT_TRUE(w);
    w->anchor_row = anchor;
    w->cursor_row = cursor;
    return *w;
}

using test::top_state;

const MessageBoxState* top_message(MasterApp& app) { return top_state<MessageBoxState>(app); }

// The centre of the item labelled `label` in a dialog window: the mouse moves over the
// window row by row until ImGui reports that item hovered.
std::optional<ImVec2> find_item(GuiDriver& gui, MasterApp& app, const char* title, const char* label) {
    ImGuiWindow* window = gui.windows_titled(title).at(0);
    // The id is derived from the window's own id, so this finds only items placed directly in the
    // window, not those under a pushed id or in a child window.
    const ImGuiID id = window->GetID(label);
    const float row = ImGui::GetFrameHeightWithSpacing();
    // Half a row per step is less than the height of a normal button, so at least one pass of the
    // mouse crosses it.
    for (float y = window->DC.CursorStartPos.y + row / 4; y < window->Pos.y + window->Size.y; y += row / 2) {
        for (float x = window->DC.CursorStartPos.x + 4; x < window->Pos.x + window->Size.x; x += 20) {
            gui.mouse_move(ImVec2(x, y));
            gui.frames(app);
            // ImGui works out the hovered item while it builds a frame, so every mouse position
            // needs a frame of its own before this check.
            if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2(x, y);
        }
    }
    return std::nullopt;
}

TEST(CellDialogWindows, ColorsOpenEditAndSurviveSaveAndReopen) {
    GuiTestApp t;
    GuiDriver gui;
    test::TempDir dir;
    const std::uint32_t id = add_register_window(t.app);
    select(t.app, id, 2, 1);  // the float value, both of its rows
    execute_cell_command(t.app, Action::Colors);
    gui.frames(t.app);
    ASSERT_EQ(gui.windows_titled("Colors").size(), 1u);
    ColorsDialog* d = top_state<ColorsDialog>(t.app);
    ASSERT_TRUE(d);
    // The selection ran from anchor 2 to cursor 1; the dialog keeps it in ascending order.
    EXPECT_EQ(d->start, 1u);
    EXPECT_EQ(d->end, 2u);

    // What the picker and the fields would set; nothing reaches the window before OK.
    d->color_set[1] = true;
    d->colors[1] = Rgb{0x10, 0x20, 0x30};
    d->operators[0] = ConditionalOperator::bit_and;
    d->operand_texts[0] = "0x0F";
    gui.frames(t.app);
    WindowEntry* w = find_window(t.app, id);
    EXPECT_EQ(w->document.window.table.cells[1].back, kColorUnset);
    EXPECT_FALSE(w->document.modified);

    gui.press(Key::Enter);  // OK
    gui.frames(t.app, 2);
    EXPECT_TRUE(t.app.dialogs.empty());
    for (std::uint64_t r : {1, 2}) {
        // A stored colour has red in its lowest byte: red 0x10, green 0x20 and blue 0x30 give
        // 0x00302010. Row 2 only continues the float of row 1 but gets the same colours.
        EXPECT_EQ(w->document.window.table.cells[r].back, 0x00302010u) << r;
        // With bit_and the operand is read as hexadecimal, so "0x0F" is stored as 15.
        EXPECT_EQ(w->document.window.table.cells[r].compare1, 15) << r;
    }
    EXPECT_EQ(w->document.window.table.cells[0].back, kColorUnset);
    // OK marked the document as modified, which the title shows as a trailing star.
    EXPECT_EQ(window_title(*w), "Master" + std::to_string(id) + " *");

    // Saved and opened again, the document keeps what the dialog set.
    const std::string path = dir.file("colors.mbp");
    // The path is set by hand so that saving has a target; no answer is queued for the file dialog
    // here.
    w->document.path = path;
    bool saved = false;
    // save_document needs a GuiContext, which the driver hands to this callback inside a frame.
    gui.frame([&](GuiContext& g) { saved = save_document(t.app, g, *window_index(t.app, id), false); });
    ASSERT_TRUE(saved);
    // w points to the entry that goes away here, so from now on only the reopened window may be
    // read.
    close_window(t.app, id);
    ASSERT_TRUE(open_document(t.app, path));
    const ValueTable& reopened = t.app.windows.back().document.window.table;
    EXPECT_EQ(reopened.cells[2].back, 0x00302010u);
    EXPECT_EQ(reopened.cells[1].conditional1, ConditionalOperator::bit_and);
    EXPECT_EQ(reopened.cells[1].compare1, 15);
}

TEST(CellDialogWindows, NamesScalingFontAndBitNamesSurviveSaveAndReopen) {
    GuiTestApp t;
    GuiDriver gui;
    test::TempDir dir;
    const std::uint32_t id = add_register_window(t.app);
    // Plays one whole dialog round: select, open, edit the state in place, confirm with Enter. The
    // two frames let the dialog take the key and close before the next command opens another one.
    // A failed ASSERT in here leaves only the lambda, not the test.
    auto ok_on = [&](Action command, std::uint64_t anchor, std::uint64_t cursor, auto edit) {
        select(t.app, id, anchor, cursor);
        execute_cell_command(t.app, command);
        ASSERT_FALSE(t.app.dialogs.empty());
        edit(t.app.dialogs.back());
        gui.press(Key::Enter);
        gui.frames(t.app, 2);
    };
    // Only X2 changes. Rows 4 and 5 are both plain unsigned registers, so each of them receives
    // the scale.
    ok_on(Action::Scaling, 4, 5, [](DialogEntry& e) { e.state_as<ScalingDialog>()->x2 = "1000"; });
    ok_on(Action::Font, 0, 0, [](DialogEntry& e) {
        auto* f = e.state_as<FontDialog>();
        f->size = 20;
        f->bold = true;
        f->face_name = "DejaVu Sans Mono";
    });
    // Bit names belong to a single row. Of the selection 3 to 5 that is the first row, 3, which is
    // the binary one.
    ok_on(Action::BinaryNames, 3, 5, [](DialogEntry& e) {
        auto* b = e.state_as<BinaryNamesDialog>();
        b->bit_names[15] = "alarm";
        b->register_name = "Status";
    });
    // Value Names takes no Enter as OK: it stays open until its OK button.
    ok_on(Action::ValueNames, 4, 4, [](DialogEntry& e) { e.state_as<ValueNamesDialog>()->text = "1=Run\n"; });
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    auto* names = top_state<ValueNamesDialog>(t.app);
    PollDocument& doc = find_window(t.app, id)->document;
    // The dialog entry is still on the stack, so names is valid and its text can be applied
    // without a click on OK.
    ASSERT_TRUE(apply_value_names(*names, doc));

    const ValueTable& table = doc.window.table;
    EXPECT_EQ(table.scales[4].x2, 1000);
    EXPECT_EQ(table.scales[5].x2, 1000);
    EXPECT_TRUE(doc.formats_changed);
    EXPECT_EQ(read_font_choice(table.cells[0].font), (FontChoice{20, true, false, "DejaVu Sans Mono"}));
    EXPECT_EQ(table.bit_names[3].names[15], "alarm");
    EXPECT_EQ(table.cells[3].name, "Status");

    const std::string path = dir.file("cells.mbp");
    doc.path = path;
    bool saved = false;
    gui.frame([&](GuiContext& g) { saved = save_document(t.app, g, *window_index(t.app, id), false); });
    ASSERT_TRUE(saved);
    // This has to be a copy, because table refers to the document that the next call closes.
    const ValueTable before = table;
    close_window(t.app, id);
    ASSERT_TRUE(open_document(t.app, path));
    const ValueTable& reopened = t.app.windows.back().document.window.table;
    EXPECT_EQ(reopened.scales, before.scales);
    EXPECT_EQ(reopened.cells, before.cells);
    EXPECT_EQ(reopened.bit_names, before.bit_names);
    // The list comes back with its flag still false: names are kept in the file even while they
    // are not in use.
    EXPECT_EQ(reopened.value_names[4], (ValueNames{{{1, "Run"}}, false}));
}

TEST(CellDialogWindows, EscapeAndTheCloseBoxDropTheCopy) {
    GuiTestApp t;
    GuiDriver gui;
    const std::uint32_t id = add_register_window(t.app);
    select(t.app, id, 0, 0);
    execute_cell_command(t.app, Action::Scaling);
    top_state<ScalingDialog>(t.app)->x1 = "7";
    gui.frames(t.app);
    gui.press(Key::Escape);
    gui.frames(t.app, 2);
    EXPECT_TRUE(t.app.dialogs.empty());

    execute_cell_command(t.app, Action::Font);
    top_state<FontDialog>(t.app)->use_default = true;
    gui.frames(t.app, 2);
    ImGuiWindow* window = gui.windows_titled("Font").at(0);
    const ImRect bar = window->TitleBarRect();
    const float button = ImGui::GetFontSize();
    // ImGui places the close button, a square of one font size, at the right end of the title bar,
    // inset by the frame padding. Half a font size further left is its centre.
    gui.click(ImVec2(bar.Max.x - ImGui::GetStyle().FramePadding.x - button * 0.5f, bar.GetCenter().y));
    gui.frames(t.app, 3);
    EXPECT_TRUE(t.app.dialogs.empty());

    const PollDocument& doc = find_window(t.app, id)->document;
    // The edited X1 and the default-font tick lived only in the two dropped states, so row 0 keeps
    // its defaults and the modified flag stays clear.
    EXPECT_EQ(doc.window.table.scales[0], Scale{});
    EXPECT_FALSE(doc.window.table.cells[0].font);
    EXPECT_FALSE(doc.modified);
}

TEST(CellDialogWindows, RefusalsShowUnderDisplay) {
    GuiTestApp t;
    GuiDriver gui;
    execute_cell_command(t.app, Action::Colors);  // no window: nothing happens
    EXPECT_TRUE(t.app.dialogs.empty());

    const std::uint32_t id = add_register_window(t.app);
    // Rows 0 to 3 take in the float and the binary row. One row that is no 16-bit integer is
    // enough to refuse the whole selection, although row 0 alone would do.
    select(t.app, id, 0, 3);
    execute_cell_command(t.app, Action::ValueNames);
    ASSERT_TRUE(top_message(t.app));
    EXPECT_EQ(top_message(t.app)->title_text, "Display");
    EXPECT_EQ(top_message(t.app)->text, "Value names are only allowed for 16-bit integers.");

    // A window whose quantity fell to nothing selects no cell at all.
    resize_table(find_window(t.app, id)->document.window.table, 3, 100, 0, false);
    for (Action a : {Action::Colors, Action::Font, Action::Scaling, Action::ValueNames, Action::BinaryNames}) {
        // The stack is emptied each time, so the message found on top must come from the command
        // just run.
        t.app.dialogs.clear();
        execute_cell_command(t.app, a);
        ASSERT_TRUE(top_message(t.app));
        EXPECT_EQ(top_message(t.app)->title_text, "Display");
    }
}

TEST(CellDialogWindows, AClosedWindowLeavesItsDialogEmptyAndUnwritten) {
    GuiTestApp t;
    GuiDriver gui;
    const std::uint32_t id = add_register_window(t.app);
    select(t.app, id, 0, 0);
    execute_cell_command(t.app, Action::Colors);
    gui.frames(t.app);
    // The dialog refers to its window by id, so closing the window leaves it with an id that finds
    // nothing. Enter then has no document to write to, and the dialog must not close as if it had
    // been applied.
    close_window(t.app, id);
    gui.press(Key::Enter);
    gui.frames(t.app, 2);
    ASSERT_EQ(t.app.dialogs.size(), 1u);  // stays until it is closed
    gui.press(Key::Escape);
    gui.frames(t.app, 2);
    EXPECT_TRUE(t.app.dialogs.empty());
}

TEST(CellDialogWindows, BinaryNamesClosesOnceTheRowIsNoLongerBinary) {
    GuiTestApp t;
    GuiDriver gui;
    const std::uint32_t id = add_register_window(t.app);
    select(t.app, id, 3, 3);
    execute_cell_command(t.app, Action::BinaryNames);
    find_window(t.app, id)->document.window.table.values[3] = 0x8001;
    gui.frames(t.app);
    // A new register value leaves the dialog open; it is the change of format below that closes
    // it.
    EXPECT_EQ(gui.windows_titled("Binary Names").size(), 1u);
    top_state<BinaryNamesDialog>(t.app)->bit_names[0] = "lost";
    find_window(t.app, id)->document.window.table.formats[3] = 2;  // now hex
    gui.frames(t.app);
    EXPECT_TRUE(t.app.dialogs.empty());
    // The pending edit is dropped with the dialog, because the row it was meant for no longer
    // shows bits.
    EXPECT_EQ(find_window(t.app, id)->document.window.table.bit_names[3], BinNames{});
}

TEST(CellDialogWindows, EnterInTheValueNamesTextStartsANewLine) {
    GuiTestApp t;
    GuiDriver gui;
    const std::uint32_t id = add_register_window(t.app);
    select(t.app, id, 4, 5);
    execute_cell_command(t.app, Action::ValueNames);
    gui.frames(t.app, 2);  // an auto-sized window takes its place in its second frame
    ImGuiWindow* window = gui.windows_titled("Value Names").at(0);
    // The text area lies below the one-line label.
    const ImVec2 start = window->DC.CursorStartPos;
    // The click gives the text area the keyboard focus; the offsets of 40 and 60 pixels place it
    // well inside the box.
    gui.click(ImVec2(start.x + 40, start.y + ImGui::GetTextLineHeightWithSpacing() + 60));
    gui.frames(t.app, 2);
    gui.type_text("1=On");
    // Text and Enter get separate frames, so that the line break falls between the two entries.
    gui.frames(t.app);
    gui.press(Key::Enter);
    gui.frames(t.app);
    gui.type_text("0=Off");
    gui.frames(t.app, 2);
    ASSERT_EQ(t.app.dialogs.size(), 1u);  // Enter never acts as OK here
    EXPECT_EQ(top_state<ValueNamesDialog>(t.app)->text, "1=On\n0=Off");
    // Typing changes only the dialog's text; row 4 still has an empty list.
    EXPECT_EQ(find_window(t.app, id)->document.window.table.value_names[4], ValueNames{});
}

TEST(CellDialogWindows, ValueNamesFilesAndAFailedExportShownInTheDialog) {
    GuiTestApp t;
    GuiDriver gui;
    test::TempDir dir;
    const std::uint32_t id = add_register_window(t.app);
    select(t.app, id, 4, 5);
    execute_cell_command(t.app, Action::ValueNames);
    // d stays valid for as long as the dialog is open, that is, until the click on OK near the
    // end.
    auto* d = top_state<ValueNamesDialog>(t.app);
    ASSERT_TRUE(d);
    d->text = "1=Run\r\n2=Stop\r\n";
    gui.frames(t.app, 2);
    // The positions are searched once and used again after the error text has appeared, so the
    // clicks below rely on the buttons staying where they are.
    const auto export_at = find_item(gui, t.app, "Value Names", "Export...");
    const auto import_at = find_item(gui, t.app, "Value Names", "Import...");
    ASSERT_TRUE(export_at && import_at);

    // A folder that does not exist: the failure is shown in the dialog, which stays open.
    gui.file_dialog.answers.push_back({dir.file("no/such/names.txt")});
    // The driver's file dialog is scripted: it returns the queued answers and records the
    // requests. An answer therefore has to be queued before the click that asks for it.
    gui.click(*export_at);
    gui.frames(t.app, 2);
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    EXPECT_EQ(d->export_error, "File write error: No such file or directory");
    EXPECT_EQ(gui.file_dialog.requests.back().mode, FileDialogMode::save);
    EXPECT_EQ(gui.file_dialog.requests.back().request.filters.at(0).name, "Text");

    // An existing file is replaced by the text as it stands; the message goes.
    const std::string path = dir.file("names.txt");
    ASSERT_TRUE(test::write_file(path, "9=old\n"));
    gui.file_dialog.answers.push_back({path});
    gui.click(*export_at);
    gui.frames(t.app, 2);
    // The text is written byte for byte, so the CR LF line ends stay.
    EXPECT_EQ(test::read_file(path), "1=Run\r\n2=Stop\r\n");
    EXPECT_EQ(d->export_error, "");
    // names.txt is alone in the folder, so replacing it left no temporary file behind.
    EXPECT_EQ(test::file_names(dir.path()), std::vector<std::string>{"names.txt"});

    // Import replaces the text; a cancelled choice changes nothing.
    ASSERT_TRUE(test::write_file(path, "7=Seven\n"));
    gui.file_dialog.answers.push_back({});
    gui.click(*import_at);
    // The empty answer plays the part of a cancelled choice.
    gui.frames(t.app, 2);
    EXPECT_EQ(d->text, "1=Run\r\n2=Stop\r\n");
    gui.file_dialog.answers.push_back({path});
    gui.click(*import_at);
    gui.frames(t.app, 2);
    EXPECT_EQ(d->text, "7=Seven\n");
    EXPECT_FALSE(find_window(t.app, id)->document.modified);  // nothing reached the window

    d->enabled = true;
    // Enter would go into the text here, so OK has to be found and clicked.
    const auto ok_at = find_item(gui, t.app, "Value Names", "OK");
    ASSERT_TRUE(ok_at);
    gui.click(*ok_at);
    gui.frames(t.app, 2);
    EXPECT_TRUE(t.app.dialogs.empty());
    const PollDocument& doc = find_window(t.app, id)->document;
    EXPECT_TRUE(doc.modified);
    // Row 5 is the second selected row: the list goes to each 16-bit integer row of the range, not
    // just to the first.
    EXPECT_EQ(doc.window.table.value_names[5], (ValueNames{{{7, "Seven"}}, true}));
}

TEST(CellDialogWindows, WhatADialogSetsShowsInTheGridAtOnce) {
    GuiTestApp t;
    GuiDriver gui;
    const std::uint32_t id = add_register_window(t.app);
    ValueTable& table = find_window(t.app, id)->document.window.table;
    table.values[4] = 5;
    table.values[5] = 7;
    gui.frames(t.app, 2);
    // The reference is kept across frames, which is possible because this test neither adds nor
    // closes a window.
    const WindowEntry& w = *find_window(t.app, id);
    ASSERT_EQ(w.grid_texts.rows.size(), 6u);
    EXPECT_EQ(w.grid_texts.rows[4].text, "5");
    EXPECT_EQ(w.grid_texts.rows[5].text, "7");

    // Scaling by Enter: the next frame's grid shows the scaled value, with no poll between.
    select(t.app, id, 4, 4);
    execute_cell_command(t.app, Action::Scaling);
    auto* s = top_state<ScalingDialog>(t.app);
    s->x2 = "10";
    s->y2 = "100";
    s->enabled = true;
    gui.press(Key::Enter);
    gui.frames(t.app, 2);
    ASSERT_TRUE(t.app.dialogs.empty());
    // X from 0 to 10 is mapped to Y from 0 to 100, so the raw 5 becomes 5 * 100 / 10 = 50. The
    // default of one decimal makes that "50.0".
    EXPECT_EQ(w.grid_texts.rows[4].text, "50.0");

    // Value names: the row shows the name.
    select(t.app, id, 5, 5);
    execute_cell_command(t.app, Action::ValueNames);
    auto* n = top_state<ValueNamesDialog>(t.app);
    n->text = "7=Open\n";
    n->enabled = true;
    gui.frames(t.app);
    // Applying writes to the document but cannot close the dialog, so the stack is cleared by hand
    // afterwards.
    ASSERT_TRUE(apply_value_names(*n, find_window(t.app, id)->document));
    t.app.dialogs.clear();
    gui.frames(t.app);
    // The raw value 7 matches the entry "7=Open", so the name takes the place of the number.
    EXPECT_EQ(w.grid_texts.rows[5].text, "Open");
}

}  // namespace
}  // namespace kestrix
