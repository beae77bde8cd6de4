#include "app/bin/entry.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

#include "app/args.h"
#include "app/bin/gui_loader.h"
#include "app/control_token.h"
#include "app/cli.h"
#include "core/control/control_api.h"
#include "core/control/control_server.h"
#include "core/control/control_session.h"
#include "core/comm/engine.h"
#include "core/comm/traffic.h"

namespace kestrix {

namespace {

// The session on standard input/output; ends at the end of input, a failed
// write or app.quit.
int serve_stdio(std::unique_ptr<ControlApi> api) {
    LineChannel channel = make_line_channel();
    try {
        // Detached: it may sit in a read of standard input when the session
        // has ended by app.quit.
        std::thread(control_line_reader, STDIN_FILENO, false, std::move(channel.sender)).detach();
    } catch (const std::system_error& e) {
        print_error_line(std::string("control server failed: ") + e.what());
        return 1;
    }
    StreamLineWriter out(STDOUT_FILENO);
    (void)control_session(*api, channel.receiver, out);
    return 0;
}

}  // namespace

int run_headless(const std::vector<std::string>& args) {
    // Checked before anything starts.
    const auto socket_path = option_value(args, "--control-socket");
    const bool stdio = has_option(args, "--control-stdio");
    if (!stdio && socket_path && socket_path->empty()) {
        print_error_line("usage: --control-socket needs a socket path");
        return 2;
    }
    // An empty token would let anyone on the machine in.
    if (!stdio && option_value(args, "--token") == "") {
        print_error_line("usage: --token must not be empty");
        return 2;
    }

    if (stdio) {
        auto traffic = std::make_shared<TrafficLog>();
        return serve_stdio(new_control_api(start_engine(traffic), traffic));
    }

    auto token = control_token(args);
    if (!token) {
        print_error_line("control server failed: " + token.error());
        return 1;
    }
    auto traffic = std::make_shared<TrafficLog>();
    auto api = new_control_api(start_engine(traffic), traffic);
    Result<void, std::string> served =
        socket_path ? serve_control_socket(std::move(api), *socket_path, *token)
                    : serve_control_tcp(std::move(api),
                                        parse_port_value(option_value(args, "--control-port").value_or("")).value_or(0),
                                        *token);
    if (!served) {
        print_error_line("control server failed: " + served.error());
        return 1;
    }
    return 0;
}

int run_program(const std::vector<std::string>& args) {
    // A peer that has gone makes a write fail instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // So does a write past the file-size limit (ulimit -f): it fails with EFBIG, as on
    // a full disk, and the writer removes its temporary file and reports it.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!args.empty() && args.front() == "ctl") return ctl_main({args.begin() + 1, args.end()});
    if (has_option(args, "--headless")) return run_headless(args);
    return run_gui_module(args);
}

}  // namespace kestrix
