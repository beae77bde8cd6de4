/*
 * Draws the drop-down menus, mostly from constant row tables, and records what was clicked in the
 * MasterApp. draw_rows fetches a table through menu_rows, passes its items to menu_item and its
 * submenus to draw_submenu, which may call draw_rows again. A clicked table item appends its
 * Action to app.action_queue; recent files, chart links, the theme and the active window go to
 * fields of their own. The same Action is the key by which action_hint finds the text for the
 * status bar.
 */
#include "app/ui/menus.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/ui/grid_menu.h"

namespace kestrix {

namespace {

using A = Action;

// The shortcut is display text: ImGui::MenuItem shows it but does not react to the key. With ctrl
// set, shortcut_text puts the modifier prefix in front of it.
constexpr MenuRow item(std::string_view label, std::string_view shortcut, Action action, bool ctrl = false) {
    return MenuRow{MenuRowKind::item, label, shortcut, ctrl, action, Submenu::none};
}
// The key is given without the prefix but with any further modifier: with the prefix "Ctrl+",
// "Shift+S" is shown as "Ctrl+Shift+S".
constexpr MenuRow ctrl_item(std::string_view label, std::string_view key, Action action) {
    return item(label, key, action, true);
}
// The default Action only fills the field; draw_rows reads nothing but the kind and label of a
// separator.
constexpr MenuRow separator() { return MenuRow{MenuRowKind::separator, {}, {}, false, Action(), Submenu::none}; }
constexpr MenuRow submenu(std::string_view label, Submenu which) {
    return MenuRow{MenuRowKind::submenu, label, {}, false, Action(), which};
}

// Rows appear on screen in table order. The array length is deduced, so a row can be added here
// without adjusting a count, unlike in kHints.
constexpr std::array kFileRows{
    ctrl_item("New", "N", A::New),
    ctrl_item("Open...", "O", A::Open),
    item("Close", "", A::Close),
    ctrl_item("Save", "S", A::Save),
    item("Save As...", "", A::SaveAs),
    separator(),
    ctrl_item("Print...", "P", A::Print),
    item("Print Preview", "", A::PrintPreview),
    item("Print Setup...", "", A::PageSetup),
    item("Export to CSV...", "", A::ExportCsv),
    item("Export to Slave file...", "", A::ExportSlaveFile),
    separator(),
    item("Open Workspace...", "", A::OpenWorkspace),
    item("Save Workspace...", "", A::SaveWorkspace),
    separator(),
    submenu("Recent files", Submenu::recent_files),
    separator(),
    item("Exit", "", A::Exit),
};

constexpr std::array kEditRows{
    ctrl_item("Cut", "X", A::Cut),
    ctrl_item("Copy", "C", A::Copy),
    ctrl_item("Paste", "V", A::Paste),
    ctrl_item("Select All", "A", A::SelectAll),
};

constexpr std::array kConnectionRows{
    item("Connect...", "F3", A::Connect),
    item("Disconnect", "F4", A::Disconnect),
    separator(),
    submenu("Auto Connect", Submenu::auto_connect),
    item("Quick Connect", "F5", A::QuickConnect),
};

constexpr std::array kSetupRows{
    item("Read/Write Definition...", "F8", A::Definition),
    item("Read/Write Once", "F6", A::ReadWriteOnce),
    item("Read/Write Disabled", "Shift+F6", A::ReadWriteDisabled),
    item("Set Slave ID for all...", "Shift+F8", A::SetSlaveIdAll),
    ctrl_item("Set Scan Rate for all...", "F8", A::SetScanRateAll),
    separator(),
    item("Excel Log...", "Alt+X", A::ExcelLog),
    item("Excel Logging Off", "Alt+Q", A::ExcelLogOff),
    separator(),
    item("Log...", "Alt+L", A::Log),
    item("Logging Off", "Alt+O", A::LogOff),
    separator(),
    item("Reset Counters", "F12", A::ResetCounters),
    item("Reset All Counters", "Shift+F12", A::ResetAllCounters),
    separator(),
    item("Use as Default", "", A::UseAsDefault),
};

// The hints of the numbered rows come from kFunctionHints, looked up by function code, so a new
// function needs a row there too. 43/14 is entered under 43 alone.
constexpr std::array kFunctionsRows{
    item("05: Write Single Coil...", "Alt+F5", A::function_dialog(5)),
    item("06: Write Single Register...", "Alt+F6", A::function_dialog(6)),
    item("08: Diagnostics...", "", A::function_dialog(8)),
    item("11: Get Comm Event Counter...", "", A::function_dialog(11)),
    item("15: Write Multiple Coils...", "Alt+F7", A::function_dialog(15)),
    item("16: Write Multiple Registers...", "Alt+F8", A::function_dialog(16)),
    item("17: Report Server ID...", "", A::function_dialog(17)),
    item("22: Mask Write Register...", "", A::function_dialog(22)),
    item("23: Read/Write Multiple Registers...", "", A::function_dialog(23)),
    item("43/14: Read Device Identification...", "", A::function_dialog(43)),
    separator(),
    item("Test Center...", "Alt+T", A::TestCenter),
    item("Address Scan...", "Alt+A", A::AddressScan),
    item("Slave Scan...", "", A::SlaveScan),
};

constexpr std::array kDisplayRows{
    item("Signed", "Alt+Shift+S", A::set_format(0)),
    item("Unsigned", "Alt+Shift+U", A::set_format(1)),
    item("Hex", "Alt+Shift+H", A::set_format(2)),
    item("ASCII - Hex", "Alt+Shift+A", A::set_format(29)),
    submenu("Binary", Submenu::binary),
    separator(),
    submenu("32/64-bit formats", Submenu::wide_formats),
    separator(),
    item("Font...", "Alt+Shift+F", A::Font),
    item("Colors...", "Alt+Shift+C", A::Colors),
    ctrl_item("Scaling...", "Shift+S", A::Scaling),
    ctrl_item("Value Names...", "Shift+V", A::ValueNames),
    item("Strings...", "Alt+Shift+T", A::Strings),
    separator(),
    item("Communication...", "", A::Traffic),
    item("Error Counters...", "F11", A::ErrorCounters),
    separator(),
    item("Real Time Charting...", "Alt+R", A::Chart),
    submenu("Link to Chart", Submenu::link_to_chart),
};

// Not a top-level menu: draw_submenu shows this table inside the Display menu. It is a MenuTable
// so that draw_rows can draw it like the others.
constexpr std::array kBinaryRows{
    item("Binary", "Alt+Shift+B", A::set_format(3)),
    item("Show Binary Names...", "Alt+Shift+N", A::BinaryNames),
};

// window_menu adds the list of open windows below these rows.
constexpr std::array kWindowRows{
    item("Cascade", "", A::Cascade),
    item("Tile", "", A::Tile),
    item("Minimize", "", A::Minimize),
    item("Restore all", "", A::RestoreAll),
    item("Resize window to fit grid", "", A::ResizeToFit),
    item("Resize all windows", "", A::ResizeAll),
    item("Grid sizing...", "", A::GridSizing),
};

constexpr std::array kHelpRows{
    item("Keyboard and grid keys", "F1", A::Help),
};

// Matches on the action's code alone, so actions that differ only in their argument would share
// one text. Function dialogs are therefore looked up in kFunctionHints instead.
struct HintRow {
    Action::Code code;
    std::string_view text;
};

// The length is written out: a further row needs a larger number to compile, while a number that
// is too large leaves rows with empty text at the end. An action without a row, such as Cut or
// Exit, has no hint.
constexpr std::array<HintRow, 41> kHints{{
    {A::New, "Create a new polling window from the default settings"},
    {A::Open, "Open a window file or workspace"},
    {A::Save, "Save the active window"},
    {A::SaveAs, "Save the active window under a new name"},
    {A::Close, "Close the active window"},
    {A::Connect, "Open the connection dialog"},
    {A::Disconnect, "Close the connection"},
    {A::QuickConnect, "Reconnect with the last settings"},
    {A::Definition, "Change slave ID, function, address, quantity and scan rate of the window"},
    {A::ReadWriteOnce, "Send one request now (the window must be disabled)"},
    {A::ReadWriteDisabled, "Stop or resume polling for the window"},
    {A::SetSlaveIdAll, "Apply one slave ID to every window"},
    {A::SetScanRateAll, "Apply one scan rate to every window"},
    {A::ResetCounters, "Clear the transmit, receive and error counters"},
    {A::ResetAllCounters, "Clear the transmit, receive and error counters"},
    {A::ErrorCounters, "Show how often each kind of error occurred"},
    {A::TestCenter, "Send raw bytes and see the raw reply"},
    {A::AddressScan, "Probe a range of addresses and list every result"},
    {A::SlaveScan, "Probe a range of slave IDs and list every result"},
    {A::Traffic, "Show the frames sent and received"},
    {A::Log, "Log values to a text file"},
    {A::LogOff, "Stop the text log"},
    {A::ExcelLog, "Log values to an .xlsx workbook"},
    {A::ExcelLogOff, "Stop the workbook log"},
    {A::Chart, "Plot linked cells over time"},
    {A::BinaryNames, "Name the 16 bits of a binary cell"},
    {A::Colors, "Set colors and conditional colors of the selected cells"},
    {A::Scaling, "Show values scaled between two points"},
    {A::ValueNames, "Show text for particular values"},
    {A::ExportCsv, "Export names and values as CSV"},
    {A::ExportSlaveFile, "Write the window as a simulator file"},
    {A::Cascade, "Arrange the windows"},
    {A::Tile, "Arrange the windows"},
    {A::ResizeAll, "Size window(s) to fit the grid"},
    {A::ResizeToFit, "Size window(s) to fit the grid"},
    {A::Print, "Print the grid (opens the print dialog)"},
    {A::PrintPreview, "Show the page as it will print"},
    {A::PageSetup, "Choose paper, orientation, margins, header and footer"},
    {A::Minimize, "Reduce the window to an icon"},
    {A::Help, "Keyboard shortcuts and help for the current dialog"},
    {A::Font, "Choose the font of the selected cells"},
}};

struct FunctionHintRow {
    std::uint8_t function;
    std::string_view text;
};
// The length must be kept in step with the rows. A leftover row would stand for function 0 with an
// empty text.
constexpr std::array<FunctionHintRow, 10> kFunctionHints{{
    {5, "Write a single coil"},
    {6, "Write a single register"},
    {8, "Diagnostics sub-functions (counters, echo, restart)"},
    {11, "Read the comm event counter"},
    {15, "Write several coils"},
    {16, "Write several registers"},
    {17, "Ask the device to identify itself"},
    {22, "Change bits of a register with an AND and an OR mask"},
    {23, "Write registers and read registers in one request"},
    {43, "Read the device identification objects"},
}};

// Each button carries an Action that a menu row carries as well, so both stand for the same
// request. Functions 8, 11 and 43 have a menu row but no button.
constexpr std::array kToolbar{
    ToolbarButton{"New", "Create a new polling window", A::New},
    ToolbarButton{"Open", "Open a window file or workspace", A::Open},
    ToolbarButton{"Save", "Save the active window", A::Save},
    ToolbarButton{"Define", "Read/Write Definition", A::Definition, true},
    ToolbarButton{"05 Coil", "05: Write Single Coil", A::function_dialog(5), true},
    ToolbarButton{"06 Reg", "06: Write Single Register", A::function_dialog(6)},
    ToolbarButton{"15 Coils", "15: Write Multiple Coils", A::function_dialog(15)},
    ToolbarButton{"16 Regs", "16: Write Multiple Registers", A::function_dialog(16)},
    ToolbarButton{"17 ID", "17: Report Server ID", A::function_dialog(17)},
    ToolbarButton{"22 Mask", "22: Mask Write Register", A::function_dialog(22)},
    ToolbarButton{"23 R/W", "23: Read/Write Multiple Registers", A::function_dialog(23)},
    ToolbarButton{"Test", "Test Center", A::TestCenter, true},
    ToolbarButton{"Traffic", "Communication", A::Traffic},
    ToolbarButton{"Chart", "Real Time Charting", A::Chart},
};

// The submenus' contents.

void recent_files_menu(const std::vector<std::string>& files, std::vector<std::string>& paths_to_open) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        // ImGui derives an item's identity from its label, so the index keeps two entries with the
        // same text apart.
        ImGui::PushID(static_cast<int>(i));
        // Only notes the path. The list being walked and the list being extended are separate
        // vectors of the app, so the loop is not disturbed.
        if (ImGui::MenuItem(files[i].c_str())) paths_to_open.push_back(files[i]);
        ImGui::PopID();
    }
}

