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
// After a frame that showed the file dialog, the input that came meanwhile is dropped
// (drop_input_that_waited), never replayed.
#pragma once

#include <cstdint>
#include <functional>

#include "app/gui/toolkit.h"

namespace kestrix {

// Drops the input that reached the main window while the program could not draw (the
// modal file dialog, or any other call that held the loop): first takes in what the
// window system holds for the program, then removes the key, text, mouse button and wheel
// events waiting in SDL's queue. Window events (close, resize, expose), pointer motion and
// every other event stay. With an ImGui context, every key and mouse button ImGui holds
// down is released, since their releases may have been among the dropped events. Needs
// SDL's event subsystem.
void drop_input_that_waited();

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
