// The desktop portal (org.freedesktop.portal.Desktop) on the session bus: its file chooser
// and the desktop's colour scheme.
//
// The bus is the one DBUS_SESSION_BUS_ADDRESS names, else the socket "bus" in
// XDG_RUNTIME_DIR; without either there is no bus (the library's own fallback would
// start a bus daemon through X11, which a file dialog must never do).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/gui/desktop.h"

namespace kestrix {

// A connection to the session bus, opened on first use; every call answers nothing when
// there is no bus or no portal.
class PortalClient {
public:
    // The bus at the address (tests start a bus of their own); nothing: the session bus.
    // While the file chooser is open, `cancel_fd` (-1: none) becoming readable closes its
    // request and the call counts as cancelled.
    explicit PortalClient(std::optional<std::string> bus_address = std::nullopt, int cancel_fd = -1);
    ~PortalClient();
    PortalClient(const PortalClient&) = delete;
    PortalClient& operator=(const PortalClient&) = delete;

    // The desktop's colour-scheme preference: true dark, false light; nothing without one.
    std::optional<bool> prefers_dark();

    // The file chooser (OpenFile or SaveFile): the chosen paths, an empty list when the
    // user cancelled (or the cancel descriptor ended the wait), nothing when the portal
    // cannot be reached. Blocks until the user has chosen.
    std::optional<std::vector<std::string>> choose_files(FileDialogMode mode, const FileDialogRequest& request);

    struct Bus;

private:
    std::optional<std::string> address_;
    int cancel_fd_;
    std::unique_ptr<Bus> bus_;
    bool tried_ = false;
    unsigned requests_ = 0;
    Bus* bus();
};

// The local path of a file:// URI with its percent escapes decoded ("file:///a%20b" gives
// "/a b"); nothing for any other URI or a path that is not absolute.
std::optional<std::string> path_of_file_uri(std::string_view uri);

class PortalFileDialog final : public FileDialogBackend {
public:
    explicit PortalFileDialog(PortalClient& portal) : portal_(portal) {}
    std::optional<std::vector<std::string>> show(FileDialogMode mode, const FileDialogRequest& request) override {
        return portal_.choose_files(mode, request);
    }

private:
    PortalClient& portal_;
};

}  // namespace kestrix
