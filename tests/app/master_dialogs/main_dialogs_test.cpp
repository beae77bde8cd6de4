// The main dialogs as windows, on a headless ImGui context: set-all, Read/Write
// Definition, Enter Value and Connection Setup, opened by their commands or a cell edit,
// acting on real poll windows, a real engine and, for connecting and one-shot writes, a
// pymodbus peer on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/master_app/executor.h"
#include "app/master_dialogs/connection_setup_window.h"
#include "app/master_dialogs/definition_window.h"
#include "app/master_dialogs/enter_value_window.h"
#include "app/master_dialogs/set_all_window.h"
#include "app/master_dialogs/slave_id.h"
#include "app/master_func/function_dialog.h"
#include "core/comm/engine.h"
#include "core/model/messages.h"
#include "tests/support/gui_driver.h"
#include "tests/support/peers.h"
#include "tests/support/sockets.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;
using test::GuiDriver;
using test::GuiTestApp;

// The window polls slave 1 from address 0. EXPECT_TRUE does not stop the test, so a refused window
// is reported as a failure and its ID still goes back to the caller.
std::uint32_t add(MasterApp& app, std::uint8_t function, std::uint32_t quantity, std::uint32_t scan_rate = 1000) {
    const AddedWindow added = add_window(app, new_poll_window(1, function, 0, quantity, scan_rate), std::nullopt);
    EXPECT_TRUE(added.added);
    return added.window_id;
}

// The result of find_window is dereferenced unchecked, so the ID must belong to an open window.
// The reference points at the live document: it shows later changes and must not be used once the
// window is closed.
const PollWindow& win(MasterApp& app, std::uint32_t id) { return find_window(app, id)->document.window; }

// The texts of the message boxes open, oldest first, as "title: text".
std::vector<std::string> boxes(const MasterApp& app) {
    std::vector<std::string> out;
    // state_as gives null for a dialog of another kind, which is skipped. An empty result
    // therefore means that no message box is open, while other dialogs may be.
    for (const DialogEntry& d : app.dialogs)
        if (const auto* box = d.state_as<MessageBoxState>()) out.push_back(box->title_text + ": " + box->text);
    return out;
}

// Pushing the action only queues it. The frames drawn afterwards take it from the queue, so the
// dialog it opens exists when this returns.
void run(GuiDriver& gui, MasterApp& app, Action action) {
    app.action_queue.push_back(action);
    gui.frames(app);
}

// ---- set-all ----

TEST(SetAllWindow, TypedValueGoesToEveryWindowThroughTheDialog) {
    GuiTestApp t;
    t.app.settings.conn.conn_type = ConnType::tcp;  // TCP
    GuiDriver gui;
    // The three windows differ in function, quantity and rate, so the checks below can tell a
    // change of the rate alone from one that overwrites the rest of a definition.
    const std::uint32_t a = add(t.app, 3, 4, 250), b = add(t.app, 16, 2, 500), c = add(t.app, 1, 8, 2000);
    run(gui, t.app, Action::SetScanRateAll);
    ASSERT_EQ(gui.windows_titled("Set Scan Rate for all windows").size(), 1u);
    gui.frames(t.app, 2);  // the field takes the keyboard once the window is shown
    EXPECT_TRUE(t.app.dialogs.back().state_as<SetAllDialog>()->focused);
    gui.type_text("500");  // the field has the focus, its text selected
    gui.frames(t.app, 2);
    EXPECT_EQ(t.app.dialogs.back().state_as<SetAllDialog>()->text, "500");
    gui.press(Key::Enter);
    gui.frames(t.app);
    EXPECT_TRUE(t.app.dialogs.empty());
    for (std::uint32_t id : {a, b, c}) {
        EXPECT_EQ(win(t.app, id).ScanRate, 500u) << id;
        EXPECT_EQ(win(t.app, id).SlaveID, 1) << id;
        EXPECT_TRUE(find_window(t.app, id)->document.modified) << id;
        // The engine polls from its own copy of the definition, so the new rate has to arrive
        // there as well as in the document.
        auto poll = poll_state(*t.app.engine, *find_window(t.app, id)->document.poll_id);
        ASSERT_TRUE(poll);
        EXPECT_EQ(poll->poll_spec.scan_rate_ms, 500u) << id;
    }
    EXPECT_EQ(win(t.app, b).table.function, 16) << "every other part of the definition stays";
    EXPECT_EQ(win(t.app, c).table.quantity, 8u);
}

