// Poll windows on the headless ImGui context: the value grid's mouse handling, the
// context menu, frames and activation, cell edits, chart links and the windows of
// control-interface documents.
#include "app/ui/poll_windows.h"

#include <gtest/gtest.h>

#include "app/master_app/executor.h"
#include "app/master_dialogs/enter_value.h"
#include "app/master_func/function_dialog.h"
#include "app/ui/grid_ops.h"
#include "core/files/placement.h"
#include "tests/support/gui_driver.h"

namespace kestrix {
namespace {

using test::GuiDriver;
using test::GuiTestApp;

GridSelection selection(const WindowEntry& w) { return {w.anchor_row, w.cursor_row}; }
std::pair<float, float> xy(ImVec2 v) { return {v.x, v.y}; }

// A GUI with poll windows placed where the test wants them.
struct PlacedWindows {
    PlacedWindows() { t.app.windows.reserve(8); }  // the tests keep references to the entries
    GuiTestApp t;
    GuiDriver gui;

    WindowEntry& add(std::uint8_t function, std::uint32_t address, std::uint32_t quantity, ImVec2 pos = {20, 40},
                     ImVec2 size = {700, 500}) {
        const AddedWindow added = add_window(t.app, new_poll_window(1, function, address, quantity, 1000), std::nullopt);
        EXPECT_TRUE(added.added);
        WindowEntry& w = *find_window(t.app, added.window_id);
        w.geometry_request = GeometryRequest{GeometryRequest::Kind::position_and_size, pos, size};
        return w;
    }
    WindowEntry& window(std::size_t i) { return t.app.windows[i]; }
    void frames(int n = 1) { gui.frames(t.app, n); }

    ImGuiWindow* frame_of(const WindowEntry& w) { return gui.window("###" + poll_window_identity(w)); }
    ImGuiWindow* grid_of(const WindowEntry& w) { return gui.grid_of(w); }
    ImVec2 cell(const WindowEntry& w, std::uint64_t row, bool name = false) {
        EXPECT_NE(grid_of(w), nullptr);
        return gui.cell(w, row, name);
    }
    void click(ImVec2 p, ImGuiMouseButton button = ImGuiMouseButton_Left) {
        gui.click(p, button);
        frames(2);
    }
    void double_click(ImVec2 p) {
        gui.click(p);
        frames(2);
        gui.click(p);
        frames(2);
    }
    // The topmost open popup (a menu or a submenu).
    ImGuiWindow* top_popup() {
        const auto& stack = ImGui::GetCurrentContext()->OpenPopupStack;
        return stack.empty() ? nullptr : stack.back().Window;
    }
    // Moves the pointer down the middle of a popup until the entry with the label is
    // hovered; its position, or nothing.
    std::optional<ImVec2> find_entry(ImGuiWindow* popup, const char* label) {
        if (!popup) return std::nullopt;
        const ImGuiID id = ImHashStr(label, 0, popup->ID);
        frames(1);  // a new popup takes its size in its first frame
        for (float dy = 2; dy < popup->Size.y; dy += 4) {
            const float x = popup->Pos.x + popup->Size.x * 0.3f;
            const float y = popup->Pos.y + dy;
            gui.mouse_move(ImVec2(x, y));
            frames(1);
            if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2(x, y);
        }
        return std::nullopt;
    }
};

TEST(ValueGrid, ClickShiftClickAndDragSelectRanges) {
    PlacedWindows s;
    WindowEntry& w = s.add(3, 0, 30);
    w.document.window.RowsDialog = 0;  // 10 lines per column
    s.frames(3);
    s.click(s.cell(w, 3));
    EXPECT_EQ(selection(w), (GridSelection{3, 3}));

    // Shift+click extends from the anchor, across into the next grid column.
    s.gui.hold_modifiers(Modifiers::with_shift());
    s.click(s.cell(w, 14));
    EXPECT_EQ(selection(w), (GridSelection{3, 14}));

    // Pressing on one cell and releasing over another selects the range between them.
    s.gui.mouse_move(s.cell(w, 20));
    s.gui.mouse_button(ImGuiMouseButton_Left, true);
    s.frames(1);
    s.gui.mouse_move(s.cell(w, 24));
    s.frames(1);
    s.gui.mouse_button(ImGuiMouseButton_Left, false);
    s.frames(1);
    EXPECT_EQ(selection(w), (GridSelection{20, 24}));
    EXPECT_TRUE(s.t.app.dialogs.empty());
}

TEST(ValueGrid, DoubleClicksAskForTheRightEditDialog) {
    PlacedWindows s;
    s.t.app.settings.show_hints = true;
    WindowEntry& reads = s.add(3, 100, 10, {20, 40}, {450, 500});
    reads.document.window.HexMode = true;
    reads.document.window.table.values[5] = 42;
    reads.document.window.table.formats[7] = 9;
    reads.document.window.table.formats[8] = kContinuationFormat;
    WindowEntry& writes = s.add(6, 0, 10, {500, 40}, {450, 500});
    writes.document.window.table.values[2] = 77;
    s.frames(3);

    s.double_click(s.cell(reads, 5));
    ASSERT_EQ(s.t.app.dialogs.size(), 1u);  // the hint waits for the edit dialog to close
    const auto* fn = s.t.app.dialogs[0].state_as<FunctionDialog>();
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(s.t.app.dialogs[0].kind, DialogKind::Function);
    EXPECT_EQ(fn->function_code, 6);
    EXPECT_EQ(fn->address_text, "69");  // 100 + 5 in hex
    EXPECT_EQ(fn->value_text, "42");
    EXPECT_TRUE(fn->from_cell);
    ASSERT_EQ(s.t.app.dialogs_after_close.size(), 1u);
    const auto* hint = s.t.app.dialogs_after_close[0].entry.state_as<HintState>();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->hint_id, "H-2");

