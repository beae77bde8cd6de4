// The command executor on a MasterApp without a window: what each command does, and each
// refusal with its text.
#include "app/master_app/executor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/master_app/documents.h"
#include "app/master_app/exports.h"
#include "app/master_dialogs/set_all.h"
#include "app/master_dialogs/strings_view.h"
#include "app/master_func/function_dialog.h"
#include "core/base/sys.h"
#include "core/model/messages.h"
#include "tests/support/gui_driver.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

using test::GuiDriver;
using test::GuiTestApp;
using test::TempDir;

// Runs single commands against a MasterApp through a scripted GUI and checks what they leave
// behind: dialogs, window state, clipboard, queued writes, settings file, print page and close
// calls. A test sets up the app, calls run() for one command inside one frame, then reads the
// results straight from the app or from the driver's recorders. State carries over between calls
// within a test, so later checks often depend on the commands run before them. PrintTest builds on
// the same fixture and adds a temporary directory of its own for the page that printing writes.
struct ExecutorTest : ::testing::Test {
    GuiTestApp t;
    GuiDriver gui;

    void run(Action action) {
        gui.frame([&](GuiContext& g) { execute_action(t.app, g, action); });
    }
    // Adds a window for slave 1 at address 0 with a 1000 ms scan rate; tests that expect
    // particular rows or page text rely on these defaults. The check is EXPECT because gtest's
    // ASSERT macros return void and cannot be used in a function that returns an id.
    std::uint32_t add(std::uint8_t function = 3, std::uint32_t quantity = 10) {
        auto added = add_window(t.app, new_poll_window(1, function, 0, quantity, 1000), std::nullopt);
        EXPECT_TRUE(added.added);
        return added.window_id;
    }
    WindowEntry& window(std::size_t i = 0) { return t.app.windows.at(i); }
    // Looks at the topmost dialog alone, so a message box covered by another dialog is not found.
    // The result is null when no dialog is open, which is why tests assert it before reading its
    // title or text.
    const MessageBoxState* last_message() const {
        if (t.app.dialogs.empty()) return nullptr;
        return t.app.dialogs.back().state_as<MessageBoxState>();
    }
    // Lists the open dialogs from bottom to top, so one comparison checks their number, order and
    // kind together.
    std::vector<DialogKind> kinds() const {
        std::vector<DialogKind> k;
        for (const DialogEntry& d : t.app.dialogs) k.push_back(d.kind);
        return k;
    }
};

TEST_F(ExecutorTest, CommandsThatNeedAWindowDoNothingWithoutOne) {
    // Walks the numeric codes instead of a list, so a newly added command that needs a window is
    // covered without touching this test. The counter is 8 bits wide: kCodeCount has to stay at
    // 255 or below for the loop to end.
    for (std::uint8_t code = 0; code < Action::kCodeCount; ++code) {
        const Action action{static_cast<Action::Code>(code), 3, 0};
        if (!action_needs_window(action.code)) continue;
        run(action);
        EXPECT_TRUE(t.app.dialogs.empty()) << "code " << int(code);
        EXPECT_TRUE(t.app.windows.empty()) << "code " << int(code);
    }
    // Checked once after the loop, because the recorders keep the requests of all the commands run
    // above.
    EXPECT_TRUE(gui.file_dialog.requests.empty());
    EXPECT_TRUE(gui.url_opener.argvs.empty());
}