// Set on every window of a serial line, the broadcast ID 0 would make every write window
// write to every device on the bus; 248..255 are reserved there.
TEST(SetAllWindow, SerialLinesRefuseBroadcastAndReservedSlaveIds) {
    struct Case {
        std::uint8_t conn_type;
        const char* text;
        const char* message;  // empty: applied
    };
    const std::string serial(kSerialSlaveIdMessage);
    // Types 0, 3 and 4 follow the serial rule and take 1 to 247; types 1, 2 and 5 take 0 to 255.
    // Text outside 0 to 255 gets the range message on both kinds: 256 on type 0 and -1 on type 1.
    // The blanks around 17 are accepted.
    const Case cases[] = {
        {0, "0", serial.c_str()},      {0, "248", serial.c_str()},  {0, "255", serial.c_str()},
        {3, "0", serial.c_str()},      {4, "250", serial.c_str()},  {0, "247", ""},
        {0, " 17 ", ""},               {1, "0", ""},                {2, "255", ""},
        {5, "248", ""},                {0, "256", "Enter an integer between 0 and 255."},
        {1, "-1", "Enter an integer between 0 and 255."},
    };
    for (const Case& c : cases) {
        // A new app for every case keeps a box or a slave ID left by one case from deciding the
        // next; the window starts at slave ID 1 again.
        GuiTestApp t;
        t.app.settings.conn.conn_type = static_cast<ConnType>(c.conn_type);
        const std::uint32_t write_window = add(t.app, 16, 2);
        // The true selects the slave ID rather than the scan rate. The result says whether the
        // dialog may close, which is false when the text was refused.
        const bool closed = apply_set_all(t.app, true, c.text);
        SCOPED_TRACE(std::string(c.text) + " on type " + std::to_string(c.conn_type));
        if (*c.message) {
            EXPECT_FALSE(closed);
            EXPECT_EQ(boxes(t.app), std::vector<std::string>{std::string("Value: ") + c.message});
            EXPECT_EQ(win(t.app, write_window).SlaveID, 1);
            EXPECT_FALSE(find_window(t.app, write_window)->document.modified);
        } else {
            EXPECT_TRUE(closed);
            EXPECT_TRUE(t.app.dialogs.empty());
            // std::stoi skips leading blanks and stops at the first character after the digits, so
            // " 17 " is compared as 17.
            EXPECT_EQ(win(t.app, write_window).SlaveID, std::stoi(c.text));
        }
    }
}

// ---- Read/Write Definition ----

TEST(DefinitionWindow, OkAppliesTheDefinitionAndViewFlagsToItsWindow) {
    GuiTestApp t;
    t.app.settings.conn.conn_type = ConnType::tcp;
    GuiDriver gui;
    const std::uint32_t id = add(t.app, 3, 10);
    // Row 2 is still inside the table after the quantity drops from 10 to 5, so this value can
    // show whether the rows were kept or rebuilt.
    find_window(t.app, id)->document.window.table.values[2] = 77;
    run(gui, t.app, Action::Definition);
    ASSERT_EQ(gui.windows_titled("Read/Write Definition").size(), 1u);
    // The test edits the dialog's state through this pointer instead of typing. Enter closes the
    // dialog and removes the entry, so the pointer is not used after that.
    auto* d = t.app.dialogs.back().state_as<DefinitionDialog>();
    ASSERT_TRUE(d);
    d->quantity_text = "5";
    d->slave_text = "17";
    d->address_text = "0x10";
    set_address_mode(*d, false);  // not read in decimal: kept as typed
    EXPECT_EQ(d->address_text, "0x10");
    // With one_based set, the typed address counts from 1, so 100 is stored as 100 - 1 = 99 in the
    // window and in the engine's poll.
    d->address_text = "100";
    d->one_based = true;
    d->hide_names = true;
    d->rows_mode = 4;
    gui.frames(t.app);
    EXPECT_EQ(win(t.app, id).table.quantity, 10u) << "nothing reaches the window before OK";
    gui.press(Key::Enter);
    gui.frames(t.app);
    EXPECT_TRUE(t.app.dialogs.empty());
    const PollWindow& w = win(t.app, id);
    EXPECT_EQ(w.SlaveID, 17);
    EXPECT_EQ(w.table.address, 99u) << "base 1";
    EXPECT_EQ(w.table.quantity, 5u);
    EXPECT_EQ(w.table.values[2], 77) << "same function: the values stay";
    EXPECT_TRUE(w.OneBased);
    EXPECT_TRUE(w.HideNames);
    EXPECT_EQ(w.RowsDialog, 4u);
    EXPECT_TRUE(find_window(t.app, id)->document.modified);
    auto poll = poll_state(*t.app.engine, *find_window(t.app, id)->document.poll_id);
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->poll_spec.address, 99);
    EXPECT_EQ(poll->poll_spec.quantity, 5);
    EXPECT_EQ(poll->poll_spec.slave_id, 17);
}