    // A continuation row asks for nothing; the second edit shows no hint again.
    s.t.app.dialogs.clear();
    s.t.app.dialogs_after_close.clear();
    s.double_click(s.cell(reads, 8));
    EXPECT_TRUE(s.t.app.dialogs.empty());
    s.double_click(s.cell(writes, 2));
    ASSERT_EQ(s.t.app.dialogs.size(), 1u);
    EXPECT_EQ(s.t.app.dialogs[0].kind, DialogKind::EnterValue);
    const auto* ev = s.t.app.dialogs[0].state_as<EnterValueDialog>();
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->value_text, "77");
    EXPECT_EQ(ev->row_index, 2u);
    EXPECT_EQ(ev->window_id, writes.id);
}

TEST(ValueGrid, RenamingACellMarksTheDocumentModifiedInTheSameFrame) {
    PlacedWindows s;
    WindowEntry& w = s.add(3, 0, 10);
    s.frames(3);
    s.click(s.cell(w, 4, true));
    EXPECT_FALSE(w.document.modified);
    s.gui.type_text("Pump");
    s.frames(1);
    EXPECT_EQ(w.document.window.table.cells[4].name, "Pump");
    EXPECT_TRUE(w.document.modified);
    EXPECT_EQ(window_title(w), "Master" + std::to_string(w.id) + " *");
}

TEST(GridContextMenu, ActsOnTheWindowItWasOpenedOnAtTheNextFrame) {
    PlacedWindows s;
    WindowEntry& a = s.add(3, 0, 10, {20, 40}, {450, 500});
    WindowEntry& b = s.add(3, 0, 10, {500, 40}, {450, 500});
    s.frames(3);
    s.t.app.active_window = a.id;
    b.anchor_row = 0;
    b.cursor_row = 6;

    // A right-click inside a larger selection makes that cell the whole selection.
    s.click(s.cell(b, 2), ImGuiMouseButton_Right);
    EXPECT_EQ(selection(b), (GridSelection{2, 2}));
    ImGuiWindow* menu = s.top_popup();
    ASSERT_NE(menu, nullptr);

    // Cut, the entry above Copy, is disabled in a read window: a click on it does nothing.
    const auto copy = s.find_entry(menu, "Copy");
    ASSERT_TRUE(copy);
    s.click(ImVec2(copy->x, copy->y - ImGui::GetFontSize() - ImGui::GetStyle().ItemSpacing.y));
    EXPECT_TRUE(s.t.app.action_queue.empty());
    ASSERT_EQ(s.top_popup(), menu);

    s.gui.click(*copy);
    s.frames(1);  // the press
    s.frames(1);  // the release chooses the entry; the Action waits for the next frame
    EXPECT_EQ(s.t.app.active_window, b.id);
    EXPECT_EQ(s.t.app.action_queue, std::vector<Action>{Action::Copy});
    EXPECT_EQ(s.top_popup(), nullptr);
    s.frames(1);
    EXPECT_TRUE(s.t.app.action_queue.empty());
}

TEST(GridContextMenu, LinksTheCellToASeriesFromItsSubmenu) {
    PlacedWindows s;
    WindowEntry& w = s.add(3, 0, 10);
    s.frames(3);
    s.click(s.cell(w, 4), ImGuiMouseButton_Right);
    const auto link = s.find_entry(s.top_popup(), "Link to Chart");
    ASSERT_TRUE(link);
    s.frames(2);  // the submenu opens on hover
    const auto series = s.find_entry(s.top_popup(), "Series 12");
    ASSERT_TRUE(series);
    s.click(*series);
    s.frames(1);
    EXPECT_EQ(w.document.window.table.chart_links[4], std::optional<std::uint8_t>(11));
    EXPECT_TRUE(w.document.modified);
}

