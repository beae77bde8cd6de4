#include "app/master_dialogs/scan_confirm.h"

#include <imgui.h>

#include <string>

#include "core/model/messages.h"

namespace kestrix {

void scan_close_confirm(std::uint32_t scan_id, bool& confirm_close, bool& close_requested) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const std::string name = "Scan###scan-confirm" + std::to_string(scan_id);
    ImGui::Begin(name.c_str(), nullptr,
                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings);
    if (ImGui::IsWindowAppearing()) ImGui::SetWindowFocus();
    ImGui::TextUnformatted(message_text("F-14").c_str());
    if (ImGui::Button("Yes")) {
        close_requested = true;
        confirm_close = false;
    }
    ImGui::SameLine();
    if (ImGui::Button("No")) confirm_close = false;
    ImGui::End();
}

}  // namespace kestrix
