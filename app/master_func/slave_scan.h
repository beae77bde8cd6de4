// The Slave Scan tool window without its drawing: one read of address 0 per slave id of a
// range, one id per reply, and a result row for each id that tells whether a device
// answered. Shares the function choices and the range check with the Address Scan.
//
// Everything here runs on the GUI thread, like the Address Scan: `slave_scan_request` runs
// every frame after the window is drawn and `slave_scan_reply` takes each reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/master_func/tool_host.h"
#include "core/comm/engine_event.h"

namespace kestrix {

// What an id's reply says about the device.
enum class SlaveScanResult : std::uint8_t {
    none = 0,       // no answer, or a failure
    answered = 1,   // "Response ok"
    exception = 2,  // a Modbus exception: a device is there
};

// One slave id tried.
struct SlaveScanRow {
    std::string status_message;  // status_text of the reply
    std::uint8_t slave_id = 0;
    SlaveScanResult result = SlaveScanResult::none;
};

// The state of one Slave Scan window. It is in the middle of a scan whenever
// 1 <= current <= end.
struct SlaveScan {
    std::string from_text = "1";
    std::string to_text = "247";
    std::vector<SlaveScanRow> rows;
    std::uint32_t current = 0;  // next id to try
    std::uint32_t end = 0;      // last id to try
    bool running = false;
    bool waiting = false;       // a request of this window is out
    bool confirm_close = false; // the close confirmation is showing
    std::uint8_t function_code = 3;
};

inline constexpr std::string_view kSlaveScanTitle = "Slave Scan";

SlaveScan new_slave_scan();

// "Stop" while running; "Continue" with ids left of an interrupted scan; else "Start".
std::string_view slave_scan_button_label(const SlaveScan& scan);
// The scan button. Stop: interrupts (a request already out still gets its row). Start or
// Continue: reads "From ID" and "To ID" (1..255, end ≥ start; else the range box titled
// "Slave Scan" and nothing changes); Start empties the rows and begins at "From ID",
// Continue goes on at `current`.
void slave_scan_button(SlaveScan& scan, ToolHost& host);
// The frame's request step: a running scan with no request out ends past its last id, and
// otherwise asks slave `current` for address 0. The link is not checked: without one,
// every id gets a "No connection" row. A busy one-shot place is tried again on the next call.
void slave_scan_request(SlaveScan& scan, ToolHost& host, std::uint32_t dialog_id);
// The reply for id `current`: appends its row and moves on; "Connection closed by server"
// stops the scan (Continue then goes on with the next id).
void slave_scan_reply(SlaveScan& scan, const EngineEvent& event);

// The list line: the id right-aligned in 3, " [", the result digit, "] " and the status text.
std::string slave_scan_row_text(const SlaveScanRow& row);

}  // namespace kestrix
