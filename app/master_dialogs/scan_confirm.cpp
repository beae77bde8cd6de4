/*
 * Draws the question as a centred window and reports the answer through two flags that the caller
 * acts on.
 */
#include "app/master_dialogs/scan_confirm.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "core/model/messages.h"

namespace kestrix {

void scan_close_confirm(bool& confirm_close, bool& close_requested) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of 0.5 puts the window's middle, not its corner, on the centre.
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The scan window's identity is reused by later dialogs once it closes, and so is
    // this question's with it.
    const ImGuiWindow* scan = ImGui::GetCurrentWindowRead();
    // ImGui takes a window's identity from the part after "###", so adding the scan window's id
    // separates questions that share a title.
    const ImGuiID scan_id = scan && scan->RootWindow ? scan->RootWindow->ID : 0;
    const std::string name = "Scan###scan-confirm" + std::to_string(scan_id);
    ImGui::Begin(name.c_str(), nullptr,
                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings);
    // Focus is taken only on the first frame, not again on each one.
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
