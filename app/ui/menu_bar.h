// The menu bar of the main window: nine top-level menus, each title with its mnemonic
// letter underlined. Alt with that letter opens the menu (Alt with the minus key opens
// "Window" too); while one menu of the bar is open, moving the pointer onto another
// title switches to that menu, unless a popup, menu or tooltip lies under the pointer.
// The bar only lays out the titles and manages which menu is open; the bodies
// (menus.h) do everything else.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include <imgui.h>

#include "app/gui/input.h"
#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"

namespace kestrix {

using MenuBody = void (*)(MasterApp&, GuiContext&, std::string_view modifier_prefix);

struct TopMenu {
    std::string_view title;
    std::size_t mnemonic = 0;    // index of the underlined character in the title
    std::optional<Key> extra;    // a second key opening it with Alt
    MenuBody body = nullptr;
};
inline constexpr std::size_t kTopMenuCount = 9;
std::span<const TopMenu> top_menus();

// Draws the nine menus; call inside the toolkit's menu bar container.
void menu_bar(MasterApp& app, GuiContext& gui, std::string_view modifier_prefix);

// Where the bar drew a title in the last frame, and the popup id its drop-down is kept
// under (in the bar's window); nothing before the bar was drawn.
struct MenuTitle {
    ImVec2 min, max;
    ImGuiID popup_id = 0;
};
std::optional<MenuTitle> menu_title(std::size_t index);

// Whether a point lies on a title for hover switching: the title grown by 2 points to
// each side and 4 above and below, edges included.
bool on_menu_title(const MenuTitle& title, ImVec2 point);

}  // namespace kestrix