TEST(PollWindowFrames, AClickWhereWindowsOverlapActivatesTheWindowOnTop) {
    PlacedWindows s;
    WindowEntry& first = s.add(3, 0, 10, {20, 100}, {400, 400});
    WindowEntry& second = s.add(3, 0, 10, {220, 200}, {400, 400});
    s.frames(3);
    // Bring the first window (earlier in the list, drawn first) to the front.
    s.click(ImVec2(60, 120));
    EXPECT_EQ(s.t.app.active_window, first.id);
    ASSERT_EQ(ImGui::GetCurrentContext()->Windows.back()->RootWindow, s.frame_of(first));
    // A click inside both windows, where the first lies on top.
    s.t.app.active_window = second.id;
    s.click(ImVec2(300, 350));
    EXPECT_EQ(s.t.app.active_window, first.id);
    // And where only the second one is.
    s.click(ImVec2(560, 560));
    EXPECT_EQ(s.t.app.active_window, second.id);
}

TEST(PollWindowFrames, GeometryRequestsPlaceSizeAndFitTheWindow) {
    PlacedWindows s;
    WindowEntry& w = s.add(3, 0, 5, {30, 100}, {600, 450});
    s.frames(3);
    ImGuiWindow* f = s.frame_of(w);
    EXPECT_EQ(xy(f->Pos), xy(ImVec2(30, 100)));
    EXPECT_EQ(xy(f->Size), xy(ImVec2(600, 450)));
    ASSERT_TRUE(w.last_rect);
    EXPECT_EQ(xy(w.last_rect->min), xy(ImVec2(30, 100)));

    // Fit to the grid: the same position, the size of the grid, in the same window.
    const ImGuiWindow* before = f;
    w.geometry_request = GeometryRequest{GeometryRequest::Kind::position, {40, 110}, {}};
    s.frames(4);
    f = s.frame_of(w);
    EXPECT_EQ(f, before);
    EXPECT_EQ(xy(f->Pos), xy(ImVec2(40, 110)));
    EXPECT_LT(f->Size.x, 600);
    EXPECT_LT(f->Size.y, 450);
    EXPECT_GE(f->Size.y, s.grid_of(w)->Size.y);
    EXPECT_EQ(w.geometry_request.kind, GeometryRequest::Kind::none);

    // A window asked to lie outside the area the panels leave is kept inside it, already in
    // the first frame that draws it (last_rect): not over the toolbar for a frame, where a
    // click meant for its title would press a button.
    const ScreenRect& area = s.t.app.window_area;
    ASSERT_GT(area.min.y, 40);  // below the menu bar and the toolbar
    const float left = std::ceil(area.min.x), top = std::ceil(area.min.y);
    const struct {
        ImVec2 asked;
        ImVec2 placed;
    } outside[] = {
        {{-300, 0}, {left, top}},
        {{30, 24}, {30, top}},  // a document's saved place, over the bars
        {{900, 650}, {std::floor(area.max.x - 300), std::floor(area.max.y - 300)}},
    };
    for (const auto& c : outside) {
        w.geometry_request = GeometryRequest{GeometryRequest::Kind::position_and_size, c.asked, {300, 300}};
        s.frames(1);
        ASSERT_TRUE(w.last_rect);
        EXPECT_EQ(xy(w.last_rect->min), xy(c.placed)) << "first drawn, asked at " << c.asked.x << ", " << c.asked.y;
        s.frames(2);
        EXPECT_EQ(xy(s.frame_of(w)->Pos), xy(c.placed)) << "asked at " << c.asked.x << ", " << c.asked.y;
    }
}

TEST(PollWindowFrames, TheCloseBoxClosesOrAsksToSave) {
    PlacedWindows s;
    WindowEntry& kept = s.add(3, 0, 10, {20, 100}, {400, 400});
    WindowEntry& plain = s.add(3, 0, 10, {450, 100}, {400, 400});
    kept.document.modified = true;
    const std::uint32_t kept_id = kept.id;
    s.frames(3);
    const auto close_box = [&](const WindowEntry& w) {
        const ImGuiWindow* f = s.frame_of(w);
        const ImGuiStyle& style = ImGui::GetStyle();
        return ImVec2(f->Pos.x + f->Size.x - style.FramePadding.x - ImGui::GetFontSize() * 0.5f,
                      f->Pos.y + style.FramePadding.y + ImGui::GetFontSize() * 0.5f);
    };
    s.click(close_box(plain));
    ASSERT_EQ(s.t.app.windows.size(), 1u);  // closed at once
    s.click(close_box(s.t.app.windows[0]));
    ASSERT_EQ(s.t.app.windows.size(), 1u);  // modified: the save question instead
    ASSERT_FALSE(s.t.app.dialogs.empty());
    EXPECT_EQ(s.t.app.dialogs.back().kind, DialogKind::SaveChanges);
    EXPECT_EQ(s.t.app.windows[0].id, kept_id);
}

