#include "app/master_app/text_edit_session.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace kestrix {

void end_idle_text_edit() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g) return;
    ImGuiInputTextState& state = g->InputTextState;
    if (state.ID == 0 || state.ID == g->ActiveId) return;
    // With another ID than every field's, the next activation of the field starts afresh:
    // its text from the field, caret and undo history new.
    state.ID = 0;
    state.ClearFreeMemory();
}

}  // namespace kestrix
