/*
 * Checks how counted poll results become display lines: count, tab, text, in a fixed order
 * whatever was counted first, with one placeholder line when nothing was.
 */
#include "app/master_dialogs/error_counters.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(ErrorCounterLines, OneLinePerCountedKindInKindOrder) {
    ErrorCounters counters;
    EXPECT_EQ(error_counter_lines(counters), std::vector<std::string>{"No errors"});

    counters.count(PollStatus::exception, 2);
    for (int i = 0; i < 3; ++i) counters.count(PollStatus::timeout, 0);
    EXPECT_EQ(error_counter_lines(counters),
              (std::vector<std::string>{"3\tTimeout error", "1\t02 Illegal Data Address"}));

    // Without the reset the earlier lines would remain. Code 8 falls under "other", and ok adds no
    // line.
    counters.reset();
    counters.count(PollStatus::exception, 8);
    counters.count(PollStatus::no_connection, 0);
    counters.count(PollStatus::ok, 0);
    EXPECT_EQ(error_counter_lines(counters),
              (std::vector<std::string>{"1\tException error (other)", "1\tNo connection"}));
}

}  // namespace
}  // namespace kestrix
