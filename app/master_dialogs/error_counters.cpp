/*
 * Turns the counts into display lines, taking each index as the kind: counts of 0 and 3 give one
 * line, for index 1.
 */
#include "app/master_dialogs/error_counters.h"

namespace kestrix {

std::vector<std::string> error_counter_lines(const ErrorCounters& counters) {
    std::vector<std::string> lines;
    for (std::size_t kind = 0; kind < counters.counts.size(); ++kind) {
        if (counters.counts[kind] == 0) continue;
        lines.push_back(std::to_string(counters.counts[kind]) + "\t" + std::string(error_counter_name(kind)));
    }
    if (lines.empty()) lines.emplace_back("No errors");
    return lines;
}

}  // namespace kestrix
