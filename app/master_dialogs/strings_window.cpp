/*
 * Titles and draws the Strings view from a StringsDialog that holds a window id and its own text.
 * Each frame looks the poll window up by that id, and the text box edits the held copy, never the
 * registers.
 */
#include "app/master_dialogs/strings_window.h"

#include <algorithm>
#include <cfloat>

#include <imgui.h>
#include <imgui_stdlib.h>

namespace kestrix {

std::string strings_view_title(const MasterApp& app, const DialogEntry& entry) {
    std::string title = "Strings - ";
    const auto* state = entry.state_as<StringsDialog>();
    if (!state) return title;
    for (const WindowEntry& w : app.windows) {
        if (w.id != state->window_id) continue;
        // Every trailing mark is cut off, so "Pump * *" becomes "Pump".
        std::string name = window_title(w);
        while (name.ends_with(" *")) name.resize(name.size() - 2);
        title += name;
    }
    return title;
}

bool strings_view_content(DialogEntry& entry, DialogFrame& frame) {
    auto* state = entry.state_as<StringsDialog>();
    if (!state) return true;
    ImGui::Checkbox("Auto update", &state->auto_update);
    const bool update = ImGui::Button("Update");
    // With auto update on, typed edits are overwritten in the next frame.
    if (update || state->auto_update) {
        if (const WindowEntry* w = find_window(frame.app, state->window_id))
            state->text = strings_view_text(w->document.window.table);
    }
    const float rows = 4.0f;
    // Fills the remaining height, but never less than four text lines plus padding.
    const float height = std::max(ImGui::GetContentRegionAvail().y, ImGui::GetTextLineHeight() * rows +
                                                                        ImGui::GetStyle().FramePadding.y * 2);
    ImGui::InputTextMultiline("##text", &state->text, ImVec2(-FLT_MIN, height));
    return false;
}

}  // namespace kestrix
