// The window content of the Address Scan and the Slave Scan: the settings row, the scan
// button (and for the address scan the export row) and the result list. Drawing changes
// only the scan's fields; the buttons that need the application (the scan button's checks
// and messages, the file dialog, the clipboard) are returned as requests that the caller
// carries out in the same frame.
#pragma once

#include "app/master_func/address_scan.h"
#include "app/master_func/slave_scan.h"

namespace kestrix {

// What the user asked for in this frame.
struct ScanRequests {
    bool scan_button = false;  // "Start", "Stop" or "Continue"
    bool save = false;         // "Save..." (address scan)
    bool copy = false;         // "Copy" (address scan)
};

ScanRequests address_scan_widgets(AddressScan& scan);
ScanRequests slave_scan_widgets(SlaveScan& scan);

}  // namespace kestrix