TEST(DefinitionWindow, ButtonsCheckFirstAndFollowTheConnectionType) {
    GuiTestApp t;
    const std::uint32_t id = add(t.app, 3, 10);
    // This state is built directly and never added to app.dialogs, so whatever appears in that
    // list during the test was put there by apply_definition.
    DefinitionDialog d = new_definition_state(id, win(t.app, id));
    d.slave_text = "0";
    t.app.settings.conn.conn_type = ConnType::serial;  // serial: 0 only for writes
    EXPECT_FALSE(apply_definition(d, ConnType::serial, t.app, DefinitionButton::ok));
    EXPECT_EQ(boxes(t.app), std::vector<std::string>{"Definition: " + std::string(kSerialSlaveIdMessage)});
    t.app.dialogs.clear();
    // Slave ID 0 is still in the dialog. With a write function it passes on a serial line as a
    // broadcast, where function 3 was refused just before.
    d.function = 6;
    d.quantity_text = "1";
    // The return value means "close the dialog", not "applied". Apply returns false here although
    // the definition went in, so success has to be read from the empty dialog list and the
    // window's fields.
    EXPECT_FALSE(apply_definition(d, ConnType::serial, t.app, DefinitionButton::apply)) << "Apply keeps the dialog open";
    EXPECT_TRUE(t.app.dialogs.empty());
    EXPECT_EQ(win(t.app, id).table.function, 6);
    EXPECT_EQ(win(t.app, id).table.quantity, 1u);
    EXPECT_EQ(win(t.app, id).SlaveID, 0);

    // Read/Write Once asks for "Read/Write Disabled" first.
    d.function = 3;
    d.slave_text = "1";
    d.quantity_text = "4";
    EXPECT_FALSE(apply_definition(d, ConnType::serial, t.app, DefinitionButton::once));
    EXPECT_EQ(boxes(t.app), std::vector<std::string>{"Read/Write Once: " + message_text("V-16B")});
    EXPECT_EQ(win(t.app, id).table.function, 6) << "nothing applied";
    t.app.dialogs.clear();
    d.disabled = true;
    // With the window disabled, the same button passes the check, closes the dialog and puts the
    // engine's poll into its single-read mode, while Enable stays false.
    EXPECT_TRUE(apply_definition(d, ConnType::serial, t.app, DefinitionButton::once));
    EXPECT_FALSE(win(t.app, id).Enable);
    auto poll = poll_state(*t.app.engine, *find_window(t.app, id)->document.poll_id);
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->mode, PollMode::one_read);

    // The window went away meanwhile: the checks still run, OK changes nothing and closes.
    close_window(t.app, id);
    // The state still holds valid values (function 3, slave 1, quantity 4), so the checks raise no
    // box, and the missing window is no error.
    EXPECT_TRUE(apply_definition(d, ConnType::serial, t.app, DefinitionButton::ok));
    EXPECT_TRUE(t.app.dialogs.empty());
}

TEST(DefinitionWindow, AnotherDataKindRebuildsTheTable) {
    GuiTestApp t;
    t.app.settings.conn.conn_type = ConnType::tcp;
    const std::uint32_t id = add(t.app, 3, 4);
    // The reference stays usable through both applies because the table is rebuilt inside the same
    // open window.
    PollWindow& w = find_window(t.app, id)->document.window;
    w.table.values = {1, 2, 3, 4};
    w.table.formats = {5, 16, 0, 0};
    DefinitionDialog d = new_definition_state(id, w);
    // Functions 3 and 4 both read 16-bit registers, so row settings such as format 5 still make
    // sense, but the numbers came from the other function and are cleared.
    d.function = 4;  // registers again: values zeroed, rows kept
    ASSERT_FALSE(apply_definition(d, ConnType::tcp, t.app, DefinitionButton::apply));
    EXPECT_EQ(w.table.values, (std::vector<std::uint16_t>{0, 0, 0, 0}));
    EXPECT_EQ(w.table.formats[0], 5);
    // Coils are single bits, so the register formats cannot carry over: the table grows from 4 to
    // 6 rows and all six get format 0, including row 0, which had 5.
    d.function = 1;  // coils: default rows
    d.quantity_text = "6";
    ASSERT_FALSE(apply_definition(d, ConnType::tcp, t.app, DefinitionButton::apply));
    EXPECT_EQ(w.table.rows, 6u);
    EXPECT_EQ(w.table.formats, std::vector<DisplayFormat>(6, 0));
}

