#include "app/master_func/function_dialog_ui.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "app/master_dialogs/dialog_host.h"
#include "app/master_dialogs/fields.h"
#include "app/master_func/func_widgets.h"
#include "app/master_func/function_dialog.h"

namespace kestrix {

namespace {

// Window storage keys: the height from the bottom of the value list to the bottom of the
// Send row, as the last frame laid it out, and the most the lines below the Send row have
// taken since the dialog opened.
constexpr const char* kBelowListKey = "##below-value-list";
constexpr const char* kBelowButtonsKey = "##below-buttons";

// The least a value list shows before it scrolls.
constexpr std::size_t kMinListRows = 3;

// The height of the reply box for a reply of `lines` lines: it shows at most eight.
float reply_box_height(float lines) {
    return std::min(lines, 8.0f) * ImGui::GetTextLineHeight() + ImGui::GetStyle().FramePadding.y * 2;
}

// The lines a reply of the function takes in the reply box.
float reply_lines(const FunctionDialog& d) {
    switch (d.function_code) {
        case 17: return 2;  // the bytes, then their text
        case 23: {
            // One line per register read, as many as the box shows.
            const auto read = read_int_field(d.read_quantity_text, 1, 125);
            return read ? static_cast<float>(std::min<std::int64_t>(*read, 8)) : 1;
        }
        default: return 1;
    }
}

// The room the reply takes below the result line once it comes: its box, and for FC 43
// the Continue button of a reply that has more to follow.
float reply_room(const FunctionDialog& d) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float room = reply_box_height(reply_lines(d)) + style.ItemSpacing.y;
    if (d.function_code == 43) room += ImGui::GetFrameHeight() + style.ItemSpacing.y;
    return room;
}

// The room kept below the Send row for the lines that come and go (the frame preview, the
// result line and the reply): the window keeps that height, so that they neither move the
// buttons nor make the window grow (a window that grows at the bottom of the area moves
// up), and the value list leaves them their room. As much as they have taken since the
// dialog opened, with room for the reply before it comes; before the first frame has
// measured them, room for three preview lines and the result.
float room_below_buttons(const FunctionDialog& d) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float separator = style.ItemSpacing.y + 1;
    const float preview_and_result = 4 * ImGui::GetTextLineHeightWithSpacing();
    const float taken = ImGui::GetStateStorage()->GetFloat(ImGui::GetID(kBelowButtonsKey), 0.0f);
    return std::max(separator + preview_and_result + reply_room(d), taken);
}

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
    const bool clicked = ImGui::Button(on ? "Hex###base" : "Dec###base");
    if (on) ImGui::PopStyleColor();
    if (clicked) toggle_hex_address(d);
}

// As wide as the longest format name.
float data_format_width() {
    float widest = 0;
    for (DisplayFormat f = 0; f < kFormatCount; ++f) {
        const std::string name(display_format_name(f));
        widest = std::max(widest, combo_width({name}));
    }
    return widest;
}

// The formats the Type list offers, in code order: every one but the continuation.
const std::vector<DisplayFormat>& type_list_formats() {
    static const std::vector<DisplayFormat> formats = [] {
        std::vector<DisplayFormat> list;
        for (DisplayFormat f = 0; f < kFormatCount; ++f)
            if (f != kContinuationFormat) list.push_back(f);
        return list;
    }();
    return formats;
}

void data_format_row(FunctionDialog& d) {
    field_label("Type");
    const std::string current(display_format_name(d.data_format));
    const std::vector<DisplayFormat>& formats = type_list_formats();
    ImGui::SetNextItemWidth(data_format_width());
    const auto picked = choice_list(
        "##type", current.c_str(), formats.size(), [&](std::size_t i) { return std::string(display_format_name(formats[i])); },
        index_of(formats, d.data_format));
    if (picked) set_data_format(d, formats[*picked]);
    // Opened from a scaled cell: the values are typed as the cell shows them.
    if (scaled_values(d)) {
        ImGui::SameLine();
        ImGui::TextUnformatted("(scaled)");
    }
}

// A vertical scroll area for `rows` rows: as tall as they are, up to the room the dialog's
// window has at its tallest (below the menus of the main window) with the rows under the
// list, the buttons and the room kept below them; at least a few rows where the window
// has the room, and one where it has not.
bool begin_rows(const FunctionDialog& d, const char* id, std::size_t rows) {
    const float row = ImGui::GetFrameHeightWithSpacing();
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float content = static_cast<float>(rows) * row - spacing;
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float tallest = dialog_max_height();
    const float below = ImGui::GetStateStorage()->GetFloat(ImGui::GetID(kBelowListKey), 0.0f);
    const float room = std::floor(tallest - window->WindowPadding.y - ImGui::GetCursorPosY() - spacing - below -
                                  room_below_buttons(d));
    // A few rows where the room allows, else as many as fit, and never less than one.
    const float least = std::min(static_cast<float>(std::min(rows, kMinListRows)) * row - spacing,
                                 std::max(room, row - spacing));
    const float height = std::max(std::min(content, room), least);
    return begin_dialog_child(id, ImVec2(0, std::max(height, 1.0f)));
}

