#include "app/ui/poll_windows.h"

#include <mutex>
#include <set>
#include <string>

#include <imgui.h>

#include "app/master_app/style.h"
#include "core/model/grid.h"
#include "core/model/table.h"

namespace kestrix {

void handle_chart_link_requests(MasterApp& app) {
    // Linking cells to chart series arrives with the value grid; the requests are taken
    // so that they do not pile up.
    app.chart_link_request.reset();
    app.unlink_all_request = false;
}

std::string poll_window_identity(const WindowEntry& window) {
    return "mw" + std::to_string(window.id) + "_" + std::to_string(window.id_generation);
}

namespace {

// The rows as plain text lines: address, name, value. Only the rows in view are laid out.
void plain_rows(const ValueTable& table, bool one_based, bool hide_names) {
    ImGui::BeginChild("rows");
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(std::min<std::uint64_t>(table.rows, INT32_MAX)));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const auto row = static_cast<std::uint64_t>(i);
            const std::uint64_t address = table.address + row + (one_based ? 1 : 0);
            const std::string value = table.formats[row] == kContinuationFormat ? "--" : cell_text(table, row, false);
            if (hide_names || table.cells[row].name.empty()) {
                ImGui::Text("%llu = %s", static_cast<unsigned long long>(address), value.c_str());
            } else {
                ImGui::Text("%llu = %s  %s", static_cast<unsigned long long>(address), table.cells[row].name.c_str(),
                            value.c_str());
            }
        }
    }
    ImGui::EndChild();
}

void error_line(const std::string& text) {
    if (text.empty()) return;
    ImGui::PushStyleColor(ImGuiCol_Text, kErrorRed);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

}  // namespace

void draw_poll_windows(MasterApp& app, GuiContext&) {
    std::vector<std::uint32_t> close_requests;
    for (WindowEntry& w : app.windows) {
        if (w.minimised) continue;
        if (w.geometry_request.kind != GeometryRequest::Kind::none) {
            ++w.id_generation;
            ImGui::SetNextWindowPos(w.geometry_request.position, ImGuiCond_Always);
            if (w.geometry_request.kind == GeometryRequest::Kind::position_and_size) {
                ImGui::SetNextWindowSize(w.geometry_request.size, ImGuiCond_Always);
            } else {
                ImGui::SetNextWindowSize(ImVec2(360, 300), ImGuiCond_Always);
            }
            w.geometry_request.kind = GeometryRequest::Kind::none;
        }
        const std::string name = window_title(w) + "###" + poll_window_identity(w);
        w.open = true;
        const bool shown = ImGui::Begin(name.c_str(), &w.open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
        if (ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows) &&
            (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right))) {
            app.active_window = w.id;
        }
        const ImVec2 pos = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        w.last_rect = ScreenRect{pos, ImVec2(pos.x + size.x, pos.y + size.y)};
        if (shown) {
            const PollDocument& doc = w.document;
            ImGui::TextUnformatted(window_title_text(doc).c_str());
            error_line(window_status_text(doc));
            ImGui::Separator();
            plain_rows(doc.window.table, doc.window.OneBased, doc.window.HideNames);
        }
        ImGui::End();
        if (!w.open) close_requests.push_back(w.id);
    }
    for (std::uint32_t id : close_requests) request_close_window(app, id);
}

void draw_control_windows(MasterApp& app, GuiContext&) {
    // A reference to the published list: it stays as it is while this frame reads it.
    const auto documents = app.shown_documents ? app.shown_documents->snapshot() : std::make_shared<const ShownDocumentList>();
    std::set<std::uint32_t> shown;
    for (const auto& shown_doc : *documents) {
        const ShownDocument& doc = *shown_doc;
        shown.insert(doc.id);
        app.control_windows.try_emplace(doc.id);
        const std::string name = doc.caption + "###api" + std::to_string(doc.id);
        ImGui::SetNextWindowSize(ImVec2(360, 300), ImGuiCond_FirstUseEver);
        if (ImGui::Begin(name.c_str(), nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
            ImGui::TextUnformatted(doc.title.c_str());
            if (!doc.status.empty()) {
                ImGui::SameLine();
                error_line(doc.status);
            }
            ImGui::Separator();
            plain_rows(doc.table, doc.one_based, true);
        }
        ImGui::End();
    }
    std::erase_if(app.control_windows, [&](const auto& entry) { return !shown.contains(entry.first); });
}

}  // namespace kestrix