// Commands without a window open their dialog or tool window.
TEST_F(ExecutorTest, CommandsWithoutAWindowPushTheirDialogs) {
    struct Case {
        Action action;
        DialogKind kind;
    };
    const Case cases[] = {
        {Action::Connect, DialogKind::ConnectionSetup},
        {Action::SetSlaveIdAll, DialogKind::SetAll},
        {Action::SetScanRateAll, DialogKind::SetAll},
        {Action::TestCenter, DialogKind::TestCenter},
        {Action::AddressScan, DialogKind::AddressScan},
        {Action::SlaveScan, DialogKind::SlaveScan},
        {Action::function_dialog(16), DialogKind::Function},
        {Action::Traffic, DialogKind::Traffic},
        {Action::Chart, DialogKind::Chart},
        {Action::PageSetup, DialogKind::PageSetup},
        {Action::Help, DialogKind::MessageBox},
    };
    // The dialogs are cleared for each case, so the count of 1 shows that the command pushed
    // exactly one dialog and not that an earlier one was left over.
    for (const Case& c : cases) {
        t.app.dialogs.clear();
        run(c.action);
        ASSERT_EQ(t.app.dialogs.size(), 1u) << int(c.action.code_value());
        EXPECT_EQ(t.app.dialogs[0].kind, c.kind) << int(c.action.code_value());
        // The two conditions must differ, which ties the id to the kind: a kind whose code is
        // below 3 has id 0, and one with code 3 or higher has a nonzero id. With code 2 the right
        // side is false, so id == 0 must be true.
        EXPECT_NE(t.app.dialogs[0].id == 0, dialog_kind_code(c.kind) >= 3);
    }
    t.app.dialogs.clear();
    // Both commands open the same dialog kind, so the table above cannot tell them apart;
    // slave_mode does. The second dialog is stacked on the first instead of replacing it, hence
    // indices 0 and 1.
    run(Action::SetSlaveIdAll);
    run(Action::SetScanRateAll);
    EXPECT_TRUE(t.app.dialogs[0].state_as<SetAllDialog>()->slave_mode);
    EXPECT_FALSE(t.app.dialogs[1].state_as<SetAllDialog>()->slave_mode);
    run(Action::function_dialog(6));
    EXPECT_EQ(t.app.dialogs.back().state_as<FunctionDialog>()->function_code, 6);
}

TEST_F(ExecutorTest, NewAddsAWindowFromTheDefaultWindowSettings) {
    t.app.settings.default_window.function = 4;
    t.app.settings.default_window.quantity = 7;
    t.app.settings.default_window.hex_mode = true;
    run(Action::New);
    ASSERT_EQ(t.app.windows.size(), 1u);
    EXPECT_EQ(window().document.window.table.function, 4);
    EXPECT_EQ(window().document.window.table.quantity, 7u);
    EXPECT_TRUE(window().document.window.HexMode);
    // A window made by New belongs to no file yet, so its path is unset.
    EXPECT_FALSE(window().document.path);
}

TEST_F(ExecutorTest, FunctionDialogIsToldWhetherTheLinkUsesSerialFraming) {
    // 200 must count as serial framing too, which a plain check against the small values 0 to 6
    // would miss. Only 1, 2 and 5 are expected to answer false.
    for (std::uint8_t type : {0, 3, 4, 6, 200}) EXPECT_TRUE(serial_framing_link(static_cast<ConnType>(type))) << int(type);
    for (std::uint8_t type : {1, 2, 5}) EXPECT_FALSE(serial_framing_link(static_cast<ConnType>(type))) << int(type);
    // RTU over TCP travels on a network connection but keeps the RTU frame layout, so the dialog
    // has to be told true here although the link is not a serial port.
    t.app.settings.conn.conn_type = ConnType::rtu_over_tcp;
    run(Action::function_dialog(5));
    EXPECT_TRUE(t.app.dialogs.back().state_as<FunctionDialog>()->serial_framing);
}

TEST_F(ExecutorTest, WindowCommandsOpenTheirDialogsForTheActiveWindow) {
    add();
    const std::uint32_t id = add();
    // The older window is made active on purpose: a command that simply took the newest window
    // would fail the id check at the end.
    t.app.active_window = t.app.windows[0].id;
    struct Case {
        Action action;
        DialogKind kind;
    };
    const Case cases[] = {
        {Action::Definition, DialogKind::Definition}, {Action::ErrorCounters, DialogKind::ErrorCounters},
        {Action::Log, DialogKind::LogSetup},          {Action::ExcelLog, DialogKind::ExcelLogSetup},
        {Action::Strings, DialogKind::Strings},       {Action::GridSizing, DialogKind::GridSizing},
        {Action::Scaling, DialogKind::Scaling},       {Action::Colors, DialogKind::Colors},
        {Action::ValueNames, DialogKind::ValueNames}, {Action::Font, DialogKind::Font},
    };
    for (const Case& c : cases) {
        t.app.dialogs.clear();
        run(c.action);
        ASSERT_EQ(t.app.dialogs.size(), 1u) << int(c.action.code_value());
        EXPECT_EQ(t.app.dialogs[0].kind, c.kind) << int(c.action.code_value());
    }
    t.app.dialogs.clear();
    run(Action::Strings);
    EXPECT_EQ(t.app.dialogs[0].state_as<StringsDialog>()->window_id, t.app.windows[0].id);
    // Guards the check above: if both windows shared an id, it would pass whichever window the
    // dialog had picked.
    EXPECT_NE(t.app.windows[0].id, id);
}

