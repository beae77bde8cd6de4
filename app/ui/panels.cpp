/*
 * Draws the fixed strips around the poll windows. Each panel cuts its band off the PanelArea it is
 * handed, so the order of calls sets the layout: of two bands taken from the bottom, the first
 * lies lower. All but the menu bar, which ImGui places itself, open their window over that band
 * through begin_panel. A toolbar click is queued as an Action, and a click on a minimised window
 * goes back to the caller as its id.
 */
#include "app/ui/panels.h"

#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/master_app/style.h"
#include "app/ui/menu_bar.h"
#include "app/ui/menus.h"
#include "core/comm/conn.h"
#include "core/model/messages.h"

namespace kestrix {

// Asking for more than is left yields just the rest, so bands never overlap. The free height must
// not be negative, as std::clamp needs ordered bounds. With free y from 0 to 100, a height of 30
// returns 0 to 30 and leaves 30 to 100.
ScreenRect PanelArea::take_top(float height) {
    height = std::clamp(height, 0.0f, free.height());
    ScreenRect band{free.min, ImVec2(free.max.x, free.min.y + height)};
    free.min.y += height;
    return band;
}

ScreenRect PanelArea::take_bottom(float height) {
    height = std::clamp(height, 0.0f, free.height());
    // Built before free.max.y moves, because the band ends at the old bottom edge.
    ScreenRect band{ImVec2(free.min.x, free.max.y - height), free.max};
    free.max.y -= height;
    return band;
}

// An effective baud of 9600 with 8 data bits, no parity and 1 stop bit on COM3 gives "Port COM3:
// 9600-8-None-1"; host plc with port 502 gives "[plc]: 502".
std::string connection_summary(const ConnSettings& c, bool connected) {
    if (!connected) return {};
    if (c.conn_type == ConnType::serial) {
        const std::uint32_t baud = effective_baud(c);
        const char* parity = c.parity == Parity::odd ? "Odd" : c.parity == Parity::even ? "Even" : "None";
        return "Port " + c.serial_port + ": " + std::to_string(baud) + "-" + std::to_string(c.data_bits) + "-" + parity +
               "-" + std::to_string(c.stop_bits);
    }
    return "[" + c.host + "]: " + std::to_string(c.port);
}

namespace {

constexpr float kPanelMinHeight = 20;
constexpr float kPanelPadding = 4;
constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoCollapse;

const ImU32 kWarningOrange = IM_COL32(200, 120, 0, 255);

// A panel window over a band of the screen; End() it whatever this returns.
bool begin_panel(const char* name, const ScreenRect& band) {
    ImGui::SetNextWindowPos(band.min, ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(band.width(), band.height()), ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, kPanelPadding));
    // ImGui would otherwise enlarge a band smaller than its default minimum window size, and the
    // panel would cover its neighbour.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, panel_fill());
    const bool open = ImGui::Begin(name, nullptr, kPanelFlags);
    // Begin has read the pushed values by now; popping them here keeps them from tooltips and
    // other windows opened inside the panel.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    return open;
}

float single_row_height() { return std::max(ImGui::GetFrameHeight() + 2 * kPanelPadding, kPanelMinHeight); }

void vertical_separator() {
    // Needs an item before it on the line; the closing SameLine puts the next item on that line
    // too, so callers add none.
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
}

std::string minimised_label(const WindowEntry& w) { return "\u25A3 " + window_title(w); }

}  // namespace

void menu_bar_panel(MasterApp& app, GuiContext& gui, PanelArea& area, std::string_view modifier_prefix) {
    // Stands in when the bar is not drawn, so the panels below keep their place.
    float height = ImGui::GetFrameHeight();
    if (ImGui::BeginMainMenuBar()) {
        height = ImGui::GetWindowHeight();
        menu_bar(app, gui, modifier_prefix);
        ImGui::EndMainMenuBar();
    }
    area.take_top(std::max(height, kPanelMinHeight));
}

void toolbar_panel(MasterApp& app, GuiContext&, PanelArea& area) {
    const ScreenRect band = area.take_top(single_row_height());
    if (begin_panel("##Toolbar", band)) {
        bool first = true;
        for (const ToolbarButton& b : toolbar_buttons()) {
            if (b.separator_before) vertical_separator();
            else if (!first) ImGui::SameLine();
            first = false;
            // ImGui wants a terminated string, which a string_view does not promise.
            const std::string label(b.label);
            if (ImGui::Button(label.c_str())) app.action_queue.push_back(b.action);
            if (ImGui::IsItemHovered()) {
                const std::string tip(b.tooltip);
                ImGui::SetTooltip("%s", tip.c_str());
            }
        }
    }
    ImGui::End();
}

