// Frames of the GUI without a window: a headless ImGui context (no back end) on which the
// program's per-frame update runs with scripted keys, text and mouse, and stand-ins for
// the desktop services (window shell, clipboard, file dialog, URL opener, textures).
//
//   GuiTestApp t;                       // a MasterApp on a real engine, settings in a temp folder
//   GuiDriver gui;                      // the ImGui context with the program's fonts
//   gui.press(Key::F3);                 // in the next frame
//   gui.frames(t.app, 2);               // update() twice
//   EXPECT_TRUE(gui.window("###dlg1"));
//
// One driver (one ImGui context) at a time per thread.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/gui/desktop.h"
#include "app/gui/input.h"
#include "app/gui/platform.h"
#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"
#include "tests/support/tempdir.h"

namespace kestrix::test {

// ---- stand-ins ----

class FakeShell final : public WindowShell {
public:
    void set_title(const std::string& title) override { titles.push_back(title); }
    void set_always_on_top(bool on) override { always_on_top = on; }
    void close() override { ++close_calls; }
    std::optional<bool> desktop_prefers_dark() override { return desktop_dark; }

    std::vector<std::string> titles;      // every title sent, in order
    std::optional<bool> always_on_top;    // the last request
    int close_calls = 0;
    std::optional<bool> desktop_dark;     // what the desktop answers
};

class FakeClipboard final : public Clipboard {
public:
    std::optional<std::string> text() override {
        if (!content || content->empty()) return std::nullopt;
        return content;
    }
    void set_text(const std::string& text) override { content = text; }
    std::optional<std::string> content;
};

// Answers file dialogs from a script, oldest answer first; with no answer left a dialog
// is cancelled. Records every request.
class FakeFileDialog final : public FileDialog {
public:
    struct Request {
        FileDialogMode mode;
        FileDialogRequest request;
    };
    std::vector<std::string> open_files(const FileDialogRequest& request) override;
    std::optional<std::string> open_file(const FileDialogRequest& request) override;
    std::optional<std::string> save_file(const FileDialogRequest& request) override;

    std::deque<std::vector<std::string>> answers;  // an empty answer is a cancel
    std::vector<Request> requests;

private:
    std::vector<std::string> next(FileDialogMode mode, const FileDialogRequest& request);
};

// Records the command line xdg-open would run for each URL, without starting anything.
class FakeUrlOpener final : public UrlOpener {
public:
    Result<void, std::string> open(const std::string& url) override;
    std::vector<std::vector<std::string>> argvs;  // {"xdg-open", url} per call
    std::optional<std::string> failure;           // when set, every call fails with it
};

class FakeTextures final : public TextureStore {
public:
    std::optional<ImTextureID> texture(const std::string& name, const std::function<RgbaImage()>& make) override;
    std::map<std::string, std::optional<ImTextureID>> made;
    int uploads = 0;  // images made (one per name)
};

// ---- the application under test ----

// A MasterApp on a real engine (without a connection) whose settings file lives in a
// temporary folder (XDG_CONFIG_HOME points there for the test's process).
struct GuiTestApp {
    explicit GuiTestApp(Settings settings = default_settings());
    TempDir config;
    MasterApp app;
    // The settings file the app writes.
    std::string settings_file() const;
};

// The state of the dialog in front, when it is a State; else null.
template <class State>
State* top_state(MasterApp& app) {
    return app.dialogs.empty() ? nullptr : app.dialogs.back().state_as<State>();
}

// ---- the driver ----

class GuiDriver {
public:
    explicit GuiDriver(ImVec2 display_size = ImVec2(1000, 700));
    ~GuiDriver();
    GuiDriver(const GuiDriver&) = delete;
    GuiDriver& operator=(const GuiDriver&) = delete;

    // Runs update() on the app for n frames.
    void frames(MasterApp& app, int n = 1);
    // Runs update() until `done` holds (asked before each frame), for at most `within`;
    // false if it never did.
    bool frames_until(MasterApp& app, const std::function<bool()>& done,
                      std::chrono::milliseconds within = std::chrono::seconds(10));
    // One frame with another frame function (for a widget or dialog alone).
    void frame(const std::function<void(GuiContext&)>& fn);