// Each list returns the bottom of its area on the screen.
float coil_checkboxes(FunctionDialog& d) {
    const std::uint32_t start = row_start_address(d);
    begin_rows(d, "##coils", d.coil_values.size());
    for (std::size_t i = 0; i < d.coil_values.size(); ++i) {
        bool on = d.coil_values[i];
        // The identity is the coil's place alone: the focus stays on it when its state or
        // the start address changes.
        const std::string label = std::to_string(start + i) + " = " + (on ? "1" : "0") + "###c" + std::to_string(i);
        if (ImGui::Checkbox(label.c_str(), &on)) d.coil_values[i] = on;
    }
    ImGui::EndChild();
    return ImGui::GetItemRectMax().y;
}

float value_rows(FunctionDialog& d) {
    const std::uint32_t start = row_start_address(d);
    const unsigned r = register_count(d.data_format);
    begin_rows(d, "##values", d.value_texts.size());
    for (std::size_t i = 0; i < d.value_texts.size(); ++i) {
        field_label(value_row_label(start + i * r).c_str());
        ImGui::InputText(("##v" + std::to_string(i)).c_str(), &d.value_texts[i]);
    }
    ImGui::EndChild();
    return ImGui::GetItemRectMax().y;
}

void value_file_row(FunctionDialogRequests& requests) {
    if (ImGui::Button("Open...")) requests.open_values = true;
    ImGui::SameLine();
    if (ImGui::Button("Save...")) requests.save_values = true;
}

void diagnostic_rows(FunctionDialog& d) {
    field_label("Sub-function");
    float width = 0;
    for (std::uint64_t row = 0; row < diagnostic_sub_functions().size(); ++row)
        width = std::max(width, combo_width({diagnostic_row_text(row)}));
    ImGui::SetNextItemWidth(width);
    const std::size_t rows = diagnostic_sub_functions().size();
    if (auto picked = choice_list("##sub", diagnostic_row_text(d.diagnostic_row).c_str(), rows, diagnostic_row_text,
                                  entry_within(d.diagnostic_row, rows)))
        d.diagnostic_row = *picked;
    const bool typed = diagnostic_data_typed(d.diagnostic_row);
    if (!typed) d.diag_data_text = "0000";
    ImGui::BeginDisabled(!typed);
    labelled_edit("Request data (hex)", 60, d.diag_data_text);
    ImGui::EndDisabled();
    if (d.diagnostic_row == kForceListenOnlyRow) {
        ImGui::TextWrapped("No response is expected for this sub-function (listen only).");
    }
}

// One mask of FC 22: its hexadecimal entry, its 16 bits in two rows of eight (15-8 and
// 7-0, so that they fit the dialog's default width) and its value.
void mask_rows(const char* label, const char* id, std::string& text) {
    labelled_edit(label, 60, text);
    std::uint16_t value = parse_hex_word(text).value_or(0);
    // Each box is as wide as the widest ("15"), so that both rows stand in one column.
    const float box_width = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize("15").x;
    const float origin = ImGui::GetCursorPosX();
    for (int bit = 15; bit >= 0; --bit) {
        const int column = 7 - bit % 8;
        if (column > 0) {
            const float gap = column >= 4 ? 8 : 0;  // after bits 12 and 4
            ImGui::SameLine(origin + static_cast<float>(column) * (box_width + ImGui::GetStyle().ItemSpacing.x) + gap);
        }
        bool set = (value >> bit) & 1;
        const std::string box = std::to_string(bit) + "##" + id + std::to_string(bit);
        if (ImGui::Checkbox(box.c_str(), &set)) {
            text = toggle_mask_bit(text, static_cast<unsigned>(bit));
            value = parse_hex_word(text).value_or(0);
        }
    }
    ImGui::TextUnformatted(mask_value_label(value).c_str());
}

void device_id_rows(FunctionDialog& d) {
    field_label("Read device ID code");
    const std::string current(device_id_code_text(d.device_id_code));
    float width = 0;
    for (std::uint8_t code = 1; code <= 4; ++code) width = std::max(width, combo_width({device_id_code_text(code)}));
    ImGui::SetNextItemWidth(width);
    // Codes 1 to 4, in order (code 0 wraps round to no entry).
    const auto picked = choice_list(
        "##devid", current.c_str(), 4,
        [](std::size_t i) { return std::string(device_id_code_text(static_cast<std::uint8_t>(i + 1))); },
        entry_within(d.device_id_code - 1u, 4));
    if (picked) d.device_id_code = static_cast<std::uint8_t>(*picked + 1);
    labelled_edit("Object ID", 60, d.object_id_text);
}

