// Field-by-field comparison of poll windows for round-trip tests. Doubles compare by
// their bits, so a NaN equals itself; unknown elements compare as deep trees.
#pragma once

#include <string>

#include "core/model/pollwin.h"

namespace kestrix::test {

// Empty when the windows are equal, else the name of the first field that differs.
std::string window_difference(const PollWindow& a, const PollWindow& b);

}  // namespace kestrix::test
