/*
 * Checks how the main program keeps its windows and dialogs, by calling its functions directly on
 * a test application and reading the state they leave, without drawing a frame. A window is known
 * by an id that outlasts changes of its index, and the active window, the close requests and the
 * placements all go by that id. Adding a window leaves a geometry request on it, which a stored
 * placement may then replace. Messages and questions to the user are pushed onto the application's
 * list of dialogs, where the tests look for them.
 */
#include "app/master_app/master_app.h"

#include <gtest/gtest.h>

#include "core/files/placement.h"
#include "tests/support/gui_driver.h"

namespace kestrix {
namespace {

using test::GuiTestApp;

PollWindow read_window(std::uint32_t quantity = 10) { return new_poll_window(1, 3, 0, quantity, 1000); }

// A new window opens at its cascade place and takes the size that fits its grid.
TEST(AddWindow, CascadesFromTheWindowAreaAndMakesTheNewWindowActive) {
    GuiTestApp t;
    t.app.window_area = ScreenRect{{0, 80}, {1100, 690}};
    // The first place is the area's corner plus 8 each way, 0 + 8 and 80 + 8, and the second lies
    // 26 further right.
    for (int i = 0; i < 13; ++i) ASSERT_TRUE(add_window(t.app, read_window(), std::nullopt).added);
    const auto& first = t.app.windows[0].geometry_request;
    EXPECT_EQ(first.kind, GeometryRequest::Kind::position);
    EXPECT_FLOAT_EQ(first.position.x, 8);
    EXPECT_FLOAT_EQ(first.position.y, 88);
    EXPECT_FLOAT_EQ(t.app.windows[1].geometry_request.position.x, 34);
    // The 13th window starts again where the first one did.
    EXPECT_FLOAT_EQ(t.app.windows[12].geometry_request.position.x, 8);
    EXPECT_EQ(t.app.active_window, t.app.windows.back().id);
    EXPECT_EQ(t.app.windows.back().id, 13u);
}

TEST(AddWindow, NeverRequestsASizeBelowTheMinimum) {
    GuiTestApp t;
    // The area is smaller than the smallest window, so the minimum of 320 by 220 wins over fitting
    // into it.
    t.app.window_area = ScreenRect{{0, 0}, {200, 100}};
    ASSERT_TRUE(add_window(t.app, read_window(), std::nullopt).added);
    EXPECT_FLOAT_EQ(t.app.windows[0].geometry_request.size.x, 320);
    EXPECT_FLOAT_EQ(t.app.windows[0].geometry_request.size.y, 220);
}

// The loop ends at the first refusal, and its assertion stops it should none ever come. The
// refused call leaves the 64 windows as they are and reports through a message box.
TEST(AddWindow, WithoutAFreePollSlotShowsF10AndAddsNothing) {
    GuiTestApp t;
    while (add_window(t.app, read_window(1), std::nullopt).added) ASSERT_LE(t.app.windows.size(), 64u);
    EXPECT_EQ(t.app.windows.size(), 64u);
    ASSERT_FALSE(t.app.dialogs.empty());
    const auto* box = t.app.dialogs.back().state_as<MessageBoxState>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title_text, "Windows");
    EXPECT_EQ(box->text, "No more resources. Close a window to release one.");
    // Closing one frees its slot.
    close_window(t.app, t.app.windows[3].id);
    // The window closed was the fourth and not the last, so a slot freed in the middle serves the
    // next add.
    EXPECT_TRUE(add_window(t.app, read_window(1), std::nullopt).added);
}

TEST(ActiveWindow, TheStoredOneElseTheLastAndClosingKeepsOrMovesIt) {
    GuiTestApp t;
    EXPECT_FALSE(active_window_index(t.app));
    for (int i = 0; i < 3; ++i) add_window(t.app, read_window(), std::nullopt);  // ids 1, 2, 3
    t.app.active_window = 2;
    // Id 2 is at index 1: active_window holds an id, the function returns an index.
    EXPECT_EQ(active_window_index(t.app), 1u);
    close_window(t.app, 1);  // another window: the active one stays
    EXPECT_EQ(t.app.active_window, 2u);
    close_window(t.app, 2);  // the active one: the last window takes over
    EXPECT_EQ(t.app.active_window, 3u);
    t.app.active_window = 77;  // an id that is gone
    // Only window 3 is left, so the last window, which stands in for an unknown id, is at index 0.
    EXPECT_EQ(active_window_index(t.app), 0u);
    close_window(t.app, 12345);  // unknown: nothing
    EXPECT_EQ(t.app.windows.size(), 1u);
    close_window(t.app, 3);
    EXPECT_FALSE(active_window_index(t.app));
    // Numbers are not reused.
    EXPECT_EQ(add_window(t.app, read_window(), std::nullopt).window_id, 4u);
}

TEST(WindowTitle, FileNameOrMasterNumberWithTheModifiedMark) {
    GuiTestApp t;
    for (int i = 0; i < 3; ++i) add_window(t.app, read_window(), std::nullopt);
    WindowEntry& w = t.app.windows[2];
    EXPECT_EQ(window_title(w), "Master3");
    w.document.modified = true;
    EXPECT_EQ(window_title(w), "Master3 *");
    w.document.path = "/plant/boiler.mbp";
    EXPECT_EQ(window_title(w), "boiler.mbp *");
    // The byte 0xff cannot occur in UTF-8. The title shows U+FFFD in its place, the bytes EF BF
    // BD, so that it can be drawn as text.
    w.document.path = std::string("/plant/b") + char(0xff) + ".mbp";
    EXPECT_EQ(window_title(w), "b\xEF\xBF\xBD.mbp *");
    // This path has no file name, so the title falls back to the window's number.
    w.document.path = "/";
    EXPECT_EQ(window_title(w), "Master3 *");
}

TEST(RequestClose, ClosesAnUnmodifiedWindowAndAsksForAModifiedOne) {
    GuiTestApp t;
    add_window(t.app, read_window(), std::nullopt);
    add_window(t.app, read_window(), std::nullopt);
    t.app.windows[1].document.modified = true;
    request_close_window(t.app, 1);
    // Window 1 is gone by now and window 2 has moved to index 0, yet its id still finds it. Being
    // modified, it stays open until the question is answered. The id 99 belongs to no window and
    // changes nothing.
    request_close_window(t.app, 2);
    request_close_window(t.app, 99);
    ASSERT_EQ(t.app.windows.size(), 1u);
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    const auto* q = t.app.dialogs[0].state_as<SaveChangesState>();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->window_id, 2u);
    // The question names the window without the mark that its title carries.
    EXPECT_EQ(q->name, "Master2");
}

