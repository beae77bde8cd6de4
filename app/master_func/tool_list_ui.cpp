/*
 * Sizes a child window to its line count and brackets its lines with the monospace font.
 */
#include "app/master_func/tool_list_ui.h"

#include <imgui.h>

#include <algorithm>

#include "app/gui/fonts.h"

namespace kestrix {

void begin_text_list(const char* id, std::size_t lines, float max_height) {
    // Zero lines count as one, so an empty list still has one row's height.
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
