// The largest legitimate poll window, for tests and benchmarks of the document
// bounds: every row of a 2000-coil window with every per-row record, the most column
// widths and row heights, and row 0 naming every value of a register.
#pragma once

#include "core/model/pollwin.h"

namespace kestrix::test {

PollWindow largest_poll_window();

}  // namespace kestrix::test