TEST(PushDialog, EveryPushTakesANumberAndOnlyKindsFromThreeKeepIt) {
    GuiTestApp t;
    // The message takes number 1 without keeping it, and SaveChanges uses up 3 although its push
    // returns 0. That is why Traffic gets 4 and the next number is 5.
    show_message(t.app, "Open", "text");
    EXPECT_EQ(push_dialog(t.app, DialogEntry(DialogKind::ConnectionSetup)), 2u);
    EXPECT_EQ(push_dialog(t.app, DialogEntry(DialogKind::SaveChanges)), 0u);
    EXPECT_EQ(push_dialog(t.app, DialogEntry(DialogKind::Traffic)), 4u);
    EXPECT_EQ(t.app.dialogs[0].id, 0u);
    EXPECT_EQ(t.app.next_dialog_id, 5u);
}

// Gives the stored bytes of a placement. Right and bottom are edges, not sizes: 100 to 500 is a
// width of 400.
std::vector<std::uint8_t> placement(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                                    std::uint32_t show = 1) {
    const WindowPlacement p = make_placement(show, left, top, right, bottom);
    return {p.begin(), p.end()};
}

TEST(Placement, StoredPlacementsAreScaledAndKeptOnScreen) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint32_t dpi;
        std::optional<std::pair<ImVec2, ImVec2>> request;  // position, size; none: cascade stays
    };
    // On this screen of 1000 by 700 a margin of 4 is kept. Far outside, x becomes 1000 - 400 - 4 =
    // 596 and y becomes 4; too large is cut to 1000 - 8 = 992 by 692. At 192 dpi everything is
    // multiplied by 96 / 192. A record that is too short or has an unlikely size is ignored.
    const Case cases[] = {
        {"as stored", placement(100, 120, 500, 420), 96, std::pair{ImVec2(100, 120), ImVec2(400, 300)}},
        {"192 dpi halves", placement(100, 120, 500, 420), 192, std::pair{ImVec2(50, 60), ImVec2(200, 150)}},
        {"far outside", placement(5000, -900, 5400, -600), 96, std::pair{ImVec2(596, 4), ImVec2(400, 300)}},
        {"too large", placement(0, 0, 3000, 3000), 96, std::pair{ImVec2(4, 4), ImVec2(992, 692)}},
        {"too narrow", placement(0, 0, 19, 300), 96, std::nullopt},
        {"too tall", placement(0, 0, 300, 20001), 96, std::nullopt},
        {"short record", std::vector<std::uint8_t>(43, 0), 96, std::nullopt},
    };
    for (const Case& c : cases) {
        GuiTestApp t;
        t.app.screen_rect = ScreenRect{{0, 0}, {1000, 700}};
        const std::uint32_t id = add_window(t.app, read_window(), std::nullopt).window_id;
        // A copy, because applying the placement may overwrite the request it is compared with.
        const GeometryRequest cascade = t.app.windows[0].geometry_request;
        apply_window_placement(t.app, id, c.bytes, c.dpi);
        const GeometryRequest& g = t.app.windows[0].geometry_request;
        if (!c.request) {
            EXPECT_FLOAT_EQ(g.position.x, cascade.position.x) << c.what;
            EXPECT_FLOAT_EQ(g.size.x, cascade.size.x) << c.what;
            continue;
        }
        EXPECT_EQ(g.kind, GeometryRequest::Kind::position_and_size) << c.what;
        EXPECT_FLOAT_EQ(g.position.x, c.request->first.x) << c.what;
        EXPECT_FLOAT_EQ(g.position.y, c.request->first.y) << c.what;
        EXPECT_FLOAT_EQ(g.size.x, c.request->second.x) << c.what;
        EXPECT_FLOAT_EQ(g.size.y, c.request->second.y) << c.what;
    }
}

