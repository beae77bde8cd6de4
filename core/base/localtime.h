// Local wall-clock time as the logs and exports stamp it: an instant with the
// offset from UTC that was in force, so that tests can build any local time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrix {

struct LocalTime {
    std::int64_t unix_ms = 0;       // milliseconds since 1970-01-01T00:00:00Z
    std::int32_t utc_offset_s = 0;  // local time minus UTC

    bool operator==(const LocalTime&) const = default;
};

// The current time with the system time zone.
LocalTime local_now();
// An instant with the offset of the system time zone at that instant.
LocalTime to_local_time(std::chrono::system_clock::time_point t);
// A local time from its civil fields (tests and callers that know the offset).
LocalTime make_local_time(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                          unsigned second, unsigned millisecond, std::int32_t utc_offset_s = 0);

// The offset from UTC of a time zone at an instant (milliseconds since the epoch);
// none when the instant cannot be converted.
using UtcOffsetAt = std::optional<std::int32_t> (*)(std::int64_t unix_ms);
// The system time zone's offset at the instant; none when localtime_r refuses it.
std::optional<std::int32_t> system_utc_offset(std::int64_t unix_ms);

// The local calendar date.
std::chrono::sys_days local_date(const LocalTime& t);
// strftime-style text of the local time (no %Z or %z); milliseconds are not included.
std::string format_local(const LocalTime& t, const char* pattern);
// "%Y-%m-%d %H:%M:%S" followed by "." and the three-digit milliseconds.
std::string format_local_ms(const LocalTime& t);
// Whole seconds from `from` to `to`, truncated towards zero (negative when the clock
// went back).
std::int64_t whole_seconds_between(const LocalTime& from, const LocalTime& to);
// Whether `seconds` whole seconds have passed since `last` (always when there is no
// last time). A clock set back gives a negative interval, which counts as passed:
// a log goes on rather than wait for the clock to catch up.
bool interval_passed(const std::optional<LocalTime>& last, const LocalTime& now, std::uint32_t seconds);

}  // namespace kestrix
