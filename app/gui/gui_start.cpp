/*
 * Builds the application state from the command line, puts an optional control server beside it
 * and runs the toolkit on the GUI thread. The engine and traffic log are shared between the state
 * and the control interface, which also share the shown-document list. The control interface is
 * then moved into a detached thread, so that list has to be fetched before the move. Trouble with
 * the server is printed and leaves the GUI running; only a failed toolkit run changes the exit
 * code.
 */
#include "app/gui/gui_start.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <thread>

#include "app/args.h"
#include "app/control_token.h"
#include "app/gui/app_icon.h"
#include "app/master_app/documents.h"
#include "app/master_app/workspace.h"
#include "app/master_app/update.h"
#include "core/control/control_server.h"

namespace kestrix {

namespace {

// Taken by value because the copy is lowered in place; the unsigned char parameter keeps tolower
// defined for bytes above 127.
bool names_workspace(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.ends_with(".mbw");
}

// The server thread: serves until app.quit or a failure, then releases the interface.
void control_server_thread(std::unique_ptr<ControlApi> control, ControlServerKind kind, std::string target,
                           std::uint16_t port, std::string token) {
    auto served = kind == ControlServerKind::socket ? serve_control_socket(std::move(control), target, token)
                                                    : serve_control_tcp(std::move(control), port, token);
    if (!served) print_error_line("control server failed: " + served.error());
}

}  // namespace

GuiStartup prepare_gui(const std::vector<std::string>& args, Settings settings) {
    auto traffic = std::make_shared<TrafficLog>();
    auto engine = start_engine(traffic);
    GuiStartup startup{new_master_app(std::move(settings), engine, traffic), nullptr};
    MasterApp& app = startup.app;
    bool opened = false;
    for (const std::string& file : file_arguments(args)) {
        if (names_workspace(file)) {
            open_workspace(app, file, false);
            // Set after the call, whatever became of the workspace, which also counts as opened
            // even if it failed; a document counts only when open_document says so.
            app.auto_connect_done = true;
            opened = true;
        } else if (open_document(app, file)) {
            opened = true;
        }
    }
    if (!opened) (void)new_window(app);
    startup.control = new_control_api(engine, traffic);
    app.shown_documents = startup.control->shown_documents();
    return startup;
}

ControlServerKind control_server_kind(const std::vector<std::string>& args) {
    // The socket form wins when both options are given, and the port is then not looked at.
    if (option_value(args, "--control-socket")) return ControlServerKind::socket;
    if (auto port = option_value(args, "--control-port"); port && parse_port_value(*port)) return ControlServerKind::port;
    return ControlServerKind::none;
}

ControlServerKind start_control_beside_gui(const std::vector<std::string>& args, std::unique_ptr<ControlApi> control) {
    const ControlServerKind kind = control_server_kind(args);
    if (kind == ControlServerKind::none) return kind;
    // An empty token would let anyone on the machine in.
    if (option_value(args, "--token") == "") {
        print_error_line("control server failed: the token must not be empty");
        return ControlServerKind::none;
    }
    // Reached only once a server is wanted, so a run without one never generates or prints a
    // token.
    auto token = control_token(args);
    if (!token) {
        print_error_line("control server failed: " + token.error());
        return ControlServerKind::none;
    }
    // The dereferences here and below hold because the kind came from the same arguments, where
    // these options were found and the port parsed.
    const std::string target = kind == ControlServerKind::socket ? *option_value(args, "--control-socket") : std::string();
    const std::uint16_t port =
        kind == ControlServerKind::port ? *parse_port_value(*option_value(args, "--control-port")) : std::uint16_t{0};
    // The thread owns its arguments, so it needs nothing from this frame after detaching; the
    // constructor throws when the system refuses a thread.
    try {
        std::thread(control_server_thread, std::move(control), kind, target, port, std::move(*token)).detach();
    } catch (const std::system_error& e) {
        print_error_line(std::string("control server failed: ") + e.what());
        return ControlServerKind::none;
    }
    return kind;
}

int run_gui(const std::vector<std::string>& args, GuiToolkit& toolkit) {
    GuiStartup startup = prepare_gui(args, load_settings());
    (void)start_control_beside_gui(args, std::move(startup.control));
    MainWindowOptions options;
    options.icon = decode_app_icon();
    MasterApp& app = startup.app;
    // The callback keeps a reference to the state, which lives in this frame and so outlasts the
    // run.
    auto ran = toolkit.run(options, [&app](GuiContext& gui) { update(app, gui); });
    if (!ran) {
        print_error_line("Error: " + ran.error());
        return 1;
    }
    return 0;
}

}  // namespace kestrix
