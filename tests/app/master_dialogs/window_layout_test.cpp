// The layout of every dialog, tool window and poll window, on a headless ImGui context at
// the default 1000 x 700, in both themes: each window opens with content that stresses it
// and, after a few frames, is checked through the toolkit's own layout records:
// - no item past the visible area: the extent of everything laid out in the window (the
//   toolkit's content size, the reach of every item's rectangle) lies inside the window's
//   padded inner rectangle, in the window and in each of its child windows that does not
//   scroll sideways;
// - a vertical scroll bar only where the content is taller than the window may grow, and
//   never one with nothing to scroll; no horizontal scroll bar on a top-level window;
// - the title fits beside the close box;
// - every text on a row stands on one text line: a label beside a field on the line of
//   the field's text; and no text is cut inside its frame (both read from the glyphs the
//   toolkit laid out, through the font).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/cell_dlgs/cell_state.h"
#include "app/master_app/documents.h"
#include "app/master_app/executor.h"
#include "app/master_app/update.h"
#include "app/master_dialogs/connection_setup.h"
#include "app/master_dialogs/dialog_host.h"
#include "app/master_dialogs/placement.h"
#include "app/master_func/function_dialog.h"
#include "app/master_func/tool_windows.h"
#include "app/ui/poll_windows.h"
#include "core/base/localtime.h"
#include "core/comm/engine.h"
#include "core/comm/traffic.h"
#include "core/model/grid.h"
#include "core/model/messages.h"
#include "tests/support/fake_slave.h"
#include "tests/support/gui_driver.h"

namespace kestrix {
namespace {

using test::GuiDriver;
using test::GuiTestApp;

constexpr float kSlack = 1.0f;  // positions are rounded to whole points

std::string visible_title(const ImGuiWindow* window) {
    const char* end = ImGui::FindRenderedTextEnd(window->Name);
    return std::string(window->Name, static_cast<std::size_t>(end - window->Name));
}

// The width the title bar needs to show the whole title beside its buttons, as the
// toolkit lays the title bar out.
float title_bar_need(const ImGuiWindow* window) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string title = visible_title(window);
    float need = style.FramePadding.x * 2 + ImGui::CalcTextSize(title.c_str()).x;
    const float button = ImGui::GetFontSize() + style.ItemInnerSpacing.x;
    if (window->HasCloseButton) need += button;
    if (!(window->Flags & ImGuiWindowFlags_NoCollapse) && style.WindowMenuButtonPosition != ImGuiDir_None) need += button;
    return need;
}

// A piece of text as the toolkit laid it out: glyphs drawn one after another on one
// text line.
struct TextRun {
    std::string text;
    float line_top = 0;  // the top of the font's line box
    float line_height = 0;
    float left = 0;      // the pen position of the first glyph
    float right = 0;
};

// The texts drawn into a draw list, found by the glyphs' atlas coordinates: each glyph is
// a quad whose corners carry the glyph's U0,V0 .. U1,V1. A glyph that its frame cut at
// the right (a combo box's text under its arrow) keeps U0,V0 but has a smaller U1; such
// glyphs go to `cut`.
std::vector<TextRun> text_runs(const ImDrawList* dl, std::vector<std::string>* cut = nullptr) {
    struct Found {
        const ImFont* font;
        const ImFontGlyph* glyph;
    };
    std::map<std::pair<float, float>, Found> by_uv;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        for (const ImFontGlyph& g : font->Glyphs) {
            if (g.Visible) by_uv.emplace(std::make_pair(g.U0, g.V0), Found{font, &g});
        }
    }
    std::vector<TextRun> runs;
    int last_glyph_end = -1;
    for (int v = 0; v + 3 < dl->VtxBuffer.Size; ++v) {
        const ImDrawVert* q = &dl->VtxBuffer[v];
        const auto it = by_uv.find({q[0].uv.x, q[0].uv.y});
        if (it == by_uv.end()) continue;
        const ImFontGlyph& g = *it->second.glyph;
        if (q[1].uv.x < g.U1 && q[1].uv.y == g.V0 && q[3].uv.x == g.U0 && cut) {
            char utf8[5] = {};
            ImTextCharToUtf8(utf8, g.Codepoint);
            cut->push_back((runs.empty() || last_glyph_end != v ? std::string() : runs.back().text) + utf8);
        }
        if (q[1].uv.x != g.U1 || q[2].uv.y != g.V1 || q[3].uv.x != g.U0 || g.Y1 <= g.Y0) continue;
        const float scale = (q[2].pos.y - q[0].pos.y) / (g.Y1 - g.Y0);
        const float top = q[0].pos.y - g.Y0 * scale;
        const float left = q[0].pos.x - g.X0 * scale;
        const bool joins = !runs.empty() && last_glyph_end == v && std::abs(runs.back().line_top - top) < 0.01f &&
                           left >= runs.back().left;
        if (!joins) runs.push_back({"", top, it->second.font->FontSize * scale, left, left});
        char utf8[5] = {};
        ImTextCharToUtf8(utf8, g.Codepoint);
        runs.back().text += utf8;
        runs.back().right = q[1].pos.x;
        last_glyph_end = v + 4;
        v += 3;
    }
    return runs;
}

// Texts side by side on a row whose text lines differ: a label drawn at the top of its
// row beside a field whose text sits one frame padding lower. Texts farther apart belong
// to columns of their own (groups side by side), whose rows need not meet.
void check_text_lines(const ImDrawList* dl, const std::function<void(const std::string&)>& fault) {
    std::vector<std::string> cut;
    const std::vector<TextRun> runs = text_runs(dl, &cut);
    for (const std::string& text : cut) fault("the text \"" + text + "\" is cut inside its frame");
    for (std::size_t a = 0; a < runs.size(); ++a) {
        for (std::size_t b = a + 1; b < runs.size(); ++b) {
            const TextRun &x = runs[a], &y = runs[b];
            const float overlap = std::min(x.line_top + x.line_height, y.line_top + y.line_height) - std::max(x.line_top, y.line_top);
            // Side by side: the nearer ends at most four line heights apart (a label and
            // the text of its field, or of a value centred in its field).
            const float gap = std::max(x.left, y.left) - std::min(x.right, y.right);
            if (overlap > 2.0f && gap < 4 * x.line_height && std::abs(x.line_top - y.line_top) > kSlack) {
                std::ostringstream s;
                s << "\"" << x.text << "\" and \"" << y.text << "\" stand on one row " << std::abs(x.line_top - y.line_top)
                  << " points apart";
                fault(s.str());
            }
        }
    }
}