// ---- the link in force ----

// The control interface beside the GUI opened a Modbus TCP link while the GUI's own
// settings name a serial line: the dialogs apply the slave-ID rule of the open link (255
// passes in Read/Write Definition, Set Slave ID for all windows and a function dialog),
// and once it has closed, the serial line's rule again.
TEST(LinkInForce, TheDialogsApplyTheSlaveIdRuleOfTheOpenLink) {
    GuiTestApp t;
    t.app.settings.conn.conn_type = ConnType::serial;
    t.app.settings.conn.serial_port = "/dev/ttyS7";
    const std::uint32_t id = add(t.app, 3, 4);
    test::LoopbackTcp device(true);
    ConnSettings opened;
    opened.conn_type = ConnType::tcp;
    opened.host = "127.0.0.1";
    opened.port = device.port();
    // Connecting on the engine directly leaves app.settings.conn on the serial line, so the
    // settings and the open link disagree. link_settings must then return the link's settings.
    ASSERT_TRUE(connect(*t.app.engine, opened).ok());
    EXPECT_EQ(link_settings(t.app), opened);
    GuiDriver gui;

    run(gui, t.app, Action::Definition);
    ASSERT_NE(test::top_state<DefinitionDialog>(t.app), nullptr);
    // 255 is refused under the serial rule, so an empty box list after Enter shows that the rule
    // came from the open link.
    test::top_state<DefinitionDialog>(t.app)->slave_text = "255";
    gui.key(t.app, Key::Enter);
    EXPECT_EQ(boxes(t.app), std::vector<std::string>{});
    EXPECT_EQ(win(t.app, id).SlaveID, 255);

    EXPECT_TRUE(apply_set_all(t.app, true, "254"));
    EXPECT_EQ(win(t.app, id).SlaveID, 254);

    // This dialog stays open across the disconnect below, which shows that its framing flag
    // follows the link and is not fixed when the dialog opens.
    run(gui, t.app, Action::function_dialog(17));
    ASSERT_NE(test::top_state<FunctionDialog>(t.app), nullptr);
    EXPECT_FALSE(test::top_state<FunctionDialog>(t.app)->serial_framing) << "Modbus TCP: slave IDs up to 255";

    disconnect(*t.app.engine);
    EXPECT_EQ(link_settings(t.app), t.app.settings.conn);
    // The flag in an open dialog is brought up to date while frames are drawn, so it is read after
    // them and not straight after disconnect.
    gui.frames(t.app, 2);
    EXPECT_TRUE(test::top_state<FunctionDialog>(t.app)->serial_framing) << "the serial line again";
    EXPECT_FALSE(apply_set_all(t.app, true, "254"));
    EXPECT_EQ(boxes(t.app), std::vector<std::string>{"Value: " + std::string(kSerialSlaveIdMessage)});
    // The 254 set while the TCP link was open remains: the refusal stops the new entry but does
    // not correct a value the window already holds.
    EXPECT_EQ(win(t.app, id).SlaveID, 254);
}

// ---- Enter Value ----

