// Housekeeping steps of the per-frame update: the automatic connection shortly after
// start, the first-frame visuals, the theme, the main window's title, the delayed save of
// the chart settings, and the close flow that asks for every modified window.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"

namespace kestrix {

using SteadyTime = std::chrono::steady_clock::time_point;

// More than 1 s after start, once: connects with the stored connection when automatic
// connection is on and nothing is connected yet.
void startup_auto_connect(MasterApp& app, SteadyTime now);

// Once: installs both styles, keeps the window on top when asked, applies the theme.
void first_frame_chores(MasterApp& app, GuiContext& gui);

// A theme key chosen in the View menu: stored, applied and saved.
void apply_pending_theme(MasterApp& app, GuiContext& gui);

// "Kestrix - {stem}" with the stem of the workspace file's name, else "Kestrix".
std::string main_window_title(const MasterApp& app);
// Sends the title to the window shell when it changed.
void update_main_window_title(MasterApp& app, GuiContext& gui);

// Copies changed chart settings into the settings and saves them a little over one
// second after the last change.
void save_chart_settings_when_due(MasterApp& app, SteadyTime now);

// The main window's close request asks to save each modified window; once no window is
// modified and no save question is open the settings are saved and the window closes.
// A save question left without Save or Discard (its window still modified) ends the
// pending quit.
void handle_close_and_quit(MasterApp& app, GuiContext& gui);

// The close flow's start, shared by the close button and File > Exit: asks to save each
// modified window (one save question each, none twice) and marks the quit pending.
void request_quit(MasterApp& app);
// With a quit pending and no save question open: closes the main window (after saving
// the settings) when no window is modified, else ends the pending quit.
void finish_quit_when_ready(MasterApp& app, GuiContext& gui);

// The file name's stem: the part before its last dot; a name without a dot, or whose only
// dot is its first character, is its own stem.
std::string file_stem(std::string_view file_name);

}  // namespace kestrix
