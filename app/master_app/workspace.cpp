/*
 * Opens and saves workspaces: a list of documents with their placements, the connection and the
 * chart settings. Opening decodes the file before anything changes, then applies it at once if no
 * window is modified. Otherwise it asks about the modified windows and parks the decoded workspace
 * in app.pending_workspace, which continue_workspace_open picks up in a later frame when no save
 * question is left. Saving goes through the documents first, since the workspace stores paths to
 * them and not their contents.
 */
#include "app/master_app/workspace.h"

#include <algorithm>
#include <filesystem>

#include "app/master_app/documents.h"
#include "core/files/docfile.h"
#include "core/files/file_error.h"
#include "core/model/messages.h"

namespace kestrix {

namespace fs = std::filesystem;

// A bare file name has no folder and gives an empty string, which both path functions below handle
// by leaving the document path as it is.
std::string workspace_folder(std::string_view workspace_path) {
    return fs::path(std::string(workspace_path)).parent_path().native();
}

// The reverse of stored_document_path: with the workspace "/data/ws/main", "sub/x" becomes
// "/data/ws/sub/x". The slash is added only where missing, as the root folder already ends with
// one.
std::string resolve_document_path(std::string_view workspace_path, std::string_view stored) {
    if (stored.starts_with('/')) return std::string(stored);
    std::string folder = workspace_folder(workspace_path);
    if (folder.empty()) return std::string(stored);
    if (!folder.ends_with('/')) folder += '/';
    return folder + std::string(stored);
}

// Compares whole path components, so the folder "/data/ws" does not match "/data/ws2/x". With the
// workspace "/data/ws/main", "/data/ws/sub/x" is stored as "sub/x", while "/data/other/x" keeps
// its full path. The comparison is on the text alone: links and ".." are not resolved.
std::string stored_document_path(std::string_view workspace_path, std::string_view document_path) {
    const fs::path folder(workspace_folder(workspace_path));
    const fs::path doc{std::string(document_path)};
    if (folder.empty()) return std::string(document_path);
    auto d = doc.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++d) {
        if (d == doc.end() || *d != *f) return std::string(document_path);
    }
    fs::path rest;
    for (; d != doc.end(); ++d) rest /= *d;
    if (rest.empty()) return std::string(document_path);
    return rest.native();
}

namespace {

bool save_question_open_for(const MasterApp& app, std::uint32_t window_id) {
    return std::ranges::any_of(app.dialogs, [&](const DialogEntry& d) {
        const auto* s = d.state_as<SaveChangesState>();
        return d.kind == DialogKind::SaveChanges && s && s->window_id == window_id;
    });
}

bool any_save_question_open(const MasterApp& app) {
    return std::ranges::any_of(app.dialogs, [](const DialogEntry& d) { return d.kind == DialogKind::SaveChanges; });
}

bool any_window_modified(const MasterApp& app) {
    return std::ranges::any_of(app.windows, [](const WindowEntry& w) { return w.document.modified; });
}

// Closes every window without asking, so callers must first make sure that none is modified.
void apply_workspace(MasterApp& app, const std::string& path, const Workspace& ws, bool reconnect) {
    // The ids are collected first because closing a window changes the list being walked.
    std::vector<std::uint32_t> ids;
    for (const WindowEntry& w : app.windows) ids.push_back(w.id);
    for (std::uint32_t id : ids) close_window(app, id);
    disconnect(*app.engine);
    app.settings.conn = ws.conn;

    // The chart: the working settings keep their ranges (as when read from the settings).
    ChartSettingsSer chart;
    chart.x_axis_max = ws.x_axis_max;
    chart.action = ws.action;
    chart.legend_position = ws.legend_position;
    chart.time_unit = ws.time_unit;
    chart.y_left_min = ws.y_left_min;
    chart.y_left_max = ws.y_left_max;
    chart.y_right_min = ws.y_right_min;
    chart.y_right_max = ws.y_right_max;
    chart.white_background = ws.white_background;
    // This replaces the whole view, so the title and legend fields have to be set after it.
    app.chart_view = chart_view_from_settings(chart);
    app.chart_view.title = ws.chart_title;
    app.chart_view.title_visible = ws.title_visible;
    app.chart_view.show_legend = ws.show_legend;
    app.chart_series = ws.series;

    // Missing documents leave the recent files; the settings are written once for all.
    bool settings_changed = false;
    for (const WorkspaceDocument& doc : ws.documents) {
        const DocumentOpened opened = open_document_unsaved(app, resolve_document_path(path, doc.path));
        settings_changed = settings_changed || opened.settings_changed;
        if (!opened.opened) continue;
        // The placement goes to the active window, so this relies on the document just opened
        // having become the active one.
        if (app.active_window) apply_window_placement(app, *app.active_window, doc.placement, ws.dpi);
    }
    if (settings_changed) save_app_settings(app);
    app.workspace_path = path;
    if (reconnect && ws.port_open) apply_connection(app, app.settings.conn);
}

}  // namespace

