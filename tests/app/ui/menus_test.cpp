// The main window's menu bar, menus, toolbar, status bar and bar of minimised windows:
// the menu tables as data, and the bars on the headless ImGui context.
#include "app/ui/menus.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "app/gui/fonts.h"
#include "app/master_app/style.h"
#include "app/ui/grid_menu.h"
#include "app/ui/menu_bar.h"
#include "app/ui/panels.h"
#include "tests/support/gui_driver.h"
#include "tests/support/sockets.h"

namespace kestrix {
namespace {

using test::GuiDriver;
using test::GuiTestApp;

// ---- the tables ----

struct Entry {
    // Holds copies in plain strings, so that a failed comparison prints readable text and the
    // expected tables can be written as literals.
    std::string label;
    std::string shortcut;
    Action action;
};

// Flattens a menu table into comparable rows. A separator becomes "-" and a submenu gets " >"
// after its label; both carry a default action and no shortcut, so a row of the wrong kind shows
// up as a wrong label.
std::vector<Entry> entries(MenuTable table) {
    std::vector<Entry> out;
    for (const MenuRow& row : menu_rows(table)) {
        if (row.kind == MenuRowKind::separator) out.push_back({"-", "", Action()});
        else if (row.kind == MenuRowKind::submenu) out.push_back({std::string(row.label) + " >", "", Action()});
        else out.push_back({std::string(row.label), shortcut_text(row, "Ctrl+"), row.action});
    }
    return out;
}

void expect_entries(MenuTable table, const std::vector<Entry>& expected) {
    const auto got = entries(table);
    // Ends this helper when the counts differ, since the loop would otherwise index past the
    // shorter list. The table number tells which menu failed.
    ASSERT_EQ(got.size(), expected.size()) << static_cast<int>(table);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].label, expected[i].label);
        EXPECT_EQ(got[i].shortcut, expected[i].shortcut) << got[i].label;
        EXPECT_EQ(got[i].action, expected[i].action) << got[i].label;
    }
}

const Entry kSep{"-", "", Action()};
// Must build the same " >" suffix as entries(), or no submenu row would match.
Entry sub(const char* label) { return {std::string(label) + " >", "", Action()}; }

TEST(MenuTables, EveryEntryWithItsShortcutAndAction) {
    using A = Action;
    // The order matters as much as the content, because rows are compared by position.
    expect_entries(MenuTable::file, {{"New", "Ctrl+N", A::New}, {"Open...", "Ctrl+O", A::Open}, {"Close", "", A::Close},
                                     {"Save", "Ctrl+S", A::Save}, {"Save As...", "", A::SaveAs}, kSep,
                                     {"Print...", "Ctrl+P", A::Print}, {"Print Preview", "", A::PrintPreview},
                                     {"Print Setup...", "", A::PageSetup}, {"Export to CSV...", "", A::ExportCsv},
                                     {"Export to Slave file...", "", A::ExportSlaveFile}, kSep,
                                     {"Open Workspace...", "", A::OpenWorkspace},
                                     {"Save Workspace...", "", A::SaveWorkspace}, kSep, sub("Recent files"), kSep,
                                     {"Exit", "", A::Exit}});
    expect_entries(MenuTable::edit, {{"Cut", "Ctrl+X", A::Cut}, {"Copy", "Ctrl+C", A::Copy},
                                     {"Paste", "Ctrl+V", A::Paste}, {"Select All", "Ctrl+A", A::SelectAll}});
    expect_entries(MenuTable::connection, {{"Connect...", "F3", A::Connect}, {"Disconnect", "F4", A::Disconnect},
                                           kSep, sub("Auto Connect"), {"Quick Connect", "F5", A::QuickConnect}});
    expect_entries(MenuTable::setup,
                   {{"Read/Write Definition...", "F8", A::Definition}, {"Read/Write Once", "F6", A::ReadWriteOnce},
                    {"Read/Write Disabled", "Shift+F6", A::ReadWriteDisabled},
                    {"Set Slave ID for all...", "Shift+F8", A::SetSlaveIdAll},
                    {"Set Scan Rate for all...", "Ctrl+F8", A::SetScanRateAll}, kSep,
                    {"Excel Log...", "Alt+X", A::ExcelLog}, {"Excel Logging Off", "Alt+Q", A::ExcelLogOff}, kSep,
                    {"Log...", "Alt+L", A::Log}, {"Logging Off", "Alt+O", A::LogOff}, kSep,
                    {"Reset Counters", "F12", A::ResetCounters}, {"Reset All Counters", "Shift+F12", A::ResetAllCounters},
                    kSep, {"Use as Default", "", A::UseAsDefault}});
    expect_entries(MenuTable::functions,
                   {{"05: Write Single Coil...", "Alt+F5", A::function_dialog(5)},
                    {"06: Write Single Register...", "Alt+F6", A::function_dialog(6)},
                    {"08: Diagnostics...", "", A::function_dialog(8)},
                    {"11: Get Comm Event Counter...", "", A::function_dialog(11)},
                    {"15: Write Multiple Coils...", "Alt+F7", A::function_dialog(15)},
                    {"16: Write Multiple Registers...", "Alt+F8", A::function_dialog(16)},
                    {"17: Report Server ID...", "", A::function_dialog(17)},
                    {"22: Mask Write Register...", "", A::function_dialog(22)},
                    {"23: Read/Write Multiple Registers...", "", A::function_dialog(23)},
                    {"43/14: Read Device Identification...", "", A::function_dialog(43)}, kSep,
                    {"Test Center...", "Alt+T", A::TestCenter}, {"Address Scan...", "Alt+A", A::AddressScan},
                    {"Slave Scan...", "", A::SlaveScan}});
    expect_entries(MenuTable::display,
                   {{"Signed", "Alt+Shift+S", A::set_format(0)}, {"Unsigned", "Alt+Shift+U", A::set_format(1)},
                    {"Hex", "Alt+Shift+H", A::set_format(2)}, {"ASCII - Hex", "Alt+Shift+A", A::set_format(29)},
                    sub("Binary"), kSep, sub("32/64-bit formats"), kSep, {"Font...", "Alt+Shift+F", A::Font},
                    {"Colors...", "Alt+Shift+C", A::Colors}, {"Scaling...", "Ctrl+Shift+S", A::Scaling},
                    {"Value Names...", "Ctrl+Shift+V", A::ValueNames}, {"Strings...", "Alt+Shift+T", A::Strings}, kSep,
                    {"Communication...", "", A::Traffic}, {"Error Counters...", "F11", A::ErrorCounters}, kSep,
                    {"Real Time Charting...", "Alt+R", A::Chart}, sub("Link to Chart")});
    expect_entries(MenuTable::binary, {{"Binary", "Alt+Shift+B", A::set_format(3)},
                                       {"Show Binary Names...", "Alt+Shift+N", A::BinaryNames}});
    expect_entries(MenuTable::window, {{"Cascade", "", A::Cascade}, {"Tile", "", A::Tile},
                                       {"Minimize", "", A::Minimize}, {"Restore all", "", A::RestoreAll},
                                       {"Resize window to fit grid", "", A::ResizeToFit},
                                       {"Resize all windows", "", A::ResizeAll}, {"Grid sizing...", "", A::GridSizing}});
    expect_entries(MenuTable::help, {{"Keyboard and grid keys", "F1", A::Help}});
    // Another modifier text reaches only the Ctrl entries.
    EXPECT_EQ(shortcut_text(menu_rows(MenuTable::display)[10], "Cmd+"), "Cmd+Shift+S");
    // This row's shortcut has no Ctrl part to replace. Row 10 of the display table, Scaling, has
    // one and changes from Ctrl+Shift+S to Cmd+Shift+S.
    EXPECT_EQ(shortcut_text(menu_rows(MenuTable::setup)[3], "Cmd+"), "Shift+F8");
}