    // Input for the next frame. A key press is released in the frame after it; a mouse
    // click presses the button in the next frame and releases it in the one after. Ctrl+C,
    // Ctrl+X and Ctrl+V also give the copy, cut or paste event (with the clipboard's
    // text), as the platform layer does. A frame's key events end where the program's
    // loop ends them (FrameKeyBatch): a key's second change of state in a frame, with the
    // events after it, goes to the next frame.
    void press(Key key, Modifiers modifiers = {}, bool repeat = false);
    // One key event (a press, or a release) in the next frame, after the others queued
    // for it: several make what waits for a slow frame (a quick typist's presses and
    // releases in the order they came).
    void key_event(Key key, bool pressed, Modifiers modifiers = {});
    // One text event per character (as SDL sends them), all in the next frame: a burst.
    void type_text(std::string text);
    // Types as a person does: each character is its key's press with its text event in
    // one frame, then frames come at the program loop's rhythm (one right after the
    // input, then one every 100 ms) until `gap` has passed and the next key comes. No
    // wait before the first key: keys may come in the frames right after a dialog opens.
    void type(MasterApp& app, std::string_view text, std::chrono::milliseconds gap = std::chrono::milliseconds(150));
    // A key pressed at a person's pace: its frame, then frames at the loop's rhythm for `gap`.
    void key(MasterApp& app, Key key, Modifiers modifiers = {}, std::chrono::milliseconds gap = std::chrono::milliseconds(150));
    // The loop with no input for `time`: a frame right after the last input (and after
    // each part of it that waited for a frame of its own), then one every 100 ms.
    void idle(MasterApp& app, std::chrono::milliseconds time);
    void mouse_move(ImVec2 pos);
    void click(ImVec2 pos, ImGuiMouseButton button = ImGuiMouseButton_Left);
    // Presses or releases a mouse button in the next frame; it stays so until changed, so
    // that mouse_move between a press and a release drags.
    void mouse_button(ImGuiMouseButton button, bool down);
    // Holds the modifier keys (without key events) in the next frame and the one after, as
    // for a Shift+click.
    void hold_modifiers(Modifiers modifiers);
    // Drags a window's bottom-right corner by `by`, in steps as a hand does, with frames
    // of the app between them: the window is sized by hand.
    void drag_corner(MasterApp& app, const ImGuiWindow* window, ImVec2 by);
    // Turns the mouse wheel by `steps` (positive: away from the user) in the next frame.
    void mouse_wheel(float steps);
    void drop_file(std::string path);
    void request_close();
    void paste_event(std::string text);

    // The ImGui window with the name (a full name, or "###id" for the id part).
    ImGuiWindow* window(std::string_view name) const;
    // A poll window's value grid (its child window), and the centre of a row's value
    // cell (or name cell) on the screen as the last frame laid it out.
    ImGuiWindow* grid_of(const WindowEntry& w) const;
    ImVec2 cell(const WindowEntry& w, std::uint64_t row, bool name = false) const;
    // Windows drawn in the last frame whose title (the part before "###") equals the text.
    std::vector<ImGuiWindow*> windows_titled(std::string_view title) const;
    // The input events left in the last frame after the update took its share.
    const std::vector<InputEvent>& leftover_events() const { return last_events_; }
    // The next-frame request of the last frame.
    std::optional<std::chrono::milliseconds> next_frame_within() const { return next_frame_; }
    std::uint64_t frame_count() const { return frame_count_; }

    Platform& platform() { return platform_; }

    FakeShell shell;
    FakeClipboard clipboard;
    FakeFileDialog file_dialog;
    FakeUrlOpener url_opener;
    FakeTextures textures;

private:
    struct FrameScript {
        std::vector<InputEvent> events;
        std::optional<ImVec2> mouse_pos;
        std::vector<std::pair<ImGuiMouseButton, bool>> buttons;
        float wheel = 0;
        std::vector<std::string> dropped;
        bool close = false;
        Modifiers modifiers;
    };
    FrameScript& script(std::size_t ahead);

    ImGuiContext* context_ = nullptr;
    Platform platform_;
    std::deque<FrameScript> scripts_;
    std::vector<InputEvent> last_events_;
    std::optional<std::chrono::milliseconds> next_frame_;
    std::uint64_t frame_count_ = 0;
};

}  // namespace kestrix::test