void status_bar_panel(MasterApp& app, GuiContext&, PanelArea& area) {
    const float height = std::max(ImGui::GetTextLineHeight() + 2 * kPanelPadding, kPanelMinHeight);
    const ScreenRect band = area.take_bottom(height);
    const bool connected = app.engine && is_connected(*app.engine);
    // The stored settings say what a connect from here would open; the summary describes
    // the link that is open, whoever opened it (the control interface opens links too).
    const ConnSettings& conn = app.settings.conn;
    const ConnSettings open_link = link_settings(app);
    if (begin_panel("##StatusBar", band)) {
        // Tracks whether something already stands on the line, since only then may the next part
        // continue it with SameLine.
        bool anything = false;
        if (app.status_hint) {
            const std::string hint(*app.status_hint);
            ImGui::TextUnformatted(hint.c_str());
            anything = true;
        } else if (!connected) {
            ImGui::TextDisabled("Not connected. Connection > Connect (F3), then Setup > Definition (F8).");
            anything = true;
        }
        if (conn.conn_type == ConnType::tls && conn.tls_no_verify) {
            if (anything) ImGui::SameLine();
            const std::string warning = message_text("C-8");
            ImGui::PushStyleColor(ImGuiCol_Text, kWarningOrange);
            ImGui::TextUnformatted(warning.c_str());
            ImGui::PopStyleColor();
            anything = true;
        }
        const std::string summary = connection_summary(open_link, connected);
        if (!summary.empty()) {
            const float width = ImGui::CalcTextSize(summary.c_str()).x;
            // With the content ending at 800 and a summary 150 wide, the text starts at 650. One
            // wider than the bar starts at the left edge, not outside it.
            const float right = ImGui::GetWindowContentRegionMax().x - width;
            if (anything) ImGui::SameLine(std::max(right, ImGui::GetCursorPosX()));
            else ImGui::SetCursorPosX(std::max(right, ImGui::GetCursorPosX()));
            ImGui::TextUnformatted(summary.c_str());
        }
    }
    ImGui::End();
}

std::optional<std::uint32_t> minimised_bar_panel(MasterApp& app, GuiContext&, PanelArea& area) {
    // The buttons wrap onto further rows: lay them out first to know the height.
    const ImGuiStyle& style = ImGui::GetStyle();
    // The 16 is begin_panel's horizontal padding of 8 on both sides; the two must change together,
    // since the wrapping is worked out before the window exists.
    const float inner = std::max(area.free.width() - 16, 1.0f);
    struct Button {
        std::size_t index;
        std::string label;
        float width;
    };
    std::vector<Button> buttons;
    for (std::size_t i = 0; i < app.windows.size(); ++i) {
        if (!app.windows[i].minimised) continue;
        std::string label = minimised_label(app.windows[i]);
        // Measured before the label is moved away; text plus frame padding is the width ImGui
        // gives the button.
        const float width = ImGui::CalcTextSize(label.c_str()).x + 2 * style.FramePadding.x;
        buttons.push_back({i, std::move(label), width});
    }
    // Starts at one, so the bar keeps a row's height even with nothing minimised.
    int rows = 1;
    float x = 0;
    for (const auto& [index, label, w] : buttons) {
        // For inner 300, spacing 8 and three buttons of 140: the second ends at 288, the third
        // would end at 436 and opens row two. The x > 0 test lets a button wider than the bar have
        // a row without an empty one before it.
        if (x > 0 && x + style.ItemSpacing.x + w > inner) {
            ++rows;
            x = 0;
        }
        x += (x > 0 ? style.ItemSpacing.x : 0) + w;
    }
    const float height = std::max(rows * ImGui::GetFrameHeight() + (rows - 1) * style.ItemSpacing.y + 2 * kPanelPadding,
                                  kPanelMinHeight);
    const ScreenRect band = area.take_bottom(height);
    std::optional<std::uint32_t> clicked;
    if (begin_panel("##MinimisedWindows", band)) {
        x = 0;
        for (const auto& [index, label, w] : buttons) {
            // Must stay the exact opposite of the wrap test above, or the rows drawn would not
            // match the height taken.
            if (x > 0 && x + style.ItemSpacing.x + w <= inner) {
                ImGui::SameLine();
                x += style.ItemSpacing.x + w;
            } else {
                x = w;
            }
            // Windows with equal titles have equal labels; the window id keeps their buttons apart
            // for ImGui.
            ImGui::PushID(static_cast<int>(app.windows[index].id));
            if (ImGui::Button(label.c_str())) clicked = app.windows[index].id;
            ImGui::PopID();
        }
    }
    ImGui::End();
    return clicked;
}

}  // namespace kestrix
