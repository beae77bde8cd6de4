#include "app/master_app/keyboard.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/master_app/documents.h"
#include "app/master_app/workspace.h"

namespace kestrix {

void handle_escape_and_grid_keys(MasterApp& app, GuiContext& gui) {
    const bool popup_open = ImGui::GetCurrentContext() && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    const bool escape = !popup_open && consume_shortcut(gui.input, Modifiers::none(), Key::Escape);
    if (escape && !app.dialogs.empty()) {
        app.dialogs.pop_back();
        return;
    }
    // The grid keys arrive with the value grid.
}

void handle_shortcuts(MasterApp&, GuiContext&) {
    // The shortcut table arrives with the command executor.
}

void handle_clipboard_events(MasterApp&, GuiContext&) {
    // Copy, cut and paste arrive with the command executor.
}

std::string path_extension(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.ends_with("..")) return {};
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

void handle_dropped_files(MasterApp& app, GuiContext& gui) {
    const std::vector<std::string> dropped = std::move(gui.input.dropped_files);
    gui.input.dropped_files.clear();
    for (const std::string& path : dropped) {
        if (path.empty()) continue;
        if (path_extension(path) == "mbw") open_workspace(app, path, true);
        else open_document(app, path);
    }
}

}  // namespace kestrix
