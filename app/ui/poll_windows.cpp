#include "app/ui/poll_windows.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/master_app/reused_windows.h"
#include "app/master_app/style.h"
#include "app/master_app/update.h"
#include "app/master_dialogs/enter_value.h"
#include "app/master_func/function_window.h"
#include "core/model/entry.h"
#include "core/model/grid.h"
#include "core/model/messages.h"

namespace kestrix {

// ---- state dot ----

WindowStatus window_status(const PollDocument& doc) {
    if (!doc.connected || !doc.window.Enable) return WindowStatus::idle;
    if (!doc.last_status) return WindowStatus::waiting;
    return *doc.last_status == PollStatus::ok ? WindowStatus::ok : WindowStatus::failed;
}

Rgba8 window_status_color(WindowStatus status) {
    switch (status) {
        case WindowStatus::waiting: return {235, 170, 40, 255};
        case WindowStatus::ok: return {52, 168, 83, 255};
        case WindowStatus::failed: return {230, 70, 60, 255};
        default: return {130, 134, 144, 255};
    }
}

std::string_view window_status_tooltip(WindowStatus status) {
    switch (status) {
        case WindowStatus::waiting: return "connected, waiting for a reply";
        case WindowStatus::ok: return "OK";
        case WindowStatus::failed: return "last request failed";
        default: return "not connected or disabled";
    }
}

void draw_status_dot(ImDrawList& draw_list, ImVec2 centre, WindowStatus status) {
    draw_list.AddCircleFilled(centre, 5.0f, window_status_color(status).u32(), 16);
    draw_list.AddCircle(centre, 5.0f, IM_COL32(0, 0, 0, 90), 16, 1.0f);
}

std::string poll_window_identity(const WindowEntry& window) { return "mw" + std::to_string(window.window_number); }

// ---- bodies ----

namespace {

void error_label(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, kErrorRed);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

GridViewFlags view_flags(const PollWindow& w) {
    return {w.RowsDialog, w.OneBased, w.HideNames, w.DisplayAddr, w.HexMode};
}

bool any_row_linked(const MasterApp& app) {
    for (const WindowEntry& w : app.windows) {
        for (const auto& link : w.document.window.table.chart_links)
            if (link) return true;
    }
    return false;
}

}  // namespace

void poll_window_body(WindowEntry& w, bool any_link, PollWindowOutcomes& outcomes, float window_max_height) {
    PollDocument& doc = w.document;
    ImGui::TextUnformatted(window_title_text(doc).c_str());
    const std::string status = window_status_text(doc);
    if (!status.empty()) error_label(status);
    ImGui::Separator();

    GridMenuContext menu;
    menu.write_function = is_write_function(doc.window.table.function);
    menu.any_link = any_link;
    const GridOutcome outcome = value_grid(ValueGridArgs{
        .table = doc.window.table,
        .flags = view_flags(doc.window),
        .column_width = doc.window.ColumnWidth,
        .row_height = doc.window.RowHight,
        .anchor_row = w.anchor_row,
        .cursor_row = w.cursor_row,
        .edit_names = &doc.window.table,
        .id = ImGui::GetID(("grid" + std::to_string(w.window_number)).c_str()),
        .menu = &menu,
        .texts = w.grid_texts,
        .window_max_height = window_max_height,
        .area = w.follows_content ? GridArea::content : GridArea::room,
    });
    switch (outcome.tag) {
        case GridOutcome::Tag::edit_request: outcomes.edit = PollWindowOutcomes::Edit{w.id, outcome.row}; break;
        case GridOutcome::Tag::names_edited: doc.modified = true; break;
        case GridOutcome::Tag::menu_command: outcomes.menu = PollWindowOutcomes::Menu{w.id, outcome.command}; break;
        case GridOutcome::Tag::none: break;
    }
}

void control_doc_body(const ShownDocument& doc, ControlWindowState& view) {
    ImGui::TextUnformatted(doc.title.c_str());
    if (!doc.status.empty()) {
        ImGui::SameLine();
        error_label(doc.status);
    }
    ImGui::Separator();
    value_grid(ValueGridArgs{
        .table = doc.table,
        .flags = {doc.rows_mode, doc.one_based, doc.hide_names, doc.display_addr, doc.hex_mode},
        .column_width = doc.column_widths,
        .row_height = doc.row_heights,
        .anchor_row = view.anchor_row,
        .cursor_row = view.cursor_row,
        .id = ImGui::GetID(("apigrid" + std::to_string(view.window_number)).c_str()),
        .menu = nullptr,
        .texts = view.grid_texts,
    });
}

// ---- chart links ----

namespace {

// The address of a row, other than the given one, that is linked to the series already.
std::optional<std::uint64_t> address_linked_to(const MasterApp& app, const WindowEntry& window, std::uint64_t row,
                                               std::uint8_t series) {
    for (const WindowEntry& w : app.windows) {
        const ValueTable& t = w.document.window.table;
        for (std::uint64_t r = 0; r < t.chart_links.size(); ++r) {
            if (t.chart_links[r] == series && !(&w == &window && r == row)) return std::uint64_t{t.address} + r;
        }
    }
    return std::nullopt;
}

}  // namespace

void handle_chart_link_requests(MasterApp& app) {
    if (const auto request = std::exchange(app.chart_link_request, std::nullopt)) {
        WindowEntry* active = active_window_entry(app);
        if (active && active->cursor_row < active->document.window.table.rows) {
            ValueTable& table = active->document.window.table;
            const std::uint64_t c = active->cursor_row;
            if (request->series) {
                const std::uint8_t s = *request->series;
                if (!is_bit_function(table.function) && (table.formats[c] == 2 || table.formats[c] == 3)) {
                    show_message(app, "Chart", message_text("V-11"));
                } else if (const auto taken = address_linked_to(app, *active, c, s)) {
                    show_message(app, "Chart", "Address " + std::to_string(*taken) + " is already linked to series " +
                                                   std::to_string(s + 1) + ".");
                } else {
                    table.chart_links[c] = s;
                    active->document.modified = true;
                }
            } else if (table.chart_links[c]) {
                table.chart_links[c].reset();
                active->document.modified = true;
            } else {
                show_message(app, "Chart", message_text("V-13"));
            }
        }
    }
    if (std::exchange(app.unlink_all_request, false)) {
        for (WindowEntry& w : app.windows) {
            for (auto& link : w.document.window.table.chart_links) link.reset();
            w.document.modified = true;
        }
    }
}

// ---- cell edits ----

void open_cell_edit(MasterApp& app, const EditRequest& request) {
    WindowEntry* w = find_window(app, request.window_id);
    if (!w || request.row >= w->document.window.table.rows) return;
    const ValueTable& t = w->document.window.table;
    if (t.function >= 1 && t.function <= 4) {
        push_dialog(app, open_cell_write_dialog(*w, request.row, request.typed_text));
    } else {
        auto state = std::make_unique<EnterValueDialog>(new_enter_value_state(t, request.row, w->id, request.typed_text));
        state->error_text.clear();
        state->close_on_ok = true;
        push_dialog(app, DialogEntry(DialogKind::EnterValue, std::move(state)));
    }
    // The hint opens once the edit dialog has closed, in front where it is seen: the keys
    // the user goes on typing, Enter too, belong to the edit dialog.
    const std::uint32_t edit_dialog = app.dialogs.back().push_number;
    if (is_bit_function(t.function)) {
        show_hint(app, "H-1", "Coils can also be written by double-clicking the cell, by typing 0/1, or by pressing Space.",
                  edit_dialog);
    } else {
        show_hint(app, "H-2", "Registers can also be written by double-clicking the cell or typing the value.", edit_dialog);
    }
}

// ---- frames ----

namespace {

constexpr const char* kDotRoom = "      ";  // six spaces before the name keep room for the dot

// Where ImGui lays the title text out in the title bar (as its title-bar drawing does):
// the left edge of the text.
float title_text_left(const ImGuiWindow* window, const char* title_end_of_visible, const char* title) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImRect bar = window->TitleBarRect();
    const ImVec2 text_size = ImGui::CalcTextSize(title, title_end_of_visible, true);
    float pad_l = style.FramePadding.x;
    float pad_r = style.FramePadding.x;
    if (window->HasCloseButton) pad_r += ImGui::GetFontSize();  // the close button
    if (style.WindowTitleAlign.x > 0.0f && style.WindowTitleAlign.x < 1.0f) {
        const float centerness = ImSaturate(1.0f - ImFabs(style.WindowTitleAlign.x - 0.5f) * 2.0f);
        const float pad_extend = ImMin(ImMax(pad_l, pad_r), bar.GetWidth() - pad_l - pad_r - text_size.x);
        pad_l = ImMax(pad_l, pad_extend * centerness);
        pad_r = ImMax(pad_r, pad_extend * centerness);
    }
    const float left = bar.Min.x + pad_l;
    const float right = bar.Max.x - pad_r;
    return left + ImMax(0.0f, (right - left - text_size.x) * style.WindowTitleAlign.x);
}

void draw_title_dot(ImGuiWindow* window, const std::string& title, WindowStatus status) {
    const float text_left = title_text_left(window, nullptr, title.c_str());
    const float room = ImGui::CalcTextSize(kDotRoom).x;
    const ImRect bar = window->TitleBarRect();
    const ImVec2 centre(text_left + room * 0.5f, (bar.Min.y + bar.Max.y) * 0.5f);
    window->DrawList->PushClipRectFullScreen();
    draw_status_dot(*window->DrawList, centre, status);
    window->DrawList->PopClipRect();
}

// The position nearest to `pos` at which a window of the size lies inside the area the
// panels leave. Window positions are whole points: rounded into the area.
ImVec2 inside_area(ImVec2 pos, ImVec2 size, const ScreenRect& area) {
    pos.x = std::max(std::ceil(area.min.x), std::min(pos.x, std::floor(area.max.x - size.x)));
    pos.y = std::max(std::ceil(area.min.y), std::min(pos.y, std::floor(area.max.y - size.y)));
    return pos;
}

// The largest size a window may take in the area the panels leave.
ImVec2 largest_window_size(const ScreenRect& area) {
    return ImVec2(std::max(area.width() - 2, 1.0f), std::max(area.height() - 2, 1.0f));
}

// Keeps the window inside the area the panels leave, from the next frame on.
void keep_inside(ImGuiWindow* window, const ScreenRect& area) {
    const ImVec2 pos = inside_area(window->Pos, window->Size, area);
    if (pos.x != window->Pos.x || pos.y != window->Pos.y) ImGui::SetWindowPos(window, pos, ImGuiCond_Always);
}

}  // namespace

