/*
 * Draws the two scan windows with ImGui: settings edited in place, the buttons, then the result
 * list. Both share the function choice, the scan button and the list template, and differ in the
 * functions that supply the button label and the row text. A button press just sets a flag in
 * ScanRequests; the caller acts on it after drawing, so a changed button label shows on a later
 * frame.
 */
#include "app/master_func/scan_ui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <array>
#include <span>
#include <string>

#include "app/master_dialogs/dialog_host.h"
#include "app/master_func/func_widgets.h"

namespace kestrix {

namespace {

void function_combo(std::uint8_t& code) {
    const std::string current = scan_function_label(code);
    // Fits the sample label, with two frame heights added for the arrow button and the padding.
    ImGui::SetNextItemWidth(ImGui::CalcTextSize("04 Holding Registers").x + ImGui::GetFrameHeight() * 2);
    const std::span<const ScanFunction> functions = scan_functions();
    const auto picked = choice_list(
        "##function", current.c_str(), functions.size(), [&](std::size_t i) { return scan_function_label(functions[i].code); },
        index_of(functions, code, &ScanFunction::code));
    if (picked) code = functions[*picked].code;
}

bool scan_button(std::string_view label) {
    // ImGui takes the widget ID from the part starting at ###, so the button keeps its identity
    // while the label changes between Start, Stop and Continue; otherwise a mouse press held
    // across a change would be lost.
    return ImGui::Button((std::string(label) + "###scan").c_str());
}

void separator_combo(CsvSeparator& separator) {
    ImGui::SetNextItemWidth(ImGui::CalcTextSize("semicolon").x + ImGui::GetFrameHeight() * 2);
    static constexpr std::array kChoices{CsvSeparator::semicolon, CsvSeparator::comma, CsvSeparator::tab};
    const auto picked = choice_list(
        "##separator", std::string(csv_separator_name(separator)).c_str(), kChoices.size(),
        [](std::size_t i) { return std::string(csv_separator_name(kChoices[i])); }, index_of(kChoices, separator));
    if (picked) separator = kChoices[*picked];
}

// The rows of a result list; only the lines in view are laid out.
template <class Row, class Text>
void result_list(const std::vector<Row>& rows, const char* empty_text, Text text) {
    begin_text_list("##results");
    if (rows.empty()) wrapped_hint(empty_text);
    // The clipper assumes rows of equal height, so each row text must stay a single line. Step has
    // to be called until it returns false, and text runs just for the rows it names.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
            ImGui::TextUnformatted(text(rows[static_cast<std::size_t>(i)]).c_str());
    }
    end_text_list();
}

}  // namespace

ScanRequests address_scan_widgets(AddressScan& s) {
    ScanRequests requests;
    labelled_edit("Slave ID", 50, s.slave_text);
    ImGui::SameLine();
    function_combo(s.function_code);
    ImGui::SameLine();
    labelled_edit("From", 60, s.from_text);
    ImGui::SameLine();
    labelled_edit("To", 60, s.to_text);

    requests.scan_button = scan_button(address_scan_button_label(s));
    ImGui::SameLine();
    separator_combo(s.separator);
    ImGui::SameLine();
    requests.save = ImGui::Button("Save...");
    ImGui::SameLine();
    requests.copy = ImGui::Button("Copy");

    result_list(s.rows, "Press Start (needs a connection). Address, signed, unsigned and hex values appear here.",
                address_scan_row_text);
    return requests;
}

// save and copy stay false, as this window has no export buttons.
ScanRequests slave_scan_widgets(SlaveScan& s) {
    ScanRequests requests;
    function_combo(s.function_code);
    ImGui::SameLine();
    labelled_edit("From ID", 50, s.from_text);
    ImGui::SameLine();
    labelled_edit("To ID", 50, s.to_text);

    requests.scan_button = scan_button(slave_scan_button_label(s));
    result_list(s.rows, "Press Start (needs a connection). One row per slave ID tried appears here.",
                slave_scan_row_text);
    return requests;
}

}  // namespace kestrix