TEST(MenuTables, StatusHintsByActionAndFunctionCode) {
    using A = Action;
    struct Case {
        Action action;
        std::optional<std::string_view> hint;
    };
    // Some actions share a text, such as the two resets, and function dialogs are told apart by
    // their function code: 5 and 43 have hints, 3 has none.
    const Case cases[] = {
        {A::New, "Create a new polling window from the default settings"},
        {A::ResetCounters, "Clear the transmit, receive and error counters"},
        {A::ResetAllCounters, "Clear the transmit, receive and error counters"},
        {A::Cascade, "Arrange the windows"},
        {A::Tile, "Arrange the windows"},
        {A::Minimize, "Reduce the window to an icon"},
        {A::Help, "Keyboard shortcuts and help for the current dialog"},
        {A::Font, "Choose the font of the selected cells"},
        {A::Traffic, "Show the frames sent and received"},
        {A::function_dialog(5), "Write a single coil"},
        {A::function_dialog(43), "Read the device identification objects"},
        {A::function_dialog(3), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(action_hint(c.action), c.hint) << int(c.action.code_value());
    for (const A::Code code : {A::SetFormat, A::Strings, A::OpenWorkspace, A::SaveWorkspace, A::Exit, A::UseAsDefault,
                               A::AutoConnect, A::Copy, A::RestoreAll, A::NextWindow, A::PreviousWindow, A::SelectAll,
                               A::Paste, A::Cut, A::GridSizing, A::None})
        EXPECT_EQ(action_hint(Action(code)), std::nullopt) << int(code);
    // 38 different texts by command, 10 by function code.
    std::set<std::string_view> texts;
    // Walks every command code and collects the texts in a set, so hints shared by several
    // commands count once.
    for (std::uint8_t c = 0; c < Action::kCodeCount; ++c)
        if (auto h = action_hint(Action(static_cast<A::Code>(c)))) texts.insert(*h);
    EXPECT_EQ(texts.size(), 38u);
    texts.clear();
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int fc = 0; fc < 256; ++fc)
        if (auto h = action_hint(A::function_dialog(static_cast<std::uint8_t>(fc)))) texts.insert(*h);
    EXPECT_EQ(texts.size(), 10u);
}

// Codes from all value types go into one set. A code used twice would lower the count below 24.
TEST(MenuTables, ByteOrderEntriesAreTwentyFourDifferentCodesWithoutTheContinuation) {
    std::set<DisplayFormat> codes;
    for (const ValueTypeFormats& t : value_type_formats())
        for (DisplayFormat f : t.codes) codes.insert(f);
    EXPECT_EQ(codes.size(), 24u);
    EXPECT_FALSE(codes.contains(kContinuationFormat));
}

// Every character the bars and menus show.
std::vector<std::string> shown_texts() {
    // Texts that the loops below do not supply are listed by hand. A new fixed text with an
    // unusual character has to be added here to be covered by the glyph test.
    std::vector<std::string> texts{"\u25A3 Master1", "Not connected. Connection > Connect (F3), then Setup > Definition (F8).",
                                   "Series 12", "Unlink all", "Follow system", "Always On Top", "Status Bar"};
    for (const TopMenu& m : top_menus()) texts.emplace_back(m.title);
    for (MenuTable t : {MenuTable::file, MenuTable::edit, MenuTable::connection, MenuTable::setup, MenuTable::functions,
                        MenuTable::display, MenuTable::binary, MenuTable::window, MenuTable::help}) {
        for (const MenuRow& row : menu_rows(t)) {
            texts.emplace_back(row.label);
            texts.push_back(shortcut_text(row, "Ctrl+"));
            if (auto h = action_hint(row.action)) texts.emplace_back(*h);
        }
    }
    for (const ToolbarButton& b : toolbar_buttons()) {
        texts.emplace_back(b.label);
        texts.emplace_back(b.tooltip);
    }
    // These two tables supply the labels for the byte orders and the value types.
    for (const ByteOrderEntry& e : kByteOrderEntries) texts.emplace_back(e.label);
    for (const ValueTypeFormats& t : value_type_formats()) texts.emplace_back(t.label);
    return texts;
}

TEST(MenuTables, EveryGlyphIsInTheLoadedFont) {
    GuiDriver gui;  // loads the program's fonts
    ImFont* font = text_style_font(TextStyle::body);
    // Stops here with a clear reason, before the loop reports glyphs one by one from some other
    // font.
    ASSERT_TRUE(app_fonts().dejavu) << "the DejaVu fonts are not installed";
    for (const std::string& text : shown_texts()) {
        const char* p = text.c_str();
        while (*p) {
            unsigned int c = 0;
            // The call returns how many bytes the character took, so p moves on by whole
            // characters and not by bytes.
            p += ImTextCharFromUtf8(&c, p, nullptr);
            // The plain lookup would return the fallback glyph for a missing character, and the
            // check could not fail. This variant returns null.
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << "U+" << std::hex << c << " in \"" << text << "\"";
        }
    }
}

TEST(StatusBarText, ConnectionSummary) {
    ConnSettings serial;
    serial.conn_type = ConnType::serial;
    serial.serial_port = "/dev/ttyUSB0";
    serial.baud = 9600;
    serial.parity = Parity::none;
    // The parts are baud rate, data bits, parity and stop bits. The 8 and the 1 come from the
    // defaults of ConnSettings.
    EXPECT_EQ(connection_summary(serial, true), "Port /dev/ttyUSB0: 9600-8-None-1");
    // The baud field still holds 9600, so the next result shows that the custom value wins while
    // this flag is set.
    serial.custom_baud = true;
    serial.custom_baud_value = 250000;
    serial.parity = Parity::even;
    serial.stop_bits = 2;
    EXPECT_EQ(connection_summary(serial, true), "Port /dev/ttyUSB0: 250000-8-Even-2");
    serial.parity = Parity::odd;
    EXPECT_EQ(connection_summary(serial, true), "Port /dev/ttyUSB0: 250000-8-Odd-2");
    // Without a connection there is nothing to describe, even with complete settings.
    EXPECT_EQ(connection_summary(serial, false), "");
    ConnSettings net;
    net.conn_type = ConnType::rtu_over_tcp;
    net.host = "plc.local";
    net.port = 502;
    EXPECT_EQ(connection_summary(net, true), "[plc.local]: 502");
    // The results fit a limit of 70 less than the height with a floor of 120: 150 - 70 = 80 is
    // raised to 120, and 600 - 70 = 530 stands. A height that is not a number must also end at the
    // floor, not pass through as NaN.
    EXPECT_EQ(menu_height_limit(150), 120);
    EXPECT_EQ(menu_height_limit(600), 530);
    EXPECT_EQ(menu_height_limit(NAN), 120);
}

// ---- on the headless context ----

struct Bars {
    // Declared before gui, so the application is built first and destroyed last.
    GuiTestApp t;
    GuiDriver gui;
    // Draws two frames at once, so the bars have a layout before a test asks where a title or a
    // button is.
    explicit Bars(ImVec2 display = ImVec2(1000, 700)) : gui(display) { frames(2); }
    void frames(int n = 1) { gui.frames(t.app, n); }

    // Asks ImGui whether the popup of this title is open. A title with no recorded position counts
    // as closed.
    bool open(std::size_t menu) {
        const auto title = menu_title(menu);
        return title && ImGui::IsPopupOpen(title->popup_id, ImGuiPopupFlags_None);
    }
    // Returns every open menu, so a comparison with a one-element list also proves that no second
    // menu is open.
    std::vector<std::size_t> open_menus() {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < kTopMenuCount; ++i)
            if (open(i)) out.push_back(i);
        return out;
    }
    // Needs a menu bar that has been drawn, since the title's position is read without a check.
    // The local t hides the application member here.
    ImVec2 centre(std::size_t menu) {
        const auto t = menu_title(menu);
        return ImVec2((t->min.x + t->max.x) / 2, (t->min.y + t->max.y) / 2);
    }
    // The last popup on the stack is the innermost one: the menu itself, or its submenu once that
    // has opened. The result is null with no popup open and can be null before the popup's first
    // frame.
    ImGuiWindow* top_popup() {
        const auto& stack = ImGui::GetCurrentContext()->OpenPopupStack;
        return stack.empty() ? nullptr : stack.back().Window;
    }
    // Moves the pointer along a window (down, or across) until the item with the label is
    // hovered; its position.
    std::optional<ImVec2> find_item(ImGuiWindow* window, const char* label, bool across = false) {
        // Accepts null, so a menu that failed to open becomes "not found" and the caller's
        // assertion reports it.
        if (!window) return std::nullopt;
        // ImGui forms an item's id by hashing its label with the enclosing id as the seed. This
        // repeats that for items directly in the window; entries below a pushed id need find_id()
        // with the full hash.
        return find_id(window, ImHashStr(label, 0, window->ID), across);
    }
    // Finds an item by behaviour instead of by computed layout. On success the pointer stays on
    // the item, and callers use that: the hint is set, or the submenu opens, as a result of the
    // search.
    std::optional<ImVec2> find_id(ImGuiWindow* window, ImGuiID id, bool across = false) {
        frames(1);  // a new popup takes its size in its first frame
        // Steps of four points are smaller than a line of text, so a row is not stepped over. The
        // window size is read again on each pass, as a frame may change it.
        for (float d = 2; d < (across ? window->Size.x : window->Size.y); d += 4) {
            const ImVec2 p = across ? ImVec2(window->Pos.x + d, window->Pos.y + window->Size.y / 2)
                                    : ImVec2(window->Pos.x + window->Size.x * 0.3f, window->Pos.y + d);
            gui.mouse_move(p);
            // HoveredId is worked out while a frame is drawn, so a frame has to run after each
            // move before the id can be compared.
            frames(1);
            if (ImGui::GetCurrentContext()->HoveredId == id) return p;
        }
        return std::nullopt;
    }
    // The same along the toolbar for its button with the label; nothing without a toolbar.
    std::optional<ImVec2> toolbar_button(const char* label) { return find_item(gui.window("##Toolbar"), label, true); }
};