// Each refusal: its box title and text, and nothing else happens.
TEST_F(ExecutorTest, RefusalsShowTheirMessages) {
    struct Case {
        std::uint8_t function;
        bool enabled;
        Action action;
        const char* title;
        std::string text;
    };
    // Each row pairs a command with a window state it refuses. Read/Write Once is refused while
    // the window polls by itself, and the Excel log is refused for function 16 although it opens
    // for function 3. A row without a text is compared by title only.
    const Case cases[] = {
        {3, true, Action::ReadWriteOnce, "Read/Write Once", message_text("V-16")},
        {16, true, Action::ExcelLog, "Excel Log", message_text("V-17")},
        {6, true, Action::ExportSlaveFile, "Export", message_text("F-12")},
        {3, true, Action::BinaryNames, "Display", ""},
    };
    for (const Case& c : cases) {
        t.app.windows.clear();
        t.app.dialogs.clear();
        PollWindow w = new_poll_window(1, c.function, 0, 10, 1000);
        w.Enable = c.enabled;
        ASSERT_TRUE(add_window(t.app, std::move(w), std::nullopt).added);
        run(c.action);
        ASSERT_EQ(t.app.dialogs.size(), 1u) << c.title;
        const auto* box = last_message();
        ASSERT_TRUE(box) << c.title;
        EXPECT_EQ(box->title_text, c.title);
        if (!c.text.empty()) {
            EXPECT_EQ(box->text, c.text);
        }
    }
    EXPECT_TRUE(gui.file_dialog.requests.empty()) << "the slave export refuses before any dialog";
}

// The polling switch lives in two places, the document's Enable flag and the engine's poll mode,
// and both have to change together. With polling off, Read/Write Once runs without the box it
// shows for an enabled window.
TEST_F(ExecutorTest, ReadWriteDisabledFlipsPollingAndReadWriteOnceThenRuns) {
    add();
    run(Action::ReadWriteDisabled);
    EXPECT_FALSE(window().document.window.Enable);
    EXPECT_TRUE(window().document.modified);
    EXPECT_EQ(poll_state(*t.app.engine, *window().document.poll_id)->mode, PollMode::off);
    run(Action::ReadWriteOnce);
    EXPECT_TRUE(t.app.dialogs.empty());
    run(Action::ReadWriteDisabled);
    EXPECT_TRUE(window().document.window.Enable);
    EXPECT_EQ(poll_state(*t.app.engine, *window().document.poll_id)->mode, PollMode::cyclic);
}

TEST_F(ExecutorTest, SetFormatAppliesToTheSelectionAndIgnoresCodesFrom30) {
    add();
    // The anchor lies below the cursor, so the selection must be put in order first: 2 and 0 mean
    // rows 0 to 2, and row 3 keeps format 0.
    window().anchor_row = 2;
    window().cursor_row = 0;
    // 30 is the first code that is ignored. It must not even mark the document as modified, so
    // this runs before any valid format does.
    run(Action::set_format(30));
    EXPECT_FALSE(window().document.modified);
    run(Action::set_format(2));
    const ValueTable& table = window().document.window.table;
    EXPECT_EQ(table.formats[0], 2);
    EXPECT_EQ(table.formats[2], 2);
    EXPECT_EQ(table.formats[3], 0);
    EXPECT_TRUE(window().document.modified);
    // A 32-bit float at row 4 marks row 5 as its continuation.
    window().anchor_row = window().cursor_row = 4;
    // Only row 4 is selected. Row 5 changes because a 32-bit value takes two 16-bit registers, so
    // applying a format can write one row beyond the selection.
    run(Action::set_format(5));
    EXPECT_EQ(table.formats[5], kContinuationFormat);
}