// The faults of one window (and of its child windows), as readable lines.
void check_window(const ImGuiWindow* w, float max_height, bool top, std::vector<std::string>& faults) {
    const std::string name = top ? visible_title(w) : std::string(w->Name);
    const auto fault = [&](const std::string& what) {
        std::ostringstream s;
        s << name << ": " << what << " (size " << w->Size.x << " x " << w->Size.y << ", content " << w->ContentSize.x
          << " x " << w->ContentSize.y << ", ideal " << w->ContentSizeIdeal.x << " x " << w->ContentSizeIdeal.y
          << ", inner " << w->InnerRect.GetWidth() << " x " << w->InnerRect.GetHeight() << ", pad " << w->WindowPadding.x
          << ", title " << w->TitleBarHeight() << ", smax " << w->ScrollMax.y << ")";
        faults.push_back(s.str());
    };
    const float pad_x = w->WindowPadding.x, pad_y = w->WindowPadding.y;
    const bool sideways = (w->Flags & ImGuiWindowFlags_HorizontalScrollbar) != 0;
    // A multiline text field (a child frame the toolkit makes unmovable) lays its text out
    // one frame padding in and reports that much more width than it shows.
    const float field = (w->Flags & ImGuiWindowFlags_NoMove) && !top ? ImGui::GetStyle().FramePadding.x : 0.0f;
    if (!sideways && pad_x + w->ContentSize.x > w->Size.x - w->ScrollbarSizes.x - pad_x + field + kSlack)
        fault("an item reaches past the right edge");
    if (top && w->ScrollbarX) fault("a horizontal scroll bar");
    if (w->ScrollbarY && w->ScrollMax.y <= 0) fault("a vertical scroll bar with nothing to scroll");
    const bool taller = w->ContentSize.y + 2 * pad_y > w->InnerRect.GetHeight() + kSlack;
    if (taller && !w->ScrollbarY) fault("content below the bottom edge without a scroll bar");
    if (top && w->ScrollbarY && w->Size.y < max_height - kSlack)
        fault("a vertical scroll bar while the window could grow to " + std::to_string(max_height));

    if (top && title_bar_need(w) > w->Size.x + kSlack) fault("the title is cut");
    if (top) check_text_lines(w->DrawList, fault);
    // What is only drawn, not laid out (group borders, the grid's cells), must not be cut
    // either: every point of the window's drawing lies inside the clip rectangle it was
    // drawn under, less the window's own frame drawn from edge to edge (separators) and
    // the fringe of anti-aliased edges; in a child area that never scrolls (the chart's
    // plot) as well.
    if ((top && !w->ScrollbarY) || (w->Flags & ImGuiWindowFlags_NoScrollbar)) {
        const ImDrawList* dl = w->DrawList;
        const float left = w->Pos.x, right = w->Pos.x + w->Size.x, slack = 1.5f;
        int cut = 0;
        for (const ImDrawCmd& cmd : dl->CmdBuffer) {
            const ImRect clip(cmd.ClipRect.x - slack, cmd.ClipRect.y - slack, cmd.ClipRect.z + slack, cmd.ClipRect.w + slack);
            for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
                const ImVec2 v = dl->VtxBuffer[dl->IdxBuffer[static_cast<int>(i)]].pos;
                const bool edge_to_edge = std::abs(v.x - left) <= slack || std::abs(v.x - right) <= slack;
                if (!clip.Contains(v) && !edge_to_edge) ++cut;
            }
        }
        if (cut > 0) fault(std::to_string(cut) + " drawn points cut at the edge");
    }
    for (const ImGuiWindow* child : w->DC.ChildWindows) {
        if (child->Active && !(child->Flags & ImGuiWindowFlags_Popup)) check_window(child, max_height, false, faults);
    }
}

// The tallest a dialog may grow at the default window size.
float dialog_max_height(const std::string& title) {
    return dialog_placement(DrawArea{0, 0, 1000, 700}, title).max_height;
}

struct Row {
    const char* name;
    // Opens the window and returns the name (or "###id") of the ImGui window to check;
    // empty for the newest dialog entry.
    std::function<std::string(MasterApp&, GuiDriver&)> open;
    // Fits whole at the default size, OK reached without scrolling; false where the
    // content is taller than the window may grow (it then scrolls at its full height).
    bool fits = true;
    // A check of the row's own, on the window after the frames.
    std::function<void(const ImGuiWindow*, std::vector<std::string>&)> check = nullptr;
};

// The fields of the texts that start with `prefix` stand in `columns` columns: their
// texts start at that many distinct x positions.
std::function<void(const ImGuiWindow*, std::vector<std::string>&)> in_columns(std::string prefix, std::size_t columns) {
    return [prefix, columns](const ImGuiWindow* w, std::vector<std::string>& faults) {
        std::vector<float> lefts;
        for (const TextRun& run : text_runs(w->DrawList)) {
            if (!run.text.starts_with(prefix)) continue;
            if (std::ranges::none_of(lefts, [&](float x) { return std::abs(x - run.left) <= 0.5f; })) lefts.push_back(run.left);
        }
        if (lefts.size() != columns) {
            std::ostringstream s;
            s << "the fields of \"" << prefix << "...\" start at " << lefts.size() << " x positions, not " << columns;
            faults.push_back(s.str());
        }
    };
}

std::uint32_t add_layout_window(MasterApp& app, std::uint8_t function, std::uint32_t quantity) {
    const AddedWindow added = add_window(app, new_poll_window(1, function, 0, quantity, 1000), std::nullopt);
    EXPECT_TRUE(added.added);
    return added.window_id;
}

