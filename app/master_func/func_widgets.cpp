#include "app/master_func/func_widgets.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/gui/fonts.h"

namespace kestrix {

void labelled_edit(const char* label, float width, std::string& text) {
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    if (width > 0) ImGui::SetNextItemWidth(width);
    ImGui::InputText((std::string("##") + label).c_str(), &text);
}

void begin_text_list(const char* id, std::size_t lines, float max_height) {
    const float needed = static_cast<float>(std::max<std::size_t>(lines, 1)) * ImGui::GetTextLineHeightWithSpacing() +
                         ImGui::GetStyle().WindowPadding.y * 2;
    ImGui::BeginChild(id, ImVec2(0, std::min(max_height, needed)), true);
    ImGui::PushFont(text_style_font(TextStyle::monospace));
}

void end_text_list() {
    ImGui::PopFont();
    ImGui::EndChild();
}

}  // namespace kestrix
