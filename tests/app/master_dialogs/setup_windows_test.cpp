/*
 * Runs the setup dialogs through a simulated GUI, from the menu command to the document, the
 * settings file or the log on disk. A command pushes a dialog onto the app's stack, whose last
 * entry is in front; a test then edits the dialog's state or types into it, and key presses and
 * clicks take effect in the frames drawn afterwards. Pointers into a dialog's state hold only
 * while that dialog is open, so results are checked through the app and the window id once it
 * closes.
 */
#include "app/master_dialogs/setup_windows.h"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <chrono>
#include <optional>

#include "app/master_app/documents.h"
#include "core/model/textlog.h"
#include "core/settings/settings.h"
#include "tests/support/gui_driver.h"
#include "tests/support/xlsx_read.h"

namespace kestrix {
namespace {

using test::GuiDriver;
using test::GuiTestApp;

// The window has ID 9, address 20, two values and a scan rate of 500, and its first cell is named
// "Level"; the Excel header test expects these in its rows. The function can be changed, and one
// test passes 6 to get a window that Excel logging refuses.
std::uint32_t add_read_window(MasterApp& app, std::uint8_t function = 3) {
    PollWindow w = new_poll_window(9, function, 20, 2, 500);
    w.table.cells[0].name = "Level";
    const AddedWindow added = add_window(app, std::move(w), std::nullopt);
    EXPECT_TRUE(added.added);
    return added.window_id;
}

using test::top_state;

// The id must belong to an open window, because the lookup result is dereferenced at once.
PollDocument& document(MasterApp& app, std::uint32_t id) { return find_window(app, id)->document; }

// Clicks "Yes" (0) or "No" (1) of the question about an existing file, which fills the
// top of the dialog window.
void answer_question(GuiDriver& gui, MasterApp& app, const char* title, const std::string& path, int button) {
    gui.frames(app, 2);  // the window takes its new size
    ImGuiWindow* window = gui.windows_titled(title).at(0);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 start = window->DC.CursorStartPos;
    // The question wraps at 420, so the height of its text depends on the length of the path and
    // has to be measured the same way here to find the buttons below it.
    const float text = ImGui::CalcTextSize(replace_question(path).c_str(), nullptr, false, 420).y;
    const float yes = ImGui::CalcTextSize("Yes").x + 2 * style.FramePadding.x;
    // "Yes" is hit in its middle. "No" starts one item spacing after it and is hit 10 inside its
    // left edge, so its own width is not needed.
    const float x = button == 0 ? start.x + yes / 2 : start.x + yes + style.ItemSpacing.x + 10;
    gui.click(ImVec2(x, start.y + text + style.ItemSpacing.y + ImGui::GetFrameHeight() / 2));
    gui.frames(app, 2);
}

// Walks through the whole question: OK on an existing file raises it, Enter does not answer it,
// "No" returns to the settings with the file untouched, and a second OK followed by "Yes" replaces
// the file and starts the log.
TEST(LogSetupWindow, TypedPathOfAnExistingFileIsAskedAbout) {
    GuiTestApp t;
    GuiDriver gui;
    test::TempDir dir;
    const std::string path = dir.file("yesterday.txt");
    ASSERT_TRUE(test::write_file(path, "keep me\n"));
    const std::uint32_t id = add_read_window(t.app);

    execute_setup_command(t.app, Action::Log);
    TextLogDialog* d = top_state<TextLogDialog>(t.app);
    ASSERT_TRUE(d);
    d->log.FileName = path;  // typed, not chosen
    d->log.InsertHeader = true;
    gui.frames(t.app, 2);
    gui.press(Key::Enter);  // OK
    gui.frames(t.app, 2);
    ASSERT_TRUE(d->confirm_replace);
    // If Enter answered the question, pressing it twice out of habit would wipe the file. The
    // checks below show that neither the file nor the document has changed.
    gui.press(Key::Enter);  // the question takes no Enter
    gui.frames(t.app, 2);
    EXPECT_EQ(test::read_file(path), "keep me\n");
    EXPECT_FALSE(document(t.app, id).text_log);
    EXPECT_FALSE(document(t.app, id).modified);

    answer_question(gui, t.app, "Log Setup", path, 1);  // No: back to the settings
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    EXPECT_FALSE(d->confirm_replace);
    EXPECT_EQ(test::read_file(path), "keep me\n");

    gui.press(Key::Enter);
    gui.frames(t.app, 2);
    answer_question(gui, t.app, "Log Setup", path, 0);  // Yes: replaced and started
    EXPECT_TRUE(t.app.dialogs.empty());
    // The log name was never edited, so the header line is the default name. Finding it alone
    // shows that the old content was replaced and not added to.
    EXPECT_EQ(test::read_file(path), "Type log name here\n");
    EXPECT_TRUE(document(t.app, id).text_log);
    EXPECT_TRUE(document(t.app, id).modified);
    EXPECT_TRUE(document(t.app, id).window.log_text.InsertHeader);

    execute_setup_command(t.app, Action::LogOff);
    EXPECT_FALSE(document(t.app, id).text_log);
}

TEST(LogSetupWindow, LoggingOffSaysWhenTheLogLostLines) {
    GuiTestApp t;
    test::TempDir dir;
    const std::uint32_t id = add_read_window(t.app);
    PollDocument& doc = document(t.app, id);
    doc.window.log_text.FileName = dir.file("log.txt");
    // Opened directly and not through the dialog, since only switching the log off is tested here.
    ASSERT_TRUE(open_text_log(doc, local_now()).ok());
    execute_setup_command(t.app, Action::LogOff);  // every line written: nothing to say
    EXPECT_FALSE(doc.text_log);
    EXPECT_TRUE(t.app.dialogs.empty());

    ASSERT_TRUE(open_text_log(doc, local_now()).ok());
    // The error is set by hand in place of a real full disk. Switching off closes the log either
    // way, and puts the stored error behind "Log file write error: " in a message box.
    doc.text_log->write_error = "No space left on device";  // a line was lost
    execute_setup_command(t.app, Action::LogOff);
    EXPECT_FALSE(doc.text_log);
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    const auto* box = t.app.dialogs.back().state_as<MessageBoxState>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title_text, "Log");
    EXPECT_EQ(box->text, "Log file write error: No space left on device");
}

// Covers the two ways past the question: appending, which loses nothing, and a path picked with
// "Browse…", which the dialog remembers as confirmed.
TEST(LogSetupWindow, AppendingOrAChosenFileNeedsNoQuestion) {
    GuiTestApp t;
    GuiDriver gui;
    test::TempDir dir;
    const std::string path = dir.file("log.txt");
    ASSERT_TRUE(test::write_file(path, "old line\n"));
    const std::uint32_t id = add_read_window(t.app);

    execute_setup_command(t.app, Action::Log);
    top_state<TextLogDialog>(t.app)->log.FileName = path;
    top_state<TextLogDialog>(t.app)->log.Append = true;
    gui.press(Key::Enter);
    gui.frames(t.app, 2);
    EXPECT_TRUE(t.app.dialogs.empty());
    EXPECT_TRUE(document(t.app, id).text_log);
    EXPECT_EQ(test::read_file(path), "old line\n");

    // Browse: the file dialog asked already.
    execute_setup_command(t.app, Action::Log);
    // The answer is queued before the click, so the simulated file dialog returns this path as
    // soon as "Browse…" asks for one.
    gui.file_dialog.answers.push_back({path});
    TextLogDialog* d = top_state<TextLogDialog>(t.app);
    // Append would skip the question by itself, and a path already filled in would hide whether
    // "Browse…" delivered one. Clearing all three fields leaves the chosen file as the only reason
    // for the missing question.
    d->log.Append = false;
    d->log.FileName.clear();
    d->confirmed_path = "";
    gui.frames(t.app, 2);
    ImGuiWindow* window = gui.windows_titled("Log Setup").at(0);
    // "Browse…" ends the "File name" row (a 90-point label, a 260-point field), the last
    // row above a 4-point gap and OK and Cancel.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float frame = ImGui::GetFrameHeight();
    // Counted upwards from the end of the content: the height of the OK row, a spacing, the
    // 4-point gap, another spacing, then half a frame to reach the middle of the "File name" row.
    const float browse_y = window->DC.CursorMaxPos.y - frame - 2 * style.ItemSpacing.y - 4 - frame / 2;
    gui.click(ImVec2(window->Pos.x + 90 + 260 + style.ItemSpacing.x + 10, browse_y));
    gui.frames(t.app, 2);
    ASSERT_EQ(gui.file_dialog.requests.size(), 1u);
    EXPECT_EQ(gui.file_dialog.requests[0].request.filters[0].name, "Log");
    ASSERT_EQ(d->log.FileName, path);
    gui.press(Key::Enter);
    gui.frames(t.app, 2);
    EXPECT_TRUE(t.app.dialogs.empty());
    // An empty file shows that the old line is gone, and also that no header is written unless it
    // is switched on.
    EXPECT_EQ(test::read_file(path), "");  // replaced as the user chose
}

// Unlike the text log, the Excel log has its header on by default: the test sets only the path and
// the log name, yet all three header rows appear.
TEST(ExcelLogSetupWindow, StartWritesTheWorkbookWithItsHeaderRows) {
    GuiTestApp t;
    GuiDriver gui;
    test::TempDir dir;
    const std::uint32_t id = add_read_window(t.app, 4);
    execute_setup_command(t.app, Action::ExcelLog);
    XlsxLogDialog* d = top_state<XlsxLogDialog>(t.app);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->path, "");
    d->path = dir.file("log.xlsx");
    d->log.LogName = "Tank farm";
    gui.frames(t.app, 2);
    gui.press(Key::Enter);  // Start
    gui.frames(t.app, 2);
    EXPECT_TRUE(t.app.dialogs.empty());
    EXPECT_TRUE(document(t.app, id).xlsx_log);
    EXPECT_TRUE(document(t.app, id).modified);
    EXPECT_EQ(test::read_xlsx_log(dir.file("log.xlsx")),
              "Log\nTank farm\nPoll definition: ID = 9, Function = 04, Address = 20, ScanRate = 500\n|Level|\n");