TEST_F(ExecutorTest, TileUsesCeilSqrtColumnsAndCascadeTheNewWindowRule) {
    // Five windows give ceil(sqrt(5)) = 3 columns, and 5 windows over 3 columns need 2 rows. The
    // minimised window still gets a cell and is restored by the command.
    for (int i = 0; i < 5; ++i) add();
    t.app.windows[4].minimised = true;
    t.app.screen_rect = ScreenRect{{0, 0}, {1000, 700}};
    run(Action::Tile);
    // 3 columns, 2 rows: cells of 326.67 x 280.
    const GeometryRequest& last = t.app.windows[4].geometry_request;
    EXPECT_EQ(last.kind, GeometryRequest::Kind::position_and_size);
    // Index 4 falls in column 1, row 1. Of the 1000 x 700 screen, 980 x 560 is shared out, giving
    // cells of 326.67 x 280 that start at (10, 90). So x = 326.67 + 10 and y = 280 + 90 = 370, and
    // the size is the cell less 6 each way: 320.67 x 274.
    EXPECT_FLOAT_EQ(last.position.x, 980.0f / 3 + 10);
    EXPECT_FLOAT_EQ(last.position.y, 280 + 90);
    EXPECT_FLOAT_EQ(last.size.x, 980.0f / 3 - 6);
    EXPECT_FLOAT_EQ(last.size.y, 274);
    EXPECT_FALSE(t.app.windows[4].minimised);
    t.app.window_area = ScreenRect{{0, 80}, {1100, 690}};
    run(Action::Cascade);
    // The second window sits 34 in from the corner of window_area on both axes: 0 + 34 = 34 and 80
    // + 34 = 114.
    EXPECT_FLOAT_EQ(t.app.windows[1].geometry_request.position.x, 34);
    EXPECT_FLOAT_EQ(t.app.windows[1].geometry_request.position.y, 114);
}

TEST_F(ExecutorTest, NextAndPreviousWrapAndAStaleActiveIdStartsFromTheLast) {
    const std::uint32_t a = add();
    const std::uint32_t b = add();
    const std::uint32_t c = add();
    run(Action::NextWindow);  // from the last
    EXPECT_EQ(t.app.active_window, a);
    run(Action::PreviousWindow);
    EXPECT_EQ(t.app.active_window, c);
    // No window has id 999, so the step starts from the last one: previous of c is b, and next of
    // c wraps to a. That c is minimised at this point does not change where the step starts.
    t.app.active_window = 999;
    t.app.windows[2].minimised = true;
    run(Action::PreviousWindow);
    EXPECT_EQ(t.app.active_window, b);
    t.app.active_window = 999;
    run(Action::NextWindow);
    EXPECT_EQ(t.app.active_window, a);
    t.app.active_window = b;
    run(Action::NextWindow);
    EXPECT_EQ(t.app.active_window, c);
    // c was minimised further up and has stayed so; becoming the active window is what restores
    // it.
    EXPECT_FALSE(t.app.windows[2].minimised);
}

TEST_F(ExecutorTest, MinimizeRestoreResizeAndSelectAll) {
    add();
    add();
    run(Action::Minimize);
    EXPECT_TRUE(t.app.windows[1].minimised);
    run(Action::RestoreAll);
    EXPECT_FALSE(t.app.windows[1].minimised);
    // Only the first window has a remembered rectangle. It keeps its corner (40, 120), while the
    // second falls back to (20, 90).
    t.app.windows[0].last_rect = ScreenRect{{40, 120}, {400, 500}};
    run(Action::ResizeAll);
    EXPECT_EQ(t.app.windows[0].geometry_request.kind, GeometryRequest::Kind::position);
    EXPECT_FLOAT_EQ(t.app.windows[0].geometry_request.position.x, 40);
    EXPECT_FLOAT_EQ(t.app.windows[1].geometry_request.position.x, 20);
    EXPECT_FLOAT_EQ(t.app.windows[1].geometry_request.position.y, 90);
    run(Action::SelectAll);
    EXPECT_EQ(t.app.windows[1].anchor_row, 0u);
    // The cursor row is the last row, not a count: quantity 10 gives rows 0 to 9.
    EXPECT_EQ(t.app.windows[1].cursor_row, 9u);
}

