#include "app/ui/menu_bar.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <string>

#include <imgui_internal.h>

#include "app/ui/menus.h"

namespace kestrix {

namespace {

constexpr std::array<TopMenu, kTopMenuCount> kTopMenus{{
    {"File", 0, std::nullopt, file_menu},
    {"Edit", 0, std::nullopt, edit_menu},
    {"Connection", 0, std::nullopt, connection_menu},
    {"Setup", 0, std::nullopt, setup_menu},
    {"Functions", 1, std::nullopt, functions_menu},
    {"Display", 0, std::nullopt, display_menu},
    {"View", 0, std::nullopt, view_menu},
    {"Window", 0, Key::Minus, window_menu},
    {"Help", 0, std::nullopt, help_menu},
}};

constexpr const char* kBarWindow = "##MainMenuBar";

// Keys of the titles' rectangles in the bar window's storage.
ImGuiID title_key(std::size_t index, int field) {
    const int data[2] = {static_cast<int>(index), field};
    return ImHashData(data, sizeof data, 0x6D626172);
}

std::optional<Key> key_by_name(std::string_view name) {
    for (std::size_t k = 1; k < kKeyCount; ++k) {
        const auto key = static_cast<Key>(k);
        if (key_name(key) == name) return key;
    }
    return std::nullopt;
}

// The topmost layer under the pointer is a popup, a menu or a tooltip.
bool popup_under_pointer() {
    const ImGuiWindow* hovered = ImGui::GetCurrentContext()->HoveredWindow;
    if (!hovered) return false;
    const ImGuiWindowFlags layer = ImGuiWindowFlags_Popup | ImGuiWindowFlags_ChildMenu | ImGuiWindowFlags_Tooltip;
    return (hovered->RootWindow->Flags & layer) != 0;
}

// Draws one title with its menu, then takes Alt with its keys; the title's place.
MenuTitle top_menu(MasterApp& app, GuiContext& gui, std::string_view modifier, std::size_t index,
                   const std::array<ImGuiID, kTopMenuCount>& popup_ids) {
    const TopMenu& menu = kTopMenus[index];
    const std::string title(menu.title);
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGuiWindow* bar = ImGui::GetCurrentWindow();
    const ImGuiID popup_id = popup_ids[index];

    // 1. The title with its mnemonic underlined: where the menu button will put the text.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float text_x = pos.x + std::floor(style.ItemSpacing.x * 0.5f);
    const float text_y = pos.y + bar->DC.CurrLineTextBaseOffset;
    const float width = ImGui::CalcTextSize(title.c_str()).x;
    const float before = ImGui::CalcTextSize(title.c_str(), title.c_str() + menu.mnemonic).x;
    const float through = ImGui::CalcTextSize(title.c_str(), title.c_str() + menu.mnemonic + 1).x;
    const ImVec2 title_min(text_x - style.ItemSpacing.x, text_y);
    const ImVec2 title_max(text_x + width + style.ItemSpacing.x, text_y + ImGui::GetFontSize());
    {
        const float y = std::floor(text_y + ImGui::GetFontSize()) - 0.5f;
        bar->DrawList->AddLine(ImVec2(text_x + before, y), ImVec2(text_x + through, y), ImGui::GetColorU32(ImGuiCol_Text), 1.0f);
        ImGuiStorage* storage = bar->DC.StateStorage;
        storage->SetFloat(title_key(index, 0), title_min.x);
        storage->SetFloat(title_key(index, 1), title_min.y);
        storage->SetFloat(title_key(index, 2), title_max.x);
        storage->SetFloat(title_key(index, 3), title_max.y);
        storage->SetInt(title_key(index, 4), static_cast<int>(popup_id));
    }

    // 2. The menu button; its drop-down scrolls beyond the height limit.
    limit_menu_height(popup_id, app.screen_rect.height());
    if (ImGui::BeginMenu(title.c_str())) {
        menu.body(app, gui, modifier);
        ImGui::EndMenu();
    }

    // 3. Alt with the mnemonic letter, or with the extra key.
    const std::string letter(1, static_cast<char>(std::toupper(static_cast<unsigned char>(title[menu.mnemonic]))));
    bool opened = false;
    if (const auto key = key_by_name(letter)) opened = consume_shortcut(gui.input, Modifiers::with_alt(), *key) || opened;
    if (menu.extra) opened = consume_shortcut(gui.input, Modifiers::with_alt(), *menu.extra) || opened;
    if (opened && !ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None)) {
        // As a click on the title would, with the keyboard in use: the title holds the
        // navigation (Left and Right move to the neighbouring menus) and the menu opens
        // with its first entry highlighted. A pointer resting where the menu drops down
        // takes no entry until it moves.
        ImGui::SetFocusID(popup_id, bar);
        ImGuiContext& g = *ImGui::GetCurrentContext();
        g.NavDisableHighlight = false;
        g.NavDisableMouseHover = true;
        ImGui::OpenPopupEx(popup_id, ImGuiPopupFlags_None);
    }
    return MenuTitle{title_min, title_max, popup_id};
}

// While a menu of the bar is open, the pointer on another title (and no popup, menu or
// tooltip above it there) opens that one instead. The titles of the bar touch each other:
// on the open menu's own title the pointer switches nothing, as the toolkit's menu
// button would reopen it there.
void hover_switch(GuiContext& gui, const std::array<MenuTitle, kTopMenuCount>& titles) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (!ImGui::IsMousePosValid(&mouse) || popup_under_pointer()) return;
    std::optional<std::size_t> open;
    for (std::size_t i = 0; i < titles.size(); ++i)
        if (ImGui::IsPopupOpen(titles[i].popup_id, ImGuiPopupFlags_None)) open = i;
    if (!open || on_menu_title(titles[*open], mouse)) return;
    for (const MenuTitle& t : titles) {
        if (!on_menu_title(t, mouse)) continue;
        ImGui::OpenPopupEx(t.popup_id, ImGuiPopupFlags_None);  // replaces the open menu
        gui.request_frame_within(std::chrono::milliseconds(0));
        return;
    }
}