    execute_setup_command(t.app, Action::ExcelLogOff);
    EXPECT_FALSE(document(t.app, id).xlsx_log);
}

// Goes through the outcomes in turn: a write window gets a refusal in place of the dialog, an
// empty path puts an error box in front of the open dialog, and an existing file raises the
// replace question.
TEST(ExcelLogSetupWindow, FailuresAndExistingFilesKeepTheDialogOpen) {
    GuiTestApp t;
    GuiDriver gui;
    test::TempDir dir;
    add_read_window(t.app, 6);
    execute_setup_command(t.app, Action::ExcelLog);  // a write window
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    const auto* refusal = t.app.dialogs.back().state_as<MessageBoxState>();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->title_text, "Excel Log");
    EXPECT_EQ(refusal->text, "Only read functions are supported.");
    // Removes the refusal so that the next command starts from an empty stack and the counts below
    // hold.
    t.app.dialogs.clear();

    // The window added last is the one the next command acts on; the function 6 window from above
    // is still open.
    const std::uint32_t id = add_read_window(t.app);
    execute_setup_command(t.app, Action::ExcelLog);
    gui.press(Key::Enter);  // an empty path
    gui.frames(t.app, 2);
    ASSERT_EQ(t.app.dialogs.size(), 2u);
    EXPECT_TRUE(t.app.dialogs[0].state_as<XlsxLogDialog>());
    EXPECT_EQ(t.app.dialogs[1].state_as<MessageBoxState>()->title_text, "Excel Log");
    // Only the start of the text is compared, because the reason after it is not this test's
    // concern.
    EXPECT_EQ(t.app.dialogs[1].state_as<MessageBoxState>()->text.rfind("File open error: ", 0), 0u);
    EXPECT_FALSE(document(t.app, id).modified);
    // Takes away the error box alone, which brings the Excel dialog back to the front with its
    // state intact.
    t.app.dialogs.pop_back();

    const std::string existing = dir.file("report.xlsx");
    ASSERT_TRUE(test::write_file(existing, "not a log"));
    top_state<XlsxLogDialog>(t.app)->path = existing;
    gui.press(Key::Enter);
    gui.frames(t.app, 2);
    EXPECT_TRUE(top_state<XlsxLogDialog>(t.app)->confirm_replace);
    EXPECT_EQ(test::read_file(existing), "not a log");
    EXPECT_FALSE(document(t.app, id).xlsx_log);
    answer_question(gui, t.app, "Excel Log Setup", existing, 0);
    EXPECT_TRUE(t.app.dialogs.empty());
    EXPECT_TRUE(document(t.app, id).xlsx_log);
    EXPECT_NE(test::read_file(existing), "not a log");
}

