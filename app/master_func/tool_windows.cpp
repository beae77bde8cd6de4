/*
 * Connects the tool windows to the application. Each content routine draws its widgets first,
 * collects what was pressed as requests, and then carries them out through an AppToolHost and,
 * where needed, the platform's file dialogs and clipboard. An accepted one-shot request makes its
 * dialog the owner, and the reply comes back through the reply routine for that kind of dialog.
 * The scans also run a step after their content that sends the next request and guards the closing
 * of a window with results.
 */
#include "app/master_func/tool_windows.h"

#include <imgui.h>

#include "app/master_dialogs/scan_confirm.h"
#include "app/master_func/scan_ui.h"
#include "app/master_func/test_center_ui.h"
#include "core/model/messages.h"

namespace kestrix {

namespace {

const FileFilter kTextFiles{"Text files", {"txt"}};
const FileFilter kScanData{"Scan data (*.csv)", {"csv"}};

// The scans' close handling after their request step.
void scan_close_step(bool has_rows, bool& confirm_close, bool& open, bool& close_requested) {
    // A pressed close box has already cleared `open` when this runs. With rows it is set again in
    // the same frame, so the window survives while the question is up; without rows it stays false
    // and nothing is asked.
    if (!open && has_rows) {
        open = true;
        confirm_close = true;
    }
    if (confirm_close) scan_close_confirm(confirm_close, close_requested);
}

}  // namespace

// The qualified name reaches the free function; inside the class the plain name would find this
// member, which takes no argument. Without an engine the answer is false.
bool AppToolHost::is_connected() { return app_.engine && kestrix::is_connected(*app_.engine); }

bool AppToolHost::submit_one_shot(std::uint32_t dialog_id, OneShotRequest request) {
    // The owner is checked before the engine is asked, and set only after the engine has accepted.
    // A refused request thus leaves the owner idle, and a busy owner keeps its claim on the
    // pending reply.
    if (!app_.one_shot.idle() || !app_.engine) return false;
    if (!kestrix::submit_one_shot(*app_.engine, std::move(request), std::nullopt)) return false;
    app_.one_shot = OneShotOwner::for_dialog(dialog_id);
    return true;
}

void AppToolHost::show_message(std::string_view title, std::string_view text) { show_message_text(app_, title, text); }

void open_test_center(MasterApp& app) {
    push_dialog(app, DialogEntry(DialogKind::TestCenter, std::make_unique<TestCenterDialog>()));
}
void open_address_scan(MasterApp& app) {
    push_dialog(app, DialogEntry(DialogKind::AddressScan, std::make_unique<AddressScanDialog>()));
}
void open_slave_scan(MasterApp& app) {
    push_dialog(app, DialogEntry(DialogKind::SlaveScan, std::make_unique<SlaveScanDialog>()));
}

// A message pushed here moves the dialog list: the entry is not touched after a request
// has been carried out, only its state (which the entry owns on the heap).
bool test_center_window(DialogEntry& entry, DialogFrame& frame) {
    auto* dialog = entry.state_as<TestCenterDialog>();
    if (!dialog) return false;
    const std::uint32_t id = entry.id;
    TestCenter& center = dialog->center;
    AppToolHost host(frame.app);
    Platform& platform = frame.gui.platform;
    const TestCenterRequests requests = test_center_widgets(center, frame.enter);
    if (requests.send) test_center_send(center, host, id);
    if (requests.copy) {
        // No text means no valid line was selected; the clipboard keeps its content then.
        if (auto text = test_center_copy_text(center)) platform.clipboard.set_text(*text);
        else host.show_message(kTestCenterTitle, message_text("F-20"));
    }
    if (requests.open_list) {
        if (auto path = platform.file_dialog.open_file({"Open list", {kTextFiles}, ""}))
            test_center_open_list(center, *path, host);
    }
    if (requests.save_list) {
        if (auto path = platform.file_dialog.save_file({"Save list", {kTextFiles}, "testdata.txt"}))
            test_center_save_list(center, *path, host);
    }
    return false;
}

bool address_scan_window(DialogEntry& entry, DialogFrame& frame) {
    auto* dialog = entry.state_as<AddressScanDialog>();
    if (!dialog) return false;
    // Copied before the buttons act: a message they show can move the entry, and the step at the
    // end still needs the id.
    const std::uint32_t id = entry.id;
    AddressScan& scan = dialog->scan;
    AppToolHost host(frame.app);
    Platform& platform = frame.gui.platform;
    const ScanRequests requests = address_scan_widgets(scan);
    if (requests.scan_button) address_scan_button(scan, host);
    if (requests.save) {
        // The text is made before the file dialog opens, so no path is asked for when no text
        // comes back.
        if (auto text = address_scan_export_text(scan, host)) {
            if (auto path = platform.file_dialog.save_file({"Save", {kScanData}, "Scan.csv"}))
                write_export_file(*path, *text, host);
        }
    }
    if (requests.copy) {
        if (auto text = address_scan_export_text(scan, host)) platform.clipboard.set_text(*text);
    }
    bool close_requested = false;
    // The step comes after the button, so a scan started in this frame can send its first request
    // at once.
    address_scan_step(scan, frame.app, id, *frame.open, close_requested);
    return close_requested;
}

bool slave_scan_window(DialogEntry& entry, DialogFrame& frame) {
    auto* dialog = entry.state_as<SlaveScanDialog>();
    if (!dialog) return false;
    const std::uint32_t id = entry.id;
    SlaveScan& scan = dialog->scan;
    AppToolHost host(frame.app);
    if (slave_scan_widgets(scan).scan_button) slave_scan_button(scan, host);
    bool close_requested = false;
    slave_scan_step(scan, frame.app, id, *frame.open, close_requested);
    return close_requested;
}

void address_scan_step(AddressScan& scan, MasterApp& app, std::uint32_t dialog_id, bool& open, bool& close_requested) {
    AppToolHost host(app);
    address_scan_request(scan, host, dialog_id);
    scan_close_step(!scan.rows.empty(), scan.confirm_close, open, close_requested);
}

void slave_scan_step(SlaveScan& scan, MasterApp& app, std::uint32_t dialog_id, bool& open, bool& close_requested) {
    AppToolHost host(app);
    slave_scan_request(scan, host, dialog_id);
    scan_close_step(!scan.rows.empty(), scan.confirm_close, open, close_requested);
}

void test_center_reply_routine(MasterApp&, GuiContext&, DialogEntry& entry, const EngineEvent& event) {
    // When the entry does not hold this state, the reply is dropped.
    if (auto* dialog = entry.state_as<TestCenterDialog>()) test_center_reply(dialog->center, event);
}

void address_scan_reply_routine(MasterApp&, GuiContext&, DialogEntry& entry, const EngineEvent& event) {
    if (auto* dialog = entry.state_as<AddressScanDialog>()) address_scan_reply(dialog->scan, event);
}

void slave_scan_reply_routine(MasterApp&, GuiContext&, DialogEntry& entry, const EngineEvent& event) {
    if (auto* dialog = entry.state_as<SlaveScanDialog>()) slave_scan_reply(dialog->scan, event);
}

}  // namespace kestrix