// The highlighted entry shows the current setting. The setting itself is not changed here, and a
// click on the entry already highlighted queues its action too.
void auto_connect_menu(bool auto_connect, std::vector<Action>& queue) {
    if (ImGui::Selectable("Enable", auto_connect)) queue.push_back(Action::auto_connect(true));
    if (ImGui::Selectable("Disable", !auto_connect)) queue.push_back(Action::auto_connect(false));
}

// type.codes runs parallel to kByteOrderEntries: the label at position i belongs to codes[i]. Both
// must keep the same order, and codes needs at least as many entries.
void byte_order_menu(const ValueTypeFormats& type, std::vector<Action>& queue) {
    for (std::size_t i = 0; i < kByteOrderEntries.size(); ++i) {
        const std::string label(kByteOrderEntries[i].label);
        if (ImGui::MenuItem(label.c_str())) queue.push_back(Action::set_format(type.codes[i]));
    }
}

void wide_formats_menu(MasterApp& app) {
    for (const ValueTypeFormats& type : value_type_formats()) {
        if (type.separator_before) ImGui::Separator();
        const std::string label(type.label);
        // BeginMenu returns true only while the submenu is open, and EndMenu may be called only in
        // that case.
        if (ImGui::BeginMenu(label.c_str())) {
            byte_order_menu(type, app.action_queue);
            ImGui::EndMenu();
        }
    }
}