TEST_F(ExecutorTest, CopyJoinsTheSelectedCellsAndCutClearsTheirNames) {
    add();
    ValueTable& table = window().document.window.table;
    table.values[1] = 7;
    // With the default format a register is shown as a signed 16-bit number, so 65535 is copied as
    // 65535 - 65536 = -1. The clipboard receives the displayed text, not the raw value.
    table.values[2] = 65535;
    table.cells[1].name = "a";
    table.cells[2].name = "b";
    table.cells[3].name = "c";
    window().anchor_row = 2;
    window().cursor_row = 1;
    run(Action::Copy);
    // Cells come in row order although the anchor is below the cursor. CR LF stands between cells
    // and not after the last one.
    EXPECT_EQ(gui.clipboard.content, "7\r\n-1");
    EXPECT_FALSE(window().document.modified);
    run(Action::Cut);
    EXPECT_EQ(gui.clipboard.content, "7\r\n-1");
    EXPECT_EQ(table.cells[1].name, "");
    EXPECT_EQ(table.cells[2].name, "");
    EXPECT_EQ(table.cells[3].name, "c");
    // Cut removes the names but leaves the register values alone, so row 1 still holds 7.
    EXPECT_EQ(table.values[1], 7);
    EXPECT_TRUE(window().document.modified);
    // A selection that starts past the table: an empty text, nothing cleared, modified all the same.
    window().document.modified = false;
    // The table has rows 0 to 9, so the selection from 20 to 30 overlaps none of them.
    window().anchor_row = 20;
    window().cursor_row = 30;
    run(Action::Cut);
    EXPECT_EQ(gui.clipboard.content, "");
    EXPECT_EQ(table.cells[3].name, "c");
    EXPECT_TRUE(window().document.modified);
}

TEST_F(ExecutorTest, PasteQueuesTheClipboardOrSaysItHasNoText) {
    // No window exists yet and the box still appears, so Paste must not be among the commands that
    // action_needs_window() names; those do nothing without a window.
    run(Action::Paste);
    ASSERT_TRUE(last_message());
    EXPECT_EQ(last_message()->title_text, "Paste");
    EXPECT_EQ(last_message()->text, "The clipboard has no text to paste.");
    add();
    window().cursor_row = 5;
    // Tabs and line breaks both separate cells, and all cells go downwards from the cursor: "1",
    // "2" and "3" land in rows 5, 6 and 7. The final CR LF does not add a fourth, empty write.
    gui.clipboard.content = "1\t2\r\n3\r\n";
    run(Action::Paste);
    ASSERT_EQ(t.app.pending_writes.size(), 3u);
    EXPECT_EQ(t.app.pending_writes[0].row, 5u);
    EXPECT_EQ(t.app.pending_writes[0].text, "1");
    EXPECT_EQ(t.app.pending_writes[1].row, 6u);
    EXPECT_EQ(t.app.pending_writes[2].row, 7u);
    EXPECT_EQ(t.app.pending_writes[2].text, "3");
}

TEST_F(ExecutorTest, HelpFollowsTheTopmostDialogElseShowsTheShortcutsList) {
    run(Action::SlaveScan);
    run(Action::Help);
    ASSERT_TRUE(last_message());
    EXPECT_EQ(last_message()->title_text, "Help");
    // The help text is looked up by key and dereferenced, so the "scan" entry has to exist.
    EXPECT_EQ(last_message()->text, *help_text("scan"));
    add();
    // The strings dialog is now on top but has no help text of its own, so Help shows the
    // shortcuts. The scan dialog further down the stack is not considered.
    run(Action::Strings);
    run(Action::Help);
    EXPECT_EQ(last_message()->title_text, "Keyboard Shortcuts");
    EXPECT_EQ(last_message()->text, keyboard_shortcuts_marker());
}

