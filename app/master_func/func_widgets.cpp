/*
 * Thin helpers over ImGui for field rows, combo widths, scrolling text lists and hints. They keep
 * no state of their own, but the list pair leaves a font, an item flag and a child area open
 * between its two calls.
 */
#include "app/master_func/func_widgets.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "app/gui/fonts.h"
#include "app/master_dialogs/dialog_host.h"

namespace kestrix {

void field_label(const char* label) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
}

void labelled_edit(const char* label, float width, std::string& text) {
    field_label(label);
    if (width > 0) ImGui::SetNextItemWidth(width);
    // The "##" prefix hides the text but keeps it as the widget's ID, so two fields with the same
    // label in one window need separate ID scopes.
    ImGui::InputText((std::string("##") + label).c_str(), &text);
}

float combo_width(std::initializer_list<std::string_view> choices) {
    float widest = 0;
    for (std::string_view c : choices) widest = std::max(widest, ImGui::CalcTextSize(c.data(), c.data() + c.size()).x);
    // The frame height is added for the square arrow button.
    return widest + ImGui::GetStyle().FramePadding.x * 2 + ImGui::GetFrameHeight();
}

void begin_text_list(const char* id) {
    // Pushed only to measure the line height in the list's font. The push for the lines follows
    // inside the child, where end_text_list undoes it.
    ImGui::PushFont(text_style_font(TextStyle::monospace));
    const float least = static_cast<float>(kResultListMinRows) * ImGui::GetTextLineHeightWithSpacing() +
                        ImGui::GetStyle().WindowPadding.y * 2;
    ImGui::PopFont();
    begin_dialog_child(id, ImVec2(0, std::max(least, std::floor(ImGui::GetContentRegionAvail().y))), true);
    ImGui::PushFont(text_style_font(TextStyle::monospace));
    // Lines of a list are picked with the pointer; Tab goes from field to field.
    ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);
}

void end_text_list() {
    // Flag and font were pushed inside the child, so both are popped before it ends.
    ImGui::PopItemFlag();
    ImGui::PopFont();
    end_pointer_list_focus();
    ImGui::EndChild();
}

void wrapped_hint(const char* text) {
    ImGui::PushTextWrapPos(0.0f);
    // The "%s" makes a percent sign in the hint print as itself.
    ImGui::TextDisabled("%s", text);
    ImGui::PopTextWrapPos();
}

}  // namespace kestrix
