/*
 * Holds the fixed table of keyboard shortcuts and draws it as a filtered list of key caps and
 * actions. The drawing function edits a filter string kept for the current ImGui context, turns it
 * into indices into the table, and lays out one row for each index, with a heading whenever the
 * group changes. The size constants feed both that layout and the height computed ahead of it, so
 * the two must change together.
 */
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

// Rows of one group must stay adjacent: a heading is drawn whenever the group differs from the
// previous shown row, so a split group would get two. The row count is part of the type: an extra
// row without raising it does not compile, and a count set too high leaves blank rows at the end.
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
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The filter text of each ImGui context (one per run in the program).
std::string& filter_text() {
    static std::map<ImGuiContext*, std::string> filters;
    // The first use in a context creates an empty filter. The reference stays valid when other
    // contexts add theirs, because map nodes do not move.
    return filters[ImGui::GetCurrentContext()];
}

// Sizes of the list, in points.
constexpr float kListWidth = 560;
constexpr float kListMaxHeight = 430;
constexpr float kRowHeight = 18;      // the interaction height inside the list
constexpr float kRowGap = 2;          // between rows, and between items in a cell
constexpr float kColumnGap = 12;
constexpr float kGroupGap = 8;        // before the heading of the second and later groups
constexpr float kCapTextSize = 12;
constexpr float kCapMargin = 5;       // left and right of a cap's text
constexpr float kCapRounding = 3;

// A key cap on the current line: the text in the monospace font, centred in a frame of
// the row's height, filled and outlined as a button at rest.
void key_cap(const std::string& text) {
    ImFont* font = text_style_font(TextStyle::monospace);
    const ImVec2 text_size = font->CalcTextSizeA(kCapTextSize, FLT_MAX, 0.0f, text.c_str());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 box(text_size.x + 2 * kCapMargin, kRowHeight);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(pos, ImVec2(pos.x + box.x, pos.y + box.y), ImGui::GetColorU32(ImGuiCol_Button), kCapRounding);
    draw->AddRect(pos, ImVec2(pos.x + box.x, pos.y + box.y), ImGui::GetColorU32(ImGuiCol_Border), kCapRounding);
    draw->AddText(font, kCapTextSize, ImVec2(pos.x + kCapMargin, pos.y + (box.y - text_size.y) / 2),
                  ImGui::GetColorU32(ImGuiCol_Text), text.c_str());
    // Drawing through the draw list does not move the layout cursor. This reserves the space, and
    // makes the cap the last item, whose rectangle the caller reads.
    ImGui::Dummy(box);
}

// The height of the list showing these rows: each group's heading and rows, the gaps
// before the later groups' headings.
float list_height(const std::vector<std::size_t>& shown) {
    // Mirrors the table layout: a heading or a row takes 18 + 2 = 20 points. A first group of four
    // rows takes 20 + 4 * 20 = 100, and a second one of the same size 8 + 100 = 108.
    float height = 0;
    std::string_view last_group;
    for (std::size_t i : shown) {
        if (kRows[i].group != last_group) {
            if (!last_group.empty()) height += kGroupGap;
            height += kRowHeight + kRowGap;
            last_group = kRows[i].group;
        }
        height += kRowHeight + kRowGap;
    }
    return height;
}

}  // namespace

std::span<const ShortcutListRow> shortcut_list_rows() { return kRows; }

std::string shown_keys(std::string_view keys) {
    std::string out;
    for (std::size_t i = 0; i < keys.size();) {
        // Each branch advances the index itself: past the whole marker, or by one character.
        // "{C}+F8" becomes "Ctrl+F8".
        if (keys.substr(i).starts_with("{C}")) {
            out += "Ctrl";
            i += 3;
        } else {
            out += keys[i++];
        }
    }
    return out;
}

// Returns at least one cap, even for an empty text. "Tab / Shift+Tab" has its separator at 3, so
// the first piece is "Tab" and the next starts at 6. A slash without spaces around it does not
// split.
std::vector<std::string> key_caps(std::string_view keys) {
    const std::string text = shown_keys(keys);
    std::vector<std::string> caps;
    std::size_t start = 0;
    for (;;) {
        const auto sep = text.find(" / ", start);
        std::string piece = text.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
        const auto first = piece.find_first_not_of(' ');
        const auto last = piece.find_last_not_of(' ');
        // A blank piece becomes an empty cap; calling substr with npos as the start would throw.
        caps.push_back(first == std::string::npos ? std::string() : piece.substr(first, last - first + 1));
        if (sep == std::string::npos) break;
        start = sep + 3;
    }
    return caps;
}

