// The menus of the main window's menu bar: their entries as tables (label, shortcut
// text, Action), the status-bar hints of the entries, the entry routine menu_item and
// the scroll area every top-level menu sits in, and the body of each of the nine menus.
//
// An entry never performs its command: it appends an Action to the action queue (which
// runs later in the same frame), or queues a file path, or sets a request field. No entry
// is ever disabled; whether a command can act is decided when its Action runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"
#include "app/ui/poll_windows.h"

namespace kestrix {

// The text the Ctrl shortcut texts of the menus start with.
inline constexpr std::string_view kModifierPrefix = "Ctrl+";

// ---- entries as data ----

enum class MenuRowKind : std::uint8_t {
    item,       // menu_item: label, shortcut text, Action, status hint
    separator,
    submenu,    // opens a submenu beside it
};

enum class Submenu : std::uint8_t { none, recent_files, auto_connect, binary, wide_formats, link_to_chart };

struct MenuRow {
    MenuRowKind kind = MenuRowKind::item;
    std::string_view label;
    std::string_view shortcut;   // after the modifier prefix when `ctrl`, else literal
    bool ctrl = false;
    Action action;
    Submenu submenu = Submenu::none;
};

// The rows of the table-driven menus and submenus.
enum class MenuTable : std::uint8_t { file, edit, connection, setup, functions, display, binary, window, help };
std::span<const MenuRow> menu_rows(MenuTable table);

// The shortcut text a row shows: the modifier prefix and the key for Ctrl rows.
std::string shortcut_text(const MenuRow& row, std::string_view modifier_prefix);

// The status-bar hint of an Action (by its function code for FunctionDialog); none for
// commands without one.
std::optional<std::string_view> action_hint(const Action& action);

// The toolbar's buttons, left to right.
struct ToolbarButton {
    std::string_view label;
    std::string_view tooltip;
    Action action;
    bool separator_before = false;
};
std::span<const ToolbarButton> toolbar_buttons();

// ---- drawing ----

// One entry: the label with the shortcut text at its right; while hovered it puts the
// Action's hint in the status bar (or clears it); a click queues the Action and closes
// the menu.
void menu_item(MasterApp& app, const char* label, const std::string& shortcut, const Action& action);

// The highest a menu may grow before it scrolls: the screen height less 70, at least
// 120 (120 when the height is not a number).
float menu_height_limit(float screen_height);
// Applies that limit to the drop-down of the popup id, when it is open (call before the
// menu button, whose drop-down then scrolls beyond the limit).
void limit_menu_height(ImGuiID popup_id, float screen_height);

// The bodies of the nine menus, drawn while the menu is open.
void file_menu(MasterApp& app, GuiContext& gui, std::string_view modifier_prefix);
void edit_menu(MasterApp& app, GuiContext& gui, std::string_view modifier_prefix);
void connection_menu(MasterApp& app, GuiContext& gui, std::string_view modifier_prefix);
void setup_menu(MasterApp& app, GuiContext& gui, std::string_view modifier_prefix);
void functions_menu(MasterApp& app, GuiContext& gui, std::string_view modifier_prefix);
void display_menu(MasterApp& app, GuiContext& gui, std::string_view modifier_prefix);
void view_menu(MasterApp& app, GuiContext& gui, std::string_view modifier_prefix);
void window_menu(MasterApp& app, GuiContext& gui, std::string_view modifier_prefix);
void help_menu(MasterApp& app, GuiContext& gui, std::string_view modifier_prefix);

// One row of the Window menu: the state dot (its tooltip on hover) and the title as a
// selectable entry; true when the entry was clicked.
bool window_menu_row(const std::string& title, WindowStatus status, bool selected);

}  // namespace kestrix