// A long run opens and closes poll windows (File > New, Ctrl+F4), arranges them
// (Cascade, Tile, Resize all windows), and shows control-interface documents that a
// client makes and drops; ImGui never frees a window. The identities of closed windows
// serve the next ones, so the toolkit's list of windows stays as long as the most
// windows open at once made it. A window open all along keeps its identity.
TEST(PollWindowFrames, ClosedWindowsServeTheNextSoTheWindowCountStaysBounded) {
    PlacedWindows s;
    s.add(3, 0, 10);
    s.frames(2);
    const std::string kept = poll_window_identity(s.window(0));
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    int windows_after_first_round = 0;
    std::uint32_t next_document = 1;
    int opened = 0;
    for (int round = 0; opened < 10000; ++round) {
        for (int i = 0; i < 10; ++i) s.t.app.action_queue.push_back(Action::New);
        // The client's documents of the last round are gone, two new ones are shown.
        ShownDocumentList documents;
        for (int i = 0; i < 2; ++i) {
            ShownDocument doc;
            doc.id = next_document++;
            doc.caption = "API document";
            doc.table = new_value_table(3, 0, 10, false);
            documents.push_back(std::make_shared<const ShownDocument>(std::move(doc)));
        }
        s.t.app.shown_documents->publish(std::make_shared<const ShownDocumentList>(std::move(documents)));
        s.frames();
        opened += 10;
        for (const Action arrange : {Action::Cascade, Action::Tile, Action::ResizeAll}) {
            s.t.app.action_queue.push_back(arrange);
            s.frames();
        }
        ASSERT_EQ(s.t.app.windows.size(), 11u);
        for (int i = 0; i < 10; ++i) s.t.app.action_queue.push_back(Action::Close);  // the newest each time
        s.frames();
        ASSERT_EQ(s.t.app.windows.size(), 1u);
        if (round == 0) windows_after_first_round = g.Windows.Size;
        ASSERT_LE(g.Windows.Size, windows_after_first_round) << "after " << opened << " poll windows opened and closed";
    }
    s.frames(2);
    EXPECT_LE(g.Windows.Size, windows_after_first_round);
    EXPECT_EQ(poll_window_identity(s.window(0)), kept);
    EXPECT_EQ(s.gui.windows_titled("API document (control API, read-only)").size(), 2u);
}

// Cascade, Tile and fit to the grid place every window where the command says, however
// the user had moved, sized and scrolled it, and the last window of the list comes out
// on top; a window opened from a document takes its stored place. The same again once
// the windows were closed and new ones took their identities.
TEST(PollWindowFrames, ArrangingPlacesTheWindowsWhateverWasDoneToThem) {
    PlacedWindows s;
    FrameInput input;
    GuiContext context{s.gui.platform(), input, std::nullopt};
    const auto rect = [](const ImGuiWindow* f) { return std::tuple(f->Pos.x, f->Pos.y, f->Size.x, f->Size.y); };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "new identities" : "reused identities");
        while (!s.t.app.windows.empty()) close_window(s.t.app, s.t.app.windows.back().id);
        s.frames();
        for (int i = 0; i < 3; ++i) s.add(3, 0, 40, {30.0f + 40 * i, 100.0f + 30 * i}, {420, 300});  // 4 columns of 10
        s.frames(3);
        for (const auto& [arrange, name] : {std::pair(Action::Tile, "Tile"), std::pair(Action::Cascade, "Cascade"),
                                            std::pair(Action::ResizeAll, "Resize all windows")}) {
            SCOPED_TRACE(name);
            for (std::size_t i = 0; i < 3; ++i) {  // moved, sized and scrolled by the user
                ImGuiWindow* f = s.frame_of(s.window(i));
                ImGui::SetWindowPos(f, ImVec2(f->Pos.x + 25, f->Pos.y + 15));
                ImGui::SetWindowSize(f, ImVec2(f->Size.x - 60, f->Size.y - 40));
                ImGui::SetScrollY(s.grid_of(s.window(i)), 80);
            }
            s.frames(2);
            execute_action(s.t.app, context, arrange);
            std::vector<GeometryRequest> requests;
            for (const WindowEntry& w : s.t.app.windows) requests.push_back(w.geometry_request);
            s.frames(3);
            for (std::size_t i = 0; i < 3; ++i) {
                ImGuiWindow* f = s.frame_of(s.window(i));
                const ImGuiWindow* grid = s.grid_of(s.window(i));
                // The toolkit keeps window places and sizes in whole points.
                EXPECT_EQ(xy(f->Pos), xy(ImFloor(requests[i].position))) << i;
                if (requests[i].kind == GeometryRequest::Kind::position_and_size) {
                    EXPECT_EQ(xy(f->Size), xy(ImFloor(requests[i].size))) << i;
                } else {  // fitted: the whole grid in view
                    EXPECT_EQ(xy(grid->ScrollMax), xy(ImVec2(0, 0))) << i;
                }
                EXPECT_EQ(grid->Scroll.y, 0) << i;
                if (i > 0) {
                    EXPECT_GT(ImGui::FindWindowDisplayIndex(f), ImGui::FindWindowDisplayIndex(s.frame_of(s.window(i - 1))));
                }
            }
        }
        // Opened from a document into the identity a closed window left: the stored place
        // and size, not the closed window's.
        const std::string identity = poll_window_identity(s.t.app.windows.back());
        s.t.app.action_queue.push_back(Action::Close);
        s.frames(2);
        s.add(3, 0, 40);
        ASSERT_EQ(poll_window_identity(s.t.app.windows.back()), identity);
        apply_window_placement(s.t.app, s.t.app.windows.back().id, make_placement(1, 200, 150, 700, 450), 96);
        s.frames(3);
        EXPECT_EQ(rect(s.frame_of(s.t.app.windows.back())), std::tuple(200.0f, 150.0f, 500.0f, 300.0f));
    }
}