// Positions in the menu bar from left to right, as menu_title() takes them. Menus that no test
// names by a constant are left out, which explains the gaps.
constexpr std::size_t kFile = 0, kEdit = 1, kConnection = 2, kFunctions = 4, kWindow = 7;

TEST(MenuBar, AltWithTheMnemonicOpensItsMenu) {
    // An empty open list means that the key must leave every menu closed.
    struct Case {
        const char* what;
        Modifiers modifiers;
        Key key;
        bool repeat;
        std::vector<std::size_t> open;
    };
    const Modifiers alt = Modifiers::with_alt();
    // Ctrl held together with Alt must not count as Alt alone.
    const Modifiers ctrl_alt{true, true, false, false, true};
    const Case cases[] = {
        {"Alt+F", alt, Key::F, false, {kFile}},
        {"Alt+U", alt, Key::U, false, {kFunctions}},
        {"Alt+W", alt, Key::W, false, {kWindow}},
        {"Alt+minus", alt, Key::Minus, false, {kWindow}},
        {"Alt+Shift+minus", Modifiers::alt_shift(), Key::Minus, false, {}},
        {"Alt+Shift+F", Modifiers::alt_shift(), Key::F, false, {}},
        {"Ctrl+Alt+F", ctrl_alt, Key::F, false, {}},
        {"auto-repeated Alt+F", alt, Key::F, true, {}},
        {"Alt+X (a shortcut, no menu)", alt, Key::X, false, {}},
    };
    for (const Case& c : cases) {
        // A new application for each case, because a menu left open by the previous one would
        // change what the next key does.
        Bars b;
        b.gui.press(c.key, c.modifiers, c.repeat);
        b.frames(2);
        EXPECT_EQ(b.open_menus(), c.open) << c.what;
    }

    // With Edit open, Alt+C switches to Connection; Alt+E keeps Edit open.
    Bars b;
    b.gui.press(Key::E, alt);
    b.frames(2);
    // The same mnemonic again must keep the menu open and not toggle it shut.
    b.gui.press(Key::E, alt);
    b.frames(2);
    EXPECT_EQ(b.open_menus(), std::vector<std::size_t>{kEdit});
    b.gui.press(Key::C, alt);
    b.frames(2);
    EXPECT_EQ(b.open_menus(), std::vector<std::size_t>{kConnection});
    EXPECT_TRUE(b.t.app.windows.empty());  // no key reached anything else
}