// The dialog edits a copy of the page settings. Escape drops the copy, while OK settles it, stores
// it in the app and writes the settings file.
TEST(PageSetupWindow, OkStoresSettledValuesAndSavesTheSettings) {
    Settings settings = default_settings();
    settings.page_setup.paper = "B5";
    settings.page_setup.margins_mm = {80, 10, 10, 10};
    GuiTestApp t(settings);
    GuiDriver gui;

    execute_setup_command(t.app, Action::PageSetup);  // no window needed
    top_state<PageSetupDialog>(t.app)->page.header = "Plant A";
    gui.frames(t.app);
    // Drawing already holds the margin to 60 in the dialog's copy; the stored settings still have
    // the paper "B5" after Escape.
    EXPECT_EQ(top_state<PageSetupDialog>(t.app)->page.margins_mm[0], 60);  // shown within range
    gui.press(Key::Escape);
    gui.frames(t.app, 2);
    EXPECT_TRUE(t.app.dialogs.empty());
    EXPECT_EQ(t.app.settings.page_setup.paper, "B5");
    // Reads as empty because cancelling must not save; this gives the later check for a non-empty
    // file its meaning.
    EXPECT_EQ(test::read_file(t.settings_file()), "");

    execute_setup_command(t.app, Action::PageSetup);
    gui.frames(t.app);
    gui.press(Key::Enter);
    gui.frames(t.app, 2);
    EXPECT_TRUE(t.app.dialogs.empty());
    EXPECT_EQ(t.app.settings.page_setup.paper, "A4");
    EXPECT_EQ(t.app.settings.page_setup.margins_mm[0], 60);
    // "Plant A" was typed into the cancelled dialog, so an empty header shows that the second
    // dialog started afresh from the stored settings.
    EXPECT_EQ(t.app.settings.page_setup.header, "");
    ASSERT_NE(test::read_file(t.settings_file()), "");
    EXPECT_EQ(load_settings_from(t.settings_file()).page_setup, t.app.settings.page_setup);
}

