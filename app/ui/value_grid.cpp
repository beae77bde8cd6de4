/*
 * Draws a table of values as a scrolling grid inside an ImGui child window and turns what the user
 * does there into a single outcome per frame. value_grid refreshes the caller's text cache first,
 * because its widest text decides the column widths in grid_geometry; it then sizes the child,
 * finds the lines and columns in view and walks those cell by cell. Cell positions are content
 * coordinates, moved to the screen by the scrolled origin. The selection runs between the caller's
 * anchor and cursor rows, while a running drag and the right-clicked row are kept in the child's
 * ImGui storage from frame to frame.
 */
#include "app/ui/value_grid.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/gui/fonts.h"
#include "app/master_app/style.h"

namespace kestrix {

namespace {

// In points, for name and value cells alike, where no width is stored.
constexpr float kDefaultCellWidth = 78;

float stored_points(std::uint32_t tenths) { return static_cast<float>(tenths) / 10.0f; }

// Storage keys in the grid's child window.
constexpr ImGuiID kMenuRowLow = 0x6D656E75;   // the right-clicked row, low and high halves
constexpr ImGuiID kMenuRowHigh = 0x6D656E76;
constexpr ImGuiID kDragging = 0x64726167;     // a drag selection is running

ImFont* measure_font() { return text_style_font(TextStyle::monospace); }
ImFont* cell_font() { return text_style_font(TextStyle::button); }

// Gives the width in the monospace font first and in the cell font second, without wrapping. The
// first sizes the columns, the second centres the drawn text.
std::array<float, 2> measure_text(std::string_view text) {
    ImFont* mono = measure_font();
    ImFont* cell = cell_font();
    const char* b = text.data();
    const char* e = b + text.size();
    return {mono->CalcTextSizeA(mono->FontSize, FLT_MAX, 0, b, e).x, cell->CalcTextSizeA(cell->FontSize, FLT_MAX, 0, b, e).x};
}

// The header cells are plain drawing, not ImGui items, so hovering is tested on the rectangle. The
// window test keeps the tip away while another window covers the grid.
void tooltip_over(const ImRect& r, const char* text) {
    if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(r.Min, r.Max)) ImGui::SetTooltip("%s", text);
}

// Text drawn with a cell's own font record: size, strong (a second pass one pixel to the
// right) and italic (the glyphs sheared).
void draw_cell_text(ImDrawList* dl, const ImRect& cell, const std::string& text, float width, ImU32 color,
                    const CellFontStyle& style) {
    ImFont* font = cell_font();
    const float size = style.size.value_or(font->FontSize);
    // The width passed in belongs to the font's own size, so a cell with its own size is measured
    // again or it would sit off centre.
    if (style.size) width = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
    // Centred and rounded down to whole pixels: a text 50 wide in a cell 78 wide starts 14 from
    // the left edge. A text wider than the cell starts left of it and is cut by the clip
    // rectangle.
    const ImVec2 pos(std::floor(cell.Min.x + (cell.GetWidth() - width) * 0.5f),
                     std::floor(cell.Min.y + (cell.GetHeight() - size) * 0.5f));
    const ImVec4 clip(cell.Min.x, cell.Min.y, cell.Max.x, cell.Max.y);
    // Taken before both passes, so that the shear below also moves the second pass of strong text.
    const int first_vertex = dl->VtxBuffer.Size;
    dl->AddText(font, size, pos, color, text.data(), text.data() + text.size(), 0, &clip);
    if (style.strong)
        dl->AddText(font, size, ImVec2(pos.x + 1, pos.y), color, text.data(), text.data() + text.size(), 0, &clip);
    if (style.italic) {
        const float base = pos.y + size;
        // Vertices shift right in proportion to their height above the bottom of the text: at size
        // 15 the top edge moves by 3, the bottom edge not at all.
        for (int v = first_vertex; v < dl->VtxBuffer.Size; ++v) dl->VtxBuffer[v].pos.x += (base - dl->VtxBuffer[v].pos.y) * 0.2f;
    }
}

// The part of the grid in view; end_line is one past the last line drawn.
struct Visible {
    std::uint64_t first_line = 0;  // data lines, 0-based
    std::uint64_t end_line = 0;
    float min_x = 0, max_x = 0;    // content coordinates in view
};

}  // namespace

// Red is the lowest byte, so 0x000000FF gives opaque red; the top byte is ignored.
ImU32 cell_color(std::uint32_t bgr) {
    return IM_COL32(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF, 255);
}

