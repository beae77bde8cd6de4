// The control server: a Unix-domain socket or a TCP port of 127.0.0.1, one
// client at a time, each admitted by the token on its first line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/control/control.h"
#include "core/control/control_lines.h"
#include "core/base/result.h"
#include "core/base/sys.h"

namespace kestrix {

// A listening socket; closed when dropped.
class ControlListener {
public:
    ControlListener() = default;
    ControlListener(ControlListener&&) noexcept = default;
    ControlListener& operator=(ControlListener&&) noexcept = default;

    int fd() const { return fd_.get(); }
    int family() const { return family_; }
    // The socket file of the Unix-domain form; empty for TCP.
    const std::string& socket_path() const { return path_; }
    // The bound port of the TCP form.
    std::uint16_t port() const { return port_; }
    // "control API listening on {}" or "... on 127.0.0.1:{}".
    std::string listening_text() const;

private:
    friend Result<ControlListener, std::string> listen_control_socket(const std::string& path);
    friend Result<ControlListener, std::string> listen_control_tcp(std::uint16_t port);
    Fd fd_;
    int family_ = 0;
    std::string path_;
    std::uint16_t port_ = 0;
};

// Binds and listens on a Unix-domain socket readable and writable by the
// owner only. A socket file left at the path is replaced only when nothing
// accepts on it; any other file there makes the bind fail.
Result<ControlListener, std::string> listen_control_socket(const std::string& path);

// Binds and listens on 127.0.0.1 with the port (0: the system chooses).
Result<ControlListener, std::string> listen_control_tcp(std::uint16_t port);

// The accept loop: serves clients one after another until one quits
// (success) or a connection cannot be duplicated (the failure). The socket
// file of the Unix-domain form is removed after a quit. While no client is
// served the handler's idle runs at least every 100 ms; a client that leaves
// too much output unread (`limits`) is dropped.
Result<void, std::string> run_control_server(ControlHandler& handler, ControlListener& listener,
                                             const std::string& token, const OutputLimits& limits = {});

// Listens, prints the listening line to standard error and runs the server.
Result<void, std::string> serve_control_socket(std::unique_ptr<ControlHandler> handler,
                                               const std::string& path, const std::string& token);
Result<void, std::string> serve_control_tcp(std::unique_ptr<ControlHandler> handler, std::uint16_t port,
                                            const std::string& token);

// Waits up to 10 s for the first line and admits the client when it is an
// object whose "token" is the token. Writes {"ok":true} or the refusal line;
// writes nothing when no line came. `idle` runs every 100 ms of the wait.
bool authenticate_control_client(LineReceiver& lines, LineWriter& out, const std::string& token,
                                 const std::function<void()>& idle = {});

// Compares in a time that does not depend on where the texts differ.
bool token_equal(std::string_view given, std::string_view expected);

// 16 lower-case hex digits from the system's random source.
Result<std::string, std::string> make_control_token();

}  // namespace kestrix
