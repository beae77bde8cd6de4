// The desktop portal (org.freedesktop.portal.Desktop) on the session bus: its file chooser
// and the desktop's colour scheme.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/gui/desktop.h"

namespace kestrix {

// A connection to the session bus, opened on first use; every call answers nothing when
// there is no bus or no portal.
class PortalClient {
public:
    PortalClient();
    ~PortalClient();
    PortalClient(const PortalClient&) = delete;
    PortalClient& operator=(const PortalClient&) = delete;

    // The desktop's colour-scheme preference: true dark, false light; nothing without one.
    std::optional<bool> prefers_dark();

    // The file chooser (OpenFile or SaveFile): the chosen paths, an empty list when the
    // user cancelled, nothing when the portal cannot be reached.
    std::optional<std::vector<std::string>> choose_files(FileDialogMode mode, const FileDialogRequest& request);

    struct Bus;

private:
    std::unique_ptr<Bus> bus_;
    bool tried_ = false;
    Bus* bus();
};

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
