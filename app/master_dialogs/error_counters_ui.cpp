/*
 * Draws the counter lines afresh on each frame, so the effect of Reset shows on the next one.
 */
#include "app/master_dialogs/error_counters_ui.h"

#include <imgui.h>

#include "app/master_dialogs/error_counters.h"

namespace kestrix {

void error_counters_widgets(ErrorCounters* counters) {
    if (!counters) return;
    for (const std::string& line : error_counter_lines(*counters)) ImGui::TextUnformatted(line.c_str());
    if (ImGui::Button("Reset")) counters->reset();
}

}  // namespace kestrix
