// Every list of the program (combo box) from the keyboard at a person's pace, on the
// headless ImGui context: Tab to it, Space opens it at its current entry, so that Enter
// keeps the value; Space, Down and Enter take the entry after it.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <chrono>
#include <functional>
#include <string>

#include "app/cell_dlgs/cell_state.h"
#include "app/chart_ui/chart_actions.h"
#include "app/chart_ui/context_memory.h"
#include "app/gui/fonts.h"
#include "app/master_dialogs/connection_setup.h"
#include "app/master_dialogs/definition.h"
#include "app/master_dialogs/dialog_host.h"
#include "app/master_dialogs/setup_dialogs.h"
#include "app/master_func/function_dialog.h"
#include "app/master_func/tool_windows.h"
#include "tests/support/gui_driver.h"
#include "tests/support/poll_window_desk.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;

// Poll windows of 10 rows from address 0, the cursor on row 2.
struct ListDesk : test::PollWindowDesk {
    ListDesk() : PollWindowDesk(0, 2) {}
    // The last entry of the dialogs counts as the one in front, so a dialog must be open before
    // the call. State must be the type that dialog holds; the check on the next lines reports a
    // mismatch.
    template <class State>
    State& front() {
        State* s = t.app.dialogs.back().state_as<State>();
        EXPECT_TRUE(s);
        return *s;
    }
    // Tab at a person's pace until the list `label` of the dialog in front holds the
    // keyboard focus (at least one press: the focus shows from the first Tab on); false
    // after 60 presses.
    bool tab_to(const char* label) {
        // The window is found through the dialog's identity and exists only once the dialog has
        // been drawn, which is why the tests idle between opening a dialog and calling this.
        ImGuiWindow* dialog = gui.window(dialog_identity(t.app.dialogs.back()));
        if (!dialog) return false;
        // A reference, not a copy, so NavId below is the focus as it stands after each key press.
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        // Presses first and looks afterwards. If the list already has the focus, the first Tab
        // leaves it, and the loop runs on until the focus comes round again, so 60 presses must
        // cover a full round of the dialog's controls.
        for (int press = 0; press < 60; ++press) {
            gui.key(t.app, Key::Tab);
            // The list's identity within the dialog's window or a child area of it.
            for (const ImGuiWindow* w : g.Windows)
                if (w->RootWindow == dialog && g.NavId == ImHashStr(label, 0, w->ID)) return true;
        }
        return false;
    }
};

// Dear ImGui keeps a combo box's open list on its popup stack. This counts any popup, so it tells
// the state of the list only while nothing else in the context is open as a popup.
bool list_open() { return !ImGui::GetCurrentContext()->OpenPopupStack.empty(); }

// One list to try: open() brings up the dialog and sets its state, tab_to() finds the list by
// label, and value() is compared with current and then with next.
struct ListCase {
    const char* name;
    // Opens the dialog and puts its value on an entry that is not the list's first.
    std::function<void(ListDesk&)> open;
    // Hashed with the window's ID as the seed, so it must be the full label, the leading ##
    // included. A list drawn inside a further ID scope would not be found by it.
    const char* label;
    // Reads the live state again on each call and gives it as text, so numbers, enumerations and
    // strings compare alike.
    std::function<std::string(ListDesk&)> value;
    std::string current;  // the value as opened
    // Since current is not the first entry, this one is the third or later. A list that wrongly
    // opened at its top would reach the second at most with one Down.
    std::string next;     // the entry after it
};

// The cast also takes scoped enumerations, which std::to_string does not accept:
// ConditionalOperator::greater comes out as "2".
std::string number(auto v) { return std::to_string(static_cast<long long>(v)); }

// The export options are kept under this identity and not in a dialog state. They come back by
// reference, so a case can set the separator here and read it back after the keys.
ChartExportOptions& chart_export_options() {
    return context_memory<ChartExportOptions>(ImHashStr("kestrix chart export options"));
}