// A poll window's row names it "poll:" and its id; its identity changes with each
// placement, so the test looks it up once the frames have run.
std::string poll_window_name(MasterApp&, std::uint32_t id) { return "poll:" + std::to_string(id); }

std::string run_command(MasterApp& app, GuiDriver& gui, Action action) {
    app.action_queue.push_back(action);
    gui.frames(app);
    return {};
}

// A row that runs the action over a window of ten holding registers.
std::function<std::string(MasterApp&, GuiDriver&)> over_a_window(Action action) {
    return [action](MasterApp& app, GuiDriver& gui) {
        add_layout_window(app, 3, 10);
        return run_command(app, gui, action);
    };
}

// A function dialog of the code after a reply: the result line and a decoded reply of a
// few lines.
std::string function_after_reply(MasterApp& app, GuiDriver& gui, std::uint8_t code) {
    add_layout_window(app, 3, 10);
    run_command(app, gui, Action::function_dialog(code));
    if (auto* d = app.dialogs.back().state_as<FunctionDialog>()) {
        d->result_text = "Response OK";
        d->reply_text = "Slave ID: 1\nRun indicator: ON\nData: 4B 45 53 54 52 49 58 20 4D 4F 44 42 55 53 20 4D 41 53 54 45 52";
    }
    return {};
}

// Row names that say which function dialog a row opens.
const std::map<std::uint8_t, const char*> kFunctionRowNames = {
    {5, "function 05 after a reply"},  {6, "function 06 after a reply"},  {8, "function 08 after a reply"},
    {11, "function 11 after a reply"}, {15, "function 15 after a reply"}, {16, "function 16 after a reply"},
    {17, "function 17 after a reply"}, {22, "function 22 after a reply"}, {23, "function 23 after a reply"},
    {43, "function 43 after a reply"}};

// The clock times under the chart's time axis are whole ("18:00:40", never "18:00:4"):
// the plot draws them into its child area, which clips what passes its edge.
void whole_clock_ticks(const ImGuiWindow* w, std::vector<std::string>& faults) {
    int ticks = 0;
    for (const ImGuiWindow* child : w->DC.ChildWindows) {
        for (const TextRun& run : text_runs(child->DrawList)) {
            if (run.text.find(':') == std::string::npos) continue;
            ++ticks;
            if (run.text.size() != 8) faults.push_back("the time tick \"" + run.text + "\" is cut");
        }
    }
    if (ticks < 2) faults.push_back("the time axis shows no clock times");
}