TEST(Placement, StoreWritesTheLastRectangleAndTheFocusCellAndApplyRestoresIt) {
    GuiTestApp t;
    t.app.screen_rect = ScreenRect{{0, 0}, {1000, 700}};
    PollWindow w = new_poll_window(1, 3, 15, 30, 1000);
    w.RowsDialog = 0;  // 10 rows per column
    const std::uint32_t id = add_window(t.app, std::move(w), std::nullopt).window_id;
    WindowEntry& e = t.app.windows[0];
    e.cursor_row = 12;
    e.minimised = true;
    // The edges are rounded, not the width: 10.4 gives 10 and 410.5 gives 411, so the restored
    // width is 401 and not 400.
    e.last_rect = ScreenRect{{10.4f, 20.6f}, {410.5f, 320.0f}};
    store_window_placement(t.app.windows, 0);
    // Row 12 of a table starting at address 15: place 12 + 5 = 17 → row 8 of column 2.
    EXPECT_EQ(e.document.window.FocusRow, 8u);
    EXPECT_EQ(e.document.window.FocusCol, 4u);
    ASSERT_EQ(e.document.window.placement.size(), kPlacementSize);
    // Cleared so that the flag can only come back from the stored bytes.
    e.minimised = false;
    apply_window_placement(t.app, id, e.document.window.placement, 96);
    EXPECT_TRUE(e.minimised);
    EXPECT_FLOAT_EQ(e.geometry_request.position.x, 10);
    EXPECT_FLOAT_EQ(e.geometry_request.position.y, 21);
    EXPECT_FLOAT_EQ(e.geometry_request.size.x, 401);
}

}  // namespace
}  // namespace kestrix