bool shortcut_row_shown(const ShortcutListRow& row, std::string_view filter) {
    if (filter.empty()) return true;
    // Matching uses the shown form of the keys, so "ctrl" finds rows and the raw marker does not.
    // It is a plain substring test: "ctrl+s" finds both Ctrl+S and Ctrl+Shift+S. A match on the
    // group name keeps the whole group.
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

void keyboard_shortcuts_content(std::vector<ShortcutRowPlace>* places) {
    std::string& filter = filter_text();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Filter");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(220);
    ImGui::InputTextWithHint("##shortcut-filter", "key or action", &filter);
    if (!filter.empty()) {
        ImGui::SameLine();
        // Clearing happens before the rows are selected below, so the full list is back in the
        // same frame.
        if (ImGui::Button("Clear")) filter.clear();
    }
    ImGui::Dummy(ImVec2(0, 4));

    const std::vector<std::size_t> shown = shown_shortcut_rows(filter);
    // As high as the whole list (at most the limit), whatever the filter leaves.
    static const float full_height = list_height(shown_shortcut_rows(""));
    const ImGuiStyle& style = ImGui::GetStyle();
    const float font_size = ImGui::GetFontSize();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, kRowGap));
    // Makes a text line aligned to the frame padding as high as a key cap: a font of 14 points
    // gets (18 - 14) / 2 = 2 above and below. A font higher than the row gets no padding instead
    // of a negative one.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(style.FramePadding.x, std::max(0.0f, (kRowHeight - font_size) / 2)));
    // The table applies cell padding on both sides, so half of each gap goes here: 1 + 18 + 1
    // gives the 20 points that list_height counts for a row.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(kColumnGap / 2, kRowGap / 2));
    // With 57 rows in 10 groups the full height is 57 * 20 + 10 * 20 + 9 * 8 = 1412, so the limit
    // of 430 applies and the child window scrolls.
    if (ImGui::BeginChild("##shortcuts", ImVec2(kListWidth, std::min(kListMaxHeight, full_height)), false)) {
        if (ImGui::BeginTable("##shortcut-grid", 2, ImGuiTableFlags_SizingFixedFit, ImVec2(0, 0))) {
            ImGui::TableSetupColumn("keys", ImGuiTableColumnFlags_WidthFixed, 230);
            ImGui::TableSetupColumn("action", ImGuiTableColumnFlags_WidthStretch, 150);
            std::string_view last_group;
            for (std::size_t i : shown) {
                const ShortcutListRow& row = kRows[i];
                if (row.group != last_group) {
                    if (!last_group.empty()) {
                        // An empty row as spacer. Its minimum height already includes the cell
                        // padding, so it takes 8 points, as list_height assumes.
                        ImGui::TableNextRow(ImGuiTableRowFlags_None, kGroupGap);
                    }
                    ImGui::TableNextRow(ImGuiTableRowFlags_None, kRowHeight);
                    ImGui::TableSetColumnIndex(0);
                    ImGui::AlignTextToFramePadding();
                    // The precision passes the length, since a string_view need not end in a null
                    // character.
                    ImGui::TextColored(active_palette().accent.vec4(), "%.*s", static_cast<int>(row.group.size()),
                                       row.group.data());
                    last_group = row.group;
                }
                ImGui::TableNextRow(ImGuiTableRowFlags_None, kRowHeight);
                ImGui::TableSetColumnIndex(0);
                ShortcutRowPlace place;
                const std::vector<std::string> caps = key_caps(row.keys);
                for (std::size_t c = 0; c < caps.size(); ++c) {
                    if (c > 0) {
                        ImGui::SameLine(0, 4);
                        ImGui::AlignTextToFramePadding();
                        ImGui::TextDisabled("or");
                        ImGui::SameLine(0, 4);
                    }
                    key_cap(caps[c]);
                    const ImRect cap(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
                    // The first cap is assigned rather than added: a default ImRect lies at the
                    // origin, and adding to it would stretch the span to there.
                    if (c == 0) place.caps = cap;
                    else place.caps.Add(cap);
                }
                ImGui::TableSetColumnIndex(1);
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(row.action.data(), row.action.data() + row.action.size());
                place.action = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
                // Appends without clearing, so the caller has to pass an empty vector to get this
                // frame's rows alone.
                if (places) places->push_back(place);
            }
            ImGui::EndTable();
        }
        // Inside the list's area, so that the box keeps its size.
        if (shown.empty()) ImGui::TextDisabled("No shortcut matches the filter.");
    }
    // EndChild is due even when BeginChild returned false, whereas EndTable belongs only to a
    // BeginTable that returned true.
    ImGui::EndChild();
    ImGui::PopStyleVar(3);
}

}  // namespace kestrix