std::vector<Row> rows() {
    std::vector<Row> r = {
        {"message box", [](MasterApp& app, GuiDriver&) {
             show_message(app, "Connection", "The connection to 127.0.0.1:502 could not be opened: Connection refused.");
             return std::string();
         }},
        {"hint", [](MasterApp& app, GuiDriver&) {
             push_dialog(app, DialogEntry(DialogKind::Hint, std::make_unique<HintState>("H-1",
                 "Coils can also be written by double-clicking the cell, by typing 0/1, or by pressing Space.")));
             return std::string();
         }},
        {"save changes", [](MasterApp& app, GuiDriver&) {
             const std::uint32_t id = add_layout_window(app, 3, 10);
             find_window(app, id)->document.modified = true;
             request_close_window(app, id);
             return std::string();
         }},
        {"connection setup, serial with Advanced open", [](MasterApp& app, GuiDriver& gui) {
             app.settings.conn.conn_type = ConnType::serial;
             run_command(app, gui, Action::Connect);
             ImGuiWindow* w = gui.window(dialog_identity(app.dialogs.back()));
             if (w) w->StateStorage.SetInt(w->GetID("Advanced"), 1);
             return std::string();
         }},
        {"connection setup, TLS", [](MasterApp& app, GuiDriver& gui) {
             app.settings.conn.conn_type = ConnType::tls;
             return run_command(app, gui, Action::Connect);
         }},
        {"read/write definition", over_a_window(Action::Definition)},
        {"enter value", [](MasterApp& app, GuiDriver&) {
             const std::uint32_t id = add_layout_window(app, 16, 10);
             open_cell_edit(app, EditRequest{2, id, std::nullopt});
             std::erase_if(app.dialogs, [](const DialogEntry& d) { return d.kind == DialogKind::Hint; });
             return std::string();
         }},
        {"set slave ID for all windows", [](MasterApp& app, GuiDriver& gui) { return run_command(app, gui, Action::SetSlaveIdAll); }},
        {"set scan rate for all windows", [](MasterApp& app, GuiDriver& gui) { return run_command(app, gui, Action::SetScanRateAll); }},
        {"test center, 100 log lines", [](MasterApp& app, GuiDriver& gui) {
             run_command(app, gui, Action::TestCenter);
             if (auto* d = app.dialogs.back().state_as<TestCenterDialog>()) {
                 for (int i = 0; i < 100; ++i)
                     d->center.log.push_back(std::to_string(i) + "-Tx: 00 01 00 00 00 06 01 03 00 02 00 01 ");
             }
             return std::string();
         }},
        {"address scan, 20 rows", [](MasterApp& app, GuiDriver& gui) {
             run_command(app, gui, Action::AddressScan);
             if (auto* d = app.dialogs.back().state_as<AddressScanDialog>()) {
                 for (std::uint32_t i = 0; i < 20; ++i)
                     d->scan.rows.push_back({"Response ok", i, static_cast<std::int32_t>(i), i, PollStatus::ok, 0});
             }
             return std::string();
         }},
        {"slave scan, 20 rows", [](MasterApp& app, GuiDriver& gui) {
             run_command(app, gui, Action::SlaveScan);
             if (auto* d = app.dialogs.back().state_as<SlaveScanDialog>()) {
                 for (std::uint8_t i = 1; i <= 20; ++i) d->scan.rows.push_back({"Response ok", i, SlaveScanResult::answered});
             }
             return std::string();
         }},
        {"communication traffic", [](MasterApp& app, GuiDriver& gui) { return run_command(app, gui, Action::Traffic); }},
        {"error counters", over_a_window(Action::ErrorCounters)},
        {"log setup", over_a_window(Action::Log)},
        {"excel log setup", over_a_window(Action::ExcelLog)},
        {"real time chart", [](MasterApp& app, GuiDriver& gui) { return run_command(app, gui, Action::Chart); }},
        {"strings", over_a_window(Action::Strings)},
        {"scaling", over_a_window(Action::Scaling)},
        {"value names", over_a_window(Action::ValueNames)},
        {"colors", over_a_window(Action::Colors)},
        {"binary names", [](MasterApp& app, GuiDriver& gui) {
             find_window(app, add_layout_window(app, 3, 10))->document.window.table.formats[0] = 3;  // binary
             return run_command(app, gui, Action::BinaryNames);
         }},
        {"font", over_a_window(Action::Font)},
        {"grid sizing", over_a_window(Action::GridSizing)},
        {"save over an old-format file", [](MasterApp& app, GuiDriver&) {
             const std::uint32_t id = add_layout_window(app, 3, 10);
             push_dialog(app, DialogEntry(DialogKind::OverwriteOld, std::make_unique<OverwriteOldState>(id, "/tmp/old.mbp")));
             return std::string();
         }},
        {"page setup", [](MasterApp& app, GuiDriver& gui) { return run_command(app, gui, Action::PageSetup); }},
        {"function 16 from a cell (the longest title)", [](MasterApp& app, GuiDriver&) {
             const std::uint32_t id = add_layout_window(app, 3, 10);
             find_window(app, id)->document.window.table.formats[2] = 1;  // signed
             open_cell_edit(app, EditRequest{2, id, std::nullopt});
             std::erase_if(app.dialogs, [](const DialogEntry& d) { return d.kind == DialogKind::Hint; });
             return std::string();
         }},
        // Poll windows: the default size of a new window, and Fit to grid.
        {"poll window, coils, new", [](MasterApp& app, GuiDriver&) { return poll_window_name(app, add_layout_window(app, 1, 10)); }},
        {"poll window, registers, new", [](MasterApp& app, GuiDriver&) { return poll_window_name(app, add_layout_window(app, 3, 10)); }},
        {"poll window, 16 rows in hex address mode", [](MasterApp& app, GuiDriver&) {
             const std::uint32_t id = add_layout_window(app, 3, 16);
             find_window(app, id)->document.window.HexMode = true;
             return poll_window_name(app, id);
         }},
        {"poll window, fit to grid after a resize", [](MasterApp& app, GuiDriver& gui) {
             const std::uint32_t id = add_layout_window(app, 1, 10);
             gui.frames(app, 3);
             WindowEntry* w = find_window(app, id);
             w->geometry_request = GeometryRequest{GeometryRequest::Kind::position_and_size, ImVec2(40, 120), ImVec2(300, 140)};
             gui.frames(app, 3);
             app.active_window = id;
             return run_command(app, gui, Action::ResizeToFit), poll_window_name(app, id);
         }},
        {"poll window, after Definition OK", [](MasterApp& app, GuiDriver& gui) {
             const std::uint32_t id = add_layout_window(app, 3, 10);
             gui.frames(app, 3);
             WindowDefinitionChange change{};
             change.function = 3;
             change.address = 0;
             change.quantity = 30;
             update_window_definition(app, id, change);
             return poll_window_name(app, id);
         }},
    };
    for (std::uint8_t code : kFunctionDialogCodes) {
        // FC 22: the mask bits in two rows.
        r.push_back({kFunctionRowNames.at(code), [code](MasterApp& app, GuiDriver& gui) {
                         return function_after_reply(app, gui, code);
                     }});
    }
    // The rows of a function dialog that outgrow a plain layout: long frames, long
    // choices, the result message of an old value file.
    const auto function_with = [](std::uint8_t code, std::function<void(FunctionDialog&)> set) {
        return [code, set](MasterApp& app, GuiDriver& gui) {
            add_layout_window(app, 3, 10);
            run_command(app, gui, Action::function_dialog(code));
            if (auto* d = app.dialogs.back().state_as<FunctionDialog>()) set(*d);
            return std::string();
        };
    };
    r.push_back({"function 05 after its reply", function_with(5, [](FunctionDialog& d) {
                     d.result_text = "Response OK";
                     d.reply_text = "Address 0 = ON";
                 })});
    r.push_back({"function 15, quantity 3, after its reply", function_with(15, [](FunctionDialog& d) {
                     d.quantity_text = "3";
                     d.result_text = "Response OK";
                     d.reply_text = "Written: 3 coils from address 0";
                 })});
    r.push_back({"function 16, quantity 10 (a long frame)", function_with(16, [](FunctionDialog& d) {
                     d.quantity_text = "10";
                     d.slave_text = "247";
                     d.address_text = "65000";
                 }), false});
    r.push_back({"function 23, quantity 10, after an old value file", function_with(23, [](FunctionDialog& d) {
                     d.quantity_text = "10";
                     d.result_text = message_text("F-13");
                 }), false});
    r.push_back({"function 08, each sub-function", function_with(8, [](FunctionDialog& d) {
                     d.diagnostic_row = diagnostic_sub_functions().size() - 1;
                 })});
    r.push_back({"function 08, listen only", function_with(8, [](FunctionDialog& d) { d.diagnostic_row = kForceListenOnlyRow; })});
    r.push_back({"function 43, individual object", function_with(43, [](FunctionDialog& d) { d.device_id_code = 4; })});
    r.push_back({"address scan, empty", [](MasterApp& app, GuiDriver& gui) { return run_command(app, gui, Action::AddressScan); }});
    r.push_back({"slave scan, empty", [](MasterApp& app, GuiDriver& gui) { return run_command(app, gui, Action::SlaveScan); }});
    r.push_back({"test center, empty", [](MasterApp& app, GuiDriver& gui) { return run_command(app, gui, Action::TestCenter); }});
    r.push_back({"real time chart, running, time in minutes", [](MasterApp& app, GuiDriver& gui) {
                     app.chart_view.time_unit = 1;  // min: the axis shows clock times
                     app.chart_view.x_axis_max = 5;  // ticks every 100 s, to the second, the last at the right end
                     app.chart_started = std::chrono::steady_clock::now();
                     app.chart_started_wall = local_now();
                     return run_command(app, gui, Action::Chart);
                 }, true, whole_clock_ticks});
    r.push_back({"real time chart, legend shown", [](MasterApp& app, GuiDriver& gui) {
                     app.chart_view.show_legend = true;
                     return run_command(app, gui, Action::Chart);
                 }});
    r.push_back({"binary names, every bit named", [](MasterApp& app, GuiDriver& gui) {
                     find_window(app, add_layout_window(app, 3, 10))->document.window.table.formats[0] = 3;  // binary
                     run_command(app, gui, Action::BinaryNames);
                     if (auto* d = app.dialogs.back().state_as<BinaryNamesDialog>()) {
                         for (std::size_t bit = 0; bit < 16; ++bit) d->bit_names[bit] = "Alarm " + std::to_string(bit);
                     }
                     return std::string();
                 }, true, in_columns("Alarm", 2)});
    return r;
}