TEST(EnterValueWindow, StoresIntoTheWriteWindowsTable) {
    GuiTestApp t;
    GuiDriver gui;
    const std::uint32_t reg = add(t.app, 6, 1);
    // The request names row 0, the window and the text to start with. The next frame consumes it
    // and opens the dialog, so edit_request is empty afterwards.
    t.app.edit_request = EditRequest{0, reg, std::string("-1")};
    gui.frames(t.app);
    EXPECT_FALSE(t.app.edit_request);
    ASSERT_EQ(gui.windows_titled("Enter Value").size(), 1u);
    gui.press(Key::Enter);  // Send
    gui.frames(t.app);
    // -1 in a signed 16-bit register is stored as its two's complement bit pattern, 0xFFFF, which
    // reads as 65535 unsigned.
    EXPECT_EQ(win(t.app, reg).table.values[0], 65535);
    EXPECT_TRUE(t.app.dialogs.empty()) << "closes on Send while the box is ticked";

    const std::uint32_t coil = add(t.app, 5, 1);
    t.app.edit_request = EditRequest{0, coil, std::nullopt};
    gui.frames(t.app);
    auto* d = t.app.dialogs.back().state_as<EnterValueDialog>();
    ASSERT_TRUE(d);
    d->coil_on = true;
    // With this off, Send stores the value and keeps the same dialog entry, so d can be used again
    // for the second Send.
    d->close_on_ok = false;
    gui.press(Key::Enter);
    gui.frames(t.app, 2);
    EXPECT_EQ(win(t.app, coil).table.values[0], 1);
    ASSERT_EQ(t.app.dialogs.size(), 1u) << "stays open with the box unticked";
    d->coil_on = false;
    gui.press(Key::Enter);
    gui.frames(t.app);
    EXPECT_EQ(win(t.app, coil).table.values[0], 0);

    // A read window's edit opens the cell's write dialog instead.
    t.app.dialogs.clear();
    const std::uint32_t read = add(t.app, 3, 2);
    t.app.edit_request = EditRequest{0, read, std::nullopt};
    gui.frames(t.app);
    for (const DialogEntry& d : t.app.dialogs) EXPECT_NE(d.kind, DialogKind::EnterValue);
}

TEST(EnterValueWindow, RefusesWhatWouldNotBeWrittenWhole) {
    GuiTestApp t;
    const std::uint32_t id = add(t.app, 16, 3);
    PollWindow& w = find_window(t.app, id)->document.window;
    w.table.formats = {0, 0, 5};  // a 32-bit float in the last row: its second register has no row
    w.table.values = {9, 9, 9};
    // The entry starts at row 2 of 3, which leaves 3 - 2 = 1 register for a value that needs 2. It
    // is refused before the first half is stored, so no half float ends up in the table.
    EnterValueDialog d = new_enter_value_state(w.table, 2, id, std::string("1.5"));
    EXPECT_FALSE(send_entered_value(d, t.app));
    EXPECT_EQ(d.error_text, "This value takes 2 registers, but the window has only 1 from this cell on.");
    EXPECT_EQ(w.table.values, (std::vector<std::uint16_t>{9, 9, 9})) << "nothing written";

    d = new_enter_value_state(w.table, 0, id, std::string("abc"));
    EXPECT_FALSE(send_entered_value(d, t.app));
    EXPECT_FALSE(d.error_text.empty());
    EXPECT_EQ(w.table.values[0], 9);
    // The same state is sent again after its failure, as happens when a user corrects the text in
    // the open dialog.
    d.value_text = "5";
    EXPECT_TRUE(send_entered_value(d, t.app));
    EXPECT_TRUE(d.error_text.empty()) << "each Send clears the last error";
    EXPECT_EQ(w.table.values[0], 5);

    w.table.formats = {5, 16, 0};
    d = new_enter_value_state(w.table, 0, id, std::string("1.5"));
    EXPECT_TRUE(send_entered_value(d, t.app));
    // 1.5 as a 32-bit float is 0x3FC00000. The high word 0x3FC0 goes to row 0 and the low word 0
    // to row 1, replacing the 9 there.
    EXPECT_EQ(w.table.values[0], 0x3FC0);
    EXPECT_EQ(w.table.values[1], 0);
}

