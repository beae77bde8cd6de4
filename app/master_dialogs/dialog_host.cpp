#include "app/master_dialogs/dialog_host.h"

#include <algorithm>
#include <vector>

#include <imgui.h>

#include "app/master_dialogs/message_box.h"

namespace kestrix {

DialogReplyRoutine dialog_reply_routine(DialogKind kind) { return dialog_kind_row(kind).on_reply; }

std::string dialog_title(const DialogEntry& entry) {
    std::string title = entry.state ? entry.state->title() : std::string();
    if (title.empty()) title = std::string(dialog_kind_row(entry.kind).title);
    return title;
}

std::optional<ImVec2> resizable_default_size(DialogKind kind) {
    switch (kind) {
        case DialogKind::Chart: return ImVec2(640, 400);
        default: return std::nullopt;
    }
}

bool placeholder_dialog_content(DialogEntry& entry, DialogFrame& frame) {
    ImGui::TextUnformatted(dialog_title(entry).c_str());
    ImGui::TextDisabled("This window is not available in this version yet.");
    return ok_button() || frame.enter;
}

void show_dialogs(MasterApp& app, GuiContext& gui) {
    const std::size_t count = app.dialogs.size();
    if (count == 0) return;
    // The frame's plain Enter press belongs to the most recently opened entry.
    const bool enter = consume_shortcut(gui.input, Modifiers::none(), Key::Enter);
    std::vector<std::uint32_t> closing;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 centre(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f);
    for (std::size_t i = 0; i < count; ++i) {
        // Index access: a routine may push entries, which moves the list.
        const std::uint32_t number = app.dialogs[i].push_number;
        const DialogKind kind = app.dialogs[i].kind;
        const std::string name = dialog_title(app.dialogs[i]) + "###dlg" + std::to_string(number);
        ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
        if (const auto size = resizable_default_size(kind)) {
            ImGui::SetNextWindowSize(*size, ImGuiCond_Appearing);
        } else {
            flags |= ImGuiWindowFlags_AlwaysAutoResize;
        }
        bool open = true;
        const bool shown = ImGui::Begin(name.c_str(), &open, flags);
        if (ImGui::IsWindowAppearing()) ImGui::SetWindowFocus();
        DialogFrame frame{app, gui, i + 1 == count, enter && i + 1 == count, &open};
        bool close = false;
        if (shown) close = dialog_kind_row(kind).content(app.dialogs[i], frame);
        ImGui::End();
        if (close || !open) closing.push_back(number);
    }
    std::erase_if(app.dialogs, [&](const DialogEntry& d) { return std::ranges::find(closing, d.push_number) != closing.end(); });
}

}  // namespace kestrix
