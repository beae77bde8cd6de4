// The poll windows and the read-only windows of control-interface documents, drawn by
// the per-frame update above the central area: their frames (title with the status dot,
// close box, geometry requests, activation), their bodies (status line, error line,
// value grid), what the bodies report (cell edits, context-menu commands), and the chart
// link requests of the Display and context menus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"
#include "app/master_app/style.h"
#include "app/ui/value_grid.h"

namespace kestrix {

// ---- the state dot of a poll window ----

enum class WindowStatus : std::uint8_t {
    idle = 0,     // not connected, or polling off
    waiting = 1,  // connected and enabled, no result yet
    ok = 2,       // the last result was good
    failed = 3,   // the last request failed
};
WindowStatus window_status(const PollDocument& document);
Rgba8 window_status_color(WindowStatus status);
std::string_view window_status_tooltip(WindowStatus status);
// Draws the dot of the status, centred at `centre`, into the draw list.
void draw_status_dot(ImDrawList& draw_list, ImVec2 centre, WindowStatus status);

// ---- what the bodies report in one frame ----

// Shared by all poll windows of a frame and cleared before the first is drawn; a later
// window overwrites an earlier one's value.
struct PollWindowOutcomes {
    struct Edit {
        std::uint32_t window_id = 0;
        std::uint64_t row = 0;
    };
    struct Menu {
        std::uint32_t window_id = 0;
        GridMenuCommand command = kGridMenuEmpty;
    };
    std::optional<Edit> edit;
    std::optional<std::uint32_t> activation;
    std::optional<Menu> menu;
};

// The content of a poll window: title line, red error line, separator, the editable
// grid with its context menu. A renamed cell marks the document modified. In a window
// that follows its content the grid shows whole when it fits in a window
// `window_max_height` high, and scrolls beyond; in any other the grid takes the room the
// window leaves and scrolls where it does not fit.
void poll_window_body(WindowEntry& window, bool any_link, PollWindowOutcomes& outcomes, float window_max_height = 0);

// The content of a control-interface document's window: title and red status on one
// line, separator, the read-only grid (no names, no edits, no context menu).
void control_doc_body(const ShownDocument& document, ControlWindowState& view);

// ---- steps of the per-frame update ----

// Step 18: carries out chart_link_request (link or unlink the active window's cursor
// cell) and unlink_all_request; refusals are "Chart" message boxes.
void handle_chart_link_requests(MasterApp& app);

// Step 19: every poll window that is not minimised, then what their bodies reported:
// activation, context-menu commands (queued for the next frame), closes and cell edits.
void draw_poll_windows(MasterApp& app, GuiContext& gui);

// Step 20: a read-only window for each document of the control interface.
void draw_control_windows(MasterApp& app, GuiContext& gui);

// The GUI identity of a poll window: "mw" with its window number.
std::string poll_window_identity(const WindowEntry& window);

// Opens the dialog of a cell edit (a double click, Enter, or typed text): the function
// write dialog for a read window (open_cell_write_dialog, app/master_func/function_window.h),
// Enter Value for a write window; hint H-1 or H-2 comes with it and opens once that
// dialog has closed.
// An unknown window or a row beyond its table does nothing.
void open_cell_edit(MasterApp& app, const EditRequest& request);

}  // namespace kestrix