TEST(ChoiceListKeys, EveryListOpensAtItsCurrentEntrySoSpaceEnterKeepsItAndDownEnterTakesTheNext) {
    // Values that belong to a dialog's state are set after it has opened, because front() needs
    // the dialog to exist.
    const ListCase cases[] = {
        {"Read/Write Definition: Function", [](ListDesk& d) { d.gui.key(d.t.app, Key::F8); }, "##function",
         [](ListDesk& d) { return number(d.front<DefinitionDialog>().function); }, "3", "4"},
        {"Connection Setup: Connection", [](ListDesk& d) { d.gui.key(d.t.app, Key::F3); }, "##type",
         [](ListDesk& d) { return number(d.front<ConnectionDialog>().conn.conn_type); }, "1", "2"},
        {"Connection Setup: Recent", [](ListDesk& d) {
             d.gui.key(d.t.app, Key::F3);
             d.front<ConnectionDialog>().host_history = {"10.0.0.1", "plc.local", "10.0.0.3"};
             // The list takes its current entry from the host text. The second of the three names
             // is set here, so Down leads to the third, 10.0.0.3.
             d.front<ConnectionDialog>().conn.host = "plc.local";
         }, "##recent", [](ListDesk& d) { return d.front<ConnectionDialog>().conn.host; }, "plc.local", "10.0.0.3"},
        {"Connection Setup: Baud", [](ListDesk& d) {
             d.gui.key(d.t.app, Key::F3);
             // The baud list is among the serial rows, so the type must change before Tab can
             // reach it. The rate itself is left as opened, 9600.
             d.front<ConnectionDialog>().conn.conn_type = ConnType::serial;
         }, "##baud", [](ListDesk& d) { return number(d.front<ConnectionDialog>().conn.baud); }, "9600", "14400"},
        {"Connection Setup: serial port select", [](ListDesk& d) {
             d.gui.key(d.t.app, Key::F3);
             ConnectionDialog& c = d.front<ConnectionDialog>();
             c.conn.conn_type = ConnType::serial;
             // Fixed names replace the ports found at opening, so the result does not depend on
             // the machine running the test.
             c.serial_ports = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"};
             c.conn.serial_port = "/dev/ttyS1";
         }, "##ports", [](ListDesk& d) { return d.front<ConnectionDialog>().conn.serial_port; }, "/dev/ttyS1", "/dev/ttyUSB0"},
        {"06 write dialog: Type", [](ListDesk& d) {
             d.gui.key(d.t.app, Key::F6, Modifiers::with_alt());
             d.front<FunctionDialog>().data_format = 5;
         }, "##type", [](ListDesk& d) { return number(d.front<FunctionDialog>().data_format); }, "5", "6"},
        {"08 Diagnostics: Sub-function", [](ListDesk& d) {
             // A queued action takes effect only when the loop runs. Without the idle that
             // follows, front() would look for a dialog that is not open yet.
             d.t.app.action_queue.push_back(Action::function_dialog(8));
             d.gui.idle(d.t.app, 200ms);
             // This holds the row in the list, not the sub-function's code, so the expected values
             // 3 and 4 are row positions.
             d.front<FunctionDialog>().diagnostic_row = 3;
         }, "##sub", [](ListDesk& d) { return number(d.front<FunctionDialog>().diagnostic_row); }, "3", "4"},
        {"43/14 Read Device Identification: code", [](ListDesk& d) {
             d.t.app.action_queue.push_back(Action::function_dialog(43));
             d.gui.idle(d.t.app, 200ms);
             d.front<FunctionDialog>().device_id_code = 2;
         }, "##devid", [](ListDesk& d) { return number(d.front<FunctionDialog>().device_id_code); }, "2", "3"},
        {"Address Scan: function", [](ListDesk& d) { d.gui.key(d.t.app, Key::A, Modifiers::with_alt()); }, "##function",
         [](ListDesk& d) { return number(d.front<AddressScanDialog>().scan.function_code); }, "3", "4"},
        {"Address Scan: separator", [](ListDesk& d) {
             d.gui.key(d.t.app, Key::A, Modifiers::with_alt());
             d.front<AddressScanDialog>().scan.separator = CsvSeparator::comma;
         }, "##separator", [](ListDesk& d) { return std::string(csv_separator_name(d.front<AddressScanDialog>().scan.separator)); },
         "comma", "tab"},
        {"Slave Scan: function", [](ListDesk& d) {
             d.t.app.action_queue.push_back(Action::SlaveScan);
             d.gui.idle(d.t.app, 200ms);
         }, "##function", [](ListDesk& d) { return number(d.front<SlaveScanDialog>().scan.function_code); }, "3", "4"},
        {"Test Center: saved list", [](ListDesk& d) {
             d.gui.key(d.t.app, Key::T, Modifiers::with_alt());
             TestCenter& c = d.front<TestCenterDialog>().center;
             c.saved_list = {"01 03 00 00 00 01", "01 04 00 00 00 01", "01 06 00 00 00 07"};
             // The input line doubles as the list's value: holding the text of the second saved
             // request makes that the current entry, and choosing another replaces the line.
             c.input = c.saved_list[1];
         }, "##saved", [](ListDesk& d) { return d.front<TestCenterDialog>().center.input; }, "01 04 00 00 00 01",
         "01 06 00 00 00 07"},
        {"Colors: rule operator", [](ListDesk& d) {
             d.gui.key(d.t.app, Key::C, Modifiers::alt_shift());
             d.front<ColorsDialog>().operators[0] = ConditionalOperator::greater;
         }, "##opRule 1", [](ListDesk& d) { return number(d.front<ColorsDialog>().operators[0]); }, "2", "3"},
        {"Scaling: precision", [](ListDesk& d) { d.gui.key(d.t.app, Key::S, Modifiers::command_shift()); }, "##precision",
         [](ListDesk& d) { return number(d.front<ScalingDialog>().decimals); }, "1", "2"},
        {"Page Setup: paper", [](ListDesk& d) {
             d.t.app.action_queue.push_back(Action::PageSetup);
             d.gui.idle(d.t.app, 200ms);
             d.front<PageSetupDialog>().page.paper = "A3";
         }, "##paper", [](ListDesk& d) { return d.front<PageSetupDialog>().page.paper; }, "A3", "Letter"},
        {"Real Time Chart: at end", [](ListDesk& d) {
             // This choice lives in the application and not in a dialog's state, so it can be set
             // before the chart opens.
             d.t.app.chart_view.action = 1;
             d.gui.key(d.t.app, Key::R, Modifiers::with_alt());
         }, "##at_end", [](ListDesk& d) { return number(d.t.app.chart_view.action); }, "1", "2"},
        {"Real Time Chart: export separator", [](ListDesk& d) {
             d.gui.key(d.t.app, Key::R, Modifiers::with_alt());
             chart_export_options().separator = CsvSeparator::comma;
         }, "##separator", [](ListDesk&) { return std::string(csv_separator_name(chart_export_options().separator)); },
         "comma", "tab"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new desk for each case, so no open dialog, focus or changed value carries over from
        // the one before.
        ListDesk d;
        // The window reads with function code 3, the value the Read/Write Definition case expects
        // to find at opening.
        d.add(3);
        c.open(d);
        ASSERT_FALSE(d.t.app.dialogs.empty());
        d.gui.idle(d.t.app, 200ms);
        // Checked before any key goes to the list: from a wrong starting value the two passes
        // below would prove nothing.
        ASSERT_EQ(c.value(d), c.current);
        ASSERT_TRUE(d.tab_to(c.label)) << "Tab never reached the list";
        d.gui.key(d.t.app, Key::Space);
        // Stops the case here, since with no list open the Enter that follows would act on
        // something else.
        ASSERT_TRUE(list_open());
        d.gui.key(d.t.app, Key::Enter);
        EXPECT_FALSE(list_open());
        EXPECT_EQ(c.value(d), c.current) << "Space, Enter keeps the value";

        // The second pass starts from the value the first one kept. Down then moves one entry on
        // from where the list opened, for example from function 3 to 4.
        ASSERT_TRUE(d.tab_to(c.label));
        d.gui.key(d.t.app, Key::Space);
        ASSERT_TRUE(list_open());
        d.gui.key(d.t.app, Key::Down);
        d.gui.key(d.t.app, Key::Enter);
        EXPECT_FALSE(list_open());
        EXPECT_EQ(c.value(d), c.next) << "Space, Down, Enter takes the next entry";
        // Enter must be used up by the list; if it also reached the dialog, it could close it.
        ASSERT_FALSE(d.t.app.dialogs.empty()) << "the dialog stays open";
    }
}

// The Font dialog's face list, which shows no text of its own: opened at the face the
// dialog holds (the last), Enter keeps it.
TEST(ChoiceListKeys, TheFontFaceListOpensAtTheFaceHeld) {
    ListDesk d;
    d.add(3);
    const std::vector<std::string>& faces = app_fonts().faces;
    // With a single face the first and the last are the same, and a list that opened at its top
    // would pass unnoticed.
    if (faces.size() < 2) GTEST_SKIP() << "fewer than two font faces loaded";
    d.gui.key(d.t.app, Key::F, Modifiers::alt_shift());
    ASSERT_FALSE(d.t.app.dialogs.empty());
    // The last face is as far from the top of the list as possible. It has no entry after it, so
    // only Space and Enter are tried.
    d.front<FontDialog>().face_name = faces.back();
    d.gui.idle(d.t.app, 200ms);
    ASSERT_TRUE(d.tab_to("##faces"));
    d.gui.key(d.t.app, Key::Space);
    ASSERT_TRUE(list_open());
    d.gui.key(d.t.app, Key::Enter);
    EXPECT_FALSE(list_open());
    EXPECT_EQ(d.front<FontDialog>().face_name, faces.back());
}

}  // namespace
}  // namespace kestrix