TEST(EnterValueWindow, AWindowTurnedIntoAReadWindowWritesOnce) {
    GuiTestApp t;
    const std::uint32_t id = add(t.app, 6, 2);
    EnterValueDialog d = new_enter_value_state(win(t.app, id).table, 1, id, std::string("1234"));
    // Send looks at the window's function at that moment, not at the one the dialog was opened
    // with. A read window has no write poll to carry the value, so Send turns to a one-shot
    // request, which needs a connection.
    find_window(t.app, id)->document.window.table.function = 3;  // changed while the dialog was open
    EXPECT_FALSE(send_entered_value(d, t.app));
    EXPECT_EQ(d.error_text, "No connection.");

    auto peer = test::ModbusPeer::start({});
    ASSERT_TRUE(peer);
    ASSERT_TRUE(connect(*t.app.engine, peer->settings()).ok());
    // Another owner now holds the single one-shot slot. Send must report that and leave the owner
    // in place; after the slot is set to none, the same state goes through.
    t.app.one_shot = OneShotOwner::for_dialog(99);
    EXPECT_FALSE(send_entered_value(d, t.app));
    EXPECT_EQ(d.error_text, "The one-shot request slot is busy. Try again.");
    t.app.one_shot = OneShotOwner::none();
    EXPECT_TRUE(send_entered_value(d, t.app));
    EXPECT_EQ(t.app.one_shot, OneShotOwner::for_window(id));
    // The reply comes back on the engine's channel, and the slave holds the value.
    auto reply = receive_event_for(*t.app.engine, 5s);
    while (reply && reply->slot != 0) reply = receive_event_for(*t.app.engine, 5s);  // the window's own polls
    // The loop above skips replies whose slot is not 0 and also ends when nothing arrives within 5
    // s, so an empty reply here means the one-shot was never answered.
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, PollStatus::ok);
    EXPECT_EQ(test::read_holding_registers(*peer, 1, 0, 3), (std::vector<std::uint16_t>{0, 1234, 2}))
        << "the device holds what was entered, in its own register only";
    EXPECT_EQ(win(t.app, id).table.values[1], 0) << "the one-shot path leaves the table alone";
}

// ---- Connection Setup ----

TEST(ConnectionSetupWindow, OkConnectsWithTheCheckedCopyAndStoresIt) {
    auto peer = test::ModbusPeer::start({});
    ASSERT_TRUE(peer);
    GuiTestApp t;
    t.app.settings.host_history = {"10.0.0.9"};
    GuiDriver gui;
    run(gui, t.app, Action::Connect);
    ASSERT_EQ(gui.windows_titled("Connection Setup").size(), 1u);
    auto* d = t.app.dialogs.back().state_as<ConnectionDialog>();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->host_history, std::vector<std::string>{"10.0.0.9"});
    d->conn.conn_type = ConnType::tcp;
    d->conn.host = "127.0.0.1";
    // Port 0 is below the accepted range of 1 to 65535, so Enter must raise a box and leave the
    // dialog open without trying to connect.
    d->port_text = "0";
    gui.frames(t.app);
    gui.press(Key::Enter);
    gui.frames(t.app, 2);
    EXPECT_EQ(boxes(t.app), std::vector<std::string>{"Connection: Enter an integer between 1 and 65535."});
    EXPECT_FALSE(is_connected(*t.app.engine));
    t.app.dialogs.erase(t.app.dialogs.end() - 1);  // the box

    // The state is fetched again because the dialog list has grown and shrunk since the first
    // pointer was taken. With the box gone, the connection dialog is last once more.
    d = t.app.dialogs.back().state_as<ConnectionDialog>();
    d->port_text = " " + std::to_string(peer->port()) + " ";
    gui.press(Key::Enter);
    gui.frames(t.app);
    EXPECT_TRUE(t.app.dialogs.empty());
    EXPECT_TRUE(is_connected(*t.app.engine));
    EXPECT_EQ(t.app.settings.conn.conn_type, ConnType::tcp);
    EXPECT_EQ(t.app.settings.conn.port, peer->port());
    // The host just connected to goes to the front of the history, and the older one moves behind
    // it.
    EXPECT_EQ(t.app.settings.host_history, (std::vector<std::string>{"127.0.0.1", "10.0.0.9"}));
    // Loading the file again proves that the settings reached the disk and not only the app's
    // memory.
    EXPECT_EQ(load_settings_from(t.settings_file()).conn.port, peer->port()) << "saved";
}

TEST(ConnectionSetupWindow, AFailedConnectClosesTheDialogAndKeepsTheStoredSettings) {
    GuiTestApp t;
    const ConnSettings before = t.app.settings.conn;
    ConnectionDialog d = new_connection_state(t.app.settings, {});
    d.conn.conn_type = ConnType::serial;
    d.conn.serial_port = "/dev/kestrix-no-such-port";
    // The port text would fail the number check on a TCP connection. It must not block a serial
    // one, so the box that follows comes from the failed connect.
    d.port_text = "not checked for a serial port";
    EXPECT_TRUE(apply_connection_dialog(d, t.app));
    // The dialog state was never put in the list, so the one entry is the message box. The true
    // above means "close", even though connecting failed.
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    EXPECT_EQ(dialog_title(t.app.dialogs[0]), "Connection");
    EXPECT_EQ(t.app.settings.conn, before);
}

}  // namespace
}  // namespace kestrix
