// The Test Center, Address Scan and Slave Scan windows in the application: their dialog
// states, the commands that open them, the content routines the dialog host calls for
// kinds 8, 9 and 10 (with the scans' per-frame step), and the routines that take their
// one-shot replies.
#pragma once

#include <cstdint>

#include "app/master_app/dialog.h"
#include "app/master_dialogs/dialog_host.h"
#include "app/master_func/address_scan.h"
#include "app/master_func/slave_scan.h"
#include "app/master_func/test_center.h"
#include "app/master_func/tool_host.h"

namespace kestrix {

struct TestCenterDialog final : DialogState {
    TestCenter center = new_test_center();
};
// A scan asks "Scan results will be lost. Exit?" while its confirm_close flag is set.
struct AddressScanDialog final : DialogState {
    AddressScan scan = new_address_scan();
    bool asks() const override { return scan.confirm_close; }
    void answer_no() override { scan.confirm_close = false; }
};
struct SlaveScanDialog final : DialogState {
    SlaveScan scan = new_slave_scan();
    bool asks() const override { return scan.confirm_close; }
    void answer_no() override { scan.confirm_close = false; }
};

// The application as the tool windows see it: the engine's link state, its one-shot
// request under the application's one-shot owner, and message boxes.
class AppToolHost final : public ToolHost {
public:
    explicit AppToolHost(MasterApp& app) : app_(app) {}
    bool is_connected() override;
    // Only while the owner is idle; an accepted request makes the dialog the owner.
    bool submit_one_shot(std::uint32_t dialog_id, OneShotRequest request) override;
    void show_message(std::string_view title, std::string_view text) override;

private:
    MasterApp& app_;
};

// The commands: each opens a new window with a fresh state, also when one is open.
void open_test_center(MasterApp& app);
void open_address_scan(MasterApp& app);
void open_slave_scan(MasterApp& app);

// Content routines (kinds 8, 9, 10). The scans run their step after the content.
bool test_center_window(DialogEntry& entry, DialogFrame& frame);
bool address_scan_window(DialogEntry& entry, DialogFrame& frame);
bool slave_scan_window(DialogEntry& entry, DialogFrame& frame);

// The scans' per-frame step: sends the next request of a running scan, and keeps a window
// that holds results open when its close box was pressed, asking "Scan results will be
// lost. Exit?" first (Yes sets `close_requested`). Run inside the scan window, whose
// identity the question's derives from.
void address_scan_step(AddressScan& scan, MasterApp& app, std::uint32_t dialog_id, bool& open, bool& close_requested);
void slave_scan_step(SlaveScan& scan, MasterApp& app, std::uint32_t dialog_id, bool& open, bool& close_requested);

// Reply routines: the one-shot reply of a request the entry owns.
void test_center_reply_routine(MasterApp& app, GuiContext& gui, DialogEntry& entry, const EngineEvent& event);
void address_scan_reply_routine(MasterApp& app, GuiContext& gui, DialogEntry& entry, const EngineEvent& event);
void slave_scan_reply_routine(MasterApp& app, GuiContext& gui, DialogEntry& entry, const EngineEvent& event);

}  // namespace kestrix