void chart_link_menu(std::optional<ChartLinkRequest>& request, bool& unlink_all) {
    for (std::uint8_t n = 1; n <= 12; ++n) {
        // Labels count from 1 and requests from 0: "Series 1" asks for 0 and "Series 12" for 11.
        const std::string label = "Series " + std::to_string(n);
        if (ImGui::MenuItem(label.c_str())) request = ChartLinkRequest{static_cast<std::uint8_t>(n - 1)};
    }
    ImGui::Separator();
    // A request that holds no series number means unlink. It differs from an empty optional, which
    // means that nothing was requested.
    if (ImGui::MenuItem("Unlink")) request = ChartLinkRequest{std::nullopt};
    // The flag is only ever set here, so whoever acts on it has to clear it.
    if (ImGui::MenuItem("Unlink all")) unlink_all = true;
}

// Declared ahead because draw_rows and draw_submenu call each other. The recursion ends at the
// binary table, which has no submenu rows.
void draw_rows(MasterApp& app, MenuTable table, std::string_view modifier);

void draw_submenu(MasterApp& app, Submenu which, std::string_view modifier) {
    switch (which) {
        case Submenu::recent_files: recent_files_menu(app.settings.recent_files, app.paths_to_open); break;
        case Submenu::auto_connect: auto_connect_menu(app.settings.auto_connect, app.action_queue); break;
        case Submenu::binary: draw_rows(app, MenuTable::binary, modifier); break;
        case Submenu::wide_formats: wide_formats_menu(app); break;
        case Submenu::link_to_chart: chart_link_menu(app.chart_link_request, app.unlink_all_request); break;
        // Items and separators carry this value, but draw_rows calls this function for submenu
        // rows only.
        case Submenu::none: break;
    }
}

