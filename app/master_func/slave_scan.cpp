/*
 * Runs the scan as a small state machine over current, running and waiting. The button starts or
 * stops the run, the request step submits one read when none is out, and the reply step stores the
 * row and advances current, which lets the next call go on. A busy host leaves current and waiting
 * alone, so the same ID is tried again.
 */
#include "app/master_func/slave_scan.h"

#include "app/master_func/address_scan.h"
#include "core/base/number_text.h"

namespace kestrix {

SlaveScan new_slave_scan() { return SlaveScan{}; }

std::string_view slave_scan_button_label(const SlaveScan& scan) {
    if (scan.running) return "Stop";
    // A new scan has current 0 and offers Start. Stopped at 4 in a range of 1 to 10 it offers
    // Continue; after the last ID current is 11, and Start returns.
    return scan.current >= 1 && scan.current <= scan.end ? "Continue" : "Start";
}

void slave_scan_button(SlaveScan& scan, ToolHost& host) {
    if (scan.running) {
        scan.running = false;
        return;
    }
    const bool resume = slave_scan_button_label(scan) == "Continue";
    auto range = scan_range(scan.from_text, scan.to_text, 1, 255);
    if (!range) {
        show_scan_range_error(host, kSlaveScanTitle, 1, 255);
        return;
    }
    if (!resume) {
        scan.rows.clear();
        scan.current = range->first;
    }
    // Continue takes over an edited end as well; if that is now below current, the next request
    // step ends the run.
    scan.end = range->second;
    scan.running = true;
}

void slave_scan_request(SlaveScan& scan, ToolHost& host, std::uint32_t dialog_id) {
    if (!scan.running || scan.waiting) return;
    if (scan.current > scan.end) {
        scan.running = false;
        return;
    }
    const ModbusRequest::Read read{scan.function_code, 0, 1};
    const auto slave = static_cast<std::uint8_t>(scan.current);
    if (host.submit_one_shot(dialog_id, OneShotRequest{OneShotRequest::Modbus{slave, read}})) scan.waiting = true;
}

void slave_scan_reply(SlaveScan& scan, const EngineEvent& event) {
    scan.waiting = false;
    SlaveScanRow row;
    row.status_message = status_text(event.status, event.exception);
    row.slave_id = static_cast<std::uint8_t>(scan.current);
    row.result = event.status == PollStatus::ok          ? SlaveScanResult::answered
                 : event.status == PollStatus::exception ? SlaveScanResult::exception
                                                         : SlaveScanResult::none;
    scan.rows.push_back(std::move(row));
    ++scan.current;
    if (event.status == PollStatus::connection_closed) scan.running = false;
}

std::string slave_scan_row_text(const SlaveScanRow& row) {
    return space_padded(std::to_string(row.slave_id), 3) + " [" +
           std::to_string(static_cast<unsigned>(row.result)) + "] " + row.status_message;
}

}  // namespace kestrix