void open_workspace(MasterApp& app, const std::string& path, bool reconnect) {
    auto bytes = read_document_file(path);
    if (!bytes) {
        show_message(app, "Workspace", fill_placeholders("F-4", {path}));
        return;
    }
    auto ws = read_workspace_bytes(std::move(*bytes));
    if (!ws) {
        show_message(app, "Workspace", file_error_text(ws.error()));
        return;
    }
    if (!any_window_modified(app)) {
        // An earlier open still waiting for answers is dropped, or it would later replace the
        // workspace opened now.
        app.pending_workspace.reset();
        apply_workspace(app, path, *ws, reconnect);
        return;
    }
    // Ask about every modified window first; the open goes on once they are answered.
    std::vector<std::uint32_t> modified;
    for (const WindowEntry& w : app.windows) {
        // A window whose question is already on screen is not asked about twice, as when a second
        // workspace is opened before the first is answered.
        if (w.document.modified && !save_question_open_for(app, w.id)) modified.push_back(w.id);
    }
    for (std::uint32_t id : modified) request_close_window(app, id);
    app.pending_workspace = PendingWorkspaceOpen{path, std::move(*ws), reconnect};
}

void continue_workspace_open(MasterApp& app) {
    if (!app.pending_workspace || any_save_question_open(app)) return;
    // Taken out before the check below, so a cancelled open is forgotten and not tried again in
    // the next frame.
    PendingWorkspaceOpen pending = std::move(*app.pending_workspace);
    app.pending_workspace.reset();
    // A window still modified was kept (Cancel): the open stops there.
    if (any_window_modified(app)) return;
    apply_workspace(app, pending.path, pending.workspace, pending.reconnect);
}

void save_workspace(MasterApp& app, GuiContext& gui) {
    for (std::size_t i = 0; i < app.windows.size(); ++i) {
        const PollDocument& doc = app.windows[i].document;
        // A document that is not saved, for instance because its path was not chosen, ends the
        // whole save before the workspace file is touched.
        if ((doc.modified || !doc.path) && !save_document(app, gui, i, false)) return;
    }
    std::optional<std::string> path = app.workspace_path;
    if (!path) {
        FileDialogRequest request;
        request.title = "Save Workspace";
        request.filters = {{"Workspace", {"mbw"}}};
        path = choose_save_path(gui, std::move(request), "mbw");
        if (!path) return;
    }
    // Brings the stored placements up to date before they are copied into the document list below.
    for (std::size_t i = 0; i < app.windows.size(); ++i) store_window_placement(app.windows, i);

    Workspace ws = default_workspace();
    // The link that is open, whoever opened it (the control interface too), else the
    // settings a connect from here would open.
    ws.conn = link_settings(app);
    ws.port_open = is_connected(*app.engine);
    const ChartView& v = app.chart_view;
    ws.chart_title = v.title;
    ws.y_left_min = v.y_left_min;
    ws.y_left_max = v.y_left_max;
    ws.y_right_min = v.y_right_min;
    ws.y_right_max = v.y_right_max;
    ws.action = v.action;
    ws.x_axis_max = v.x_axis_max;
    ws.legend_position = v.legend_position;
    ws.time_unit = v.time_unit;
    ws.show_legend = v.show_legend;
    ws.title_visible = v.title_visible;
    ws.white_background = v.white_background;
    ws.series = app.chart_series;
    for (const WindowEntry& w : app.windows) {
        if (!w.document.path) continue;
        ws.documents.push_back(WorkspaceDocument{stored_document_path(*path, *w.document.path), w.document.window.placement});
    }
    auto written = write_workspace_file(*path, ws);
    if (!written) {
        show_message(app, "Workspace", fill_placeholders("F-6W", {written.error()}));
        return;
    }
    // Set only after a successful write, so a failed one leaves the former path in use.
    app.workspace_path = *path;
}

}  // namespace kestrix