TEST(WindowLayout, EveryWindowShowsItsContentWholeInBothThemes) {
    for (const char* theme : {"dark", "light"}) {
        for (const Row& row : rows()) {
            GuiTestApp t;
            t.app.settings.show_hints = false;
            GuiDriver gui;
            t.app.pending_theme = theme;
            gui.frames(t.app, 2);
            std::string name = row.open(t.app, gui);
            gui.frames(t.app, 6);
            if (name.empty()) {  // the newest entry, numbered once the host has seen it
                ASSERT_FALSE(t.app.dialogs.empty()) << row.name;
                name = dialog_identity(t.app.dialogs.back());
            }
            const bool poll = name.starts_with("poll:");
            if (poll) {
                const WindowEntry* entry = find_window(t.app, static_cast<std::uint32_t>(std::stoul(name.substr(5))));
                ASSERT_TRUE(entry) << row.name;
                name = "###" + poll_window_identity(*entry);
            }
            const ImGuiWindow* w = gui.window(name);
            ASSERT_TRUE(w) << row.name << " " << name;
            std::vector<std::string> faults;
            if (row.fits && w->ScrollbarY) faults.push_back("a vertical scroll bar: the content does not fit at 1000 x 700");
            check_window(w, poll ? t.app.window_area.height() - 2 : dialog_max_height(visible_title(w)), true, faults);
            // A poll window fitted to its grid is exactly the grid's size: the window never
            // scrolls, and the grid leaves no empty strip and scrolls only when the window
            // is as high as it may grow.
            if (poll && w->ScrollbarY) faults.push_back("the poll window scrolls besides its grid");
            for (const ImGuiWindow* child : poll ? w->DC.ChildWindows : ImVector<ImGuiWindow*>()) {
                const float max_height = t.app.window_area.height() - 2;
                if (child->ScrollbarX) faults.push_back(std::string(child->Name) + ": the grid scrolls sideways");
                if (child->ScrollbarY && w->Size.y < std::floor(max_height) - kSlack)
                    faults.push_back(std::string(child->Name) + ": the grid scrolls in a window that could grow");
                if (!child->ScrollbarY && std::abs(child->Size.y - child->ContentSize.y) > kSlack) {
                    faults.push_back(std::string(child->Name) + ": the grid is " + std::to_string(child->ContentSize.y) +
                                     " high in a " + std::to_string(child->Size.y) + " high area");
                }
            }
            if (row.check) row.check(w, faults);
            for (const std::string& f : faults) ADD_FAILURE() << theme << ", " << row.name << ": " << f;
        }
    }
}

// A list inside a dialog (function values and coils, the traffic rows) grows with its
// rows up to the room its window has at 1000 x 700 before it scrolls: where the content
// fits, neither the window nor the list shows a scroll bar.
TEST(WindowLayout, ListsGrowToTheRoomTheirWindowHasBeforeTheyScroll) {
    struct Case {
        const char* name;
        std::function<void(MasterApp&, GuiDriver&)> open;
    };
    const auto function_with = [](std::uint8_t code, std::function<void(FunctionDialog&)> set) {
        return [code, set](MasterApp& app, GuiDriver& gui) {
            run_command(app, gui, Action::function_dialog(code));
            set(*app.dialogs.back().state_as<FunctionDialog>());
        };
    };
    const auto traffic_with = [](int frames) {
        return [frames](MasterApp& app, GuiDriver& gui) {
            const Bytes request{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x64, 0x00, 0x0A};
            for (int i = 0; i < frames; ++i) traffic_record(*app.traffic, i % 2 ? 1 : 0, request);
            run_command(app, gui, Action::Traffic);
        };
    };
    const Case cases[] = {
        {"function 15, quantity 5", function_with(15, [](FunctionDialog& d) { d.quantity_text = "5"; })},
        {"function 16, quantity 3", function_with(16, [](FunctionDialog& d) { d.quantity_text = "3"; })},
        {"function 23 after a reply", function_with(23, [](FunctionDialog& d) {
             d.read_quantity_text = "4";
             d.result_text = "Response OK";
             d.reply_text = "1\n2\n3\n4";
         })},
        {"communication traffic, empty", traffic_with(0)},
        {"communication traffic, 20 frames", traffic_with(20)},
    };
    for (const char* theme : {"dark", "light"}) {
        for (const Case& c : cases) {
            GuiTestApp t;
            t.app.settings.show_hints = false;
            GuiDriver gui;
            t.app.pending_theme = theme;
            gui.frames(t.app, 2);
            c.open(t.app, gui);
            gui.frames(t.app, 6);
            const ImGuiWindow* w = gui.window(dialog_identity(t.app.dialogs.back()));
            ASSERT_TRUE(w) << c.name;
            EXPECT_FALSE(w->ScrollbarY || w->ScrollbarX) << theme << ", " << c.name << ": the window scrolls";
            for (const ImGuiWindow* child : w->DC.ChildWindows) {
                if (!child->Active || (child->Flags & ImGuiWindowFlags_Popup)) continue;
                EXPECT_FALSE(child->ScrollbarY || child->ScrollbarX)
                    << theme << ", " << c.name << ": " << child->Name << " scrolls (" << child->ScrollMax.x << ", "
                    << child->ScrollMax.y << ")";
                EXPECT_LE(child->ScrollMax.y, 0.0f) << theme << ", " << c.name << ": " << child->Name;
            }
        }
    }
    // Beyond the room the list scrolls, and the window stays within the area, also with a
    // reply shown (the tall header of FC 16 leaves its list less than three rows).
    const std::pair<std::uint8_t, const char*> beyond[] = {{15, "200"}, {16, "6"}};
    for (const auto& [code, quantity] : beyond) {
        GuiTestApp t;
        GuiDriver gui;
        gui.frames(t.app, 2);
        run_command(t.app, gui, Action::function_dialog(code));
        auto* d = t.app.dialogs.back().state_as<FunctionDialog>();
        d->quantity_text = quantity;
        gui.frames(t.app, 6);
        d->result_text = "Response OK";
        d->reply_text = "Address 0 written";
        gui.frames(t.app, 6);
        const ImGuiWindow* w = gui.window(dialog_identity(t.app.dialogs.back()));
        ASSERT_TRUE(w);
        const auto list = std::ranges::find_if(w->DC.ChildWindows, [](const ImGuiWindow* c) {
            return std::string_view(c->Name).find("##reply") == std::string_view::npos;
        });
        ASSERT_NE(list, w->DC.ChildWindows.end());
        EXPECT_GT((*list)->ScrollMax.y, 0.0f) << int(code) << ": " << quantity << " rows scroll inside their list";
        EXPECT_FALSE(w->ScrollbarY) << int(code) << ": the window keeps its buttons in view";
        EXPECT_LE(w->Size.y, dialog_max_height(visible_title(w)) + kSlack) << int(code);
    }
}