TEST(ControlDocumentWindows, FollowTheShownListAndKeepTheirOwnSelection) {
    PlacedWindows s;
    ShownDocument doc;
    doc.id = 3;
    doc.caption = "API document 3";
    doc.title = "Tx = 0";
    doc.table = new_value_table(3, 0, 10, false);
    s.t.app.shown_documents->publish(
        std::make_shared<const ShownDocumentList>(ShownDocumentList{std::make_shared<const ShownDocument>(doc)}));
    s.frames(3);
    const auto drawn = s.gui.windows_titled("API document 3 (control API, read-only)");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(xy(drawn[0]->Pos), xy(ImVec2(420 + 24 * 3, 120)));
    ASSERT_TRUE(s.t.app.control_windows.contains(3));

    // A right-click there opens nothing; a click selects.
    ImGuiWindow* grid = nullptr;
    for (ImGuiWindow* c : ImGui::GetCurrentContext()->Windows)
        if (c->ParentWindow == drawn[0] && (c->Flags & ImGuiWindowFlags_ChildWindow)) grid = c;
    ASSERT_NE(grid, nullptr);
    const float pitch = ImGui::GetFrameHeight() + kGridSpacing;
    const ImVec2 row2(grid->Pos.x + kOffsetColumnWidth + 2 + 79 + 40, grid->Pos.y + pitch * 3 + 4);
    s.click(row2, ImGuiMouseButton_Right);
    EXPECT_EQ(s.top_popup(), nullptr);
    s.click(row2);
    EXPECT_EQ(s.t.app.control_windows[3].cursor_row, 2u);
    EXPECT_TRUE(s.t.app.dialogs.empty());

    s.t.app.shown_documents->publish(std::make_shared<const ShownDocumentList>());
    s.frames(2);
    EXPECT_TRUE(s.gui.windows_titled("API document 3 (control API, read-only)").empty());
    EXPECT_FALSE(s.t.app.control_windows.contains(3));
}

// A client that has made and closed many documents: the windows of the later ones still
// open on the display, their steps along it starting again at the left.
TEST(ControlDocumentWindows, OpenOnTheDisplayWhateverTheDocumentsId) {
    PlacedWindows s;
    ShownDocumentList list;
    for (std::uint32_t id : {3u, 40u, 1000u}) {
        ShownDocument doc;
        doc.id = id;
        doc.caption = "API document " + std::to_string(id);
        doc.table = new_value_table(3, 0, 10, false);
        list.push_back(std::make_shared<const ShownDocument>(doc));
    }
    s.t.app.shown_documents->publish(std::make_shared<const ShownDocumentList>(std::move(list)));
    s.frames(3);
    const float display = ImGui::GetIO().DisplaySize.x;
    for (std::uint32_t id : {3u, 40u, 1000u}) {
        const auto drawn = s.gui.windows_titled("API document " + std::to_string(id) + " (control API, read-only)");
        ASSERT_EQ(drawn.size(), 1u) << id;
        EXPECT_GE(drawn[0]->Pos.x, 420.0f) << id;
        EXPECT_LE(drawn[0]->Pos.x + 240.0f, display) << "document " << id << " opened out of sight at x "
                                                     << drawn[0]->Pos.x;
    }
}

