#include "app/master_dialogs/traffic_ui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "app/gui/fonts.h"
#include "app/master_dialogs/dialog_host.h"

namespace kestrix {

namespace {

constexpr float kMinRowsHeight = 240;

// A selection and the frame in which its window was last drawn.
struct KeptSelection {
    TrafficSelection selection;
    int frame = 0;
};

// The buttons that change their label keep one identity, so the keyboard focus stays on
// them when they are pressed.
void toolbar(TrafficLog& log, TrafficRequests& requests) {
    if (traffic_frozen(log)) {
        if (ImGui::Button("Continue###freeze")) set_traffic_frozen(log, false);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Resume showing new traffic");
    } else {
        if (ImGui::Button("Stop###freeze")) set_traffic_frozen(log, true);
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
        if (ImGui::Button("Stop Log###log")) set_capture_file(log, std::nullopt);
    } else {
        requests.start_log = ImGui::Button("Log###log");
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

// The height of the rows' area: in a window sized by hand, the rest of it; in a window
// that fits its content, the rows' own height (with room for the sideways scroll bar that
// long frames bring), at least a useful height, and at most what lets the window stay
// where it stands inside the area the GUI draws in: rows that come in never push the
// window (and its buttons) up.
float rows_height(std::size_t count) {
    const float rest = ImGui::GetContentRegionAvail().y;
    if (!dialog_fits_content()) return std::max(rest, kMinRowsHeight);
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushFont(text_style_font(TextStyle::monospace));
    const float line = ImGui::GetTextLineHeightWithSpacing();
    ImGui::PopFont();
    const float content = static_cast<float>(count) * line + style.ScrollbarSize;
    const float room =
        std::floor(dialog_max_height_in_place() - ImGui::GetCursorPosY() - ImGui::GetCurrentWindow()->WindowPadding.y);
    return std::max(std::min(content, room), kMinRowsHeight);
}

void rows(const TrafficLog& log, TrafficSelection& selection) {
    const std::vector<TrafficEntry> snapshot = traffic_snapshot(log);
    begin_dialog_child("##rows", ImVec2(0, rows_height(snapshot.size())), false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PushFont(text_style_font(TextStyle::monospace));
    // Lines are picked with the pointer, not with Tab.
    ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);
    if (snapshot.empty()) {
        // Wrapped at the area's edge: nothing to scroll sideways.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextDisabled("No traffic yet. Requests (Tx) and replies (Rx) appear here while connected.");
        ImGui::PopTextWrapPos();
    }
    for (const TrafficEntry& e : snapshot) {
        ImGui::PushID(static_cast<int>(e.seq));
        if (ImGui::Selectable(traffic_row_text(e).c_str(), selection.contains(e.seq)))
            traffic_click(selection, snapshot, e.seq, click_kind(ImGui::GetIO()));
        ImGui::PopID();
    }
    ImGui::PopItemFlag();
    ImGui::PopFont();
    end_pointer_list_focus();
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