// The traffic window grows with the frames that come in down to the bottom of the area
// from where it stands, and its rows scroll from there: the window and its buttons stay
// where the user aims at them.
TEST(WindowLayout, TheTrafficWindowStaysWhereItStandsWhileFramesComeIn) {
    GuiTestApp t;
    GuiDriver gui;
    gui.frames(t.app, 2);
    run_command(t.app, gui, Action::Traffic);
    gui.frames(t.app, 4);
    const ImGuiWindow* w = gui.window(dialog_identity(t.app.dialogs.back()));
    ASSERT_TRUE(w);
    const float top = w->Pos.y;
    const Bytes request{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x64, 0x00, 0x0A};
    for (int i = 0; i < 60; ++i) {
        traffic_record(*t.app.traffic, i % 2 ? 1 : 0, request);
        gui.frames(t.app, 2);
        ASSERT_EQ(w->Pos.y, top) << "moved after " << i + 1 << " frames";
    }
    const auto rows = std::ranges::find_if(w->DC.ChildWindows, [](const ImGuiWindow* c) {
        return std::string_view(c->Name).find("##rows") != std::string_view::npos;
    });
    ASSERT_NE(rows, w->DC.ChildWindows.end());
    EXPECT_GT((*rows)->ScrollMax.y, 0.0f) << "60 frames scroll inside the rows";
    EXPECT_FALSE(w->ScrollbarY);
    EXPECT_LE(w->Pos.y + w->Size.y, dialog_placement(gui_draw_area(), "").max_y + kSlack);
}

// Moves the pointer over the window until the item is hovered; where it was.
std::optional<ImVec2> point_over(MasterApp& app, GuiDriver& gui, const ImGuiWindow* w, ImGuiID item) {
    for (float y = w->Pos.y + 4; y < w->Pos.y + w->Size.y; y += 5) {
        for (float x = w->Pos.x + 4; x < w->Pos.x + w->Size.x; x += 8) {
            gui.mouse_move(ImVec2(x, y));
            gui.frames(app);
            if (ImGui::GetCurrentContext()->HoveredId == item) return ImVec2(x, y);
        }
    }
    return std::nullopt;
}

// The buttons of a function dialog keep their place while the lines that come and go
// (the frame preview once the entries are valid, the result line, a reply) appear: the
// pointer left on Send still points at Send, and the window keeps its size (one that grew
// at the bottom of the area would move up, and Send with it).
TEST(WindowLayout, SendStaysUnderThePointerWhenThePreviewAndTheResultAppear) {
    for (const std::uint8_t code : kFunctionDialogCodes) {
        GuiTestApp t;
        t.app.settings.show_hints = false;
        GuiDriver gui;
        gui.frames(t.app, 2);
        run_command(t.app, gui, Action::function_dialog(code));
        auto* d = t.app.dialogs.back().state_as<FunctionDialog>();
        ASSERT_TRUE(d);
        d->slave_text = "x";  // no request: the preview shows its two empty lines
        gui.frames(t.app, 4);
        const ImGuiWindow* w = gui.window(dialog_identity(t.app.dialogs.back()));
        ASSERT_TRUE(w);
        const ImGuiID send = const_cast<ImGuiWindow*>(w)->GetID("Send");
        const std::optional<ImVec2> at = point_over(t.app, gui, w, send);
        ASSERT_TRUE(at) << int(code) << ": Send not found";
        const ImVec2 size = w->Size;
        d->slave_text = "1";
        d->result_text = "Response OK";
        // A reply as the function gives it: the read registers of FC 23 (one), the bytes and
        // their text of FC 17, one line for the others.
        d->reply_text = code == 17 ? "4B 45 53 54\nKEST" : "Address 0, quantity 2 written";
        gui.mouse_move(*at);
        gui.frames(t.app, 4);
        EXPECT_EQ(ImGui::GetCurrentContext()->HoveredId, send) << int(code) << ": Send moved away from the pointer";
        EXPECT_EQ(w->Size.y, size.y) << int(code) << ": the window grew by " << w->Size.y - size.y;
    }
}