// Follows one stored width through opening, drawing and OK: 5000 opens as 500, is held to 400 once
// drawn, and is stored as 4000. The missing second width takes the default 78 and is stored as
// 780.
TEST(GridSizingWindow, OkSizesTheActiveWindowsGrid) {
    GuiTestApp t;
    GuiDriver gui;
    const std::uint32_t id = add_read_window(t.app);
    document(t.app, id).window.ColumnWidth = {5000};
    execute_setup_command(t.app, Action::GridSizing);
    GridSizingDialog* d = top_state<GridSizingDialog>(t.app);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name_width, 500);
    EXPECT_EQ(d->value_width, 78);
    gui.frames(t.app);
    EXPECT_EQ(d->name_width, 400);  // brought into its range when shown
    d->row_height = 30.25f;
    gui.press(Key::Enter);
    gui.frames(t.app, 2);
    EXPECT_TRUE(t.app.dialogs.empty());
    EXPECT_EQ(document(t.app, id).window.ColumnWidth, (std::vector<std::uint32_t>{4000, 780}));
    // The window has only two values, yet its grid has ten rows and each gets a height. 30.25 is
    // 302.5 tenths, rounded up to 303.
    EXPECT_EQ(document(t.app, id).window.RowHight, std::vector<std::uint32_t>(10, 303));
    EXPECT_TRUE(document(t.app, id).modified);
}

