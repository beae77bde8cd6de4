#include "core/model/chart.h"

#include <charconv>
#include <cmath>

#include "core/model/format.h"

namespace kestrix {

void chart_span_action(ChartRecording& rec, std::uint32_t action, double span,
                       std::chrono::steady_clock::time_point now) {
    if (!rec.start) return;
    double elapsed = 0;
    if (now >= *rec.start) elapsed = std::chrono::duration<double>(now - *rec.start).count();
    if (!(span > 0)) return;
    switch (action) {
        case 0:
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
                              const LocalTime& recording_start) {
    std::string out;
    if (series >= points.size()) return out;
    for (const ChartSample& p : points[series]) {
        if (absolute_time) {
            LocalTime t = recording_start;
            if (std::isfinite(p.x) && std::fabs(p.x) < 1e15)
                t.unix_ms += static_cast<std::int64_t>(std::trunc(p.x * 1000.0));
            out += format_local_ms(t);
        } else {
            char buf[400];
            auto r = std::to_chars(buf, buf + sizeof buf, p.x, std::chars_format::fixed, 3);
            out.append(buf, r.ptr);
        }
        out += separator;
        out += plain_decimal(p.y);
        out += '\n';
    }
    return out;
}

}  // namespace kestrix
