// The engine poll a window asks for, applying a poll result to its window, and the
// window's status and title texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/comm/engine.h"
#include "core/comm/engine_event.h"
#include "core/base/localtime.h"
#include "core/model/pollwin.h"

namespace kestrix {

struct ChartPoint {
    std::uint8_t series = 0;  // 0..11
    double value = 0;
};

// The engine poll a window's definition asks for. Its stop-on-error is off: the
// window's own StopOnError acts when its result is applied, so that the engine never
// stops a window's poll by itself.
PollSpec window_poll(const PollWindow& window);

// What the caller has to do beyond the document after a result.
struct ResultEffects {
    std::vector<ChartPoint> chart_points;  // one per linked row of a successful result
    bool disabled_by_error = false;        // StopOnError switched the window off
    bool connection_closed = false;        // the server closed the connection
    bool line_written = false;             // a text-log line was written
};

// Stores the values and counters, counts the failure, applies StopOnError and writes
// the text-log line and the spreadsheet row. Log write errors are ignored. A result that
// replaced earlier ones unread (EngineEvent::replaced) also counts their failures,
// applies StopOnError and a closed connection for them, and notes in the text log how
// many results it stands for. The logs take the time the engine finished the result,
// when the event has it, else `now`.
ResultEffects apply_poll_result(PollDocument& doc, const EngineEvent& event, std::uint64_t tx_count,
                                std::uint64_t ok_count, const LocalTime& now);

std::string window_status_text(const PollDocument& doc);
std::string window_title_text(const PollDocument& doc);

}  // namespace kestrix
