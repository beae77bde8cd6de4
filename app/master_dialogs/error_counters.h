// The Error Counters window without its drawing: the lines that list a poll window's
// failed results by kind.
#pragma once

#include <string>
#include <vector>

#include "core/model/pollwin.h"

namespace kestrix {

// One line per kind whose count is not zero, in kind order: the count, a TAB and the
// kind's name ("3\tTimeout error"); the single line "No errors" when every count is zero.
std::vector<std::string> error_counter_lines(const ErrorCounters& counters);

}  // namespace kestrix