// The rows of the function code; the bottom of its value list on the screen, if it has one.
std::optional<float> function_rows(FunctionDialog& d, FunctionDialogRequests& requests) {
    std::optional<float> list_bottom;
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
                field_label("Value");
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
            list_bottom = coil_checkboxes(d);
            break;
        case 16:
        case 23:
            labelled_edit("Quantity", 60, d.quantity_text);
            if (d.function_code == 16) ImGui::Checkbox("Enron/Daniel mode (non-standard)", &d.enron_mode);
            data_format_row(d);
            sync_value_lists(d);
            list_bottom = value_rows(d);
            value_file_row(requests);
            if (d.function_code == 23) {
                // One row for the read part, so that the dialog with its reply fits the
                // default window height.
                labelled_edit("Read address", 80, d.read_address_text);
                ImGui::SameLine();
                labelled_edit("Read quantity", 60, d.read_quantity_text);
            }
            break;
        case 22:
            mask_rows("AND mask (hex)", "and", d.and_mask_text);
            mask_rows("OR mask (hex)", "or", d.or_mask_text);
            break;
        default: device_id_rows(d); break;
    }
    return list_bottom;
}

// A preview line: a frame's bytes wrap by whole bytes at the window's edge, each further
// line under the first byte; other lines wrap by words.
void preview_line(const std::string& line) {
    const bool bytes = line.starts_with("RTU:") || line.starts_with("ASCII:");
    const std::size_t colon = line.find(':');
    const std::size_t start = bytes ? line.find_first_not_of(' ', colon + 1) : std::string::npos;
    if (start == std::string::npos) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(line.c_str());
        ImGui::PopTextWrapPos();
        return;
    }
    ImGui::TextUnformatted(line.c_str(), line.c_str() + start);
    ImGui::SameLine(0, 0);
    const float room = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::BeginGroup();
    std::size_t from = start;
    while (from < line.size()) {
        // As many whole bytes ("3A ") as fit; at least one.
        std::size_t end = from;
        for (std::size_t next = from; next < line.size();) {
            std::size_t after = line.find(' ', next);
            after = after == std::string::npos ? line.size() : after;
            if (end > from && ImGui::CalcTextSize(line.c_str() + from, line.c_str() + after).x > room) break;
            end = after;
            next = line.find_first_not_of(' ', after);
            if (next == std::string::npos) break;
        }
        ImGui::TextUnformatted(line.c_str() + from, line.c_str() + end);
        from = line.find_first_not_of(' ', end);
        if (from == std::string::npos) break;
    }
    ImGui::EndGroup();
}

bool has_address(std::uint8_t fc) { return fc == 5 || fc == 6 || fc == 15 || fc == 16 || fc == 22 || fc == 23; }

}  // namespace

FunctionDialogRequests function_dialog_widgets(FunctionDialog& d, bool enter_target) {
    FunctionDialogRequests requests;
    if (d.from_cell) write_function_choice(d);
    labelled_edit("Slave ID", 60, d.slave_text);
    if (has_address(d.function_code)) address_row(d);
    const std::optional<float> list_bottom = function_rows(d, requests);

    // The buttons stand right under the entries: the lines that come and go with what is
    // typed and with the replies (the preview, the result, the reply) follow below them,
    // so a click aimed at a button never lands on another control.
    ImGui::Separator();
    if (d.function_code == 5 || d.function_code == 6) ImGui::Checkbox("Close dialog on Response OK", &d.close_on_ok);
    ImGui::BeginDisabled(d.pending);
    if (ImGui::Button("Send") || (enter_target && !d.pending)) requests.send = true;
    ImGui::EndDisabled();
    if (d.from_cell) {
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) d.close_requested = true;
    }
    const float buttons_bottom = ImGui::GetItemRectMax().y;
    if (list_bottom) ImGui::GetStateStorage()->SetFloat(ImGui::GetID(kBelowListKey), buttons_bottom - *list_bottom);

    ImGui::Separator();
    for (const std::string& line : frame_preview_lines(d)) preview_line(line);

    ImGui::TextUnformatted("Result:");
    ImGui::SameLine();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(d.result_text.c_str());
    ImGui::PopTextWrapPos();
    if (!d.reply_text.empty()) {
        // Selectable and copyable; edits go to a copy that is dropped.
        std::string shown = d.reply_text;
        const auto lines = static_cast<float>(std::count(shown.begin(), shown.end(), '\n') + 1);
        ImGui::InputTextMultiline("##reply", &shown, ImVec2(-1, reply_box_height(lines)), ImGuiInputTextFlags_ReadOnly);
    }
    if (d.function_code == 43 && d.reply_pdu.size() >= 6 && d.reply_pdu[4] == 0xFF) {
        if (ImGui::Button("Continue")) {
            d.object_id_text = std::to_string(d.reply_pdu[5]);
            requests.send = true;
        }
    }
    // What the lines below the Send row take now, measured: the preview wraps with the
    // window's width and grows with the values; the reply yet to come needs its room too.
    const ImVec2 end = ImGui::GetCursorScreenPos();
    const float below = end.y - ImGui::GetStyle().ItemSpacing.y - buttons_bottom;
    const float needed = d.reply_text.empty() ? below + reply_room(d) : below;
    const float kept = std::max(room_below_buttons(d), needed);
    // The content reaches down to the room kept (also when that is less than an item's
    // spacing below the last line).
    if (below < kept) ImGui::SetCursorScreenPos(ImVec2(end.x, buttons_bottom + kept));
    ImGui::GetStateStorage()->SetFloat(ImGui::GetID(kBelowButtonsKey), kept);
    return requests;
}

}  // namespace kestrix