// A window sized by hand no longer fits its content: fields of the default width take a
// share of its width. Combo boxes keep a width that shows their text and arrow whole.
TEST(WindowLayout, CombosStayWholeInAWindowSizedByHand) {
    struct Case {
        const char* name;
        Action open;
    };
    for (const Case& c : {Case{"test center", Action::TestCenter}, Case{"function 43", Action::function_dialog(43)},
                          Case{"function 08", Action::function_dialog(8)}}) {
        GuiTestApp t;
        t.app.settings.show_hints = false;
        GuiDriver gui;
        gui.frames(t.app, 2);
        t.app.action_queue.push_back(c.open);
        gui.frames(t.app, 4);
        const ImGuiWindow* w = gui.window(dialog_identity(t.app.dialogs.back()));
        ASSERT_TRUE(w) << c.name;
        gui.drag_corner(t.app, w, ImVec2(10, 0));
        gui.frames(t.app, 2);
        std::vector<std::string> faults;
        check_window(w, dialog_max_height(visible_title(w)), true, faults);
        for (const std::string& f : faults) ADD_FAILURE() << c.name << ": " << f;
    }
}

// A resizable tool window follows its content until the user sizes it by hand; from then
// on its size is the user's, whatever the content does.
TEST(WindowLayout, AToolWindowSizedByHandKeepsTheUsersSize) {
    GuiTestApp t;
    GuiDriver gui;
    gui.frames(t.app, 2);
    t.app.action_queue.push_back(Action::AddressScan);
    gui.frames(t.app, 3);
    auto* scan = t.app.dialogs.back().state_as<AddressScanDialog>();
    ASSERT_TRUE(scan);
    const ImGuiWindow* w = gui.window(dialog_identity(t.app.dialogs.back()));
    ASSERT_TRUE(w);
    // The result list holds ten rows from the start: results scroll inside it, and the
    // window, with its buttons, stays as it opened.
    const ImVec2 opened = w->Size;
    for (std::uint32_t i = 0; i < 30; ++i) scan->scan.rows.push_back({"Response ok", i, 0, 0, PollStatus::ok, 0});
    gui.frames(t.app, 3);
    EXPECT_EQ(w->Size.y, opened.y) << "the window keeps its height as results arrive";
    EXPECT_FALSE(w->ScrollbarY);
    ASSERT_EQ(w->DC.ChildWindows.Size, 1);
    const ImGuiWindow* list = w->DC.ChildWindows[0];
    EXPECT_GT(list->ScrollMax.y, 0) << "the results scroll inside their list";
    EXPECT_GE(list->Size.y, 10 * ImGui::GetTextLineHeightWithSpacing()) << "at least ten rows";

    const ImVec2 sized(w->Size.x + 60, w->Size.y + 40);
    gui.drag_corner(t.app, w, ImVec2(60, 40));
    EXPECT_NEAR(w->Size.x, sized.x, 1.0f);
    EXPECT_NEAR(w->Size.y, sized.y, 1.0f);
    // The list fills the height the user gave the window.
    EXPECT_NEAR(list->Pos.y + list->Size.y, w->Pos.y + w->Size.y - w->WindowPadding.y, 1.0f);
    for (std::uint32_t i = 30; i < 60; ++i) scan->scan.rows.push_back({"Response ok", i, 0, 0, PollStatus::ok, 0});
    gui.frames(t.app, 4);
    EXPECT_NEAR(w->Size.x, sized.x, 1.0f) << "the user's size stays";
    EXPECT_NEAR(w->Size.y, sized.y, 1.0f);
}

// A poll window fitted to its grid keeps fitting its content: when the counters line grows
// by a digit the window widens with it, so the line stays whole; once the user sizes the
// window by hand, the size is the user's.
TEST(WindowLayout, AFittedPollWindowKeepsItsCountersLineWholeUntilSizedByHand) {
    GuiTestApp t;
    GuiDriver gui;
    gui.frames(t.app, 2);
    const std::uint32_t id = add_layout_window(t.app, 1, 10);
    WindowEntry* entry = find_window(t.app, id);
    ASSERT_TRUE(entry);
    // The counters below are the test's: once the poll's first result ("no connection")
    // is in, the poll stops, so that no later result puts the engine's back.
    ASSERT_TRUE(gui.frames_until(t.app, [&] { return entry->document.last_status.has_value(); }));
    set_poll_mode(*t.app.engine, *entry->document.poll_id, PollMode::off);
    gui.frames(t.app, 4);
    const ImGuiWindow* w = gui.window("###" + poll_window_identity(*entry));
    ASSERT_TRUE(w);
    const float fitted = w->Size.x;
    for (std::uint64_t tx : {12ull, 12345ull, 123456789ull}) {
        entry->document.tx_count = entry->document.ok_count = tx;
        gui.frames(t.app, 3);
        std::vector<std::string> faults;
        check_window(w, t.app.window_area.height() - 2, false, faults);
        for (const std::string& f : faults) ADD_FAILURE() << "Tx = " << tx << ": " << f;
        EXPECT_FALSE(w->ScrollbarX || w->ScrollbarY) << "Tx = " << tx;
    }
    EXPECT_GT(w->Size.x, fitted) << "the window widened with its counters line";

    const ImVec2 sized(w->Size.x + 40, w->Size.y + 30);
    gui.drag_corner(t.app, w, ImVec2(40, 30));
    EXPECT_NEAR(w->Size.x, sized.x, 1.0f);
    entry->document.tx_count = entry->document.ok_count = 12345678901ull;
    gui.frames(t.app, 4);
    EXPECT_NEAR(w->Size.x, sized.x, 1.0f) << "the user's size stays";
    EXPECT_NEAR(w->Size.y, sized.y, 1.0f);
}

// A poll window polling a device whose link then closes: the red error line ("No
// connection") appears above the grid, from the frame it first shows on, and goes again
// once a link is open.
struct ErrorLineWindow {
    GuiTestApp t;
    GuiDriver gui;
    WindowEntry* entry = nullptr;
    test::FakeSlave* slave = nullptr;
    const ImGuiWindow* frame = nullptr;

