/*
 * Handles recorded chart samples as data and as text: it applies the end-of-span action to a
 * recording, writes one series as export rows or as a statistics line, and words the ticks of the
 * time axis. The functions keep no state of their own; what must survive between calls lives in
 * the ChartRecording, whose start time doubles as the running flag and whose pan offset grows from
 * call to call. A tick is first tried as a clock time, and plain seconds are the fallback when
 * that fails.
 */
#include "core/model/chart.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/model/format.h"

namespace kestrix {

namespace {

constexpr std::string_view kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Local clock times the labels write: years 1 to 9999.
constexpr std::int64_t kFirstLabelMs = -62'135'596'800'000;  // 0001-01-01 00:00:00
// Both limits are applied to UTC and to local time, so the year always has at most four digits and
// the calendar arithmetic stays in range.
constexpr std::int64_t kLastLabelMs = 253'402'300'799'999;   // 9999-12-31 23:59:59.999

// Only the last two decimal digits are kept: 7 gives "07".
std::string two_digits(unsigned v) { return {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)}; }

// The clock label of the tick, or none when its time cannot be represented.
std::optional<std::string> clock_label(double x, double span, const TimeAxisContext& context) {
    std::int64_t offset_ms = 0;
    // A tick that is not a number keeps offset 0 and so gets the label of the start time.
    if (!std::isnan(x)) {
        const double ms = std::trunc(x * 1000.0);
        // The bound lies just under 2^63, so the cast below is defined; the negated comparison
        // turns infinities away too.
        if (!(std::fabs(ms) < 9.2e18)) return std::nullopt;
        offset_ms = static_cast<std::int64_t>(ms);
    }
    std::int64_t unix_ms = 0;
    if (__builtin_add_overflow(context.start_clock->unix_ms, offset_ms, &unix_ms)) return std::nullopt;
    // Checked before the offset lookup, so offset_at only sees instants within these years and the
    // sum for local_ms cannot overflow.
    if (unix_ms < kFirstLabelMs || unix_ms > kLastLabelMs) return std::nullopt;
    const std::optional<std::int32_t> offset =
        context.offset_at ? context.offset_at(unix_ms) : context.start_clock->utc_offset_s;
    if (!offset) return std::nullopt;
    const std::int64_t local_ms = unix_ms + std::int64_t{*offset} * 1000;
    // The offset can carry an instant near a limit over it, hence the second check.
    if (local_ms < kFirstLabelMs || local_ms > kLastLabelMs) return std::nullopt;

    const LocalTime local{unix_ms, *offset};
    const std::chrono::year_month_day date{local_date(local)};
    // Milliseconds since local midnight, never negative. 13:45:30 is 49,530,000 ms: hour 13,
    // minute 825 % 60 = 45, second 49,530 % 60 = 30.
    const std::int64_t day_ms = local_ms - std::int64_t{std::chrono::sys_days{date}.time_since_epoch().count()} * 86'400'000;
    const auto hour = static_cast<unsigned>(day_ms / 3'600'000);
    const auto minute = static_cast<unsigned>(day_ms / 60'000 % 60);
    const auto second = static_cast<unsigned>(day_ms / 1000 % 60);
    const std::string_view month = kMonthNames[static_cast<unsigned>(date.month()) - 1];
    // A span that is not a number fails each of these comparisons and ends at month and year.
    if (span <= 1800) return two_digits(hour) + ":" + two_digits(minute) + ":" + two_digits(second);
    if (span <= 21600) return two_digits(hour) + ":" + two_digits(minute);
    if (span <= 172800) return two_digits(hour) + ":00";
    if (span <= 10368000) return two_digits(static_cast<unsigned>(date.day())) + " " + std::string(month);
    return std::string(month) + " " + std::to_string(static_cast<int>(date.year()));
}

}  // namespace

void chart_span_action(ChartRecording& rec, std::uint32_t action, double span,
                       std::chrono::steady_clock::time_point now) {
    if (!rec.start) return;
    double elapsed = 0;
    if (now >= *rec.start) elapsed = std::chrono::duration<double>(now - *rec.start).count();
    // Refuses zero, negative and NaN spans. Auto pan depends on this: with a zero half span its
    // loop would never advance.
    if (!(span > 0)) return;
    switch (action) {
        case 0:
            // Stopping clears only the start time; the points stay available for display and
            // export.
            if (elapsed >= span) rec.start.reset();
            break;
        case 1:
            if (elapsed >= span) {
                for (auto& list : rec.points) list.clear();
                rec.start = now;
                rec.pan_offset = 0;
            }
            break;
        case 3: {
            double offset = rec.pan_offset;
            if (elapsed > span + offset) {
                // Jump straight to the number of half spans needed, then settle exactly.
                const double half = span / 2;
                // With span 60, offset 0 and elapsed 250, half is 30 and steps is 6. The jump adds
                // 5 * 30 = 150, one step short so that rounding cannot overshoot, and the loop
                // then goes on to 210, where 250 <= 270.
                const double steps = std::floor((elapsed - span - offset) / half);
                if (steps > 1) offset += (steps - 1) * half;
                while (elapsed > span + offset) offset += half;
                rec.pan_offset = offset;
            }
            break;
        }
        default:
            break;
    }
}

void chart_span_action(ChartRecording& rec, std::uint32_t action, double span) {
    chart_span_action(rec, action, span, std::chrono::steady_clock::now());
}

std::string chart_export_rows(const ChartPointLists& points, std::size_t series,
                              std::string_view separator, bool absolute_time,
                              const LocalTime& recording_start, UtcOffsetAt offset_at) {
    std::string out;
    if (series >= points.size()) return out;
    for (const ChartSample& p : points[series]) {
        if (absolute_time) {
            LocalTime t = recording_start;
            // Below 1e15 seconds the product stays under 1e18 and fits 64 bits; other values leave
            // the row at the start time.
            if (std::isfinite(p.x) && std::fabs(p.x) < 1e15)
                t.unix_ms += static_cast<std::int64_t>(std::trunc(p.x * 1000.0));
            // Looked up for each row, so a recording that runs across a clock change gets the
            // right offset on both sides.
            if (offset_at) t.utc_offset_s = offset_at(t.unix_ms).value_or(t.utc_offset_s);
            out += format_local_ms(t);
        } else {
            char buf[400];
            // The largest double has 309 integer digits; with sign, point and three decimals it
            // still fits the buffer.
            auto r = std::to_chars(buf, buf + sizeof buf, p.x, std::chars_format::fixed, 3);
            out.append(buf, r.ptr);
        }
        out += separator;
        out += plain_decimal(p.y);
        out += '\n';
    }
    return out;
}

std::string chart_statistics_line(const ChartPointLists& points, std::size_t series) {
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    double sum = 0;
    std::size_t count = 0;
    if (series < points.size()) {
        for (const ChartSample& p : points[series]) {
            if (!std::isnan(p.y)) {
                low = std::min(low, p.y);
                high = std::max(high, p.y);
            }
            // NaN is added on purpose of the average: it makes the sum, and so the average, NaN.
            sum += p.y;
        }
        count = points[series].size();
    }
    // An empty or absent series divides 0 by 0, which also prints as "NaN", while min and max show
    // their starting values.
    const double average = sum / static_cast<double>(count);
    return "Series " + std::to_string(series + 1) + ": min " + plain_decimal(low) + ", max " + plain_decimal(high) +
           ", points " + std::to_string(count) + ", average " +
           (std::isnan(average) ? std::string("NaN") : fixed_decimals(average, 3));
}

std::string chart_time_label(double x, double lo, double hi, const TimeAxisContext& context) {
    const double span = hi - lo;
    const bool minutes = context.unit_factor == 60.0;
    if (context.start_clock && (minutes || span > 600 || std::isnan(span))) {
        // When no clock label can be made, control falls to the whole seconds below, even if the
        // span is set in minutes.
        if (auto label = clock_label(x, span, context)) return *label;
    } else if (minutes) {
        return fixed_decimals(x / 60, 1);
    }
    return fixed_decimals(x, 0);
}

}  // namespace kestrix