TEST_F(ExecutorTest, UseAsDefaultAndAutoConnectAreSaved) {
    PollWindow w = new_poll_window(9, 4, 100, 20, 250);
    w.HexMode = true;
    w.EnronMode = true;
    w.Enable = false;
    ASSERT_TRUE(add_window(t.app, std::move(w), std::nullopt).added);
    // The response delay is not taken from the window. The odd value set beforehand shows that the
    // command keeps it instead of resetting the whole default.
    t.app.settings.default_window.response_delay = 77;
    run(Action::UseAsDefault);
    const DefaultWindow& d = t.app.settings.default_window;
    EXPECT_EQ(d.slave_id, 9);
    EXPECT_EQ(d.function, 4);
    EXPECT_EQ(d.address, 100u);
    EXPECT_EQ(d.quantity, 20u);
    EXPECT_EQ(d.scan_rate, 250u);
    EXPECT_TRUE(d.hex_mode);
    EXPECT_TRUE(d.enron);
    EXPECT_FALSE(d.enabled);
    EXPECT_EQ(d.response_delay, 77u);
    // Reading the file back shows that the command saves at once; nothing has to close the program
    // first.
    EXPECT_NE(test::read_file(t.settings_file()).find("\"scan_rate\": 250"), std::string::npos);
    run(Action::auto_connect(true));
    EXPECT_TRUE(t.app.settings.auto_connect);
    EXPECT_NE(test::read_file(t.settings_file()).find("\"auto_connect\": true"), std::string::npos);
    run(Action::auto_connect(false));
    EXPECT_FALSE(t.app.settings.auto_connect);
}

TEST_F(ExecutorTest, ResetCountersZeroesOneWindowAndResetAllEvery) {
    add();
    add();
    // Both windows start with the same nonzero counts, so the untouched first window shows that
    // the single reset reached the second one alone.
    for (WindowEntry& w : t.app.windows) {
        w.document.tx_count = 5;
        w.document.ok_count = 4;
        w.document.error_counters.count(PollStatus::timeout, 0);
    }
    run(Action::ResetCounters);
    EXPECT_EQ(t.app.windows[1].document.tx_count, 0u);
    EXPECT_EQ(t.app.windows[1].document.error_counters, ErrorCounters{});
    EXPECT_EQ(t.app.windows[0].document.tx_count, 5u);
    run(Action::ResetAllCounters);
    EXPECT_EQ(t.app.windows[0].document.ok_count, 0u);
    EXPECT_EQ(t.app.windows[0].document.error_counters, ErrorCounters{});
}

// File > Exit runs the close button's flow: a modified window is asked about first.
TEST_F(ExecutorTest, ExitAsksForModifiedWindowsBeforeClosing) {
    add();
    add();
    t.app.windows[1].document.modified = true;
    run(Action::Exit);
    // Only the second window is modified, so a single question appears. Until it is answered,
    // neither the shell is closed nor the quit confirmed.
    EXPECT_EQ(kinds(), std::vector{DialogKind::SaveChanges});
    EXPECT_EQ(gui.shell.close_calls, 0);
    EXPECT_FALSE(t.app.quit_confirmed);
    // "No": the window closes without saving; the next frame closes the program.
    close_window(t.app, t.app.windows[1].id);
    t.app.dialogs.clear();
    // run() only executes a command, while this draws a whole app frame. The exit request survives
    // from the earlier frame, finds no modified window left and closes the program exactly once.
    gui.frames(t.app, 1);
    EXPECT_TRUE(t.app.quit_confirmed);
    EXPECT_EQ(gui.shell.close_calls, 1);
}

TEST_F(ExecutorTest, ExitWithNothingModifiedClosesAtOnce) {
    add();
    run(Action::Exit);
    EXPECT_TRUE(t.app.dialogs.empty());
    EXPECT_TRUE(t.app.quit_confirmed);
    // The close happens within the frame of the command itself, with no further frame needed, and
    // the settings file has been written by then.
    EXPECT_EQ(gui.shell.close_calls, 1);
    EXPECT_TRUE(std::filesystem::exists(t.settings_file()));
}

// ---- printing ----

