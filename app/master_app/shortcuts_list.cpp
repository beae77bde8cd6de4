#include "app/master_app/shortcuts_list.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

#include "app/gui/fonts.h"
#include "app/master_app/style.h"

namespace kestrix {

namespace {

constexpr std::array<ShortcutListRow, 57> kRows{{
    {"File", "{C}+N", "New window"},
    {"File", "{C}+O", "Open"},
    {"File", "{C}+S", "Save"},
    {"File", "{C}+P", "Print"},
    {"Edit", "{C}+X", "Cut (clears names)"},
    {"Edit", "{C}+C", "Copy selection"},
    {"Edit", "{C}+V", "Paste into cells from the selected one"},
    {"Edit", "{C}+A", "Select all"},
    {"Connection", "F3", "Connect"},
    {"Connection", "F4", "Disconnect"},
    {"Connection", "F5", "Quick connect"},
    {"Setup", "F8", "Definition"},
    {"Setup", "F6", "Read/Write once"},
    {"Setup", "Shift+F6", "Read/Write disabled"},
    {"Setup", "Shift+F8", "Set slave ID for all windows"},
    {"Setup", "{C}+F8", "Set scan rate for all windows"},
    {"Setup", "F12", "Reset counters"},
    {"Setup", "Shift+F12", "Reset all counters"},
    {"Setup", "Alt+L / Alt+O", "Log on / off"},
    {"Setup", "Alt+X / Alt+Q", "Excel log on / off"},
    {"Functions", "Alt+F5", "05 Write single coil"},
    {"Functions", "Alt+F6", "06 Write single register"},
    {"Functions", "Alt+F7", "15 Write multiple coils"},
    {"Functions", "Alt+F8", "16 Write multiple registers"},
    {"Functions", "Alt+T", "Test Center"},
    {"Functions", "Alt+A", "Address scan"},
    {"Display", "Alt+Shift+S", "Signed"},
    {"Display", "Alt+Shift+U", "Unsigned"},
    {"Display", "Alt+Shift+H", "Hex"},
    {"Display", "Alt+Shift+A", "ASCII - Hex"},
    {"Display", "Alt+Shift+B", "Binary"},
    {"Display", "Alt+Shift+N", "Binary names"},
    {"Display", "Alt+Shift+C", "Colors"},
    {"Display", "Alt+Shift+F", "Font"},
    {"Display", "Alt+Shift+T", "Strings"},
    {"Display", "{C}+Shift+S", "Scaling"},
    {"Display", "{C}+Shift+V", "Value names"},
    {"Display", "F11", "Error counters"},
    {"Display", "Alt+R", "Real-time chart"},
    {"Windows", "{C}+F6", "Next window"},
    {"Windows", "{C}+Tab", "Next window"},
    {"Windows", "{C}+Shift+F6", "Previous window"},
    {"Windows", "{C}+Shift+Tab", "Previous window"},
    {"Windows", "{C}+F4", "Close window"},
    {"Windows", "Alt+- ", "Open the Window menu"},
    {"Grid", "Arrows", "Move the cell cursor"},
    {"Grid", "Tab / Shift+Tab", "Next / previous cell"},
    {"Grid", "Home / End", "First / last cell"},
    {"Grid", "Page Up / Page Down", "Move a page"},
    {"Grid", "Shift + movement", "Extend the selection"},
    {"Grid", "Enter / F2", "Edit the value (typing a digit also starts editing)"},
    {"Grid", "Space", "Toggle a coil"},
    {"Grid", "Delete", "Clear the name"},
    {"Dialogs", "Enter", "Press the default button"},
    {"Dialogs", "Esc", "Close the top dialog or menu"},
    {"Dialogs", "F1", "Help for the top dialog (this list if none)"},
    {"Menus", "Alt+letter", "Open a menu by its underlined letter"},
}};

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The filter text of each ImGui context (one per run in the program).
std::string& filter_text() {
    static std::map<ImGuiContext*, std::string> filters;
    return filters[ImGui::GetCurrentContext()];
}

void key_cap(const std::string& text) {
    ImFont* font = text_style_font(TextStyle::monospace);
    ImGui::PushFont(font);
    const float size = 12.0f;
    const ImVec2 text_size = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
    const ImVec2 pad(5.0f, 1.0f);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 box(text_size.x + 2 * pad.x, std::max(text_size.y + 2 * pad.y, 18.0f));
    const ImGuiStyle& style = ImGui::GetStyle();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(pos, ImVec2(pos.x + box.x, pos.y + box.y), ImGui::GetColorU32(style.Colors[ImGuiCol_FrameBg]), 3.0f);
    draw->AddRect(pos, ImVec2(pos.x + box.x, pos.y + box.y), ImGui::GetColorU32(style.Colors[ImGuiCol_Border]), 3.0f);
    draw->AddText(font, size, ImVec2(pos.x + pad.x, pos.y + (box.y - text_size.y) / 2), ImGui::GetColorU32(ImGuiCol_Text),
                  text.c_str());
    ImGui::Dummy(box);
    ImGui::PopFont();
}

}  // namespace

std::span<const ShortcutListRow> shortcut_list_rows() { return kRows; }

std::string shown_keys(std::string_view keys) {
    std::string out;
    for (std::size_t i = 0; i < keys.size();) {
        if (keys.substr(i).starts_with("{C}")) {
            out += "Ctrl";
            i += 3;
        } else {
            out += keys[i++];
        }
    }
    return out;
}

std::vector<std::string> key_caps(std::string_view keys) {
    const std::string text = shown_keys(keys);
    std::vector<std::string> caps;
    std::size_t start = 0;
    for (;;) {
        const auto sep = text.find(" / ", start);
        std::string piece = text.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
        const auto first = piece.find_first_not_of(' ');
        const auto last = piece.find_last_not_of(' ');
        caps.push_back(first == std::string::npos ? std::string() : piece.substr(first, last - first + 1));
        if (sep == std::string::npos) break;
        start = sep + 3;
    }
    return caps;
}

bool shortcut_row_shown(const ShortcutListRow& row, std::string_view filter) {
    if (filter.empty()) return true;
    const std::string f = lower(filter);
    return lower(shown_keys(row.keys)).find(f) != std::string::npos || lower(row.action).find(f) != std::string::npos ||
           lower(row.group).find(f) != std::string::npos;
}

std::vector<std::size_t> shown_shortcut_rows(std::string_view filter) {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (shortcut_row_shown(kRows[i], filter)) shown.push_back(i);
    }
    return shown;
}

