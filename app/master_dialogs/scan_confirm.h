// "Scan": the question before a scan window that holds results is closed. It has no
// dialog entry of its own; the scan window's per-frame step shows it while the scan's
// confirm_close flag is set.
#pragma once

#include <cstdint>

namespace kestrix {

// Draws the question "Scan results will be lost. Exit?" in a window of its own, centred
// on the screen, one per scan window: called from the scan window's content, it takes
// its identity from that window's. "Yes" (also the Enter press the dialog host gives to
// the scan window while the question waits) sets `close_requested` and clears
// `confirm_close`; "No" clears `confirm_close` only (so does Escape, through the scan
// dialog's DialogState::answer_no).
void scan_close_confirm(bool& confirm_close, bool& close_requested);

}  // namespace kestrix
