// The GUI path of the program: the settings, the engine, the application state with the
// documents named on the command line, the control interface beside the GUI, and the
// toolkit's run until the main window closes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/gui/toolkit.h"
#include "app/master_app/master_app.h"
#include "core/control/control_api.h"

namespace kestrix {

// The state before the toolkit runs, and the control interface built beside it.
struct GuiStartup {
    MasterApp app;
    std::unique_ptr<ControlApi> control;
};

// Starts the engine, builds the state from the settings, opens the file arguments in
// order (a name ending in ".mbw" in any letter case as a workspace, without connecting
// and without the start-up auto connect; any other as a poll document), makes the
// default window when nothing counted as opened, and builds the control interface whose
// shown-document list the state mirrors.
GuiStartup prepare_gui(const std::vector<std::string>& args, Settings settings);

// Where a control server beside the GUI listens.
enum class ControlServerKind { none, socket, port };
// --control-socket with any value gives the socket form; else --control-port with a valid
// port number (0 included) the port form; anything else none.
ControlServerKind control_server_kind(const std::vector<std::string>& args);

// Moves the control interface into a detached server thread, or drops it when no server
// is asked for. The token is printed only when it was generated. A failure prints
// "control server failed: {}"; the GUI goes on either way. Gives the kind started.
ControlServerKind start_control_beside_gui(const std::vector<std::string>& args, std::unique_ptr<ControlApi> control);

// The whole GUI path with a toolkit: the exit code (0, or 1 after "Error: {}").
int run_gui(const std::vector<std::string>& args, GuiToolkit& toolkit);

}  // namespace kestrix