// Places the columns from left to right with a running x. With names shown, no stored widths and
// value texts that fit in 78, the first name cell starts at 30, its value cell at 110, the next
// column at 190.
GridGeometry grid_geometry(const GridLayout& layout, float widest_text, const GridViewFlags& flags,
                           std::span<const std::uint32_t> column_width, std::span<const std::uint32_t> row_height,
                           float frame_height, float button_margin_x) {
    GridGeometry g;
    g.layout = layout;
    g.names = !flags.hide_names;
    g.value_text_width = widest_text + 2 * button_margin_x + 4;
    // A stored height of 120 means 12 points and is raised to 14; the next step raises it further
    // to the frame height, so that a name field fits in the line.
    g.row_height = row_height.empty() ? 18.0f : std::max(stored_points(row_height[0]), 14.0f);
    g.row_height = std::max(g.row_height, frame_height);
    const auto columns = static_cast<std::size_t>(layout.columns);
    g.name_widths.resize(columns);
    g.value_widths.resize(columns);
    g.name_x.resize(columns);
    g.value_x.resize(columns);
    float x = kOffsetColumnWidth + kGridSpacing;
    float sum = 0;
    for (std::size_t j = 0; j < columns; ++j) {
        float n = kDefaultCellWidth;
        // Columns beyond the stored pairs take the sizes of the first pair: with four entries, the
        // third column looks for entries 4 and 5 and falls back to 0 and 1.
        if (2 * j < column_width.size()) n = stored_points(column_width[2 * j]);
        else if (!column_width.empty()) n = stored_points(column_width[0]);
        float v = kDefaultCellWidth;
        if (2 * j + 1 < column_width.size()) v = stored_points(column_width[2 * j + 1]);
        else if (column_width.size() >= 2) v = stored_points(column_width[1]);
        g.name_widths[j] = std::max(n, 30.0f);
        // A stored width can widen a value cell but not make it narrower than the widest text.
        g.value_widths[j] = std::max(g.value_text_width, std::max(v, 40.0f));
        if (g.names) {
            g.name_x[j] = x;
            x += g.name_widths[j] + kGridSpacing;
            sum += g.name_widths[j] + kGridSpacing;
        }
        // With names hidden, name_x stays 0 while name_widths is still filled, so users of the
        // geometry must check names first.
        g.value_x[j] = x;
        x += g.value_widths[j] + kGridSpacing;
        sum += g.value_widths[j] + kGridSpacing;
    }
    // The sum leaves out the offset column; the 54 covers its 30 points with spacing and leaves 24
    // free at the right.
    g.content_width = sum + 54;
    // One line more than the data, for the header.
    g.content_height = (g.row_height + kGridSpacing) * static_cast<float>(layout.rows_per_column + 1);
    return g;
}

