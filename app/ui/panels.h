// The panels around the poll windows: the menu bar and the toolbar at the top, the status
// bar and the bar of minimised windows at the bottom. Each panel takes its height from
// the free area; the poll windows get what is left (MasterApp::window_area).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"

namespace kestrix {

// The part of the screen the panels have not taken yet.
struct PanelArea {
    ScreenRect free;

    // Takes a band of the height from the top (or the bottom) and returns it.
    ScreenRect take_top(float height);
    ScreenRect take_bottom(float height);
};

// The connection summary at the right of the status bar: "Port {}: {}-{}-{}-{}" for a
// serial line, "[{}]: {}" (host, port) for every network link; empty when not connected.
// The status bar builds it from the settings of the open link (the engine's, from its
// last successful connect), not from the stored ones.
std::string connection_summary(const ConnSettings& conn, bool connected);

// The menu bar; shortcut texts are built with the modifier prefix ("Ctrl+").
void menu_bar_panel(MasterApp& app, GuiContext& gui, PanelArea& area, std::string_view modifier_prefix);
// The toolbar; its buttons append Actions to the action queue.
void toolbar_panel(MasterApp& app, GuiContext& gui, PanelArea& area);
// The status bar: the hint of the hovered menu entry (or, not connected, the guidance),
// the warning of an unchecked server certificate (by the stored settings), and the
// summary of the open connection.
void status_bar_panel(MasterApp& app, GuiContext& gui, PanelArea& area);
// The bar of minimised windows; the id of the window the user restores.
std::optional<std::uint32_t> minimised_bar_panel(MasterApp& app, GuiContext& gui, PanelArea& area);

}  // namespace kestrix
