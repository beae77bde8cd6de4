// Opening and saving workspaces with a stand-in file dialog.
#include "app/master_app/workspace.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "app/master_app/documents.h"
#include "app/master_app/executor.h"
#include "core/files/mbp.h"
#include "core/files/mbw.h"
#include "core/files/placement.h"
#include "tests/support/gui_driver.h"
#include "tests/support/sockets.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

using test::GuiDriver;
using test::GuiTestApp;
using test::TempDir;

// Tests how a document's path is written into a workspace: a document beneath the workspace's
// folder is stored relative to it, and one elsewhere keeps its absolute path.
TEST(WorkspacePaths, StoredFormsAreRelativeOnlyInsideTheWorkspaceFolder) {
    struct Case {
        const char* workspace;
        const char* document;
        const char* stored;
    };
    // The /w2/d.mbp row guards against comparing paths as plain text: "/w2" begins with "/w" but
    // is a different folder, so the path must stay absolute. In the last two rows the workspace
    // has no folder part, so there is nothing to shorten against and the document path comes back
    // unchanged.
    const Case cases[] = {
        {"/w/ws.mbw", "/w/a.mbp", "a.mbp"},
        {"/w/ws.mbw", "/w/sub/c.mbp", "sub/c.mbp"},
        {"/w/ws.mbw", "/x/b.mbp", "/x/b.mbp"},
        {"/w/ws.mbw", "/w2/d.mbp", "/w2/d.mbp"},
        {"ws.mbw", "/w/a.mbp", "/w/a.mbp"},
        {"ws.mbw", "a.mbp", "a.mbp"},
    };
    for (const Case& c : cases) EXPECT_EQ(stored_document_path(c.workspace, c.document), c.stored) << c.document;
}

