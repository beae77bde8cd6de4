// "Scan": the question before a scan window that holds results is closed. It has no
// dialog entry of its own; the scan window's per-frame step shows it while the scan's
// confirm_close flag is set.
#pragma once

#include <cstdint>

namespace kestrix {

// Draws the question "Scan results will be lost. Exit?" in a window of its own, centred
// on the screen, one per scan window: called from the scan window's content, it takes
// its identity from that window's. "Yes" sets `close_requested` and clears
// `confirm_close`; "No" clears `confirm_close` only (so does Escape, through the scan
// dialog's DialogState::answer_no). Enter answers nothing: the dialog host gives it to
// the scan window, which does nothing with it, so that a press meant for something else
// never throws the results away.
void scan_close_confirm(bool& confirm_close, bool& close_requested);

}  // namespace kestrix