// Left or Right on an entry of an open menu of the bar that opens no submenu (the
// toolkit found no item that way): the neighbouring menu opens in its place, its first
// entry highlighted, as desktop menus do.
void neighbour_switch(const std::array<ImGuiID, kTopMenuCount>& popup_ids) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.OpenPopupStack.Size != 1 || g.NavWindow != g.OpenPopupStack[0].Window) return;
    if (!ImGui::NavMoveRequestButNoResultYet() || (g.NavMoveDir != ImGuiDir_Left && g.NavMoveDir != ImGuiDir_Right)) return;
    const auto open = std::ranges::find(popup_ids, g.OpenPopupStack[0].PopupId);
    if (open == popup_ids.end()) return;
    const auto index = static_cast<std::size_t>(open - popup_ids.begin());
    const std::size_t next = (index + (g.NavMoveDir == ImGuiDir_Right ? 1 : kTopMenuCount - 1)) % kTopMenuCount;
    ImGui::NavMoveRequestCancel();
    ImGui::SetFocusID(popup_ids[next], ImGui::GetCurrentWindow());
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
    ImGui::OpenPopupEx(popup_ids[next], ImGuiPopupFlags_None);  // replaces the open menu
}

}  // namespace

std::span<const TopMenu> top_menus() { return kTopMenus; }

bool on_menu_title(const MenuTitle& t, ImVec2 p) {
    return p.x >= t.min.x - 2 && p.x <= t.max.x + 2 && p.y >= t.min.y - 4 && p.y <= t.max.y + 4;
}

void menu_bar(MasterApp& app, GuiContext& gui, std::string_view modifier) {
    std::array<ImGuiID, kTopMenuCount> popup_ids{};
    for (std::size_t i = 0; i < kTopMenuCount; ++i) popup_ids[i] = ImGui::GetID(std::string(kTopMenus[i].title).c_str());
    std::array<MenuTitle, kTopMenuCount> titles{};
    for (std::size_t i = 0; i < kTopMenuCount; ++i) titles[i] = top_menu(app, gui, modifier, i, popup_ids);
    hover_switch(gui, titles);
    neighbour_switch(popup_ids);
}

std::optional<MenuTitle> menu_title(std::size_t index) {
    const ImGuiWindow* bar = ImGui::FindWindowByName(kBarWindow);
    if (!bar || index >= kTopMenuCount) return std::nullopt;
    const ImGuiStorage& s = bar->StateStorage;
    if (!s.GetInt(title_key(index, 4), 0)) return std::nullopt;
    return MenuTitle{ImVec2(s.GetFloat(title_key(index, 0)), s.GetFloat(title_key(index, 1))),
                     ImVec2(s.GetFloat(title_key(index, 2)), s.GetFloat(title_key(index, 3))),
                     static_cast<ImGuiID>(s.GetInt(title_key(index, 4)))};
}

}  // namespace kestrix
