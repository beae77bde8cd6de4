// Window and document commands and the exports, with a stand-in file dialog.
#include "app/master_app/documents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/master_app/executor.h"
#include "app/master_app/exports.h"
#include "core/files/mbp.h"
#include "core/files/mbs.h"
#include "core/model/xlsxlog.h"
#include "core/model/messages.h"
#include "tests/support/gui_driver.h"
#include "tests/support/legacy_builder.h"
#include "tests/support/sockets.h"
#include "tests/support/tempdir.h"
#include "tests/support/unprivileged.h"

namespace kestrix {
namespace {

using test::GuiDriver;
using test::GuiTestApp;
using test::TempDir;

// Runs the document commands (open, save, redefine, cell write, connect, export) on an application
// with no real file dialog and checks what they leave behind. A test queues the paths the user
// would pick, then runs the command inside one GUI frame, where the file dialog takes its answers
// from that queue. Results are read from the window list, the settings, the files in the temporary
// folder and the newest dialog, which is where failures show up. An answer must be queued before
// the frame that needs it. gtest builds a new fixture for each test, so no window, setting or file
// carries over.
struct DocumentsTest : ::testing::Test {
    GuiTestApp t;
    GuiDriver gui;
    TempDir dir;

    // Puts a poll document on disk without opening it. The check is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value.
    std::string document(const std::string& name, std::uint8_t function = 3) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(test::write_file(path, write_poll_document(new_poll_window(1, function, 0, 10, 1000))));
        return path;
    }
    // Adds a window straight to the application, bypassing the open command. Without a path the
    // document counts as never saved, so its first save asks for a name. A failing ASSERT here
    // leaves only this helper, not the test that called it.
    void add(std::uint8_t function = 3, std::optional<std::string> path = std::nullopt) {
        ASSERT_TRUE(add_window(t.app, new_poll_window(1, function, 0, 10, 1000), std::move(path)).added);
    }
    // Queues one answer for one dialog request; answers are used in the order given. A request
    // that finds the queue empty counts as cancelled, and several tests rely on that.
    void answer(std::string path) { gui.file_dialog.answers.push_back({std::move(path)}); }
    // The command needs the GuiContext that exists only inside a frame, so its result is carried
    // out through a captured variable.
    bool save(std::size_t index, bool save_as) {
        bool saved = false;
        gui.frame([&](GuiContext& g) { saved = save_document(t.app, g, index, save_as); });
        return saved;
    }
    void run(Action action) {
        gui.frame([&](GuiContext& g) { execute_action(t.app, g, action); });
    }
    // Looks at the newest dialog only and gives null when there is none, so tests assert the
    // pointer before reading it. The state belongs to the dialog list: fetch it again after a
    // command or a clear instead of keeping the pointer.
    const MessageBoxState* last_message() const {
        return t.app.dialogs.empty() ? nullptr : t.app.dialogs.back().state_as<MessageBoxState>();
    }
};

// ---- open ----

TEST_F(DocumentsTest, AMissingFileIsNotFoundAndLeavesTheRecentFiles) {
    const std::string path = dir.file("gone.mbp");
    // The second entry shows that only the missing file's entry is dropped, not the whole list.
    t.app.settings.recent_files = {path, "/other.mbp"};
    EXPECT_FALSE(open_document(t.app, path));
    ASSERT_TRUE(last_message());
    EXPECT_EQ(last_message()->title_text, "Open");
    EXPECT_EQ(last_message()->text, path + " was not found.");
    EXPECT_EQ(t.app.settings.recent_files, std::vector<std::string>{"/other.mbp"});
    // The settings file is read too, because the shortened list must be stored at once. Finding
    // the other entry there proves that the first is absent from a list that was really written.
    EXPECT_EQ(test::read_file(t.settings_file()).find("gone.mbp"), std::string::npos);
    EXPECT_NE(test::read_file(t.settings_file()).find("/other.mbp"), std::string::npos);
}

// A file that is there but cannot be read says why and stays among the recent files. A
// file without read permission is tried as an unprivileged user: root would read it.
TEST_F(DocumentsTest, AFileThatExistsButCannotBeReadKeepsItsRecentEntry) {
    const std::string folder = dir.file("folder.mbp");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here.
    // The open command must refuse it without waiting, or the test would hang.
    const std::string fifo = dir.file("fifo.mbp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string locked = document("locked.mbp");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);  // others may reach the file, not read it

    // What opening gave, as fields: refused or opened, the box's title and text, whether
    // the recent entry stayed, and how many windows there are.
    auto attempt = [&](const std::string& path) {
        // Each attempt starts with one recent entry and no dialogs, so the fields describe this
        // open alone.
        t.app.settings.recent_files = {path};
        t.app.dialogs.clear();
        const bool opened = open_document(t.app, path);
        const MessageBoxState* box = last_message();
        return std::vector<std::string>{opened ? "opened" : "refused", box ? box->title_text : "no box",
                                        box ? box->text : "",
                                        t.app.settings.recent_files == std::vector<std::string>{path} ? "kept" : "lost",
                                        std::to_string(t.app.windows.size())};
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> outcomes{{folder, attempt(folder)},
                                                                           {fifo, attempt(fifo)}};
    // The callback hands back a single string, so the five fields are joined with a NUL after each
    // one. A terminator rather than a separator keeps empty fields countable, even the last.
    auto unprivileged = test::as_unprivileged_user([&] {
        std::string joined;
        for (const std::string& field : attempt(locked)) joined += field + '\0';
        return joined;
    });
    ASSERT_TRUE(unprivileged) << "could not try the file as an unprivileged user";
    std::vector<std::string> fields;
    // Splits at each NUL. "refused" fills positions 0 to 6, so the first end is 7 and the next
    // start is 8; "Open" then ends at 12. The loop stops when no NUL follows, which is right after
    // the last field.
    for (std::size_t start = 0, end; (end = unprivileged->find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(unprivileged->substr(start, end - start));
    outcomes.emplace_back(locked, fields);

    for (const auto& [path, got] : outcomes) {
        // Checked first because the lines below index five fields, and a short result would be
        // read past its end.
        ASSERT_EQ(got.size(), 5u) << path;
        EXPECT_EQ(got[0], "refused") << path;
        EXPECT_EQ(got[1], "Open") << path;
        EXPECT_TRUE(got[2].starts_with("Failed to open document. ")) << path << ": " << got[2];
        EXPECT_EQ(got[3], "kept") << path;
        EXPECT_EQ(got[4], "0") << path;
    }
}

TEST_F(DocumentsTest, OpenAddsTheWindowAndAnOpenFileIsOnlyActivated) {
    const std::string path = document("pump.mbp");
    ASSERT_TRUE(open_document(t.app, path));
    add();
    // The second window is active now, so the repeated open has to move the activation back to the
    // first.
    EXPECT_EQ(t.app.active_window, t.app.windows[1].id);
    // The new content is not a document. If the repeated open read the file again it would fail,
    // so its success shows that the path was matched to the open window.
    ASSERT_TRUE(test::write_file(path, "changed on disk"));
    EXPECT_TRUE(open_document(t.app, path));
    EXPECT_EQ(t.app.windows.size(), 2u);
    EXPECT_EQ(t.app.active_window, t.app.windows[0].id);
    EXPECT_EQ(t.app.settings.recent_files.front(), path);
    EXPECT_TRUE(t.app.dialogs.empty());
}

TEST_F(DocumentsTest, AnEmptyFileFailsInTheOlderReader) {
    const std::string path = dir.file("empty.mbp");
    ASSERT_TRUE(test::write_file(path, ""));
    EXPECT_FALSE(open_document(t.app, path));
    ASSERT_TRUE(last_message());
    EXPECT_TRUE(last_message()->text.starts_with("Failed to open document. "));
}

// ---- save ----

TEST_F(DocumentsTest, SaveAsSuggestsTheStemAndAddsMbpToANameWithoutExtension) {
    add();
    // The window has no path yet, so a plain Save also opens the dialog, with no name to suggest.
    // The answer "data" becomes "data.mbp".
    answer(dir.file("data"));
    EXPECT_TRUE(save(0, false));
    EXPECT_EQ(gui.file_dialog.requests[0].request.suggested_name, "");
    EXPECT_EQ(gui.file_dialog.requests[0].request.filters[0].name, "Master files");
    EXPECT_EQ(t.app.windows[0].document.path, dir.file("data.mbp"));
    EXPECT_TRUE(std::filesystem::exists(dir.file("data.mbp")));
    // A name that already has an extension is kept, even one other than mbp. The suggestion comes
    // from the path of the save before.
    answer(dir.file("data.xml"));
    EXPECT_TRUE(save(0, true));
    EXPECT_EQ(gui.file_dialog.requests[1].request.suggested_name, "data.mbp");
    EXPECT_EQ(t.app.windows[0].document.path, dir.file("data.xml"));
    // Save with a path asks nothing.
    t.app.windows[0].document.modified = true;
    EXPECT_TRUE(save(0, false));
    EXPECT_EQ(gui.file_dialog.requests.size(), 2u);
    EXPECT_FALSE(t.app.windows[0].document.modified);
}

// The dialog asked about "data"; "data.mbp" exists, so the dialog asks again with it.
TEST_F(DocumentsTest, AnAppendedExtensionThatNamesAnExistingFileAsksAgain) {
    add();
    const std::string existing = dir.file("data.mbp");
    ASSERT_TRUE(test::write_file(existing, "keep"));
    answer(dir.file("data"));  // then cancel
    // The first request gets "data", which turns into the existing "data.mbp". The second request
    // finds no answer left and is cancelled, so the file and the window's missing path stay as
    // they were.
    EXPECT_FALSE(save(0, false));
    ASSERT_EQ(gui.file_dialog.requests.size(), 2u);
    EXPECT_EQ(gui.file_dialog.requests[1].request.suggested_name, "data.mbp");
    EXPECT_EQ(test::read_file(existing), "keep");
    EXPECT_FALSE(t.app.windows[0].document.path);
    // Confirmed in the dialog: replaced.
    answer(dir.file("data"));
    // This answer is already the full name, so nothing is appended, and the choice made in the
    // dialog counts as consent to replace the file.
    answer(existing);
    EXPECT_TRUE(save(0, false));
    EXPECT_NE(test::read_file(existing), "keep");
}

TEST_F(DocumentsTest, AFailedSaveReportsTheSystemTextAndKeepsTheWindowModified) {
    add();
    t.app.windows[0].document.modified = true;
    // The folder does not exist, so the file cannot be created. The window must then keep its
    // modified mark and take no path, or the unsaved work would look saved.
    answer(dir.file("missing/data.mbp"));
    EXPECT_FALSE(save(0, false));
    ASSERT_TRUE(last_message());
    EXPECT_EQ(last_message()->title_text, "Save");
    EXPECT_TRUE(last_message()->text.starts_with("Failed to save document. "));
    EXPECT_TRUE(t.app.windows[0].document.modified);
    EXPECT_FALSE(t.app.windows[0].document.path);
}

// An older binary document with more rows than a window holds opens with what fits,
// and one "Open" box says how many rows were left out; one that fits opens silently.
TEST_F(DocumentsTest, AnOlderFormDocumentWithTooManyRowsSaysHowManyWereLeftOut) {
    struct Case {
        std::uint32_t function, quantity;
        std::uint64_t rows;           // in the window
        const char* message;          // nothing: no box
    };
    // The limit depends on the function: 2000 rows for function 1 and 123 for function 16. So
    // 65536 - 2000 = 63536 rows are left out in the first case and 125 - 123 = 2 in the second.
    // Exactly 2000 rows still fit, and a quantity of 0 opens with one row.
    const Case cases[] = {
        {1, 65536, 2000,
         "The document holds 65536 rows, more than a window shows: it is open with the first 2000 rows, "
         "and 63536 rows were left out. Saving it writes only the rows shown."},
        {16, 125, 123,
         "The document holds 125 rows, more than a window shows: it is open with the first 123 rows, "
         "and 2 rows were left out. Saving it writes only the rows shown."},
        {1, 2000, 2000, nullptr},
        {3, 0, 1, nullptr},  // a row more, none fewer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quantity);
        t.app.dialogs.clear();
        // Windows of earlier cases stay open, and opening a path that is already open only
        // activates its window. Function and quantity in the name give each case its own file.
        const std::string path = dir.file("old" + std::to_string(c.function) + "-" + std::to_string(c.quantity) + ".mbp");
        test::LateDoc d;
        d.function = c.function;
        d.quantity = c.quantity;
        if (c.function == 1) d.values.assign(c.quantity, 1);
        const auto bytes = test::build(d);
        ASSERT_TRUE(test::write_file(path, std::string(bytes.begin(), bytes.end())));
        ASSERT_TRUE(open_document(t.app, path));
        EXPECT_EQ(t.app.windows.back().document.window.table.rows, c.rows);
        if (!c.message) {
            EXPECT_TRUE(t.app.dialogs.empty());
            continue;
        }
        ASSERT_EQ(t.app.dialogs.size(), 1u);
        EXPECT_EQ(last_message()->title_text, "Open");
        EXPECT_EQ(last_message()->text, c.message);
    }
}

// A document read from the older binary form asks before its first save to the same
// path; Save As to another path does not.
TEST_F(DocumentsTest, AnOlderFormDocumentAsksBeforeItIsOverwritten) {
    const std::string path = dir.file("old.mbp");
    const auto bytes = test::build(test::LateDoc{});
    ASSERT_TRUE(test::write_file(path, std::string(bytes.begin(), bytes.end())));
    ASSERT_TRUE(open_document(t.app, path));
    // False here means that a question was raised, not that writing failed; the file must keep its
    // old bytes while the question is open.
    EXPECT_FALSE(save(0, false));
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    EXPECT_EQ(t.app.dialogs[0].kind, DialogKind::OverwriteOld);
    EXPECT_EQ(test::read_file(path), std::string(bytes.begin(), bytes.end()));
    answer(dir.file("new.mbp"));
    EXPECT_TRUE(save(0, true));
    // The count is still one, the unanswered question from before, so Save As to a new path added
    // none.
    EXPECT_EQ(t.app.dialogs.size(), 1u);
    EXPECT_EQ(test::read_file(path), std::string(bytes.begin(), bytes.end()));
}

TEST_F(DocumentsTest, AReadWindowsCellIsSentOnceOnlyWhenConnectedAndTheSlotIsFree) {
    add();
    EXPECT_EQ(write_cell_once(t.app, 0, 0, "5"), "No connection.");
    test::LoopbackTcp peer(true);
    ConnSettings c;
    c.conn_type = ConnType::tcp;
    c.port = peer.port();
    ASSERT_TRUE(connect(*t.app.engine, c));
    EXPECT_EQ(write_cell_once(t.app, 0, 0, "x"), "Enter an integer between -32768 and 32767.");
    // Another owner holds the only slot, so a valid value is turned away as well.
    t.app.one_shot = OneShotOwner::for_dialog(9);
    EXPECT_EQ(write_cell_once(t.app, 0, 0, "5"), "The one-shot request slot is busy. Try again.");
    t.app.one_shot = OneShotOwner::none();
    // An empty result means that the request was accepted. The slot then belongs to this window,
    // which the next line checks.
    EXPECT_FALSE(write_cell_once(t.app, 0, 0, "5"));
    EXPECT_EQ(t.app.one_shot, OneShotOwner::for_window(t.app.windows[0].id));
}

// ---- definition, cells ----

TEST_F(DocumentsTest, ADefinitionChangeKeepsOrResetsTheRowsByFunctionKind) {
    add();
    // A reference into the first window, used across both updates; it stays valid because no
    // window is added or removed in between.
    ValueTable& table = t.app.windows[0].document.window.table;
    table.values[0] = 5;
    table.cells[0].name = "pump";
    table.formats[1] = 2;
    const std::uint32_t id = t.app.windows[0].id;
    // Functions 3 and 4 both read registers, so names and formats still fit the rows and stay. The
    // value came from the other function and goes back to 0.
    update_window_definition(t.app, id, {1, 4, 0, 10, false, 500, true, false});
    EXPECT_EQ(table.function, 4);
    EXPECT_EQ(table.values[0], 0);
    EXPECT_EQ(table.cells[0].name, "pump");
    EXPECT_EQ(table.formats[1], 2);
    EXPECT_EQ(t.app.windows[0].document.window.ScanRate, 500u);
    EXPECT_TRUE(t.app.windows[0].document.modified);
    EXPECT_EQ(t.app.windows[0].geometry_request.kind, GeometryRequest::Kind::position);
    // The engine has its own copy of what to poll, so the change must arrive there as well as in
    // the document.
    const auto state = poll_state(*t.app.engine, *t.app.windows[0].document.poll_id);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->poll_spec.function, 4);
    EXPECT_EQ(state->poll_spec.scan_rate_ms, 500u);
    // To a bit function: everything per row back to its default.
    update_window_definition(t.app, id, {7, 1, 0, 12, false, 500, false, false});
    EXPECT_EQ(table.rows, 12u);
    EXPECT_EQ(table.cells[0].name, "");
    EXPECT_EQ(table.formats[1], 0);
    EXPECT_EQ(t.app.windows[0].document.window.SlaveID, 7);
    EXPECT_EQ(poll_state(*t.app.engine, *t.app.windows[0].document.poll_id)->mode, PollMode::off);
}

// A coil takes 1 or On as set and 0 or Off as clear; any other text is refused with the
// message and leaves the coil as it was (never a silent Off).
TEST_F(DocumentsTest, ACoilTakesOnlyACoilValue) {
    // A function 5 window takes the value into its own table, so this works without a connection,
    // unlike the cell of a read window.
    add(5);
    struct Case {
        const char* text;
        std::optional<std::uint16_t> value;  // nothing: refused
    };
    const Case cases[] = {{"On", 1}, {" ON ", 1}, {"\t1 ", 1}, {"on", 1}, {"0", 0}, {"Off", 0},
                          {"true", {}}, {"2", {}}, {"0xABCD", {}}, {"", {}}, {"10", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each text is tried on a clear and on a set coil. Starting from 0 alone, a refused "2"
        // that cleared the coil would go unnoticed; starting from 1, the value must still be 1.
        for (std::uint16_t before : {0, 1}) {
            t.app.windows[0].document.window.table.values[3] = before;
            const auto error = write_cell_once(t.app, 0, 3, c.text);
            EXPECT_EQ(error, c.value ? std::nullopt : std::optional<std::string>("Enter an integer between 0 and 1."));
            EXPECT_EQ(t.app.windows[0].document.window.table.values[3], c.value.value_or(before));
        }
    }
}

TEST_F(DocumentsTest, FormatsCannotChangeWhileLoggingToAWorkbook) {
    add();
    t.app.windows[0].document.xlsx_log = std::make_unique<XlsxLog>(dir.file("log.xlsx"), std::vector<XlsxRow>{});
    set_cells_format(t.app, 0, 2);
    ASSERT_TRUE(last_message());
    EXPECT_EQ(last_message()->title_text, "Display");
    EXPECT_EQ(last_message()->text, message_text("V-21"));
    EXPECT_EQ(t.app.windows[0].document.window.table.formats[0], 0);
    // Fixture members are destroyed in reverse order, the temporary folder before the application.
    // Dropping the log here lets it go while its folder still exists.
    t.app.windows[0].document.xlsx_log.reset();
}

// ---- connecting ----

ConnSettings tcp_to(std::uint16_t port, ConnType type = ConnType::tcp) {
    ConnSettings c;
    c.conn_type = type;
    c.host = "127.0.0.1";
    c.port = port;
    c.connect_timeout_ms = 1000;
    return c;
}

TEST_F(DocumentsTest, AConnectionPutsItsHostFirstInAHistoryOfSixAndIsStored) {
    test::LoopbackTcp peer(true);
    // The host is already third among six, so it must move to the front without appearing twice,
    // and the others keep their order.
    t.app.settings.host_history = {"a", "b", "127.0.0.1", "c", "d", "e"};
    apply_connection(t.app, tcp_to(peer.port()));
    EXPECT_TRUE(t.app.dialogs.empty());
    EXPECT_TRUE(is_connected(*t.app.engine));
    EXPECT_EQ(t.app.settings.host_history, (std::vector<std::string>{"127.0.0.1", "a", "b", "c", "d", "e"}));
    EXPECT_EQ(t.app.settings.conn.port, peer.port());
    EXPECT_NE(test::read_file(t.settings_file()).find(std::to_string(peer.port())), std::string::npos);
    // Quick Connect uses the stored settings; Disconnect closes.
    run(Action::Disconnect);
    EXPECT_FALSE(is_connected(*t.app.engine));
    run(Action::QuickConnect);
    EXPECT_TRUE(is_connected(*t.app.engine));
}

TEST_F(DocumentsTest, AFailedConnectionIsShownAndChangesNoSetting) {
    std::uint16_t closed = 0;
    {
        // The listener is gone at the end of this block, which leaves a port number that was just
        // given up, so connecting to it fails.
        test::LoopbackTcp gone(false);
        closed = gone.port();
    }
    const Settings before = t.app.settings;
    for (const auto& [type, title] : {std::pair{ConnType::tcp, "Connection"}, std::pair{ConnType::tls, "Modbus/TCP Security"}}) {
        t.app.dialogs.clear();
        apply_connection(t.app, tcp_to(closed, type));
        ASSERT_TRUE(last_message());
        EXPECT_EQ(last_message()->title_text, title);
        EXPECT_FALSE(last_message()->text.empty());
    }
    EXPECT_EQ(t.app.settings.conn, before.conn);
    EXPECT_EQ(t.app.settings.host_history, before.host_history);
    EXPECT_FALSE(is_connected(*t.app.engine));
}

// ---- exports ----

TEST_F(DocumentsTest, CsvUsesTabsOnlyForALowerCaseTxtExtension) {
    add();
    t.app.windows[0].document.window.table.cells[0].name = "a";
    // The extension is compared with its case, so "out.TXT" gets commas. A name without an
    // extension is used as it is, unlike in a document save.
    const std::pair<std::string, char> cases[] = {{"out.csv", ','}, {"out.txt", '\t'}, {"out.TXT", ','}, {"out", ','}};
    for (const auto& [name, delimiter] : cases) {
        answer(dir.file(name));
        run(Action::ExportCsv);
        EXPECT_EQ(test::read_file(dir.file(name)), export_csv_text(t.app.windows[0].document.window.table, delimiter)) << name;
    }
    const auto& filters = gui.file_dialog.requests[0].request.filters;
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].name, "Comma separated (*.csv)");
    EXPECT_EQ(filters[1].name, "Tab separated (*.txt)");
    EXPECT_TRUE(t.app.dialogs.empty());
}

TEST_F(DocumentsTest, ExportsThatCannotWriteSayFileOpenError) {
    add();
    for (Action action : {Action::ExportCsv, Action::ExportSlaveFile}) {
        t.app.dialogs.clear();
        answer(dir.file("missing/out"));
        run(action);
        ASSERT_TRUE(last_message());
        EXPECT_EQ(last_message()->title_text, "Export");
        EXPECT_EQ(last_message()->text, message_text("F-7"));
    }
    // Cancel is silent.
    t.app.dialogs.clear();
    // Both passes of the loop used up their answers, so this request is cancelled.
    run(Action::ExportSlaveFile);
    EXPECT_TRUE(t.app.dialogs.empty());
}

TEST_F(DocumentsTest, SlaveExportWritesTheSlaveFile) {
    add(4);
    answer(dir.file("plant.mbs"));
    run(Action::ExportSlaveFile);
    EXPECT_EQ(gui.file_dialog.requests[0].request.filters[0].name, "Slave files");
    // The expected bytes come from the same writer, so this checks that the export passes the
    // window on and stores the result whole, not the slave format itself.
    const std::vector<std::uint8_t> bytes = write_slave_file(make_slave_document(t.app.windows[0].document.window));
    EXPECT_EQ(test::read_file(dir.file("plant.mbs")), std::string(bytes.begin(), bytes.end()));
}

}  // namespace
}  // namespace kestrix
