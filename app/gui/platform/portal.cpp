#include "app/gui/platform/portal.h"

namespace kestrix {

struct PortalClient::Bus {};

PortalClient::PortalClient() = default;
PortalClient::~PortalClient() = default;

PortalClient::Bus* PortalClient::bus() {
    tried_ = true;
    return bus_.get();
}

std::optional<bool> PortalClient::prefers_dark() {
    if (!bus()) return std::nullopt;
    return std::nullopt;
}

std::optional<std::vector<std::string>> PortalClient::choose_files(FileDialogMode, const FileDialogRequest&) {
    if (!bus()) return std::nullopt;
    return std::nullopt;
}

}  // namespace kestrix
