// The GUI toolkit as the start-up sees it: something that opens the main window and runs
// the frame function once per frame until the window closes. The SDL layer
// (app/gui/platform/sdl_toolkit.h) is the real one; tests run frames headless.
#pragma once

#include <functional>
#include <string>

#include "app/gui/platform.h"
#include "app/master_app/gui_context.h"
#include "core/base/result.h"

namespace kestrix {

struct MainWindowOptions {
    std::string title = "Kestrix";
    std::string app_id = "Kestrix";  // application id (Wayland) and WM_CLASS (X11)
    int width = 1000;                // inner size in points
    int height = 700;
    RgbaImage icon;                  // empty: no icon
    ImVec4 clear_colour{8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 180 / 255.0f};
};

// One frame: called between ImGui::NewFrame and ImGui::Render with the frame's context.
using FrameFunction = std::function<void(GuiContext&)>;

class GuiToolkit {
public:
    virtual ~GuiToolkit() = default;
    // Runs until the frame function closes the main window (WindowShell::close). The
    // error describes why the toolkit could not start or failed ("no display", ...).
    virtual Result<void, std::string> run(const MainWindowOptions& options, const FrameFunction& frame) = 0;
};

}  // namespace kestrix
