// The poll windows and the read-only windows of control-interface documents, drawn by
// the per-frame update above the central area, and the chart link requests.
#pragma once

#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"

namespace kestrix {

// Step 18: carries out chart_link_request and unlink_all_request.
void handle_chart_link_requests(MasterApp& app);

// Step 19: every poll window that is not minimised: its frame (title, close box, a
// pending geometry request, activation by a click) and its body. A click on the close
// box asks to close the window (request_close_window).
void draw_poll_windows(MasterApp& app, GuiContext& gui);

// Step 20: a read-only window for each document of the control interface.
void draw_control_windows(MasterApp& app, GuiContext& gui);

// The GUI identity of a poll window: "mw" with its id and id generation.
std::string poll_window_identity(const WindowEntry& window);

}  // namespace kestrix