void draw_rows(MasterApp& app, MenuTable table, std::string_view modifier) {
    for (const MenuRow& row : menu_rows(table)) {
        // ImGui expects zero-terminated text, which a string_view does not promise, hence the
        // copy.
        const std::string label(row.label);
        switch (row.kind) {
            case MenuRowKind::separator: ImGui::Separator(); break;
            case MenuRowKind::item: menu_item(app, label.c_str(), shortcut_text(row, modifier), row.action); break;
            case MenuRowKind::submenu:
                if (ImGui::BeginMenu(label.c_str())) {
                    draw_submenu(app, row.submenu, modifier);
                    ImGui::EndMenu();
                }
                break;
        }
    }
}

}  // namespace

// The spans refer to constants with static storage, so they stay valid after the call.
std::span<const MenuRow> menu_rows(MenuTable table) {
    switch (table) {
        case MenuTable::file: return kFileRows;
        case MenuTable::edit: return kEditRows;
        case MenuTable::connection: return kConnectionRows;
        case MenuTable::setup: return kSetupRows;
        case MenuTable::functions: return kFunctionsRows;
        case MenuTable::display: return kDisplayRows;
        case MenuTable::binary: return kBinaryRows;
        case MenuTable::window: return kWindowRows;
        case MenuTable::help: return kHelpRows;
    }
    // Reached only by a value outside the cases above; the empty span then draws no rows.
    return {};
}

