#include "app/master_dialogs/traffic_ui.h"

#include <imgui.h>

#include <algorithm>
#include <map>
#include <utility>

#include "app/gui/fonts.h"

namespace kestrix {

namespace {

constexpr float kMinRowsHeight = 240;

// A selection and the frame in which its window was last drawn.
struct KeptSelection {
    TrafficSelection selection;
    int frame = 0;
};

void toolbar(TrafficLog& log, TrafficRequests& requests) {
    if (traffic_frozen(log)) {
        if (ImGui::Button("Continue")) set_traffic_frozen(log, false);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Resume showing new traffic");
    } else {
        if (ImGui::Button("Stop")) set_traffic_frozen(log, true);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Freeze the list (traffic is still exchanged)");
    }
    ImGui::SameLine();
    if (ImGui::Button("Clear")) clear_traffic(log);
    ImGui::SameLine();
    requests.save = ImGui::Button("Save");
    ImGui::SameLine();
    requests.copy = ImGui::Button("Copy");
    ImGui::SameLine();
    if (traffic_capturing(log)) {
        if (ImGui::Button("Stop Log")) set_capture_file(log, std::nullopt);
    } else {
        requests.start_log = ImGui::Button("Log");
    }
    ImGui::SameLine();
    bool stop_on_error = traffic_stop_on_error(log);
    if (ImGui::Checkbox("Stop on Error", &stop_on_error)) set_traffic_stop_on_error(log, stop_on_error);
}

TrafficClick click_kind(const ImGuiIO& io) {
    if (io.KeyShift) return TrafficClick::shift;
    if (io.KeyCtrl) return TrafficClick::command;
    return TrafficClick::plain;
}

void rows(const TrafficLog& log, TrafficSelection& selection) {
    const std::vector<TrafficEntry> snapshot = traffic_snapshot(log);
    // The rest of the window, and at least a useful height in a window sized to its content.
    const float height = std::max(ImGui::GetContentRegionAvail().y, kMinRowsHeight);
    ImGui::BeginChild("##rows", ImVec2(0, height), false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PushFont(text_style_font(TextStyle::monospace));
    if (snapshot.empty())
        ImGui::TextDisabled("No traffic yet. Requests (Tx) and replies (Rx) appear here while connected.");
    for (const TrafficEntry& e : snapshot) {
        ImGui::PushID(static_cast<int>(e.seq));
        if (ImGui::Selectable(traffic_row_text(e).c_str(), selection.contains(e.seq)))
            traffic_click(selection, snapshot, e.seq, click_kind(ImGui::GetIO()));
        ImGui::PopID();
    }
    ImGui::PopFont();
    ImGui::EndChild();
    prune_traffic_selection(selection, snapshot);
}

}  // namespace

TrafficSelection& traffic_selection() {
    // Per context and window; a window not drawn in the previous frame has been closed.
    static std::map<std::pair<ImGuiContext*, ImGuiID>, KeptSelection> kept;
    const int frame = ImGui::GetFrameCount();
    std::erase_if(kept, [&](const auto& item) {
        return item.first.first == ImGui::GetCurrentContext() && item.second.frame < frame - 1;
    });
    KeptSelection& mine = kept[{ImGui::GetCurrentContext(), ImGui::GetID("##traffic-selection")}];
    mine.frame = frame;
    return mine.selection;
}

TrafficRequests traffic_widgets(TrafficLog& log, TrafficSelection& selection) {
    TrafficRequests requests;
    toolbar(log, requests);
    ImGui::Separator();
    rows(log, selection);
    return requests;
}

}  // namespace kestrix
