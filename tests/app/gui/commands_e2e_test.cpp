// Commands of the real program under a virtual X server: keys pressed with xdotool change
// what the screen shows (read by OCR) as the command says, and a workspace named on the
// command line opens its documents.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/files/mbp.h"
#include "core/files/mbw.h"
#include "tests/support/kestrix_process.h"
#include "tests/support/screen_text.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace kestrix::test {
namespace {

// The screen as a PNG in the folder; the path, or nothing.
std::optional<std::string> shot(const Xvfb& x, const TempDir& dir, const std::string& name) {
    const std::string path = dir.file(name + ".png");
    if (!x.screenshot(path)) return std::nullopt;
    return path;
}

// The mean difference of two screenshots (0: the same picture), from ImageMagick.
std::optional<double> difference(const Xvfb& x, const std::string& a, const std::string& b) {
    auto out = x.run({"convert", a, b, "-compose", "difference", "-composite", "-format", "%[fx:mean]\n", "info:"});
    if (!out || out->empty()) return std::nullopt;
    return std::stod(*out);
}

struct RunningGui {
    std::optional<Xvfb> x;
    TempDir config;
    TempDir shots;
    std::optional<KestrixProcess> program;
    std::optional<unsigned long> window;
    std::optional<ScreenReader> screen;

    bool no_display = false;

    // Starts the program and waits until its screen stays still; false when it cannot
    // (no_display: there is no Xvfb).
    bool start(const std::vector<std::string>& args = {}) {
        if (auto started = Xvfb::start()) x.emplace(std::move(*started));
        no_display = !x;
        if (!x) return false;
        // The empty screen, to know when the program has drawn.
        auto empty = shot(*x, shots, "empty");
        if (!empty) return false;
        if (auto p = KestrixProcess::start(args, x->environment(config.path()))) program.emplace(std::move(*p));
        if (!program) return false;
        window = wait_for([&] { return x->window_of_class("Kestrix"); }, 30s);
        if (!window) return false;
        x->run({"xdotool", "windowfocus", "--sync", std::to_string(*window)});
        auto still = wait_for(
            [&]() -> std::optional<std::string> {
                auto a = shot(*x, shots, "still-a");
                auto b = shot(*x, shots, "still-b");
                if (!a || !b) return std::nullopt;
                auto drawn = difference(*x, *empty, *a);
                auto d = difference(*x, *a, *b);
                if (!drawn || *drawn == 0 || !d || *d != 0) return std::nullopt;
                return a;
            },
            30s);
        if (!still) return false;
        screen.emplace(*x, shots.path());
        return true;
    }
    void key(const std::string& keys) { x->run({"xdotool", "key", "--clearmodifiers", keys}); }
    int close() {
        if (!x->request_close(*window)) return -2;
        return program->wait(30s).value_or(-3);
    }
};

TEST(GuiCommands, F1OpensTheShortcutsListAndEscapeClosesIt) {
    RunningGui gui;
    const bool started = gui.start();
    if (gui.no_display) GTEST_SKIP() << Xvfb::missing_reason();
    ASSERT_TRUE(started);
    const std::initializer_list<std::string_view> rows{"New window", "Paste into cells from the selected one"};
    gui.key("F1");
    EXPECT_TRUE(gui.screen->wait_until_shown(rows)) << "F1 drew no shortcuts list; " << gui.screen->last();
    gui.key("Escape");
    EXPECT_TRUE(gui.screen->wait_until_gone(rows)) << "Escape did not close the list; " << gui.screen->last();
    EXPECT_EQ(gui.close(), 0);
}

TEST(GuiCommands, CtrlNAddsAWindowAndCtrlF4ClosesIt) {
    RunningGui gui;
    const bool started = gui.start();
    if (gui.no_display) GTEST_SKIP() << Xvfb::missing_reason();
    ASSERT_TRUE(started);
    ASSERT_TRUE(gui.screen->wait_until_shown({"Master1"})) << gui.screen->last();
    gui.key("ctrl+n");
    EXPECT_TRUE(gui.screen->wait_until_shown({"Master2"})) << "Ctrl+N drew no new window; " << gui.screen->last();
    gui.key("ctrl+F4");
    EXPECT_TRUE(gui.screen->wait_until_gone({"Master2"})) << "Ctrl+F4 did not close the new window; "
                                                          << gui.screen->last();
    EXPECT_TRUE(gui.screen->wait_until_shown({"Master1"})) << "Ctrl+F4 closed the other window; " << gui.screen->last();
    EXPECT_EQ(gui.close(), 0);
}

// The workspace lists one document by its absolute path and one in a subfolder by a
// relative path: both open (they are in the recent files the program saves on closing),
// whatever the program's current directory.
TEST(GuiCommands, AWorkspaceOnTheCommandLineOpensItsDocuments) {
    TempDir files;
    std::filesystem::create_directory(files.file("sub"));
    const std::string a = files.file("a.mbp");
    const std::string c = files.file("sub/c.mbp");
    ASSERT_TRUE(write_file(a, write_poll_document(new_poll_window(1, 3, 0, 4, 1000))));
    ASSERT_TRUE(write_file(c, write_poll_document(new_poll_window(2, 4, 0, 4, 1000))));
    Workspace ws = default_workspace();
    ws.documents = {{a, {}}, {"sub/c.mbp", {}}};
    const std::string workspace = files.file("plant.mbw");
    ASSERT_TRUE(write_file(workspace, write_workspace_xml(ws)));

    RunningGui gui;
    const bool started = gui.start({workspace});
    if (gui.no_display) GTEST_SKIP() << Xvfb::missing_reason();
    ASSERT_TRUE(started);
    EXPECT_EQ(gui.x->property(*gui.window, "WM_NAME"), "WM_NAME(STRING) = \"Kestrix - plant\"");
    EXPECT_EQ(gui.close(), 0);
    const std::string settings = read_file(settings_file_in(gui.config.path()));
    EXPECT_NE(settings.find("\"" + a + "\""), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"" + c + "\""), std::string::npos) << settings;
}

}  // namespace
}  // namespace kestrix::test