// With the prefix "Ctrl+", a ctrl row with "F8" gives "Ctrl+F8", while "Alt+X" without ctrl stays
// as it is. An empty shortcut gives an empty text even for a ctrl row, so the prefix never stands
// alone.
std::string shortcut_text(const MenuRow& row, std::string_view modifier_prefix) {
    if (row.shortcut.empty()) return {};
    return row.ctrl ? std::string(modifier_prefix) + std::string(row.shortcut) : std::string(row.shortcut);
}

std::optional<std::string_view> action_hint(const Action& action) {
    // All function dialogs share one action code, so the function number in byte_arg selects the
    // text: 22 finds the mask write hint.
    if (action.code == A::FunctionDialog) {
        for (const FunctionHintRow& row : kFunctionHints)
            if (row.function == action.byte_arg) return row.text;
        // A function without a row ends here and does not fall through to kHints.
        return std::nullopt;
    }
    for (const HintRow& row : kHints)
        if (row.code == action.code) return row.text;
    return std::nullopt;
}

std::span<const ToolbarButton> toolbar_buttons() { return kToolbar; }

void menu_item(MasterApp& app, const char* label, const std::string& shortcut, const Action& action) {
    // A null shortcut tells ImGui that the entry has none.
    const bool clicked = ImGui::MenuItem(label, shortcut.empty() ? nullptr : shortcut.c_str());
    // IsItemHovered refers to the item drawn last, so this must follow MenuItem directly. An
    // action without a hint stores an empty optional, which also removes the text of an entry
    // hovered before.
    if (ImGui::IsItemHovered()) app.status_hint = action_hint(action);
    // The action is queued and not run here, so it does not change the app in the middle of
    // drawing the menu.
    if (clicked) app.action_queue.push_back(action);
}

// A screen height of 800 allows 730. A height of 150 would leave 80, which is raised to the
// minimum of 120.
float menu_height_limit(float screen_height) {
    // std::max would return the NaN, because every comparison with it is false, so it needs its
    // own test.
    if (std::isnan(screen_height)) return 120;
    return std::max(screen_height - 70, 120.0f);
}

// Call this right before BeginMenu, with the id under which that menu opens its popup. The width
// stays unlimited; only the height is capped.
void limit_menu_height(ImGuiID popup_id, float screen_height) {
    // The constraint applies to whichever window begins next. Set for a closed menu, it would
    // reach an unrelated window instead.
    if (ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None))
        ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, menu_height_limit(screen_height)));
}

// This function and the other menu functions below share the MenuBody signature so that the menu
// bar can keep them in one table. Parameters a menu does not need are left unnamed.
void file_menu(MasterApp& app, GuiContext&, std::string_view modifier) { draw_rows(app, MenuTable::file, modifier); }
void edit_menu(MasterApp& app, GuiContext&, std::string_view modifier) { draw_rows(app, MenuTable::edit, modifier); }
void connection_menu(MasterApp& app, GuiContext&, std::string_view modifier) {
    draw_rows(app, MenuTable::connection, modifier);
}
void setup_menu(MasterApp& app, GuiContext&, std::string_view modifier) { draw_rows(app, MenuTable::setup, modifier); }
void functions_menu(MasterApp& app, GuiContext&, std::string_view modifier) {
    draw_rows(app, MenuTable::functions, modifier);
}
void display_menu(MasterApp& app, GuiContext&, std::string_view modifier) {
    draw_rows(app, MenuTable::display, modifier);
}

