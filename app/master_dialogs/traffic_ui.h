// The window content of Communication Traffic: the toolbar (freeze, clear, save, copy,
// capture file, stop on error), a separator and the rows of the shared traffic ring.
// Freeze, Clear, Stop Log and Stop on Error act on the TrafficLog at once, each under its
// lock for that step alone; Save, Copy and Log need the application (file dialog,
// clipboard) and are returned as requests that the caller carries out in the same frame.
#pragma once

#include "app/master_dialogs/traffic_view.h"

namespace kestrix {

// What the user asked for in this frame.
struct TrafficRequests {
    bool save = false;       // "Save"
    bool copy = false;       // "Copy"
    bool start_log = false;  // "Log"
};

// The selection of the traffic window being drawn: kept from frame to frame for the
// current ImGui window, empty for a window that was not drawn in the frame before.
// Call inside the window.
TrafficSelection& traffic_selection();

// Draws the content into the current ImGui window; the rows are a snapshot of the ring,
// and the selection loses the numbers that left it.
TrafficRequests traffic_widgets(TrafficLog& log, TrafficSelection& selection);

}  // namespace kestrix
