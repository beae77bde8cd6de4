/*
 * Runs the housekeeping steps over the shared MasterApp, each guarded by a flag, an optional or a
 * comparison with the last known value, so a call with nothing to do changes nothing. The start-up
 * steps latch a done flag, while the theme, title and chart steps react to a difference. Quitting
 * takes several calls: request_quit sets quit_pending and raises the questions, then
 * finish_quit_when_ready waits for the dialogs to go and reads the modified flags to decide
 * between closing and staying.
 */
#include "app/master_app/chores.h"

#include <algorithm>
#include <filesystem>

#include "app/master_app/documents.h"
#include "app/master_app/style.h"
#include "core/base/text_codec.h"

namespace kestrix {

void startup_auto_connect(MasterApp& app, SteadyTime now) {
    if (app.auto_connect_done) return;
    const float elapsed = std::chrono::duration<float>(now - app.started_at).count();
    if (elapsed <= 1.0f) return;
    // Set before the setting is looked at, so the one chance is used up even with automatic
    // connection off; switching it on later in the run connects nothing from here.
    app.auto_connect_done = true;
    if (app.settings.auto_connect && !is_connected(*app.engine)) apply_connection(app, app.settings.conn);
}

void first_frame_chores(MasterApp& app, GuiContext& gui) {
    if (app.first_frame_done) return;
    app.first_frame_done = true;
    install_app_styles();
    if (app.settings.always_on_top) gui.platform.shell.set_always_on_top(true);
    apply_theme(app.settings.theme, gui.platform.shell.desktop_prefers_dark());
}

void apply_pending_theme(MasterApp& app, GuiContext& gui) {
    // The exchange empties the request as it is read, so one choice is applied and saved once.
    auto key = std::exchange(app.pending_theme, std::nullopt);
    if (!key) return;
    app.settings.theme = *key;
    apply_theme(*key, gui.platform.shell.desktop_prefers_dark());
    save_app_settings(app);
}

std::string file_stem(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string main_window_title(const MasterApp& app) {
    if (app.workspace_path) {
        const std::filesystem::path name = std::filesystem::path(*app.workspace_path).filename();
        // A path ending in a slash has an empty filename, and "." and ".." name directories; these
        // get the plain title.
        if (!name.empty() && name != "." && name != "..") return "Kestrix - " + file_stem(utf8_lossy(name.native()));
    }
    return "Kestrix";
}

void update_main_window_title(MasterApp& app, GuiContext& gui) {
    std::string title = main_window_title(app);
    if (title == app.last_title) return;
    gui.platform.shell.set_title(title);
    app.last_title = std::move(title);
}

void save_chart_settings_when_due(MasterApp& app, SteadyTime now) {
    const ChartView& v = app.chart_view;
    ChartSettingsSer& c = app.settings.chart;
    // Copying makes both sides equal, so the next call sees no difference and the wait restarts
    // only on a further change.
    if (c.y_left_min != v.y_left_min || c.y_left_max != v.y_left_max || c.y_right_min != v.y_right_min ||
        c.y_right_max != v.y_right_max || c.action != v.action || c.x_axis_max != v.x_axis_max ||
        c.legend_position != v.legend_position || c.time_unit != v.time_unit || c.white_background != v.white_background) {
        c.y_left_min = v.y_left_min;
        c.y_left_max = v.y_left_max;
        c.y_right_min = v.y_right_min;
        c.y_right_max = v.y_right_max;
        c.action = v.action;
        c.x_axis_max = v.x_axis_max;
        c.legend_position = v.legend_position;
        c.time_unit = v.time_unit;
        c.white_background = v.white_background;
        app.chart_save_due = now;
    }
    // chart_save_due holds the time of the last change, not a deadline. A change at 5.000 s is
    // saved by the first call from 6.001 s on; another at 5.800 s moves that to 6.801 s.
    if (app.chart_save_due && std::chrono::duration_cast<std::chrono::milliseconds>(now - *app.chart_save_due).count() > 1000) {
        app.chart_save_due.reset();
        save_app_settings(app);
    }
}

namespace {

bool any_modified(const MasterApp& app) {
    for (const WindowEntry& w : app.windows) {
        if (w.document.modified) return true;
    }
    return false;
}

bool save_question_open(const MasterApp& app) {
    for (const DialogEntry& d : app.dialogs) {
        if (d.kind == DialogKind::SaveChanges) return true;
    }
    return false;
}

}  // namespace

void handle_close_and_quit(MasterApp& app, GuiContext& gui) {
    if (gui.input.close_requested && !app.quit_confirmed) {
        gui.input.close_requested = false;  // the window stays until the questions are answered
        request_quit(app);
    }
    finish_quit_when_ready(app, gui);
}

void request_quit(MasterApp& app) {
    app.quit_pending = true;
    // Ids are gathered first, so the walk over app.windows is over before request_close_window
    // gets the whole app to work on.
    std::vector<std::uint32_t> modified;
    for (const WindowEntry& w : app.windows) {
        const bool asked = std::ranges::any_of(app.dialogs, [&](const DialogEntry& d) {
            const auto* s = d.state_as<SaveChangesState>();
            return s && s->window_id == w.id;
        });
        if (w.document.modified && !asked) modified.push_back(w.id);
    }
    for (std::uint32_t id : modified) request_close_window(app, id);
}

void finish_quit_when_ready(MasterApp& app, GuiContext& gui) {
    if (!app.quit_pending || save_question_open(app)) return;
    if (any_modified(app)) {
        // A question was left without Save or Discard: the user chose to stay.
        app.quit_pending = false;
        return;
    }
    // Set before the close, so a close request seen afterwards is left standing instead of
    // starting the questions again.
    app.quit_confirmed = true;
    save_app_settings(app);
    gui.platform.shell.close();
}

}  // namespace kestrix