// The counters line of a control-interface document widens as its counts grow: the
// window widens with it, so that the line is never cut, until it is sized by hand.
TEST(ControlDocumentWindows, WidenWithTheirCountersLineUntilSizedByHand) {
    PlacedWindows s;
    ShownDocument doc;
    doc.id = 1;
    doc.caption = "API document 1";
    doc.table = new_value_table(3, 100, 10, false);
    const auto show = [&](const std::string& title) {
        doc.title = title;
        s.t.app.shown_documents->publish(
            std::make_shared<const ShownDocumentList>(ShownDocumentList{std::make_shared<const ShownDocument>(doc)}));
        s.frames(3);
        const auto drawn = s.gui.windows_titled("API document 1 (control API, read-only)");
        EXPECT_EQ(drawn.size(), 1u);
        return drawn.empty() ? nullptr : drawn[0];
    };
    show("Tx = 1: Err = 0: ID = 1: F = 03: SR = 1000ms");
    const std::string longer = "Tx = 123456: Err = 123456: ID = 1: F = 03: SR = 1000ms";
    ImGuiWindow* window = show(longer);
    ASSERT_NE(window, nullptr);
    const float needed = ImGui::CalcTextSize(longer.c_str()).x + 2 * ImGui::GetStyle().WindowPadding.x;
    EXPECT_GE(window->Size.x, needed);

    // Sized by hand (narrower), it keeps the size it was given.
    s.gui.drag_corner(s.t.app, window, ImVec2(-60, 0));
    const float by_hand = window->Size.x;
    EXPECT_LT(by_hand, needed);
    window = show(longer + ": and more");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Size.x, by_hand);
}

TEST(GridTexts, AreMadeAgainOnlyForRowsWhoseValueChanged) {
    PlacedWindows s;
    WindowEntry& w = s.add(3, 0, 125);
    s.frames(2);
    const std::uint64_t made = w.grid_texts.texts_made;
    EXPECT_EQ(made, 125u);
    s.frames(3);
    EXPECT_EQ(w.grid_texts.texts_made, made);
    w.document.window.table.values[100] = 9;
    w.document.window.table.formats[7] = 2;
    s.frames(1);
    EXPECT_EQ(w.grid_texts.texts_made, made + 2);
    EXPECT_EQ(w.grid_texts.rows[7].text, "0x0000");
}

// ---- without drawing ----

struct LinkFixture {
    LinkFixture() { t.app.windows.reserve(8); }  // the tests keep references to the entries
    GuiTestApp t;
    WindowEntry& add(std::uint8_t function, std::uint32_t address) {
        const AddedWindow added = add_window(t.app, new_poll_window(1, function, address, 10, 1000), std::nullopt);
        return *find_window(t.app, added.window_id);
    }
    std::string last_message() {
        if (t.app.dialogs.empty()) return "";
        const auto* box = t.app.dialogs.back().state_as<MessageBoxState>();
        return box ? box->title_text + ": " + box->text : "";
    }
};

TEST(ChartLinks, LinkUnlinkAndTheirRefusals) {
    LinkFixture f;
    WindowEntry& b = f.add(3, 100);
    WindowEntry& a = f.add(3, 0);
    b.document.window.table.chart_links[2] = 3;
    a.cursor_row = 5;
    f.t.app.active_window = a.id;

    // Series 4 is taken by B's row 2: address 102.
    f.t.app.chart_link_request = ChartLinkRequest{3};
    handle_chart_link_requests(f.t.app);
    EXPECT_EQ(f.last_message(), "Chart: Address 102 is already linked to series 4.");
    EXPECT_FALSE(a.document.window.table.chart_links[5]);
    EXPECT_FALSE(f.t.app.chart_link_request);

    // Hex and binary cells of a register window cannot be charted.
    f.t.app.dialogs.clear();
    a.document.window.table.formats[5] = 2;
    f.t.app.chart_link_request = ChartLinkRequest{0};
    handle_chart_link_requests(f.t.app);
    EXPECT_EQ(f.last_message(), "Chart: Charting is not possible with hex or binary format.");

    // A free series links; linking the same cell to it again is silent.
    f.t.app.dialogs.clear();
    a.document.window.table.formats[5] = 0;
    for (int i = 0; i < 2; ++i) {
        f.t.app.chart_link_request = ChartLinkRequest{0};
        handle_chart_link_requests(f.t.app);
    }
    EXPECT_TRUE(f.t.app.dialogs.empty());
    EXPECT_EQ(a.document.window.table.chart_links[5], std::optional<std::uint8_t>(0));
    EXPECT_TRUE(a.document.modified);

    // Unlink, then unlink a cell that has no link.
    f.t.app.chart_link_request = ChartLinkRequest{};
    handle_chart_link_requests(f.t.app);
    EXPECT_FALSE(a.document.window.table.chart_links[5]);
    f.t.app.chart_link_request = ChartLinkRequest{};
    handle_chart_link_requests(f.t.app);
    EXPECT_EQ(f.last_message(), "Chart: There was no series linked to this cell.");

    // Unlink all clears every link and marks every window modified.
    b.document.modified = false;
    a.document.modified = false;
    f.t.app.unlink_all_request = true;
    handle_chart_link_requests(f.t.app);
    EXPECT_FALSE(b.document.window.table.chart_links[2]);
    EXPECT_TRUE(a.document.modified && b.document.modified);
    EXPECT_FALSE(f.t.app.unlink_all_request);
}

