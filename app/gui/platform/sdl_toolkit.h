// The GUI toolkit of the running program: an SDL2 window with an OpenGL 3 context, Dear
// ImGui through its SDL2 and OpenGL3 back ends, and the desktop services behind the
// platform interfaces. This folder is the only code that includes SDL, OpenGL, D-Bus or
// the ImGui back ends.
//
// The run loop waits for events with SDL_WaitEventTimeout up to the time the frame
// function asked for its next frame (at the latest); it never spins. A frame whose draw
// data equals what is on screen is not rendered again. Each frame builds the
// frame's input from the SDL events first: key events with logical and physical key,
// modifiers and repeat flag, text, copy/cut/paste, dropped files, the close request.
// SIGTERM, SIGINT and SIGHUP (quit_signals.h) count as the close request too, also
// while the file dialog is open: it ends, and the program goes on to its usual quit.
//
// The input that reached the main window while the file dialog was open is dropped the
// moment the dialog returns (ModalFileDialog), never replayed; what comes after it, while
// the frame goes on (opening the chosen file), is the next frame's. After that frame,
// the toolkit forgets the keys and buttons it held down (release_input_after_wait).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/gui/toolkit.h"

union SDL_Event;

namespace kestrix {

// Drops the input that reached the main window while the program could not draw (the
// modal file dialog, or any other call that held the loop): first takes in what the
// window system holds for the program, then removes the key, text, mouse button and wheel
// events waiting in SDL's queue. Window events (close, resize, expose), pointer motion and
// every other event stay. Needs SDL's event subsystem.
void drop_input_that_waited();

// After a frame in which the input that waited was dropped: every key and mouse button
// ImGui holds down is released, since their releases may have been among the dropped
// events (nothing without an ImGui context), and a key press the loop held over for the
// next frame (`held`: a key released and pressed again in one slow frame) is dropped
// too, since it came before the dialog and its text was among the dropped events; a held
// release stays, so that no key is left down.
void release_input_after_wait(std::optional<SDL_Event>& held);

// The file dialog of the run, around the desktop's: each call blocks the loop until the
// user has chosen, and as it returns drops the input that came meanwhile
// (drop_input_that_waited). The loop asks after each frame whether one was shown.
class ModalFileDialog final : public FileDialog {
public:
    explicit ModalFileDialog(FileDialog& dialog) : dialog_(dialog) {}
    std::vector<std::string> open_files(const FileDialogRequest& request) override;
    std::optional<std::string> open_file(const FileDialogRequest& request) override;
    std::optional<std::string> save_file(const FileDialogRequest& request) override;
    // Whether a dialog was shown since the last call.
    bool take_shown() { return std::exchange(shown_, false); }

private:
    FileDialog& dialog_;
    bool shown_ = false;
};

class SdlToolkit final : public GuiToolkit {
public:
    Result<void, std::string> run(const MainWindowOptions& options, const FrameFunction& frame) override;

    // Frames run by the last run, and those of them that changed the screen (for the
    // benchmarks).
    std::uint64_t frames_run() const { return frames_; }
    std::uint64_t frames_presented() const { return presented_; }

private:
    std::uint64_t frames_ = 0;
    std::uint64_t presented_ = 0;
};

}  // namespace kestrix
