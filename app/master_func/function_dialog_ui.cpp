#include "app/master_func/function_dialog_ui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>

#include "app/master_dialogs/dialog_host.h"
#include "app/master_func/func_widgets.h"

namespace kestrix {

namespace {

constexpr float kScrollMaxHeight = 140;

void write_function_choice(FunctionDialog& d) {
    const auto choices = write_function_choices(d.function_code);
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i) ImGui::SameLine();
        const std::string label(choices[i].label);
        if (ImGui::RadioButton(label.c_str(), d.function_code == choices[i].code)) {
            change_write_function(d, choices[i].code);
        }
    }
}

void address_row(FunctionDialog& d) {
    labelled_edit("Address", 80, d.address_text);
    ImGui::SameLine();
    const bool on = d.hex_address;
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    const bool clicked = ImGui::Button(on ? "Hex##base" : "Dec##base");
    if (on) ImGui::PopStyleColor();
    if (clicked) toggle_hex_address(d);
}

void data_format_row(FunctionDialog& d) {
    ImGui::TextUnformatted("Type");
    ImGui::SameLine();
    const std::string current(display_format_name(d.data_format));
    if (ImGui::BeginCombo("##type", current.c_str())) {
        for (DisplayFormat f = 0; f < kFormatCount; ++f) {
            if (f == kContinuationFormat) continue;
            const std::string name(display_format_name(f));
            if (ImGui::Selectable(name.c_str(), f == d.data_format)) set_data_format(d, f);
        }
        ImGui::EndCombo();
    }
}

// A vertical scroll area for `rows` rows, at most 140 points high.
bool begin_rows(const char* id, std::size_t rows) {
    const float height = std::min(kScrollMaxHeight, static_cast<float>(rows) * ImGui::GetFrameHeightWithSpacing() +
                                                        ImGui::GetStyle().WindowPadding.y * 2);
    return ImGui::BeginChild(id, ImVec2(0, height), false);
}

void coil_checkboxes(FunctionDialog& d) {
    const std::uint32_t start = row_start_address(d);
    begin_rows("##coils", d.coil_values.size());
    for (std::size_t i = 0; i < d.coil_values.size(); ++i) {
        bool on = d.coil_values[i];
        const std::string label = std::to_string(start + i) + " = " + (on ? "1" : "0") + "##c" + std::to_string(i);
        if (ImGui::Checkbox(label.c_str(), &on)) d.coil_values[i] = on;
    }
    ImGui::EndChild();
}

void value_rows(FunctionDialog& d) {
    const std::uint32_t start = row_start_address(d);
    const unsigned r = register_count(d.data_format);
    begin_rows("##values", d.value_texts.size());
    for (std::size_t i = 0; i < d.value_texts.size(); ++i) {
        ImGui::TextUnformatted(value_row_label(start + i * r).c_str());
        ImGui::SameLine();
        ImGui::InputText(("##v" + std::to_string(i)).c_str(), &d.value_texts[i]);
    }
    ImGui::EndChild();
}

void value_file_row(FunctionDialogRequests& requests) {
    if (ImGui::Button("Open...")) requests.open_values = true;
    ImGui::SameLine();
    if (ImGui::Button("Save...")) requests.save_values = true;
}

void diagnostic_rows(FunctionDialog& d) {
    ImGui::TextUnformatted("Sub-function");
    ImGui::SameLine();
    if (ImGui::BeginCombo("##sub", diagnostic_row_text(d.diagnostic_row).c_str())) {
        for (std::uint64_t row = 0; row < diagnostic_sub_functions().size(); ++row) {
            if (ImGui::Selectable(diagnostic_row_text(row).c_str(), row == d.diagnostic_row)) d.diagnostic_row = row;
        }
        ImGui::EndCombo();
    }
    const bool typed = diagnostic_data_typed(d.diagnostic_row);
    if (!typed) d.diag_data_text = "0000";
    ImGui::BeginDisabled(!typed);
    labelled_edit("Request data (hex)", 60, d.diag_data_text);
    ImGui::EndDisabled();
    if (d.diagnostic_row == kForceListenOnlyRow) {
        ImGui::TextUnformatted("No response is expected for this sub-function (listen only).");
    }
}

// One mask of FC 22: its hexadecimal entry, its 16 bits and its value.
void mask_rows(const char* label, const char* id, std::string& text) {
    labelled_edit(label, 60, text);
    std::uint16_t value = parse_hex_word(text).value_or(0);
    for (int bit = 15; bit >= 0; --bit) {
        bool set = (value >> bit) & 1;
        const std::string box = std::to_string(bit) + "##" + id + std::to_string(bit);
        if (ImGui::Checkbox(box.c_str(), &set)) {
            text = toggle_mask_bit(text, static_cast<unsigned>(bit));
            value = parse_hex_word(text).value_or(0);
        }
        if (bit > 0) ImGui::SameLine(0, bit == 12 || bit == 8 || bit == 4 ? 8 + ImGui::GetStyle().ItemSpacing.x : -1);
    }
    ImGui::TextUnformatted(mask_value_label(value).c_str());
}

