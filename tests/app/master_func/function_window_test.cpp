// The function dialogs inside the application: opened by their command or from a cell of
// a read window, drawn by the dialog host on a headless ImGui context, sent under the
// one-shot owner and answered through the per-frame update, against a real device.
#include "app/master_func/function_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/master_func/tool_windows.h"
#include "tests/support/gui_driver.h"
#include "tests/support/peers.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;
using test::GuiDriver;
using test::GuiTestApp;

class FunctionWindows : public ::testing::Test {
protected:
    void SetUp() override {
        peer = test::ModbusPeer::start({});
        ASSERT_TRUE(peer);
        ASSERT_TRUE(connect(*t.app.engine, peer->settings()).ok());
        t.app.settings.conn = peer->settings();
    }

    FunctionDialog* dialog(std::size_t index) {
        if (index >= t.app.dialogs.size()) return nullptr;
        return t.app.dialogs[index].state_as<FunctionDialog>();
    }

    template <class Done>
    bool frames_until(Done done) {
        return gui.frames_until(t.app, done);
    }

    // Holding register `address` of unit 1, read through the engine outside any frame.
    std::optional<std::uint16_t> peer_register(std::uint16_t address) {
        OneShotRequest read{OneShotRequest::Modbus{1, ModbusRequest{ModbusRequest::Read{3, address, 1}}}};
        if (!submit_one_shot(*t.app.engine, std::move(read), std::nullopt)) return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto event = try_receive_event(*t.app.engine); event && event->slot == 0) {
                const auto& pdu = event->response_pdu;
                if (event->status != PollStatus::ok || pdu.size() < 4) return std::nullopt;
                return static_cast<std::uint16_t>(pdu[2] << 8 | pdu[3]);
            }
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }

    GuiTestApp t;
    GuiDriver gui;
    std::unique_ptr<test::ModbusPeer> peer;
};

// The FC 06 command opens its dialog; Enter sends; the reply closes it (Response ok with
// "Close dialog on Response OK") and the device's register holds the value.
TEST_F(FunctionWindows, Fc06WriteChangesTheDevicesRegister) {
    t.app.action_queue.push_back(Action::function_dialog(6));
    gui.frames(t.app);
    ASSERT_EQ(gui.windows_titled("06: Write Single Register").size(), 1u);
    FunctionDialog* d = dialog(0);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->serial_framing);  // TCP: slave IDs up to 255
    d->address_text = "12";
    d->value_text = "-2";
    gui.press(Key::Enter);
    gui.frames(t.app);
    ASSERT_EQ(t.app.one_shot, OneShotOwner::for_dialog(t.app.dialogs[0].id));
    EXPECT_TRUE(dialog(0)->pending);
    EXPECT_EQ(dialog(0)->result_text, "\u2026");
    ASSERT_TRUE(frames_until([&] { return t.app.dialogs.empty(); }));
    EXPECT_TRUE(t.app.one_shot.idle());
    EXPECT_EQ(peer_register(12), 0xFFFE);

    // With "Close dialog on Response OK" off the dialog stays with the result and reply.
    t.app.action_queue.push_back(Action::function_dialog(6));
    gui.frames(t.app);
    dialog(0)->close_on_ok = false;
    dialog(0)->address_text = "13";
    dialog(0)->value_text = "777";
    gui.press(Key::Enter);
    gui.frames(t.app);
    ASSERT_TRUE(dialog(0)->pending);
    ASSERT_TRUE(frames_until([&] { return dialog(0) && !dialog(0)->pending; }));
    EXPECT_EQ(dialog(0)->result_text, "Response ok");
    EXPECT_FALSE(dialog(0)->reply_text.empty());
    EXPECT_EQ(peer_register(13), 777);
}

// A cell edit in a holding-register window opens the write dialog for that cell, in the
// window's hex address mode, and the write reaches the device at the cell's address.
TEST_F(FunctionWindows, ACellOfAReadWindowOpensItsWriteDialog) {
    PollWindow w = new_poll_window(1, 3, 100, 10, 1000);
    w.HexMode = true;
    const auto added = add_window(t.app, std::move(w), std::nullopt);
    ASSERT_TRUE(added.added);
    const std::uint32_t window_id = t.app.windows.back().id;
    t.app.edit_request = EditRequest{5, window_id, std::string("7")};  // typed 7 into the cell
    gui.frames(t.app);
    EXPECT_FALSE(t.app.edit_request);
    ASSERT_EQ(gui.windows_titled("06 (0x06) Write Single Register Signed").size(), 1u);
    FunctionDialog* d = dialog(0);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->from_cell);
    EXPECT_TRUE(d->hex_address);
    EXPECT_EQ(d->address_text, "69");
    EXPECT_EQ(d->value_text, "7");
    EXPECT_EQ(d->slave_text, "1");

    gui.press(Key::Enter);
    ASSERT_TRUE(frames_until([&] { return dialog(0) == nullptr; }));
    EXPECT_EQ(peer_register(105), 7);

    // Without typed text the dialog starts from the cell's value (the window polls the
    // device meanwhile).
    t.app.edit_request = EditRequest{5, window_id, std::nullopt};
    gui.frames(t.app);
    ASSERT_TRUE(dialog(0));
    EXPECT_EQ(dialog(0)->value_text, std::to_string(t.app.windows.back().document.window.table.values[5]));
    // An edit of a window closed meanwhile opens nothing.
    t.app.edit_request = EditRequest{5, window_id + 100, std::nullopt};
    gui.frames(t.app);
    EXPECT_FALSE(t.app.edit_request);
    EXPECT_EQ(t.app.dialogs.size(), 1u);
}

// A dialog closed while its request is out: its reply is dropped and the owner is idle
// again, so another dialog can send; a second dialog meanwhile is told to try again.
TEST_F(FunctionWindows, OneRequestAtATimeAndAClosedDialogsReplyIsDropped) {
    t.app.action_queue.push_back(Action::function_dialog(6));
    t.app.action_queue.push_back(Action::function_dialog(17));
    gui.frames(t.app);
    gui.press(Key::Enter);  // the topmost, FC 17, sends
    gui.frames(t.app);
    ASSERT_TRUE(dialog(1)->pending);
    AppToolHost host(t.app);
    send_function_request(*dialog(0), host, t.app.dialogs[0].id);
    EXPECT_EQ(dialog(0)->result_text, "Busy; try again.");
    EXPECT_FALSE(dialog(0)->pending);

    t.app.dialogs.pop_back();  // closed, as Esc does
    ASSERT_TRUE(frames_until([&] { return t.app.one_shot.idle(); }));
    EXPECT_EQ(dialog(0)->result_text, "Busy; try again.");
    dialog(0)->close_on_ok = false;
    send_function_request(*dialog(0), host, t.app.dialogs[0].id);
    EXPECT_TRUE(dialog(0)->pending);
    ASSERT_TRUE(frames_until([&] { return !dialog(0)->pending; }));
    EXPECT_EQ(dialog(0)->result_text, "Response ok");

    // A dialog waiting when the link goes away stops waiting: no reply will come.
    disconnect(*t.app.engine);
    dialog(0)->pending = true;
    gui.frames(t.app);
    EXPECT_FALSE(dialog(0)->pending);
}

}  // namespace
}  // namespace kestrix