// A relative path with a folder part resolves against the workspace's folder, never the
// current directory.
TEST(WorkspacePaths, RelativePathsResolveAgainstTheWorkspaceFolder) {
    struct Case {
        const char* workspace;
        const char* stored;
        const char* resolved;
    };
    // These rows undo the storing step: "sub/c.mbp" beside /w/ws.mbw becomes /w/sub/c.mbp again. A
    // workspace in the root folder must give /a.mbp without a doubled slash, and a bare "ws.mbw"
    // adds no folder at all.
    const Case cases[] = {
        {"/w/ws.mbw", "a.mbp", "/w/a.mbp"},
        {"/w/ws.mbw", "/x/b.mbp", "/x/b.mbp"},
        {"/w/ws.mbw", "sub/c.mbp", "/w/sub/c.mbp"},
        {"/ws.mbw", "a.mbp", "/a.mbp"},
        {"ws.mbw", "a.mbp", "a.mbp"},
        {"rel/ws.mbw", "sub/c.mbp", "rel/sub/c.mbp"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_document_path(c.workspace, c.stored), c.resolved) << c.stored;
}

// Copies a placement into a byte vector, the form in which a workspace's document entry carries
// it. An entry without a placement holds an empty vector instead.
std::vector<std::uint8_t> placement_bytes(std::int32_t show, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    const WindowPlacement p = make_placement(show, l, t, r, b);
    return {p.begin(), p.end()};
}

// Shared setup for the workspace tests. Files are made in a temporary folder with document(),
// replies for the file dialog are queued with answer(), and only then does save() run, because the
// dialog takes its reply while the save is in progress.
struct WorkspaceTest : ::testing::Test {
    GuiTestApp t;
    GuiDriver gui;
    TempDir dir;

    // Writes a real poll document and returns its full path. Parent folders are created first so
    // that names such as "sub/c.mbp" work. The check is an EXPECT because a googletest ASSERT can
    // only be used in a function returning void.
    std::string document(const std::string& name, std::uint8_t slave = 1) {
        const std::string path = dir.file(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(test::write_file(path, write_poll_document(new_poll_window(slave, 3, 0, 10, 1000))));
        return path;
    }
    // Queues the reply to one dialog. A reply is a list of paths, since one dialog can return
    // several files. With nothing queued the dialog counts as cancelled, which several tests below
    // rely on.
    void answer(std::string path) { gui.file_dialog.answers.push_back({std::move(path)}); }
    void save() {
        gui.frame([&](GuiContext& g) { save_workspace(t.app, g); });
    }
    // Looks at the newest dialog only, so older messages may still be waiting beneath it. The
    // result is null when no dialog is open; tests assert on it before reading its text.
    const MessageBoxState* last_message() const {
        return t.app.dialogs.empty() ? nullptr : t.app.dialogs.back().state_as<MessageBoxState>();
    }
    // An untitled window shows up as an empty string, so the result keeps one entry per window, in
    // window order.
    std::vector<std::string> window_paths(const MasterApp& app) const {
        std::vector<std::string> paths;
        for (const WindowEntry& w : app.windows) paths.push_back(w.document.path.value_or(""));
        return paths;
    }
};

TEST_F(WorkspaceTest, SaveAndReopenGiveTheSameWindowsPlacementsConnectionAndChart) {
    // A second folder outside the workspace's own, so that b.mbp has to be stored with its
    // absolute path while the other two are stored relative.
    TempDir other;
    const std::string b = other.file("b.mbp");
    ASSERT_TRUE(test::write_file(b, write_poll_document(new_poll_window(2, 3, 0, 10, 1000))));
    const std::vector<std::string> docs{document("a.mbp"), document("sub/c.mbp"), b};
    for (const std::string& path : docs) ASSERT_TRUE(open_document(t.app, path));
    // The rectangle runs from corner (100, 120) to corner (500, 420). After reopening it must come
    // back as position (100, 120) with a width of 500 - 100 = 400.
    t.app.windows[1].last_rect = ScreenRect{{100, 120}, {500, 420}};
    t.app.settings.conn.host = "10.1.2.3";
    t.app.settings.conn.port = 1502;
    t.app.chart_view.y_left_max = 250;
    t.app.chart_view.x_axis_max = 600;
    t.app.chart_view.title = "Boiler";
    t.app.chart_series[3].name = "pressure";
    t.app.chart_series[3].offset = 1.5;

    // The reply has no extension on purpose: the save must append it and write ws.mbw, and the
    // program must remember that full name.
    answer(dir.file("ws"));
    save();
    const std::string ws_path = dir.file("ws.mbw");
    EXPECT_EQ(t.app.workspace_path, ws_path);
    ASSERT_EQ(gui.file_dialog.requests.size(), 1u);
    EXPECT_EQ(gui.file_dialog.requests[0].request.filters[0].name, "Workspace");
    const std::string text = test::read_file(ws_path);
    const auto ws = read_workspace_xml(text);
    ASSERT_TRUE(ws) << file_error_text(ws.error());
    ASSERT_EQ(ws->documents.size(), 3u);
    EXPECT_EQ(ws->documents[0].path, "a.mbp");
    EXPECT_EQ(ws->documents[1].path, "sub/c.mbp");
    EXPECT_EQ(ws->documents[2].path, b);
    EXPECT_FALSE(ws->port_open);

    // A second program, started elsewhere: the relative entries still find their files.
    GuiTestApp u;
    // The current directory belongs to the whole process, so it is saved here and put back right
    // after the open. While it points at the other folder, resolving "a.mbp" against it would find
    // no file.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(other.path());
    open_workspace(u.app, ws_path, false);
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(u.app.dialogs.empty()) << (u.app.dialogs.empty() ? "" : u.app.dialogs[0].state_as<MessageBoxState>()->text);
    EXPECT_EQ(window_paths(u.app), (std::vector<std::string>{docs[0], docs[1], b}));
    EXPECT_EQ(u.app.workspace_path, ws_path);
    const GeometryRequest& g = u.app.windows[1].geometry_request;
    EXPECT_EQ(g.kind, GeometryRequest::Kind::position_and_size);
    EXPECT_FLOAT_EQ(g.position.x, 100);
    EXPECT_FLOAT_EQ(g.position.y, 120);
    EXPECT_FLOAT_EQ(g.size.x, 400);
    EXPECT_EQ(u.app.settings.conn.host, "10.1.2.3");
    EXPECT_EQ(u.app.settings.conn.port, 1502);
    EXPECT_DOUBLE_EQ(u.app.chart_view.y_left_max, 250);
    EXPECT_EQ(u.app.chart_view.x_axis_max, 600u);
    EXPECT_EQ(u.app.chart_view.title, "Boiler");
    ASSERT_EQ(u.app.chart_series.size(), 12u);
    EXPECT_EQ(u.app.chart_series[3].name, "pressure");
    EXPECT_DOUBLE_EQ(u.app.chart_series[3].offset, 1.5);
}

TEST_F(WorkspaceTest, SavingWithAPathWritesWithoutADialog) {
    ASSERT_TRUE(open_document(t.app, document("a.mbp")));
    t.app.workspace_path = dir.file("known.mbw");
    save();
    EXPECT_TRUE(gui.file_dialog.requests.empty());
    EXPECT_TRUE(std::filesystem::exists(dir.file("known.mbw")));
}

TEST_F(WorkspaceTest, AnUntitledWindowIsSavedFirstAndCancellingWritesNothing) {
    // The window has no path and no dialog reply is queued, so the save has to ask for a document
    // name first and that question is cancelled.
    ASSERT_TRUE(add_window(t.app, new_poll_window(1, 3, 0, 10, 1000), std::nullopt).added);
    save();
    ASSERT_EQ(gui.file_dialog.requests.size(), 1u) << "no workspace dialog after the cancelled document save";
    EXPECT_EQ(gui.file_dialog.requests[0].request.filters[0].name, "Master files");
    EXPECT_FALSE(t.app.workspace_path);
    EXPECT_TRUE(test::file_names(dir.path()).empty());
}

TEST_F(WorkspaceTest, AnAppendedMbwThatNamesAnExistingFileAsksAgain) {
    ASSERT_TRUE(test::write_file(dir.file("ws.mbw"), "keep"));
    // The dialog returns "ws", which does not exist, but the appended name ws.mbw does. The user
    // never agreed to replace that file, so a second dialog must appear; it has no queued reply
    // and counts as cancelled, leaving "keep" in place.
    answer(dir.file("ws"));
    save();
    ASSERT_EQ(gui.file_dialog.requests.size(), 2u);
    EXPECT_EQ(gui.file_dialog.requests[1].request.suggested_name, "ws.mbw");
    EXPECT_EQ(test::read_file(dir.file("ws.mbw")), "keep");
    EXPECT_FALSE(t.app.workspace_path);
}

TEST_F(WorkspaceTest, AWorkspaceThatCannotBeWrittenSaysWhy) {
    // The folder "missing" is never created, so the write fails. The remembered path must survive
    // the failure.
    t.app.workspace_path = dir.file("missing/ws.mbw");
    save();
    ASSERT_TRUE(last_message());
    EXPECT_EQ(last_message()->title_text, "Workspace");
    EXPECT_TRUE(last_message()->text.starts_with("Failed to save workspace. ")) << last_message()->text;
    EXPECT_EQ(t.app.workspace_path, dir.file("missing/ws.mbw"));
}

TEST_F(WorkspaceTest, UnreadableOrBrokenWorkspacesChangeNothing) {
    ASSERT_TRUE(open_document(t.app, document("a.mbp")));
    // The open window must outlast both failed opens, so the workspace has to be read and parsed
    // before existing windows are closed.
    open_workspace(t.app, dir.file("none.mbw"), true);
    ASSERT_TRUE(last_message());
    EXPECT_EQ(last_message()->title_text, "Workspace");
    EXPECT_EQ(last_message()->text, dir.file("none.mbw") + " was not found.");
    ASSERT_TRUE(test::write_file(dir.file("bad.mbw"), "<DoduroVoru><Broken"));
    open_workspace(t.app, dir.file("bad.mbw"), true);
    EXPECT_EQ(last_message()->title_text, "Workspace");
    // Broken content needs a message of its own: the file exists here, so "was not found" would
    // mislead.
    EXPECT_NE(last_message()->text, dir.file("bad.mbw") + " was not found.");
    EXPECT_EQ(t.app.windows.size(), 1u);
    EXPECT_FALSE(t.app.workspace_path);
}

TEST_F(WorkspaceTest, AMissingDocumentIsReportedAndTheOthersOpen) {
    Workspace ws = default_workspace();
    // Only the repeated entry for a.mbp carries a placement. It must reach the window the first
    // entry already opened, giving a top position of 20, instead of opening a second window.
    ws.documents = {{"a.mbp", {}}, {"gone.mbp", {}}, {"a.mbp", placement_bytes(1, 10, 20, 410, 320)}};
    document("a.mbp");
    ASSERT_TRUE(test::write_file(dir.file("ws.mbw"), write_workspace_xml(ws)));
    open_workspace(t.app, dir.file("ws.mbw"), true);
    ASSERT_EQ(t.app.windows.size(), 1u) << "the same document twice gives one window";
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    EXPECT_EQ(last_message()->title_text, "Open");
    EXPECT_EQ(last_message()->text, dir.file("gone.mbp") + " was not found.");
    EXPECT_FLOAT_EQ(t.app.windows[0].geometry_request.position.y, 20) << "the second entry's placement";
}

// Counts the settings file's writes as the file system sees them: each atomic write
// renames a finished file onto master.json.
class SettingsWrites {
public:
    explicit SettingsWrites(const std::string& settings_file) {
        const auto folder = std::filesystem::path(settings_file).parent_path();
        // The folder has to exist before it can be watched. The folder is watched and not the
        // file, because a rename puts a new file under the name and a watch on the old file would
        // not follow it.
        std::filesystem::create_directories(folder);
        // Non-blocking mode lets count() drain the queue and return; otherwise its last read would
        // wait for an event that may never come.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~SettingsWrites() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The writes since the last call.
    int count() {
        int writes = 0;
        // Events are read in place through an inotify_event pointer, so the buffer needs that
        // type's alignment.
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // An empty queue makes the read fail with -1, which ends the count. Events already
            // read are gone, so the next call starts from zero.
            if (n <= 0) return writes;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((e->mask & IN_MOVED_TO) && e->len > 0 && std::string_view(e->name) == "master.json") ++writes;
                // One read can deliver several events of different lengths. The len field includes
                // the null padding after the name: "master.json" is padded to 16 bytes, so with a
                // 16-byte header the next event starts 32 bytes further on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }
    bool watching() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Each missing document of a workspace gets its "Open" box and leaves the recent files,
// and the settings file is written once for them all, not once per document.
TEST_F(WorkspaceTest, MissingDocumentsWriteTheSettingsOnce) {
    constexpr int kMissing = 200;
    Workspace ws = default_workspace();
    ws.documents.push_back({"a.mbp", {}});
    for (int i = 0; i < kMissing; ++i) {
        ws.documents.push_back({"gone" + std::to_string(i) + ".mbp", {}});
        // Puts the missing files in the recent list in memory, so that opening the workspace has
        // something to remove for them.
        push_recent_file(t.app.settings, dir.file("gone" + std::to_string(i) + ".mbp"));
    }
    document("a.mbp");
    ASSERT_TRUE(test::write_file(dir.file("ws.mbw"), write_workspace_xml(ws)));
    // The watch starts after the setup and just before the open, so writes made earlier cannot be
    // counted.
    SettingsWrites writes(t.settings_file());
    ASSERT_TRUE(writes.watching());

    open_workspace(t.app, dir.file("ws.mbw"), false);
    EXPECT_EQ(t.app.windows.size(), 1u);
    EXPECT_EQ(t.app.dialogs.size(), static_cast<std::size_t>(kMissing));
    EXPECT_EQ(last_message()->title_text, "Open");
    EXPECT_EQ(writes.count(), 1);
    // Reading the file back shows that the single write came after the removals and holds the
    // final list.
    EXPECT_EQ(load_settings_from(t.settings_file()).recent_files, std::vector<std::string>{dir.file("a.mbp")});

    // A workspace whose documents are all there changes no stored setting: no write.
    t.app.dialogs.clear();
    // Only a.mbp is left, and it is already the sole recent file, so opening it again alters
    // nothing worth storing.
    ws.documents.resize(1);
    ASSERT_TRUE(test::write_file(dir.file("ws.mbw"), write_workspace_xml(ws)));
    open_workspace(t.app, dir.file("ws.mbw"), false);
    EXPECT_TRUE(t.app.dialogs.empty());
    EXPECT_EQ(writes.count(), 0);
}

// Modified windows are asked about before the workspace closes them.
TEST_F(WorkspaceTest, ModifiedWindowsAreAskedAboutFirstAndCancelStopsTheOpen) {
    Workspace ws = default_workspace();
    ws.documents = {{"a.mbp", {}}};
    document("a.mbp");
    const std::string ws_path = dir.file("ws.mbw");
    ASSERT_TRUE(test::write_file(ws_path, write_workspace_xml(ws)));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(add_window(t.app, new_poll_window(1, 3, 0, 10, 1000), std::nullopt).added);
        t.app.windows.back().document.modified = true;
    }
    open_workspace(t.app, ws_path, true);
    // One question for each modified window. The open is now pending: the windows stay and the
    // workspace path is not yet set.
    ASSERT_EQ(t.app.dialogs.size(), 2u);
    EXPECT_EQ(t.app.dialogs[0].kind, DialogKind::SaveChanges);
    EXPECT_EQ(t.app.windows.size(), 2u);
    EXPECT_FALSE(t.app.workspace_path);
    // The first is discarded, the second kept (Cancel): the open stops.
    close_window(t.app, t.app.windows[0].id);
    // Removing the question while its window stays open plays the part of Cancel. The continue
    // step then finds a modified window left and gives up the pending open.
    t.app.dialogs.clear();
    continue_workspace_open(t.app);
    EXPECT_FALSE(t.app.workspace_path);
    ASSERT_EQ(t.app.windows.size(), 1u);
    EXPECT_FALSE(t.app.windows[0].document.path);

    // Again, and this time every question is answered "No": the workspace opens.
    open_workspace(t.app, ws_path, true);
    // One window is left from the first round, so there is one question this time.
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    gui.frames(t.app, 1);
    EXPECT_FALSE(t.app.workspace_path) << "waits while the question is open";
    // Closing the window and removing its question plays the part of "No". The next frame finds
    // nothing left to ask and completes the open by itself, without a direct call to the continue
    // step.
    close_window(t.app, t.app.windows[0].id);
    t.app.dialogs.clear();
    gui.frames(t.app, 1);
    EXPECT_EQ(t.app.workspace_path, ws_path);
    EXPECT_EQ(window_paths(t.app), std::vector<std::string>{dir.file("a.mbp")});
}

// Saved connected, a workspace reconnects when opened by a command, not from the command line.
TEST_F(WorkspaceTest, PortOpenReconnectsOnlyWhenAllowed) {
    test::LoopbackTcp peer(true);
    ConnSettings conn;
    conn.conn_type = ConnType::tcp;
    conn.host = "127.0.0.1";
    conn.port = peer.port();
    ASSERT_TRUE(connect(*t.app.engine, conn));
    t.app.settings.conn = conn;
    t.app.workspace_path = dir.file("ws.mbw");
    save();
    const auto ws = read_workspace_xml(test::read_file(dir.file("ws.mbw")));
    ASSERT_TRUE(ws);
    EXPECT_TRUE(ws->port_open);
    EXPECT_EQ(ws->conn.port, peer.port());

    GuiTestApp u;
    open_workspace(u.app, dir.file("ws.mbw"), false);
    // The last argument decides whether a saved open link is connected again. With false the
    // connection settings are still taken over, but the engine stays offline; the second open,
    // with true, connects.
    EXPECT_FALSE(is_connected(*u.app.engine));
    EXPECT_EQ(u.app.settings.conn.port, peer.port());
    open_workspace(u.app, dir.file("ws.mbw"), true);
    EXPECT_TRUE(is_connected(*u.app.engine));
    EXPECT_TRUE(u.app.dialogs.empty());
}

// The control interface beside the GUI opened a Modbus TCP link while the GUI's own
// settings name a serial line: the workspace records the open link, and reopened it
// connects over it. With no link open it records the GUI's settings.
TEST_F(WorkspaceTest, RecordsTheOpenLinkWhoeverOpenedIt) {
    t.app.settings.conn.conn_type = ConnType::serial;
    t.app.settings.conn.serial_port = "/dev/ttyS7";
    t.app.settings.conn.port = 1502;
    test::LoopbackTcp device(true);
    ConnSettings opened;
    opened.conn_type = ConnType::tcp;
    opened.host = "127.0.0.1";
    opened.port = device.port();
    // Connects the engine directly and leaves the GUI's settings on the serial line, so the two
    // disagree and the saved file shows which one was used.
    ASSERT_TRUE(connect(*t.app.engine, opened));
    t.app.workspace_path = dir.file("ws.mbw");
    save();
    auto ws = read_workspace_xml(test::read_file(dir.file("ws.mbw")));
    ASSERT_TRUE(ws);
    EXPECT_EQ(ws->conn.conn_type, ConnType::tcp);
    EXPECT_EQ(ws->conn.host, "127.0.0.1");
    EXPECT_EQ(ws->conn.port, device.port());
    EXPECT_TRUE(ws->port_open);

    GuiTestApp u;
    open_workspace(u.app, dir.file("ws.mbw"), true);
    EXPECT_TRUE(u.app.dialogs.empty());
    EXPECT_TRUE(is_connected(*u.app.engine));
    EXPECT_EQ(engine_conn_settings(*u.app.engine).conn_type, ConnType::tcp);
    EXPECT_EQ(engine_conn_settings(*u.app.engine).port, device.port());

    // With the link closed, the same workspace is saved again. Port 1502 comes from the GUI's
    // settings, so finding it proves that the closed link's port was not kept.
    disconnect(*t.app.engine);
    save();
    ws = read_workspace_xml(test::read_file(dir.file("ws.mbw")));
    ASSERT_TRUE(ws);
    EXPECT_EQ(ws->conn.conn_type, ConnType::serial);
    EXPECT_EQ(ws->conn.port, 1502);
    EXPECT_FALSE(ws->port_open);
}

TEST_F(WorkspaceTest, OpenCommandsTakeMbwAsAWorkspace) {
    Workspace ws = default_workspace();
    ws.documents = {{"a.mbp", {}}};
    document("a.mbp");
    document("b.mbp");
    ASSERT_TRUE(test::write_file(dir.file("ws.mbw"), write_workspace_xml(ws)));
    // One reply holding both a document and a workspace. Afterwards only the workspace's own a.mbp
    // may be open, with no window left for b.mbp.
    gui.file_dialog.answers.push_back({dir.file("b.mbp"), dir.file("ws.mbw")});
    gui.frame([&](GuiContext& g) { execute_action(t.app, g, Action::Open); });
    EXPECT_EQ(gui.file_dialog.requests[0].request.filters[0].extensions, (std::vector<std::string>{"mbp", "mbw"}));
    EXPECT_EQ(window_paths(t.app), std::vector<std::string>{dir.file("a.mbp")});
    EXPECT_EQ(t.app.workspace_path, dir.file("ws.mbw"));
    // Clears the path so that the final check can pass only if the second command really opened
    // the workspace.
    t.app.workspace_path.reset();
    answer(dir.file("ws.mbw"));
    gui.frame([&](GuiContext& g) { execute_action(t.app, g, Action::OpenWorkspace); });
    EXPECT_EQ(gui.file_dialog.requests[1].request.filters[0].name, "Workspace");
    EXPECT_EQ(t.app.workspace_path, dir.file("ws.mbw"));
}

}  // namespace
}  // namespace kestrix