TEST(MenuBar, PointerOnAnotherTitleSwitchesOnlyWhileAMenuIsOpen) {
    Bars b;
    // Crosses every title with no menu open; hovering alone must not open one.
    for (std::size_t i = 0; i < kTopMenuCount; ++i) {
        b.gui.mouse_move(b.centre(i));
        b.frames(1);
    }
    EXPECT_TRUE(b.open_menus().empty());

    // The loop left the pointer on the last title, where it would switch the menu as soon as File
    // opens. Moving it away first makes the result depend on the key alone.
    b.gui.mouse_move(ImVec2(500, 400));
    b.gui.press(Key::F, Modifiers::with_alt());
    b.frames(2);
    ASSERT_EQ(b.open_menus(), std::vector<std::size_t>{kFile});
    b.gui.mouse_move(b.centre(kEdit));
    // One frame is enough: the switch happens in the frame that sees the new position.
    b.frames(1);
    EXPECT_EQ(b.open_menus(), std::vector<std::size_t>{kEdit});
    // Two more frames with the pointer at rest show that the switch is stable and does not flip
    // back.
    b.frames(2);
    EXPECT_EQ(b.open_menus(), std::vector<std::size_t>{kEdit});

    b.gui.mouse_move(b.centre(kFile));
    b.frames(2);
    EXPECT_EQ(b.open_menus(), std::vector<std::size_t>{kFile});
    // Right of the last title: 2 points still count, 3 do not.
    const MenuTitle help = *menu_title(kTopMenuCount - 1);
    // The distance that does not count is tried first, while File is open. After the switch to the
    // last menu, a miss could not be told from a hit.
    b.gui.mouse_move(ImVec2(help.max.x + 3, (help.min.y + help.max.y) / 2));
    b.frames(2);
    EXPECT_EQ(b.open_menus(), std::vector<std::size_t>{kFile});
    b.gui.mouse_move(ImVec2(help.max.x + 2, (help.min.y + help.max.y) / 2));
    b.frames(1);
    EXPECT_EQ(b.open_menus(), std::vector<std::size_t>{kTopMenuCount - 1});
    // A wait of zero asks for another frame right away, so the new menu appears without further
    // input.
    EXPECT_EQ(b.gui.next_frame_within(), std::chrono::milliseconds(0));  // shown at once
}