TEST(ChartLinks, CoilCellsLinkInAnyFormat) {
    LinkFixture f;
    WindowEntry& coils = f.add(1, 0);
    coils.document.window.table.formats[1] = 3;
    coils.cursor_row = 1;
    f.t.app.chart_link_request = ChartLinkRequest{7};
    handle_chart_link_requests(f.t.app);
    EXPECT_TRUE(f.t.app.dialogs.empty());
    EXPECT_EQ(coils.document.window.table.chart_links[1], std::optional<std::uint8_t>(7));
}

TEST(CellEdits, TypedTextEnterAndHints) {
    LinkFixture f;
    f.t.app.settings.show_hints = true;
    WindowEntry& coils = f.add(1, 0);
    coils.document.window.table.values[3] = 1;
    WindowEntry& writes = f.add(16, 0);
    writes.document.window.table.values[1] = 500;

    open_cell_edit(f.t.app, EditRequest{1, writes.id, "12"});
    open_cell_edit(f.t.app, EditRequest{1, writes.id, std::nullopt});
    open_cell_edit(f.t.app, EditRequest{3, coils.id, std::nullopt});
    open_cell_edit(f.t.app, EditRequest{0, 999, std::nullopt});     // a window closed meanwhile
    open_cell_edit(f.t.app, EditRequest{99, writes.id, std::nullopt});  // beyond the table
    auto& d = f.t.app.dialogs;
    // Enter Value, Enter Value, function dialog; each hint waits for its edit dialog.
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].state_as<EnterValueDialog>()->value_text, "12");
    EXPECT_TRUE(d[0].state_as<EnterValueDialog>()->typed);
    EXPECT_EQ(d[1].state_as<EnterValueDialog>()->value_text, "500");
    EXPECT_FALSE(d[1].state_as<EnterValueDialog>()->typed);
    EXPECT_TRUE(d[1].state_as<EnterValueDialog>()->close_on_ok);
    const auto* fn = d[2].state_as<FunctionDialog>();
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn->function_code, 5);
    EXPECT_TRUE(fn->coil_on);
    EXPECT_EQ(fn->address_text, "3");
    EXPECT_NE(d[2].id, 0u);  // the entry took a dialog id
    const auto& hints = f.t.app.dialogs_after_close;
    ASSERT_EQ(hints.size(), 2u);
    EXPECT_EQ(hints[0].entry.state_as<HintState>()->hint_id, "H-2");
    EXPECT_EQ(hints[0].after_push_number, d[0].push_number);
    EXPECT_EQ(hints[1].entry.state_as<HintState>()->hint_id, "H-1");
    EXPECT_EQ(hints[1].after_push_number, d[2].push_number);
}

TEST(GridKeys, DeleteSpaceAndEditRequests) {
    LinkFixture f;
    WindowEntry& regs = f.add(3, 0);
    regs.document.window.table.formats[4] = 9;
    regs.document.window.table.formats[5] = kContinuationFormat;
    for (auto& cell : regs.document.window.table.cells) cell.name = "n";
    regs.anchor_row = 8;
    regs.cursor_row = 40;  // beyond the table: the selection is cut at its end
    clear_selected_names(regs);
    EXPECT_EQ(regs.document.window.table.cells[7].name, "n");
    EXPECT_EQ(regs.document.window.table.cells[8].name, "");
    EXPECT_EQ(regs.document.window.table.cells[9].name, "");
    EXPECT_TRUE(regs.document.modified);

    const std::size_t index = *window_index(f.t.app, regs.id);
    request_cursor_edit(f.t.app, index, "5");  // cursor beyond the table
    EXPECT_FALSE(f.t.app.edit_request);
    regs.cursor_row = 5;  // a continuation row
    request_cursor_edit(f.t.app, index, "5");
    EXPECT_FALSE(f.t.app.edit_request);
    regs.cursor_row = 4;
    request_cursor_edit(f.t.app, index, "5");
    ASSERT_TRUE(f.t.app.edit_request);
    EXPECT_EQ(f.t.app.edit_request->row, 4u);
    EXPECT_EQ(f.t.app.edit_request->typed_text, "5");

    // Space flips a coil of a write window in its table; on registers it does nothing.
    WindowEntry& coils = f.add(15, 0);
    coils.cursor_row = 2;
    toggle_cursor_bit(f.t.app, *window_index(f.t.app, coils.id));
    EXPECT_EQ(coils.document.window.table.values[2], 1);
    toggle_cursor_bit(f.t.app, *window_index(f.t.app, coils.id));
    EXPECT_EQ(coils.document.window.table.values[2], 0);
    toggle_cursor_bit(f.t.app, index);
    EXPECT_TRUE(f.t.app.dialogs.empty());

    // Moves go through the window's layout.
    regs.cursor_row = regs.anchor_row = 0;
    apply_grid_move(regs, grid_move(GridMoveKind::right));
    EXPECT_EQ(regs.cursor_row, 9u);
}