// Moves the pointer over the window until the item is hovered, then clicks it once.
void click_control(GuiDriver& gui, MasterApp& app, ImGuiWindow* w, ImGuiID item) {
    // Searching by hover avoids computing the layout. The item is known only by its id, and ImGui
    // updates the hovered id while drawing, so every probe needs a frame of its own. Steps of 8 by
    // 6 cannot jump over a control at least that large. The asserts used here require a function
    // that returns void.
    ASSERT_TRUE(w);
    for (float y = w->Pos.y + 4; y < w->Pos.y + w->Size.y; y += 6) {
        for (float x = w->Pos.x + 4; x < w->Pos.x + w->Size.x; x += 8) {
            gui.mouse_move(ImVec2(x, y));
            gui.frames(app);
            if (ImGui::GetCurrentContext()->HoveredId == item) {
                gui.click(ImVec2(x, y));
                gui.idle(app, std::chrono::milliseconds(200));
                return;
            }
        }
    }
    FAIL() << "no point of the window hovers the item";
}

// A size field takes what is typed after one click, as every text field does; OK applies
// it, or refuses it with a box naming the field and keeps the dialog; an OK that changes
// nothing leaves the window unmodified.
TEST(GridSizingWindow, ATypedSizeIsAppliedOrRefusedWithABoxNamingItsField) {
    struct Case {
        const char* typed;  // into "Row height" after one click; null: no click
        std::optional<std::uint32_t> stored;  // the row heights after OK; none: refused
        bool modified;
    };
    // Typed heights must lie between 14 and 80: 500 and 9 are refused with a box, not moved to the
    // limit as out-of-range values are when the sizes are applied directly. Accepted ones are
    // stored in tenths, so 22.5 becomes 225. The last case presses OK on the default 18, which
    // stays 180.
    const Case cases[] = {
        {"40", 400, true},
        {"22.5", 225, true},
        {"500", std::nullopt, false},
        {"9", std::nullopt, false},
        {nullptr, 180, false},
    };
    for (const Case& c : cases) {
        const std::string name = c.typed ? c.typed : "nothing typed";
        GuiTestApp t;
        GuiDriver gui;
        const std::uint32_t id = add_read_window(t.app);
        // Starts from an unmodified document, so that a flag set afterwards can only come from OK.
        document(t.app, id).modified = false;
        // Queued and not executed directly, so the app itself opens the dialog while its frames
        // run.
        t.app.action_queue.push_back(Action::GridSizing);
        gui.idle(t.app, std::chrono::milliseconds(300));
        ASSERT_EQ(t.app.dialogs.size(), 1u) << name;
        ImGuiWindow* w = gui.window(dialog_identity(t.app.dialogs.back()));
        if (c.typed) {
            // The id is built from the window's own id and the label, so it matches the field only
            // while the field is drawn directly in this window under "##row".
            click_control(gui, t.app, w, w->GetID("##row"));
            // One click has to select the old value: 40 is accepted only if it replaces the 18 on
            // show, since digits added to it would fall outside the range.
            gui.type(t.app, c.typed);
        }
        gui.key(t.app, Key::Enter);
        const PollDocument& doc = document(t.app, id);
        if (c.stored) {
            EXPECT_TRUE(t.app.dialogs.empty()) << name;
            EXPECT_EQ(doc.window.RowHight, std::vector<std::uint32_t>(10, *c.stored)) << name;
        } else {
            ASSERT_EQ(t.app.dialogs.size(), 2u) << name << ": the dialog stays with a box in front";
            const auto* box = t.app.dialogs.back().state_as<MessageBoxState>();
            ASSERT_TRUE(box) << name;
            EXPECT_EQ(box->title_text, "Grid Sizing");
            EXPECT_EQ(box->text, "Row height: Enter a number between 14 and 80.") << name;
            EXPECT_EQ(doc.window.RowHight, std::vector<std::uint32_t>(10, 180)) << name;
        }
        EXPECT_EQ(doc.modified, c.modified) << name;
    }
}