TEST(MenuBar, TitlesCountTwoPointsToTheSidesAndFourAboveAndBelow) {
    // Spans 10 to 50 across and 10 to 24 down, with 1 as a stand-alone popup id that the hit test
    // has no need to look up.
    const MenuTitle t{ImVec2(10, 10), ImVec2(50, 24), 1};
    struct Case {
        ImVec2 p;
        bool on;
    };
    // The margins are inclusive. Across, 10 - 2 = 8 and 50 + 2 = 52 still count while 7 and 53 do
    // not; down, 10 - 4 = 6 and 24 + 4 = 28 count while 5 and 29 do not.
    const Case cases[] = {
        {{8, 17}, true},  {{7, 17}, false}, {{52, 17}, true}, {{53, 17}, false},
        {{30, 28}, true}, {{30, 29}, false}, {{30, 6}, true}, {{30, 5}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(on_menu_title(t, c.p), c.on) << c.p.x << "," << c.p.y;
}

TEST(MenuItems, HoverPutsTheHintInTheStatusBarAndAClickRunsTheAction) {
    Bars b;
    b.gui.press(Key::F, Modifiers::with_alt());
    b.frames(2);
    ImGuiWindow* file = b.top_popup();
    const auto item = b.find_item(file, "New");
    ASSERT_TRUE(item);
    // Cleared at the start of the frame, set while the entry is drawn: the status bar,
    // drawn after the menu bar, shows it in the same frame.
    EXPECT_EQ(b.t.app.status_hint, "Create a new polling window from the default settings");
    // The search moves the pointer over the entries in between and ends on Exit, which has no
    // hint. An empty result proves that the hint of an earlier entry does not stay behind.
    const auto exit = b.find_item(file, "Exit");
    ASSERT_TRUE(exit);
    EXPECT_EQ(b.t.app.status_hint, std::nullopt);

    const std::size_t windows = b.t.app.windows.size();
    // The position found before is still valid, since the menu has stayed open in the same place.
    b.gui.click(*item);
    b.frames(2);
    EXPECT_EQ(b.t.app.windows.size(), windows + 1);  // New ran in the frame of the click
    EXPECT_TRUE(b.open_menus().empty());
    // An action left in the queue would run again in a later frame.
    EXPECT_TRUE(b.t.app.action_queue.empty());
}

TEST(MenuBar, ATallMenuScrollsWithinTheWindowHeight) {
    Bars b(ImVec2(1000, 150));
    b.gui.press(Key::F, Modifiers::with_alt());
    b.frames(3);
    ImGuiWindow* file = b.top_popup();
    ASSERT_NE(file, nullptr);
    // A display 150 high gives the minimum limit of 120. The extra half point allows for rounding
    // of the window size.
    EXPECT_LE(file->Size.y, 120.5f);
    // A scroll range above zero shows that the entries are taller than the window, so they can be
    // reached by scrolling and are not cut off.
    EXPECT_GT(file->ScrollMax.y, 0);
}

TEST(Toolbar, ButtonsQueueTheirActions) {
    Bars b;
    const auto button = b.toolbar_button("New");
    ASSERT_TRUE(button);
    const std::size_t windows = b.t.app.windows.size();
    b.gui.click(*button);
    b.frames(2);
    EXPECT_EQ(b.t.app.windows.size(), windows + 1);

    // Hidden toolbar, hidden status bar: the poll windows get the room.
    const float top = b.t.app.window_area.min.y;
    // Remembers both edges of the poll window area while the bars are visible, for comparison
    // after hiding them.
    const float bottom = b.t.app.window_area.max.y;
    b.t.app.show_toolbar = false;
    b.t.app.show_status_bar = false;
    // The area is worked out again in each frame, so one frame after the change is enough.
    b.frames(1);
    // Vertical positions grow downwards: a smaller top and a larger bottom both mean more room.
    EXPECT_LT(b.t.app.window_area.min.y, top);
    EXPECT_GT(b.t.app.window_area.max.y, bottom);
}

// A toolbar button's tooltip shows while the pointer rests on the button and goes in the
// next frame once the pointer is off it, or out of the window (the platform layer then
// gives ImGui no position: -FLT_MAX).
TEST(Toolbar, ATooltipGoesWithThePointer) {
    Bars b;
    const auto button = b.toolbar_button("Traffic");
    ASSERT_TRUE(button);
    const auto tooltip_shown = [&] {
        // ImGui names its first tooltip window like this. It keeps the window object after the
        // tooltip has gone, so the pointer being non-null is not enough and Active has to be read
        // as well.
        const ImGuiWindow* tip = b.gui.window("##Tooltip_00");
        return tip && tip->Active;
    };
    for (const ImVec2 away : {ImVec2(600, 400), ImVec2(-FLT_MAX, -FLT_MAX)}) {
        // The tooltip is brought back for each of the two ways to leave, so the second check does
        // not pass on a tooltip that was already gone.
        b.gui.mouse_move(*button);
        b.frames(2);
        ASSERT_TRUE(tooltip_shown());
        b.gui.mouse_move(away);
        // A single frame on purpose: a tooltip that lingers for one more would fail here.
        b.frames(1);
        EXPECT_FALSE(tooltip_shown()) << away.x;
    }
}

TEST(MinimisedBar, RestoresTheClickedWindowAndGoesWithTheLastOne) {
    Bars b;
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(add_window(b.t.app, new_poll_window(1, 3, 0, 10, 1000), std::nullopt).added);
    b.t.app.windows[0].minimised = true;
    b.t.app.windows[1].minimised = true;
    // Keeps the id rather than a position, since the button's id and active_window both go by it.
    const std::uint32_t second = b.t.app.windows[1].id;
    b.frames(2);
    ImGuiWindow* bar = b.gui.window("##MinimisedWindows");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->Active);
    // The lower edge while the bar takes its strip; it has to move down once the bar disappears.
    const float free_bottom = b.t.app.window_area.max.y;

    // Each button carries the window id; the second lies right of the first.
    const ImGuiID id = ImHashStr(("\u25A3 " + window_title(b.t.app.windows[1])).c_str(), 0,
                                 ImHashData(&second, sizeof(int), bar->ID));
    // Searches across, because the buttons lie side by side.
    const auto button = b.find_id(bar, id, true);
    ASSERT_TRUE(button);
    b.gui.click(*button);
    b.frames(2);
    // Restoring also activates the window, and the other one has to stay minimised, so that the
    // bar remains for it.
    EXPECT_FALSE(b.t.app.windows[1].minimised);
    EXPECT_TRUE(b.t.app.windows[0].minimised);
    EXPECT_EQ(b.t.app.active_window, second);

    b.t.app.windows[0].minimised = false;
    b.frames(2);
    // The ImGui window still exists after the bar has gone, so the test asks whether it was drawn.
    EXPECT_FALSE(b.gui.window("##MinimisedWindows")->Active);
    EXPECT_GT(b.t.app.window_area.max.y, free_bottom);
}

TEST(WindowMenu, ARowActivatesItsWindowWithoutRestoringIt) {
    Bars b;
    ASSERT_TRUE(add_window(b.t.app, new_poll_window(1, 3, 0, 10, 1000), std::nullopt).added);
    const std::uint32_t first = b.t.app.windows[0].id;
    b.t.app.windows[0].minimised = true;
    b.frames(1);
    b.gui.press(Key::W, Modifiers::with_alt());
    b.frames(2);
    ImGuiWindow* menu = b.top_popup();
    // The row's id starts from its position in the menu, an int hashed by its bytes, while the
    // label carries the window's own id. The two numbers are different things and must not be
    // swapped.
    const int index = 0;
    const auto row = b.find_id(menu, ImHashStr(("Master" + std::to_string(first)).c_str(), 0,
                                               ImHashData(&index, sizeof index, menu->ID)));
    ASSERT_TRUE(row);
    b.gui.click(*row);
    b.frames(2);
    // The row makes the window active but leaves it minimised, unlike a button in the bar of
    // minimised windows.
    EXPECT_EQ(b.t.app.active_window, first);
    EXPECT_TRUE(b.t.app.windows[0].minimised);
    EXPECT_TRUE(b.open_menus().empty());
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

// The toolbar and the status bar are panels: filled with the panel fill (`base`), not with
// the window colour, in either theme.
TEST(Panels, TheToolbarAndStatusBarAreFilledWithThePanelFill) {
    for (const char* theme : {"dark", "light"}) {
        Bars b;
        // A theme change is a request that a following frame picks up, so the colours are read
        // after two frames.
        b.t.app.pending_theme = theme;
        b.frames(2);
        const ImU32 base = (std::string_view(theme) == "dark" ? dark_palette() : light_palette()).base.u32();
        for (const char* panel : {"##Toolbar", "##StatusBar"}) {
            const ImGuiWindow* w = b.gui.window(panel);
            // Both conditions guard the read of the first vertex below: a missing window or an
            // empty draw list has none.
            ASSERT_TRUE(w && !w->DrawList->VtxBuffer.empty()) << panel;
            // The window's background is the first thing drawn in it.
            EXPECT_EQ(w->DrawList->VtxBuffer[0].col, base) << theme << " " << panel;
        }
    }
}

// No strip of the main window is left unfilled between the bars and the area behind the
// poll windows (where the frame's clear colour would show as a dark line): from top to
// bottom, every point lies under the fill of a panel window or of the background.
TEST(Panels, TheBarsAndTheBackgroundLeaveNoGap) {
    Bars b;
    b.frames(2);
    // Sorted by their tops, the strips are swept once from top to bottom.
    std::vector<std::pair<float, float>> covered;  // [top, bottom) of each fill
    for (const char* panel : {"##MainMenuBar", "##Toolbar", "##StatusBar"}) {
        const ImGuiWindow* w = b.gui.window(panel);
        ASSERT_TRUE(w && w->Active) << panel;
        covered.emplace_back(w->Pos.y, w->Pos.y + w->Size.y);
    }
    const ImDrawList* background = ImGui::GetBackgroundDrawList();
    ASSERT_GE(background->VtxBuffer.Size, 4);
    // A filled rectangle is drawn as four corners in turn from the top left, so corner 0 has the
    // top edge and corner 2 the bottom edge.
    covered.emplace_back(background->VtxBuffer[0].pos.y, background->VtxBuffer[2].pos.y);
    std::ranges::sort(covered);
    float reached = 0;
    for (const auto& [top, bottom] : covered) {
        // A strip may touch or overlap what is already covered. Fills of 0 to 20 and 20 to 50
        // pass; a second fill starting at 21 would leave a point uncovered and fail.
        EXPECT_LE(top, reached) << "nothing fills " << reached << " to " << top;
        // Takes the larger value because a fill can end inside an earlier one, and the covered
        // range must not shrink.
        reached = std::max(reached, bottom);
    }
    // 700 is the height of the display that Bars uses by default.
    EXPECT_GE(reached, 700.0f);
}

TEST(ViewMenu, ChecksThemeAndAlwaysOnTop) {
    Bars b;
    // Moves the pointer off the bar first, since it may still rest where the last menu was and
    // would hover something there. Returns the open menu, or null for find_item() to turn into
    // "not found".
    const auto open_view = [&] {
        b.gui.mouse_move(ImVec2(500, 400));
        b.gui.press(Key::V, Modifiers::with_alt());
        b.frames(2);
        return b.top_popup();
    };
    auto on_top = b.find_item(open_view(), "Always On Top");
    ASSERT_TRUE(on_top);
    b.gui.click(*on_top);
    b.frames(2);
    EXPECT_TRUE(b.t.app.settings.always_on_top);
    // Compares the stored setting and the value that reached the window shell separately, as one
    // could change without the other.
    EXPECT_EQ(b.gui.shell.always_on_top, true);
    // The click closed the menu, so it is opened and searched again. This second click has to
    // switch the setting back off.
    on_top = b.find_item(open_view(), "Always On Top");
    ASSERT_TRUE(on_top);
    b.gui.click(*on_top);
    b.frames(2);
    EXPECT_FALSE(b.t.app.settings.always_on_top);
    EXPECT_EQ(b.gui.shell.always_on_top, false);

    const auto toolbar = b.find_item(open_view(), "Toolbar");
    ASSERT_TRUE(toolbar);
    b.gui.click(*toolbar);
    b.frames(2);
    EXPECT_FALSE(b.t.app.show_toolbar);
    EXPECT_FALSE(b.gui.window("##Toolbar")->Active);

    // Hovering the entry is enough to open its submenu. The pointer stays there, and after two
    // frames the innermost popup is the submenu.
    ASSERT_TRUE(b.find_item(open_view(), "Theme"));
    b.frames(2);
    const auto dark = b.find_item(b.top_popup(), "Dark");
    ASSERT_TRUE(dark);
    b.gui.click(*dark);
    b.frames(3);
    EXPECT_EQ(b.t.app.settings.theme, "dark");
    // The request must be emptied once it is applied, or it would be applied again in later
    // frames.
    EXPECT_FALSE(b.t.app.pending_theme);
}

TEST(HelpMenu, AboutOpensTheAboutBoxWithoutAnAction) {
    Bars b;
    b.gui.press(Key::H, Modifiers::with_alt());
    b.frames(2);
    const auto about = b.find_item(b.top_popup(), "About");
    ASSERT_TRUE(about);
    // This entry has no action of its own, so there is no action hint to show while it is hovered.
    EXPECT_EQ(b.t.app.status_hint, std::nullopt);
    b.gui.click(*about);
    b.frames(2);
    ASSERT_FALSE(b.t.app.dialogs.empty());
    // Gives null when the dialog holds another kind of state, so the assertion below also proves
    // that a message box was opened.
    const auto* box = b.t.app.dialogs.back().state_as<MessageBoxState>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title_text, "About Kestrix");
    EXPECT_EQ(box->text, about_marker());
}

TEST(FileMenu, ARecentFileIsQueuedAndOpened) {
    Bars b;
    // Lies in the test's own temporary folder and is not created, so opening it is bound to fail
    // there.
    const std::string missing = b.t.config.path() + "/gone.mbp";
    b.t.app.settings.recent_files = {missing};
    b.gui.press(Key::F, Modifiers::with_alt());
    b.frames(2);
    // The search leaves the pointer on the entry, which opens the submenu as a side effect.
    ASSERT_TRUE(b.find_item(b.top_popup(), "Recent files"));
    b.frames(2);
    ImGuiWindow* recent = b.top_popup();
    // The entry's position in the list is pushed as an int before its label, the full path. Paths
    // at other positions therefore have other ids, even with equal text.
    const int index = 0;
    const auto entry = b.find_id(recent, ImHashStr(missing.c_str(), 0, ImHashData(&index, sizeof index, recent->ID)));
    ASSERT_TRUE(entry);
    b.gui.click(*entry);
    b.frames(2);
    // open_document reports the missing file and drops it from the list.
    EXPECT_TRUE(b.t.app.paths_to_open.empty());
    EXPECT_TRUE(b.t.app.settings.recent_files.empty());
    // Checked before the last dialog is read, because back() needs a list that is not empty.
    ASSERT_FALSE(b.t.app.dialogs.empty());
    EXPECT_EQ(b.t.app.dialogs.back().state_as<MessageBoxState>()->title_text, "Open");
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

// The visible characters a window drew in the last frame, in drawing order and without
// the blanks (they draw nothing): each glyph is a textured quad whose first corner
// carries the glyph's U0, V0 in the font atlas.
std::string status_bar_glyphs(const test::GuiDriver& gui) {
    // Maps a glyph's corner in the font atlas back to its character. Invisible glyphs are left
    // out, and characters that share one picture keep the first entry.
    std::map<std::pair<float, float>, unsigned> by_uv;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible) by_uv.emplace(std::make_pair(g.U0, g.V0), g.Codepoint);
    std::string text;
    const ImGuiWindow* bar = gui.window("##StatusBar");
    if (!bar || !bar->Active) return text;
    const ImVector<ImDrawVert>& v = bar->DrawList->VtxBuffer;
    // Steps over whole quads of four vertices; the bound keeps an incomplete group at the end from
    // being read.
    for (int i = 0; i + 3 < v.Size; i += 4) {
        const auto it = by_uv.find({v[i].uv.x, v[i].uv.y});
        // Fills and lines use a texture position that belongs to no glyph, so they are skipped.
        // The exact comparison of floats works because the drawn corner carries the glyph's stored
        // values.
        if (it == by_uv.end()) continue;
        // Four bytes for the longest UTF-8 character and one for the terminating zero.
        char utf8[5] = {};
        ImTextCharToUtf8(utf8, it->second);
        text += utf8;
    }
    return text;
}

// A link opened from elsewhere (the control interface beside the GUI connects the engine
// with settings of its own) is the one the status bar describes, not the link the stored
// settings would open; once it closes, the summary goes.
TEST(StatusBarText, DescribesTheOpenLinkWhoeverOpenedIt) {
    // Of another kind than the link opened below and with a recognisable port name, so a summary
    // taken from the stored settings would give itself away.
    Settings stored = default_settings();
    stored.conn.conn_type = ConnType::serial;
    stored.conn.serial_port = "/dev/ttyS7";
    stored.conn.parity = Parity::even;
    Bars b;
    b.t.app.settings = stored;
    test::LoopbackTcp device(true);
    ConnSettings opened;
    opened.conn_type = ConnType::tcp;
    opened.host = "127.0.0.1";
    // The port comes from the listening device, so the test depends on no fixed number.
    opened.port = device.port();
    // Connects the engine directly and leaves the application's settings alone, as another user of
    // the engine would.
    ASSERT_TRUE(connect(*b.t.app.engine, opened).ok());
    b.frames(2);
    const std::string shown = status_bar_glyphs(b.gui);
    EXPECT_NE(shown.find("[127.0.0.1]:" + std::to_string(device.port())), std::string::npos) << shown;
    // Finding the open link is not enough; the stored one must be absent as well.
    EXPECT_EQ(shown.find("ttyS7"), std::string::npos) << shown;

    disconnect(*b.t.app.engine);
    b.frames(2);
    const std::string closed = status_bar_glyphs(b.gui);
    EXPECT_EQ(closed.find("127.0.0.1"), std::string::npos) << closed;
    // Blanks draw no glyph and are missing from the text read back, so the two words run together.
    EXPECT_NE(closed.find("Notconnected."), std::string::npos) << closed;
}

}  // namespace
}  // namespace kestrix