void draw_poll_windows(MasterApp& app, GuiContext&) {
    PollWindowOutcomes outcomes;
    const bool any_link = any_row_linked(app);
    const ScreenRect area = app.window_area;
    std::vector<std::uint32_t> close_requests;
    const bool any_button_pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left) ||
                                    ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
                                    ImGui::IsMouseClicked(ImGuiMouseButton_Middle);

    const ImVec2 max_size = largest_window_size(area);
    for (WindowEntry& w : app.windows) {
        if (w.minimised) continue;
        const GeometryRequest request = w.geometry_request;
        if (request.kind != GeometryRequest::Kind::none) {
            w.follows_content = request.kind == GeometryRequest::Kind::position;
            // Placed inside the area before it is drawn: a place over the bars (a document's
            // saved one, say) would otherwise show the window over the toolbar in this frame,
            // until keep_inside moves it at the next. A window fitted to its content learns
            // its size while drawing: its top left corner is kept inside now, the rest by
            // keep_inside.
            const bool sized = request.kind == GeometryRequest::Kind::position_and_size;
            const ImVec2 size = sized ? ImMin(request.size, max_size) : ImVec2(0, 0);
            ImGui::SetNextWindowPos(inside_area(request.position, size, area), ImGuiCond_Always);
            if (sized) ImGui::SetNextWindowSize(request.size, ImGuiCond_Always);
            w.geometry_request.kind = GeometryRequest::Kind::none;
        }
        next_window_size_limits(ImVec2(0, 0), max_size);
        const std::string title = kDotRoom + window_title(w);
        const std::string name = title + "###" + poll_window_identity(w);
        // A new window, or one given a new place (Cascade, Tile, fit to the grid), starts
        // as new: under a reused identity, and without the size the toolkit remembers.
        if (request.kind != GeometryRequest::Kind::none) start_window_over(name);
        w.open = true;
        const bool error_line = !window_status_text(w.document).empty();
        if (w.follows_content && request.kind == GeometryRequest::Kind::none) {
            if (ImGuiWindow* known = ImGui::FindWindowByName(name.c_str())) {
                // The red line came or went since the last frame: the toolkit fits the
                // window's height in this frame to the content it will have, the last frame's
                // with or without the line, so that no row is cut meanwhile (it could only
                // measure the new content at the end of this frame). At its greatest height
                // the grid gives up the line's room instead, scrolling: the window's content
                // never grows past that height, and does not shrink by a line it did not
                // grow by.
                const float line = ImGui::GetTextLineHeightWithSpacing();
                const float highest = std::floor(max_size.y);
                const float frame = known->SizeFull.y - known->ContentSizeIdeal.y;  // title bar and padding
                const bool at_greatest = known->SizeFull.y >= highest - 0.5f;
                if (error_line != w.error_line_shown && (error_line || !at_greatest)) {
                    const float content = error_line ? std::min(known->ContentSizeIdeal.y + line, highest - frame)
                                                     : known->ContentSizeIdeal.y - line;
                    ImGui::SetNextWindowContentSize(ImVec2(0, content));
                    known->AutoFitFramesY = 1;
                    known->AutoFitOnlyGrows = false;
                } else {
                    fit_when_content_changes(known);
                }
            }
        }
        const bool shown = ImGui::Begin(name.c_str(), &w.open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        if (window_sized_by_hand(window)) w.follows_content = false;
        // Only the window drawn on top of the pointer takes a click: where two windows
        // overlap, the one behind must not become active.
        if (any_button_pressed && ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows |
                                                         ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
            outcomes.activation = w.id;
        if (shown) poll_window_body(w, any_link, outcomes, max_size.y);
        w.error_line_shown = error_line;
        if (!window->Hidden || window->WasActive) {
            draw_title_dot(window, title, window_status(w.document));
            w.last_rect = ScreenRect{window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)};
        }
        ImGui::End();
        keep_inside(window, area);
        if (!w.open) close_requests.push_back(w.id);
    }

    if (outcomes.activation) app.active_window = *outcomes.activation;
    if (outcomes.menu) {
        // The command acts on the window whose menu it was, at the next frame.
        app.active_window = outcomes.menu->window_id;
        const GridMenuEffect effect = grid_menu_effect(outcomes.menu->command);
        if (effect.action) app.action_queue.push_back(*effect.action);
        if (effect.chart_link) app.chart_link_request = ChartLinkRequest{*effect.chart_link};
        if (effect.unlink_all) app.unlink_all_request = true;
    }
    for (std::uint32_t id : close_requests) request_close_window(app, id);

    std::optional<EditRequest> edit;
    if (outcomes.edit) edit = EditRequest{outcomes.edit->row, outcomes.edit->window_id, std::nullopt};
    else edit = std::exchange(app.edit_request, std::nullopt);
    if (edit) open_cell_edit(app, *edit);
}

