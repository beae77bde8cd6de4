/*
 * Draws the Test Center's rows from top to bottom with immediate-mode ImGui calls and lets the
 * widgets edit the state in place. Actions that need the application are only flagged in a request
 * struct, which the button row fills and the caller carries out after drawing. An error or log
 * line that such a request produces therefore shows from the next frame on.
 */
#include "app/master_func/test_center_ui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/master_dialogs/dialog_host.h"
#include "app/master_func/func_widgets.h"

namespace kestrix {

namespace {

constexpr float kInputWidth = 360;
const ImVec4 kErrorRed(1.0f, 0.0f, 0.0f, 1.0f);

void input_row(TestCenter& c) {
    ImGui::SetNextItemWidth(kInputWidth);
    ImGui::InputText("##bytes", &c.input);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(combo_width({"list"}));
    const auto picked = choice_list("##saved", "list", c.saved_list.size(), [&](std::size_t i) { return c.saved_list[i]; },
                                    index_of(c.saved_list, c.input));
    // A pick copies the string into the input, so later typing leaves the saved entry as it was.
    if (picked) c.input = c.saved_list[*picked];
}

void checksum_row(TestCenter& c) {
    ImGui::Checkbox("Append checksum", &c.append_checksum);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Adds a CRC-16 or LRC to the bytes before sending");
    ImGui::SameLine();
    if (ImGui::RadioButton("CRC", c.checksum_kind == ChecksumKind::crc)) c.checksum_kind = ChecksumKind::crc;
    ImGui::SameLine();
    if (ImGui::RadioButton("LRC", c.checksum_kind == ChecksumKind::lrc)) c.checksum_kind = ChecksumKind::lrc;
}

void button_row(TestCenter& c, bool enter_target, TestCenterRequests& requests) {
    ImGui::BeginDisabled(c.waiting);
    if (ImGui::Button("Send")) requests.send = true;
    ImGui::EndDisabled();
    // Enter does not go through the button, so the disabled state above cannot stop it and the
    // wait is tested again; otherwise a second request could be asked for before the reply.
    if (enter_target && !c.waiting) requests.send = true;
    ImGui::SameLine();
    // The text is stored as typed, without parsing or a check for duplicates.
    if (ImGui::Button("Add to list")) c.saved_list.push_back(c.input);
    ImGui::SameLine();
    if (ImGui::Button("Clear")) test_center_clear(c);
    ImGui::SameLine();
    if (ImGui::Button("Open list")) requests.open_list = true;
    ImGui::SameLine();
    if (ImGui::Button("Save list")) requests.save_list = true;
    ImGui::SameLine();
    if (ImGui::Button("Copy")) requests.copy = true;
}

void log_list(TestCenter& c) {
    begin_text_list("##log");
    if (c.log.empty()) wrapped_hint("Sent and received bytes appear here.");
    for (std::size_t i = 0; i < c.log.size(); ++i) {
        // The index goes into the widget ID, so lines with equal text stay separate items.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(c.log[i].c_str(), c.selected.contains(i)))
            test_center_click(c, i, ImGui::GetIO().KeyCtrl);
        ImGui::PopID();
    }
    end_text_list();
}

}  // namespace

TestCenterRequests test_center_widgets(TestCenter& c, bool enter_target) {
    TestCenterRequests requests;
    ImGui::TextUnformatted("Hex bytes, separated by spaces, commas or periods (e.g. 01 03 00 00 00 0A).");
    input_row(c);
    checksum_row(c);
    if (!c.status.empty()) ImGui::TextColored(kErrorRed, "%s", c.status.c_str());
    button_row(c, enter_target, requests);
    log_list(c);
    return requests;
}

}  // namespace kestrix