void keyboard_shortcuts_content() {
    std::string& filter = filter_text();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Filter");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(220);
    ImGui::InputTextWithHint("##shortcut-filter", "key or action", &filter);
    if (!filter.empty()) {
        ImGui::SameLine();
        if (ImGui::Button("Clear")) filter.clear();
    }
    ImGui::Dummy(ImVec2(0, 4));

    const std::vector<std::size_t> shown = shown_shortcut_rows(filter);
    const float row_height = 18.0f + 2.0f;
    std::size_t groups = 0;
    std::string_view last_group;
    for (std::size_t i : shown) {
        if (kRows[i].group != last_group) {
            ++groups;
            last_group = kRows[i].group;
        }
    }
    const float height = std::min(430.0f, static_cast<float>(shown.size() + groups) * row_height + static_cast<float>(groups) * 8 + 8);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 2));
    if (ImGui::BeginChild("##shortcuts", ImVec2(560, std::max(height, 30.0f)), false)) {
        if (ImGui::BeginTable("##shortcut-grid", 2, ImGuiTableFlags_SizingFixedFit, ImVec2(0, 0))) {
            ImGui::TableSetupColumn("keys", ImGuiTableColumnFlags_WidthFixed, 230);
            ImGui::TableSetupColumn("action", ImGuiTableColumnFlags_WidthStretch, 150);
            last_group = {};
            bool first_group = true;
            for (std::size_t i : shown) {
                const ShortcutListRow& row = kRows[i];
                if (row.group != last_group) {
                    ImGui::TableNextRow();
                    ImGui::TableSetColumnIndex(0);
                    if (!first_group) ImGui::Dummy(ImVec2(0, 8));
                    ImGui::TextColored(active_palette().accent.vec4(), "%.*s", static_cast<int>(row.group.size()),
                                       row.group.data());
                    last_group = row.group;
                    first_group = false;
                }
                ImGui::TableNextRow(ImGuiTableRowFlags_None, 18.0f);
                ImGui::TableSetColumnIndex(0);
                const std::vector<std::string> caps = key_caps(row.keys);
                for (std::size_t c = 0; c < caps.size(); ++c) {
                    if (c > 0) {
                        ImGui::SameLine(0, 4);
                        ImGui::TextDisabled("or");
                        ImGui::SameLine(0, 4);
                    }
                    key_cap(caps[c]);
                }
                ImGui::TableSetColumnIndex(1);
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(row.action.data(), row.action.data() + row.action.size());
            }
            ImGui::EndTable();
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    if (shown.empty()) ImGui::TextDisabled("No shortcut matches the filter.");
}

}  // namespace kestrix