void device_id_rows(FunctionDialog& d) {
    ImGui::TextUnformatted("Read device ID code");
    ImGui::SameLine();
    const std::string current(device_id_code_text(d.device_id_code));
    if (ImGui::BeginCombo("##devid", current.c_str())) {
        for (std::uint8_t code = 1; code <= 4; ++code) {
            const std::string text(device_id_code_text(code));
            if (ImGui::Selectable(text.c_str(), code == d.device_id_code)) d.device_id_code = code;
        }
        ImGui::EndCombo();
    }
    labelled_edit("Object ID", 60, d.object_id_text);
}

void function_rows(FunctionDialog& d, FunctionDialogRequests& requests) {
    switch (d.function_code) {
        case 5:
            if (ImGui::RadioButton("On", d.coil_on)) d.coil_on = true;
            ImGui::SameLine();
            if (ImGui::RadioButton("Off", !d.coil_on)) d.coil_on = false;
            break;
        case 6:
            data_format_row(d);
            if (d.from_cell) {
                // Opened from a cell: the value field takes what the user types on.
                ImGui::TextUnformatted("Value");
                ImGui::SameLine();
                first_text_field("##Value", d.value_text, d.value_focused, d.value_typed);
            } else {
                labelled_edit("Value", 0, d.value_text);
            }
            break;
        case 8: diagnostic_rows(d); break;
        case 11:
        case 17: break;
        case 15:
            labelled_edit("Quantity", 60, d.quantity_text);
            sync_value_lists(d);
            coil_checkboxes(d);
            break;
        case 16:
        case 23:
            labelled_edit("Quantity", 60, d.quantity_text);
            if (d.function_code == 16) ImGui::Checkbox("Enron/Daniel mode (non-standard)", &d.enron_mode);
            data_format_row(d);
            sync_value_lists(d);
            value_rows(d);
            value_file_row(requests);
            if (d.function_code == 23) {
                labelled_edit("Read address", 80, d.read_address_text);
                labelled_edit("Read quantity", 60, d.read_quantity_text);
            }
            break;
        case 22:
            mask_rows("AND mask (hex)", "and", d.and_mask_text);
            mask_rows("OR mask (hex)", "or", d.or_mask_text);
            break;
        default: device_id_rows(d); break;
    }
}

bool has_address(std::uint8_t fc) { return fc == 5 || fc == 6 || fc == 15 || fc == 16 || fc == 22 || fc == 23; }

}  // namespace

FunctionDialogRequests function_dialog_widgets(FunctionDialog& d, bool enter_target) {
    FunctionDialogRequests requests;
    if (d.from_cell) write_function_choice(d);
    labelled_edit("Slave ID", 60, d.slave_text);
    if (has_address(d.function_code)) address_row(d);
    function_rows(d, requests);

    ImGui::Separator();
    for (const std::string& line : frame_preview_lines(d)) ImGui::TextUnformatted(line.c_str());

    ImGui::TextUnformatted("Result:");
    ImGui::SameLine();
    ImGui::TextUnformatted(d.result_text.c_str());
    if (!d.reply_text.empty()) {
        // Selectable and copyable; edits go to a copy that is dropped.
        std::string shown = d.reply_text;
        const auto lines = static_cast<float>(std::count(shown.begin(), shown.end(), '\n') + 1);
        const float height = std::min(lines, 8.0f) * ImGui::GetTextLineHeight() + ImGui::GetStyle().FramePadding.y * 2;
        ImGui::InputTextMultiline("##reply", &shown, ImVec2(-1, height), ImGuiInputTextFlags_ReadOnly);
    }
    if (d.function_code == 43 && d.reply_pdu.size() >= 6 && d.reply_pdu[4] == 0xFF) {
        if (ImGui::Button("Continue")) {
            d.object_id_text = std::to_string(d.reply_pdu[5]);
            requests.send = true;
        }
    }
    if (d.function_code == 5 || d.function_code == 6) ImGui::Checkbox("Close dialog on Response OK", &d.close_on_ok);

    ImGui::BeginDisabled(d.pending);
    if (ImGui::Button("Send") || (enter_target && !d.pending)) requests.send = true;
    ImGui::EndDisabled();
    if (d.from_cell) {
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) d.close_requested = true;
    }
    return requests;
}

}  // namespace kestrix