// Sets values in three dialogs, saves the document, closes its window and opens the file again, so
// that what is compared at the end can only have come from disk.
TEST(SetupWindows, GridSizesAndLogSettingsSurviveSaveAndReopen) {
    GuiTestApp t;
    GuiDriver gui;
    test::TempDir dir;
    const std::uint32_t id = add_read_window(t.app);

    execute_setup_command(t.app, Action::GridSizing);
    top_state<GridSizingDialog>(t.app)->value_width = 120;
    gui.press(Key::Enter);
    gui.frames(t.app, 2);

    execute_setup_command(t.app, Action::Log);
    // Refers to the open dialog's own settings, so all edits must come before Enter closes it.
    LogText& text = top_state<TextLogDialog>(t.app)->log;
    text.LogName = "Pumps";
    text.Eachread = 1;
    text.Rate = 30;
    text.Delimiter = 2;
    text.LogMs = true;
    gui.press(Key::Enter);  // no file name: the settings are stored, nothing opens
    gui.frames(t.app, 2);

    execute_setup_command(t.app, Action::ExcelLog);
    auto* excel = top_state<XlsxLogDialog>(t.app);
    excel->path = dir.file("log.xlsx");
    excel->log.StopAfter = 50;
    excel->log.PollDefinition = false;
    gui.press(Key::Enter);
    gui.frames(t.app, 2);
    ASSERT_TRUE(t.app.dialogs.empty());

    PollDocument& doc = document(t.app, id);
    EXPECT_TRUE(doc.modified);
    EXPECT_FALSE(doc.text_log);
    EXPECT_EQ(doc.window.ColumnWidth, (std::vector<std::uint32_t>{780, 1200}));
    // A copy, not a reference, because closing the window below takes the document with it.
    const PollWindow before = doc.window;

    // Gives the document the file that is opened again further down.
    doc.path = dir.file("setup.mbp");
    bool saved = false;
    // Saving needs a GuiContext, which exists only inside a frame; the result is therefore carried
    // out through a captured variable.
    gui.frame([&](GuiContext& g) { saved = save_document(t.app, g, *window_index(t.app, id), false); });
    ASSERT_TRUE(saved);
    close_window(t.app, id);
    ASSERT_TRUE(open_document(t.app, dir.file("setup.mbp")));
    // The reopened document is the last window in the list.
    const PollWindow& reopened = t.app.windows.back().document.window;
    EXPECT_EQ(reopened.ColumnWidth, before.ColumnWidth);
    EXPECT_EQ(reopened.RowHight, before.RowHight);
    EXPECT_EQ(reopened.log_text, before.log_text);
    EXPECT_EQ(reopened.log_excel, before.log_excel);
    EXPECT_EQ(reopened.log_text.LogName, "Pumps");
    EXPECT_EQ(reopened.log_excel.StopAfter, 50u);

    // The workbook path is not part of the document: the dialog opens with an empty one.
    execute_setup_command(t.app, Action::ExcelLog);
    EXPECT_EQ(top_state<XlsxLogDialog>(t.app)->path, "");
}

}  // namespace
}  // namespace kestrix
