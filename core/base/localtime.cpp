/*
 * Converts between instants, civil fields and text by keeping the UTC offset next to the instant.
 * Only the conversions from the system clock or for the system zone ask the C library for an
 * offset; dates and texts are worked out from the stored one. They shift the instant by that
 * offset and then treat the result as if it were UTC.
 */
#include "core/base/localtime.h"

#include <ctime>

namespace kestrix {

namespace {

// Rounds down where plain division rounds towards zero, which matters before 1970: -1 ms belongs
// to second -1, not to second 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t local_ms(const LocalTime& t) { return t.unix_ms + std::int64_t{t.utc_offset_s} * 1000; }

}  // namespace

LocalTime to_local_time(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const std::int64_t ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(floor_div(ms, 1000));
    std::tm tm{};
    localtime_r(&secs, &tm);
    return LocalTime{ms, static_cast<std::int32_t>(tm.tm_gmtoff)};
}

std::optional<std::int32_t> system_utc_offset(std::int64_t unix_ms) {
    const std::time_t secs = static_cast<std::time_t>(floor_div(unix_ms, 1000));
    std::tm tm{};
    if (localtime_r(&secs, &tm) == nullptr) return std::nullopt;
    return static_cast<std::int32_t>(tm.tm_gmtoff);
}

LocalTime local_now() { return to_local_time(std::chrono::system_clock::now()); }

LocalTime make_local_time(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                          unsigned second, unsigned millisecond, std::int32_t utc_offset_s) {
    using namespace std::chrono;
    // A day past the end of a valid month runs on into the next one: 30 February 2023 becomes 2
    // March.
    const sys_days d = year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    const std::int64_t local = std::int64_t{d.time_since_epoch().count()} * 86'400'000 +
                               ((std::int64_t{hour} * 60 + minute) * 60 + second) * 1000 + millisecond;
    return LocalTime{local - std::int64_t{utc_offset_s} * 1000, utc_offset_s};
}

std::chrono::sys_days local_date(const LocalTime& t) {
    return std::chrono::sys_days{std::chrono::days{floor_div(local_ms(t), 86'400'000)}};
}

std::string format_local(const LocalTime& t, const char* pattern) {
    std::time_t secs = static_cast<std::time_t>(floor_div(local_ms(t), 1000));
    std::tm tm{};
    // The offset is already added, so gmtime_r must split the fields; localtime_r would apply the
    // zone a second time.
    gmtime_r(&secs, &tm);
    char buf[256];
    // strftime returns 0 when the text does not fit in the buffer, which gives an empty string.
    std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
    return std::string(buf, n);
}

std::string format_local_ms(const LocalTime& t) {
    // Rounding down keeps the remainder within 0 to 999: a local time of -1 ms gives 999, matching
    // the second that format_local prints.
    const auto ms = static_cast<int>(local_ms(t) - floor_div(local_ms(t), 1000) * 1000);
    std::string s = format_local(t, "%Y-%m-%d %H:%M:%S");
    char frac[8] = {'.', static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                    static_cast<char>('0' + ms % 10), 0};
    return s + frac;
}

std::int64_t whole_seconds_between(const LocalTime& from, const LocalTime& to) {
    // 1999 ms counts as 1 and -999 ms as 0, so interval_passed notices a clock set back only from
    // a full second on.
    return (to.unix_ms - from.unix_ms) / 1000;
}

bool interval_passed(const std::optional<LocalTime>& last, const LocalTime& now, std::uint32_t seconds) {
    if (!last) return true;
    const std::int64_t secs = whole_seconds_between(*last, now);
    return secs < 0 || secs >= static_cast<std::int64_t>(seconds);
}

}  // namespace kestrix