TEST(GridMenuCommands, EncodeAndBecomeActionsOrLinkRequests) {
    EXPECT_EQ(grid_menu_command(GridMenuKind::link, 11), 0x0B0Bu);
    EXPECT_EQ(grid_menu_command(GridMenuKind::link, 0), 0x000Bu);
    EXPECT_EQ(grid_menu_command(GridMenuKind::format, 0, 29), 0x1D00000000u);
    EXPECT_EQ(grid_menu_command(GridMenuKind::format, 0, 0), 0u);

    struct Case {
        GridMenuKind kind;
        Action action;
    };
    const Case actions[] = {
        {GridMenuKind::binary_names, Action::BinaryNames}, {GridMenuKind::definition, Action::Definition},
        {GridMenuKind::cut, Action::Cut},                  {GridMenuKind::copy, Action::Copy},
        {GridMenuKind::paste, Action::Paste},              {GridMenuKind::select_all, Action::SelectAll},
        {GridMenuKind::colors, Action::Colors},            {GridMenuKind::font, Action::Font},
        {GridMenuKind::scaling, Action::Scaling},          {GridMenuKind::value_names, Action::ValueNames},
    };
    for (const Case& c : actions) EXPECT_EQ(grid_menu_effect(grid_menu_command(c.kind)).action, c.action);
    EXPECT_EQ(grid_menu_effect(grid_menu_command(GridMenuKind::format, 0, 17)).action, Action::set_format(17));
    EXPECT_EQ(grid_menu_effect(0x0B0B).chart_link, std::optional<std::optional<std::uint8_t>>(11));
    const GridMenuEffect unlink = grid_menu_effect(grid_menu_command(GridMenuKind::unlink));
    ASSERT_TRUE(unlink.chart_link);
    EXPECT_FALSE(*unlink.chart_link);
    EXPECT_TRUE(grid_menu_effect(grid_menu_command(GridMenuKind::unlink_all)).unlink_all);
    const GridMenuEffect empty = grid_menu_effect(kGridMenuEmpty);
    EXPECT_FALSE(empty.action || empty.chart_link || empty.unlink_all);
}

TEST(GridMenuCommands, ByteOrderEntriesGiveTheFormatOfEachTypeAndOrder) {
    const std::array<std::array<DisplayFormat, 4>, 6> expected{{
        {9, 14, 15, 8}, {17, 20, 19, 18}, {21, 24, 23, 22}, {25, 28, 27, 26}, {5, 10, 11, 4}, {7, 12, 13, 6},
    }};
    const auto types = value_type_formats();
    ASSERT_EQ(types.size(), expected.size());
    for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(types[i].codes, expected[i]) << types[i].label;
    EXPECT_EQ(types[4].label, "32-bit Float");
    EXPECT_TRUE(types[4].separator_before);
}

TEST(WindowStatusDot, FollowsConnectionPollingAndTheLastResult) {
    PollDocument doc;
    EXPECT_EQ(window_status(doc), WindowStatus::idle);
    doc.connected = true;
    EXPECT_EQ(window_status(doc), WindowStatus::waiting);
    doc.last_status = PollStatus::timeout;
    EXPECT_EQ(window_status(doc), WindowStatus::failed);
    doc.last_status = PollStatus::ok;
    EXPECT_EQ(window_status(doc), WindowStatus::ok);
    doc.window.Enable = false;
    EXPECT_EQ(window_status(doc), WindowStatus::idle);
    EXPECT_EQ(window_status_color(WindowStatus::ok), (Rgba8{52, 168, 83, 255}));
    EXPECT_EQ(window_status_color(WindowStatus::waiting), (Rgba8{235, 170, 40, 255}));
    EXPECT_EQ(window_status_tooltip(WindowStatus::failed), "last request failed");
}

}  // namespace
}  // namespace kestrix
