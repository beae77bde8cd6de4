// The window content of Error Counters: the counts of one poll window's failed results by
// kind, and "Reset", which zeroes them (the window's Tx and Err figures stay).
#pragma once

#include "core/model/pollwin.h"

namespace kestrix {

// Draws the list and the Reset button; with no counters (the poll window was closed)
// draws nothing.
void error_counters_widgets(ErrorCounters* counters);

}  // namespace kestrix