    // `rows_dialog` 2: fifty lines to a grid column.
    explicit ErrorLineWindow(std::uint32_t rows = 10, std::uint32_t rows_dialog = 0) {
        t.app.settings.show_hints = false;
        t.app.settings.conn.conn_type = ConnType::tcp;
        gui.frames(t.app, 2);
        open_link();
        entry = find_window(t.app, add_layout_window(t.app, 3, rows));
        entry->document.window.RowsDialog = rows_dialog;
        EXPECT_TRUE(gui.frames_until(t.app, [&] { return entry->document.last_status == PollStatus::ok; }));
        gui.frames(t.app, 4);
        frame = gui.window("###" + poll_window_identity(*entry));
    }
    void open_link() {
        auto [conn, fake] = test::fake_slave_connection(t.app.settings.conn);
        install_connection(*t.app.engine, std::move(conn));
        slave = fake;
    }
    // Frames until one draws the line (or draws it no more: the line comes and goes only
    // within a frame), then that frame's faults.
    std::vector<std::string> frames_until_the_line(bool shown) {
        const bool changed = gui.frames_until(t.app, [&] { return !window_status_text(entry->document).empty() == shown; });
        if (!changed) return {"the error line never " + std::string(shown ? "showed" : "went")};
        return faults_now();
    }
    // The window does not scroll, and the grid ends inside it: no row is cut.
    std::vector<std::string> faults_now() {
        std::vector<std::string> faults;
        const ImGuiWindow* grid = gui.grid_of(*entry);
        if (!frame || !grid) return {"no window or grid"};
        if (frame->ScrollbarY || frame->ScrollMax.y > 0) {
            faults.push_back("the window scrolls: content " + std::to_string(frame->ContentSize.y) + " high, inside " +
                             std::to_string(frame->InnerRect.GetHeight()));
        }
        if (grid->Pos.y + grid->Size.y > frame->InnerClipRect.Max.y + kSlack) {
            faults.push_back("the grid ends " + std::to_string(grid->Pos.y + grid->Size.y - frame->InnerClipRect.Max.y) +
                             " points below the window: its last row is cut");
        }
        return faults;
    }
};

// A window fitted to its grid grows by the red line in the frame the line first shows, so
// no row is cut and nothing scrolls, and shrinks by it when it goes; a grid taller than the
// window may grow gives up the line's room instead, scrolling, in a window of the greatest
// height.
TEST(WindowLayout, AFittedPollWindowGrowsByItsErrorLineAndShrinksBack) {
    for (const std::uint32_t rows : {10u, 60u}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        const bool tall = rows > 10;
        ErrorLineWindow e(rows, tall ? 2 : 0);
        ASSERT_TRUE(e.frame);
        const ImVec2 fitted = e.frame->Size;
        e.slave->close_by_peer();
        for (const std::string& f : e.frames_until_the_line(true)) ADD_FAILURE() << "line shown: " << f;
        const ImGuiWindow* grid = e.gui.grid_of(*e.entry);
        ASSERT_TRUE(grid);
        if (tall) {
            EXPECT_EQ(e.frame->Size.y, fitted.y) << "the window was as high as it may grow";
            EXPECT_GT(grid->ScrollMax.y, 0);
        } else {
            EXPECT_GT(e.frame->Size.y, fitted.y) << "the window grew by the line";
            EXPECT_EQ(grid->ScrollMax.y, 0) << "the grid shows every row";
        }
        e.gui.frames(e.t.app, 3);
        for (const std::string& f : e.faults_now()) ADD_FAILURE() << "line shown, later: " << f;

        e.open_link();
        for (const std::string& f : e.frames_until_the_line(false)) ADD_FAILURE() << "line gone: " << f;
        e.gui.frames(e.t.app, 3);
        for (const std::string& f : e.faults_now()) ADD_FAILURE() << "line gone, later: " << f;
        EXPECT_EQ(e.frame->Size.y, fitted.y) << "the window is as it was before the line";
        EXPECT_EQ(e.frame->Size.x, fitted.x);
    }
}

// A window sized by a stored document (its fitted size, stored before the line) or by hand
// keeps its size when the line appears: the window itself never scrolls, and the grid
// shows a scroll bar only where it no longer fits.
TEST(WindowLayout, APollWindowOfAStoredOrHandMadeSizeKeepsItWhenItsErrorLineAppears) {
    for (const bool by_hand : {false, true}) {
        SCOPED_TRACE(by_hand ? "sized by hand, with room to spare" : "sized by a stored document, to fit");
        ErrorLineWindow e;
        ASSERT_TRUE(e.frame);
        if (by_hand) {
            e.gui.drag_corner(e.t.app, e.frame, ImVec2(30, 60));
        } else {
            e.entry->geometry_request = GeometryRequest{GeometryRequest::Kind::position_and_size, e.frame->Pos, e.frame->Size};
            e.gui.frames(e.t.app, 3);
        }
        ASSERT_FALSE(e.entry->follows_content);
        const ImVec2 size = e.frame->Size;
        EXPECT_TRUE(e.faults_now().empty());
        e.slave->close_by_peer();
        for (const std::string& f : e.frames_until_the_line(true)) ADD_FAILURE() << f;
        e.gui.frames(e.t.app, 3);
        for (const std::string& f : e.faults_now()) ADD_FAILURE() << "later: " << f;
        EXPECT_EQ(e.frame->Size.x, size.x);
        EXPECT_EQ(e.frame->Size.y, size.y);
        const ImGuiWindow* grid = e.gui.grid_of(*e.entry);
        ASSERT_TRUE(grid);
        if (by_hand) {
            EXPECT_FALSE(grid->ScrollbarY) << "the room to spare holds the line";
        } else {
            EXPECT_TRUE(grid->ScrollbarY) << "the grid no longer fits: it scrolls";
            EXPECT_GT(grid->ScrollMax.y, 0);
        }
    }
}

}  // namespace
}  // namespace kestrix
