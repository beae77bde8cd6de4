#include "app/ui/panels.h"

#include <algorithm>

namespace kestrix {

ScreenRect PanelArea::take_top(float height) {
    height = std::clamp(height, 0.0f, free.height());
    ScreenRect band{free.min, ImVec2(free.max.x, free.min.y + height)};
    free.min.y += height;
    return band;
}

ScreenRect PanelArea::take_bottom(float height) {
    height = std::clamp(height, 0.0f, free.height());
    ScreenRect band{ImVec2(free.min.x, free.max.y - height), free.max};
    free.max.y -= height;
    return band;
}

// The panels arrive with the main window; until then they take no room.
void menu_bar_panel(MasterApp&, GuiContext&, PanelArea&, std::string_view) {}
void toolbar_panel(MasterApp&, GuiContext&, PanelArea&) {}
void status_bar_panel(MasterApp&, GuiContext&, PanelArea&) {}
std::optional<std::uint32_t> minimised_bar_panel(MasterApp&, GuiContext&, PanelArea&) { return std::nullopt; }

}  // namespace kestrix