struct PrintTest : ExecutorTest {
    TempDir tmp;
    std::string old_tmpdir;
    void SetUp() override {
        // The old value is copied into a string before setenv runs, since the pointer from getenv
        // may become invalid when the environment changes.
        if (const char* v = std::getenv("TMPDIR")) old_tmpdir = v;
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
    }
    // gtest calls this even when an ASSERT ends the test body early, so the changed TMPDIR does
    // not leak into later tests. A variable that was unset before is removed again, not set to an
    // empty text.
    void TearDown() override {
        if (old_tmpdir.empty()) ::unsetenv("TMPDIR");
        else ::setenv("TMPDIR", old_tmpdir.c_str(), 1);
    }
    // Has to match the name the print command builds. It depends on the process id alone, so all
    // prints of one process share a single page.
    std::string page() const { return tmp.file("print-" + std::to_string(::getpid()) + ".html"); }
};

TEST_F(PrintTest, PrintWritesAPrivatePageAndOpensItByArgumentVector) {
    add();
    run(Action::Print);
    ASSERT_EQ(gui.url_opener.argvs.size(), 1u);
    // The path is one separate argument and no shell takes part, so spaces or special characters
    // in it need no quoting.
    EXPECT_EQ(gui.url_opener.argvs[0], (std::vector<std::string>{"xdg-open", page()}));
    const std::string html = test::read_file(page());
    EXPECT_NE(html.find("Slave ID 1, function 03, address 0, quantity 10, scan rate 1000 ms"), std::string::npos);
    EXPECT_NE(html.find("Master1"), std::string::npos);
    EXPECT_NE(html.find("print()"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(page().c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Preview overwrites the same page, which does not print itself.
    run(Action::PrintPreview);
    EXPECT_EQ(gui.url_opener.argvs.size(), 2u);
    // The search covers the whole file, so the old page must also be cut off completely: leftover
    // text from the longer print version would be found here.
    EXPECT_EQ(test::read_file(page()).find("print()"), std::string::npos);
    EXPECT_TRUE(t.app.dialogs.empty());
}

TEST_F(PrintTest, ALinkAtThePagePathIsNotFollowed) {
    add();
    const std::string victim = tmp.file("victim.txt");
    ASSERT_TRUE(test::write_file(victim, "keep me"));
    // The link is in place before printing starts, so opening the page has to fail instead of
    // writing through to victim.txt. Nothing is handed to the opener after that failure.
    ASSERT_EQ(::symlink(victim.c_str(), page().c_str()), 0);
    run(Action::Print);
    EXPECT_EQ(test::read_file(victim), "keep me");
    EXPECT_TRUE(gui.url_opener.argvs.empty());
    ASSERT_TRUE(last_message());
    EXPECT_EQ(last_message()->title_text, "Print");
    // Only the prefix is compared, because the rest is the system's own error text.
    EXPECT_TRUE(last_message()->text.starts_with("File open error: ")) << last_message()->text;
}

TEST_F(PrintTest, AFolderAtThePagePathOrAMissingTmpdirIsAFileOpenError) {
    add();
    ASSERT_TRUE(std::filesystem::create_directory(page()));
    run(Action::Print);
    ASSERT_TRUE(last_message());
    EXPECT_TRUE(last_message()->text.starts_with("File open error: ")) << last_message()->text;
    ::setenv("TMPDIR", tmp.file("missing").c_str(), 1);
    // The directory in TMPDIR does not exist and is not created, so the error is exactly ENOENT
    // and the full text can be compared. The new box lies on top of the one from the folder case.
    run(Action::Print);
    EXPECT_EQ(last_message()->text, "File open error: " + system_error_text(ENOENT));
    EXPECT_TRUE(gui.url_opener.argvs.empty());
}

TEST_F(PrintTest, AnOpenerThatCannotStartIsReported) {
    add();
    // The opener's own error is passed on unchanged behind the fixed prefix. Preview reports under
    // the same "Print" title as printing does.
    gui.url_opener.failure = "No such file or directory (os error 2)";
    run(Action::PrintPreview);
    ASSERT_TRUE(last_message());
    EXPECT_EQ(last_message()->title_text, "Print");
    EXPECT_EQ(last_message()->text, "Could not open the page: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kestrix