namespace {

ImVec2 control_window_position(std::uint32_t doc_id, float display_width) {
    // Each document 24 points right of the one before; the steps start again at the left
    // once a window would start less than kVisible points from the display's right edge,
    // so that the documents of a long-running client never open out of sight.
    constexpr float kLeft = 420.0f, kStep = 24.0f, kVisible = 240.0f;
    const auto steps = static_cast<std::uint32_t>(std::max(1.0f, std::floor((display_width - kLeft - kVisible) / kStep)));
    return ImVec2(kLeft + kStep * static_cast<float>(doc_id % steps), 120.0f);
}

}  // namespace

void draw_control_windows(MasterApp& app, GuiContext&) {
    // A reference to the published list: it stays as it is while this frame reads it.
    const auto documents = app.shown_documents ? app.shown_documents->snapshot() : std::make_shared<const ShownDocumentList>();
    std::set<std::uint32_t> shown;
    for (const auto& doc : *documents) shown.insert(doc->id);
    std::erase_if(app.control_windows, [&](const auto& entry) { return !shown.contains(entry.first); });
    const ScreenRect area = app.window_area;
    const ImVec2 max_size = largest_window_size(area);
    for (const auto& shown_doc : *documents) {
        const ShownDocument& doc = *shown_doc;
        ControlWindowState& view = app.control_windows[doc.id];
        const bool first = view.window_number == 0;
        if (first) {
            std::vector<std::uint32_t> numbers;
            for (const auto& [id, other] : app.control_windows) numbers.push_back(other.window_number);
            view.window_number = lowest_free_number(std::move(numbers));
        }
        const std::string name =
            doc.caption + " (control API, read-only)###apiw" + std::to_string(view.window_number);
        ImGui::SetNextWindowPos(control_window_position(doc.id, ImGui::GetMainViewport()->Size.x), ImGuiCond_FirstUseEver);
        if (first) start_window_over(name);  // a closed document's window serves this one
        // The window follows its content (the counters line widens as the counts grow)
        // until it is sized by hand, within the room the panels leave. The limits come
        // first: the fitted size is measured within them, in whole points.
        next_window_size_limits(ImVec2(0, 0), max_size);
        if (view.follows_content && !first) {
            if (ImGuiWindow* known = ImGui::FindWindowByName(name.c_str())) fit_when_content_changes(known);
        }
        const bool drawn = ImGui::Begin(name.c_str(), nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
        if (window_sized_by_hand(ImGui::GetCurrentWindow())) view.follows_content = false;
        if (drawn) control_doc_body(doc, view);
        ImGui::End();
    }
}

}  // namespace kestrix