// Built by hand because its entries change flags and settings directly and queue no Action. They
// therefore set no status hint either.
void view_menu(MasterApp& app, GuiContext& gui, std::string_view) {
    // Given a pointer, ImGui draws the check mark from the flag and flips it on a click.
    ImGui::MenuItem("Toolbar", nullptr, &app.show_toolbar);
    if (ImGui::BeginMenu("Theme")) {
        struct ThemeEntry {
            const char* label;
            const char* key;
        };
        static constexpr ThemeEntry kThemes[] = {{"Follow system", "system"}, {"Light", "light"}, {"Dark", "dark"}};
        // The mark follows the stored setting, and a click only fills pending_theme. The mark thus
        // moves once the setting itself has changed; a stored value that matches no key marks no
        // entry.
        const std::string current = app.settings.theme;
        for (const ThemeEntry& t : kThemes)
            if (ImGui::Selectable(t.label, current == t.key)) app.pending_theme = std::string(t.key);
        ImGui::EndMenu();
    }
    ImGui::MenuItem("Status Bar", nullptr, &app.show_status_bar);
    // ImGui flips this copy, not the setting, so the old value is still there to compare with. The
    // setting and the platform window are then updated together.
    bool on_top = app.settings.always_on_top;
    if (ImGui::MenuItem("Always On Top", nullptr, &on_top) && on_top != app.settings.always_on_top) {
        app.settings.always_on_top = on_top;
        gui.platform.shell.set_always_on_top(on_top);
    }
}

// Draws a status dot and the title on one line, and returns whether the title was clicked in this
// frame.
bool window_menu_row(const std::string& title, WindowStatus status, bool selected) {
    // Reserves a 12 by 12 square for the dot and makes it an item with a rectangle and hover
    // state. With its corner at (100, 40), the dot is centred on (106, 46).
    ImGui::Dummy(ImVec2(12, 12));
    const ImVec2 min = ImGui::GetItemRectMin();
    draw_status_dot(*ImGui::GetWindowDrawList(), ImVec2(min.x + 6, min.y + 6), status);
    // Has to come before the Selectable, since it asks about the last item. The tooltip thus
    // belongs to the dot, not to the title.
    if (ImGui::IsItemHovered()) {
        const std::string tip(window_status_tooltip(status));
        // The text is passed as an argument, so that a percent sign in it is not read as a format.
        ImGui::SetTooltip("%s", tip.c_str());
    }
    ImGui::SameLine();
    return ImGui::Selectable(title.c_str(), selected);
}

void window_menu(MasterApp& app, GuiContext&, std::string_view modifier) {
    draw_rows(app, MenuTable::window, modifier);
    ImGui::Separator();
    // Holds the choice until the loop is done, so that every row is compared with the same active
    // window during the frame.
    std::optional<std::uint32_t> clicked;
    for (std::size_t i = 0; i < app.windows.size(); ++i) {
        const WindowEntry& w = app.windows[i];
        // Windows may have equal titles; the index keeps their rows apart for ImGui.
        ImGui::PushID(static_cast<int>(i));
        // The optional is tested first, so with no active window no row is marked.
        const bool selected = app.active_window && *app.active_window == w.id;
        if (window_menu_row(window_title(w), window_status(w.document), selected)) clicked = w.id;
        ImGui::PopID();
    }
    // The id is stored, not the position in app.windows, which matches the comparison in the loop.
    if (clicked) app.active_window = *clicked;
}

void help_menu(MasterApp& app, GuiContext&, std::string_view modifier) {
    draw_rows(app, MenuTable::help, modifier);
    ImGui::Separator();
    // About is no table row: it shows its message at once, without passing through the action
    // queue.
    if (ImGui::MenuItem("About")) show_message_text(app, "About Kestrix", about_marker());
}

}  // namespace kestrix