GridOutcome value_grid(const ValueGridArgs& a) {
    const ValueTable& table = a.table;
    const GridViewFlags& flags = a.flags;
    const ImGuiStyle& style = ImGui::GetStyle();
    const GridLayout layout = grid_layout(table, flags.rows_dialog, flags.hex_mode);

    // Must run before the geometry and the drawing, which read the widest text and the per-row
    // entries from the cache.
    refresh_grid_texts(a.texts, table, measure_text, measure_font());
    float widest = a.texts.widest;
    // The address prefix is made later, cell by cell, so its room is reserved here by measuring a
    // blank one in the monospace font.
    if (flags.display_addr) widest += measure_text("       = ")[0] - measure_text(" ")[0];
    const GridGeometry geo = grid_geometry(layout, widest, flags, a.column_width, a.row_height,
                                           ImGui::GetFrameHeight(), style.FramePadding.x);
    const float H = geo.row_height;
    // Distance from the top of one line to the top of the next; the cell itself is H high.
    const float pitch = H + kGridSpacing;

    // The scroll area: at least the content up to the screen's limits, at most those.
    const ImVec2 screen = ImGui::GetMainViewport()->Size;
    // On a screen of 1920 by 1080 the limits are 1830 by 860.
    ImVec2 max_size(std::max(screen.x - 90, 240.0f), std::max(screen.y - 220, 160.0f));
    if (a.window_max_height > 0) {
        const ImGuiWindow* holder = ImGui::GetCurrentWindowRead();
        // Height already used above the grid, title included. It has to be read before BeginChild,
        // while the holding window is still the current one. With a limit of 600, 80 above and a
        // padding of 8, the grid gets 512.
        const float above = ImGui::GetCursorScreenPos().y - holder->Pos.y;
        max_size.y = std::max(std::floor(a.window_max_height - above - holder->WindowPadding.y), 160.0f);
    }
    const ImVec2 whole(std::min(geo.content_width, max_size.x), std::min(geo.content_height, max_size.y));
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ImVec2 size;
    switch (a.area) {
        case GridArea::at_least_content:
            // std::clamp needs its lower bound no greater than the upper one, which holds because
            // whole was cut to max_size.
            size = ImVec2(std::clamp(avail.x, whole.x, max_size.x), std::clamp(avail.y, whole.y, max_size.y));
            break;
        case GridArea::content: {
            // A grid cut to the limits on one axis scrolls along it: its scroll bar takes
            // room across, which the area keeps for it.
            size = whole;
            if (geo.content_height > whole.y) size.x = std::min(size.x + style.ScrollbarSize, max_size.x);
            if (geo.content_width > whole.x) size.y = std::min(size.y + style.ScrollbarSize, max_size.y);
            break;
        }
        case GridArea::room: {
            // However small the window was made, the header line and a row stay in view.
            const ImVec2 least(std::min(whole.x, 4 * kOffsetColumnWidth), std::min(whole.y, 2 * pitch + style.ScrollbarSize));
            size = ImVec2(std::max(avail.x, least.x), std::max(avail.y, least.y));
            break;
        }
    }

    GridOutcome outcome;
    GridMenuCommand slot = kGridMenuEmpty;

    ImGui::PushID(static_cast<int>(a.id));
    // Cells out of view are never submitted, so ImGui could not work out the scroll range itself;
    // it is told the full size before the child begins.
    ImGui::SetNextWindowContentSize(ImVec2(geo.content_width, geo.content_height));
    // No padding, so that content (0, 0) is the child's corner. It is popped right after
    // BeginChild so that the context menu keeps its normal padding.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const bool open = ImGui::BeginChild("grid", size, false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PopStyleVar();
    // EndChild is due even when BeginChild returns false; the selection stays as it was.
    if (!open) {
        ImGui::EndChild();
        ImGui::PopID();
        return outcome;
    }
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* dl = window->DrawList;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Read before any name field moves the cursor.
    const ImVec2 origin = ImGui::GetCursorScreenPos();  // content (0, 0), scrolled
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool shift = ImGui::GetIO().KeyShift;

    Visible vis;
    {
        // With a pitch of 20 and a scroll of 50, top is 30 and the first line is 1, which spans 40
        // to 58 and is partly in view. While the header shows, top is negative and is raised to 0
        // before the unsigned cast.
        const float top = ImGui::GetScrollY() - pitch;  // the header line comes first
        const float bottom = ImGui::GetScrollY() + window->InnerRect.GetHeight();
        vis.first_line = static_cast<std::uint64_t>(std::max(0.0f, std::floor(top / pitch)));
        // The header is not subtracted here, so the range may run a line past the lower edge; it
        // ends at the last line of the layout.
        vis.end_line = std::min<std::uint64_t>(layout.rows_per_column,
                                               static_cast<std::uint64_t>(std::max(0.0f, std::ceil(bottom / pitch))));
        vis.min_x = ImGui::GetScrollX();
        vis.max_x = ImGui::GetScrollX() + window->InnerRect.GetWidth();
    }
    const auto in_view_x = [&](float x, float w) { return x + w >= vis.min_x && x <= vis.max_x; };
    const auto rect = [&](float x, float y, float w) {
        return ImRect(ImVec2(origin.x + x, origin.y + y), ImVec2(origin.x + x + w, origin.y + y + H));
    };
    // A grid column's name cell (when shown) before its value cell.
    const auto name_room = [&](std::uint64_t j) { return geo.names ? geo.name_widths[j] + kGridSpacing : 0.0f; };
    const auto column_left = [&](std::uint64_t j) { return geo.value_x[j] - name_room(j); };
    // The columns are narrowed from both ends to a half-open run that touches the view. If none
    // does, the run is empty and no cell is drawn.
    std::uint64_t first_column = 0;
    std::uint64_t end_column = layout.columns;
    while (first_column < end_column &&
           !in_view_x(column_left(first_column), geo.value_widths[first_column] + name_room(first_column)))
        ++first_column;
    while (end_column > first_column && column_left(end_column - 1) > vis.max_x) --end_column;

    const ImU32 weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const ImU32 normal_text = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 on_selection = active_palette().on_accent.u32();
    const ImU32 strong = active_palette().text_strong.u32();

    // Header line.
    if (ImGui::GetScrollY() < pitch) {
        // The header lies at content y 0 and scrolls away with the lines.
        for (std::uint64_t j = first_column; j < end_column; ++j) {
            if (geo.names) {
                const ImRect r = rect(geo.name_x[j], 0, geo.name_widths[j]);
                dl->AddText(ImVec2(r.Min.x + 4, r.Min.y + (H - ImGui::GetFontSize()) * 0.5f), weak, "Name");
                tooltip_over(r, "Optional label for each value; saved with the file");
            }
            const ImRect r = rect(geo.value_x[j], 0, geo.value_widths[j]);
            const std::string header =
                grid_column_header(layout, j, table.function, table.quantity, flags.one_based, flags.hex_mode);
            const float w = ImGui::CalcTextSize(header.c_str()).x;
            dl->AddText(ImVec2(r.Max.x - 8 - w, r.Min.y + (H - ImGui::GetFontSize()) * 0.5f), strong, header.c_str());
            tooltip_over(r, flags.hex_mode ? "Address of the first value in this column (hex)"
                                           : "Address of the first value in this column");
        }
    }

    // The stored flag tells a drag begun on a cell from a button pressed elsewhere. It is dropped
    // once the button is up, even if released outside the grid.
    const bool dragging = storage->GetBool(kDragging, false) && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    if (!dragging) storage->SetBool(kDragging, false);
    std::string text;

    for (std::uint64_t line = vis.first_line; line < vis.end_line; ++line) {
        const float y = pitch * static_cast<float>(line + 1);
        if (in_view_x(0, kOffsetColumnWidth)) {
            char offset[24];
            std::snprintf(offset, sizeof offset, "%llu", static_cast<unsigned long long>(line));
            const float w = ImGui::CalcTextSize(offset).x;
            dl->AddText(ImVec2(origin.x + kOffsetColumnWidth - w - 2, origin.y + y + (H - ImGui::GetFontSize()) * 0.5f), weak,
                        offset);
        }
        for (std::uint64_t j = first_column; j < end_column; ++j) {
            const auto row = grid_row_at(layout, j, line);
            if (!row) continue;  // a blank cell pair
            const std::uint64_t i = *row;
            // Such a row gets no name field and no edit request, but can still be selected.
            const bool continuation = is_continuation_row(table, i);
            const CellColors colors = cell_colors(table, i);

            // Name cell.
            if (geo.names && a.edit_names && !continuation && in_view_x(geo.name_x[j], geo.name_widths[j])) {
                const ImRect r = rect(geo.name_x[j], y, geo.name_widths[j]);
                ImGui::SetCursorScreenPos(r.Min);
                // The row number keeps the fields apart, as they share one label, and keeps the
                // focus with its row when the grid scrolls.
                ImGui::PushID(static_cast<int>(i));
                // Makes the field exactly as high as the line: with H 20 and a font size of 13,
                // the padding is 3.5 above and below.
                ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                                    ImVec2(style.FramePadding.x, std::max(0.0f, (H - ImGui::GetFontSize()) * 0.5f)));
                // Kept in a variable so that the push and the pop of the colour match.
                const bool colored = table.cells[i].cnc && colors.back;
                if (colored) ImGui::PushStyleColor(ImGuiCol_FrameBg, cell_color(*colors.back));
                ImGui::SetNextItemWidth(geo.name_widths[j]);
                // A row gets attributes of its own only when its name is typed.
                std::string name = table.cells[i].name;
                if (ImGui::InputText("##name", &name)) {
                    a.edit_names->cells[i].name = std::move(name);
                    outcome.tag = GridOutcome::Tag::names_edited;
                }
                if (colored) ImGui::PopStyleColor();
                ImGui::PopStyleVar();
                ImGui::PopID();
            }

            // Value cell.
            if (!in_view_x(geo.value_x[j], geo.value_widths[j])) continue;
            const ImRect r = rect(geo.value_x[j], y, geo.value_widths[j]);
            // Hashes the full 64-bit row, seeded with the child's ID, so that grids in different
            // windows do not share cell IDs.
            const ImGuiID id = ImHashData(&i, sizeof i, window->ID);
            if (!ImGui::ItemAdd(r, id)) continue;
            bool hovered = false, held = false;
            // Reacts when the button goes down, not on release, so a drag can start from the
            // pressed cell.
            const bool pressed = ImGui::ButtonBehavior(r, id, &hovered, &held,
                                                       static_cast<int>(ImGuiButtonFlags_PressedOnClick) | static_cast<int>(ImGuiButtonFlags_MouseButtonLeft));
            if (pressed) {
                // Shift keeps the anchor: a click on row 5 and a Shift+click on row 9 select 5 to
                // 9.
                if (shift) {
                    a.cursor_row = i;
                } else {
                    a.anchor_row = a.cursor_row = i;
                }
                // The local dragging was read before the loop, so dragging takes effect from the
                // next frame.
                storage->SetBool(kDragging, true);
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && !continuation) {
                    outcome.tag = GridOutcome::Tag::edit_request;
                    outcome.row = i;
                }
            } else if (dragging && r.Contains(mouse)) {
                // The rectangle is tested instead of hovered, because while the pressed cell is
                // ImGui's active item the others do not report hovering.
                a.cursor_row = i;
            }
            if (a.menu && hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
                a.anchor_row = a.cursor_row = i;
                // ImGui's storage holds 32-bit integers, so the row takes two entries. It must be
                // kept because the menu stays open over later frames.
                storage->SetInt(kMenuRowLow, static_cast<int>(static_cast<std::uint32_t>(i)));
                storage->SetInt(kMenuRowHigh, static_cast<int>(static_cast<std::uint32_t>(i >> 32)));
                // The ID must be formed exactly as for BeginPopupEx below, or the menu would not
                // appear.
                ImGui::OpenPopupEx(window->GetID("cellmenu"));
            }

            // Both ends are included, and the cursor may lie before the anchor.
            const bool selected = std::min(a.anchor_row, a.cursor_row) <= i && i <= std::max(a.anchor_row, a.cursor_row);
            ImU32 fill;
            ImU32 text_color = normal_text;
            // A cell's own background wins over the selection fill; such a cell shows its
            // selection as an outline instead.
            if (colors.back) {
                fill = cell_color(*colors.back);
            } else if (selected) {
                fill = ImGui::GetColorU32(held ? ImGuiCol_HeaderActive : ImGuiCol_Header);
                if (!held) text_color = on_selection;  // the text on the selection fill
            } else {
                fill = ImGui::GetColorU32(held ? ImGuiCol_ButtonActive : hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button);
            }
            // Comes last, so that a cell's own text colour also wins over the selection's.
            if (colors.text) text_color = cell_color(*colors.text);
            ImGui::RenderFrame(r.Min, r.Max, fill, true, style.FrameRounding);
            if (selected && colors.back)
                dl->AddRect(r.Min, r.Max, ImGui::GetColorU32(ImGuiCol_HeaderActive), style.FrameRounding, 0, 2.0f);

            const GridCellText& cached = a.texts.rows[i];
            const std::string* shown = &cached.text;
            float width = cached.draw_width;
            if (flags.display_addr) {
                // The cached width is for the bare value, so the prefixed text is measured again
                // in the cell font.
                text = grid_address_prefix(layout, j, line, flags.one_based, flags.hex_mode);
                text += cached.text;
                shown = &text;
                width = measure_text(text)[1];
            }
            draw_cell_text(dl, r, *shown, width, text_color,
                           cell_font_style(table.cells[i].font));
        }
    }

    // The context menu of the right-clicked cell.
    if (a.menu && ImGui::BeginPopupEx(window->GetID("cellmenu"), ImGuiWindowFlags_AlwaysAutoResize |
                                                                      ImGuiWindowFlags_NoTitleBar |
                                                                      ImGuiWindowFlags_NoSavedSettings)) {
        // Each half goes through a 32-bit unsigned type; a low half stored as a negative int would
        // otherwise fill the upper bits with ones.
        const std::uint64_t row = static_cast<std::uint32_t>(storage->GetInt(kMenuRowLow)) |
                                  (std::uint64_t{static_cast<std::uint32_t>(storage->GetInt(kMenuRowHigh))} << 32);
        RowChartLink link;
        // The row was stored in an earlier frame and may lie beyond the links; the menu then gets
        // the default link.
        if (row < table.chart_links.size() && table.chart_links[row]) link = {true, *table.chart_links[row]};
        grid_context_menu(*a.menu, link, slot);
        ImGui::EndPopup();
    }

    ImGui::EndChild();
    ImGui::PopID();

    // A frame reports one thing, so a menu command gives way to a cell edit or a changed name.
    if (outcome.tag == GridOutcome::Tag::none && slot != kGridMenuEmpty) {
        outcome.tag = GridOutcome::Tag::menu_command;
        outcome.command = slot;
    }
    return outcome;
}

}  // namespace kestrix
