/*
 * Turns a poll window's definition into an engine poll, folds each result back into the window's
 * PollDocument, and composes the status and title texts. A result updates the counters and table
 * values first, then the failure bookkeeping, then the change test, and last the logs, which are
 * handed the document in its updated state. The text functions only read what the last result left
 * there.
 */
#include "core/model/grid.h"

#include <algorithm>

#include "core/base/number_text.h"
#include "core/model/textlog.h"
#include "core/model/xlsxlog.h"

namespace kestrix {

PollSpec window_poll(const PollWindow& window) {
    PollSpec poll;
    poll.scan_rate_ms = window.ScanRate;
    // The casts keep the low 16 bits, so 65536 would become 0. The table has to hold its address
    // and quantity within range before this call.
    poll.address = static_cast<std::uint16_t>(window.table.address);
    poll.quantity = static_cast<std::uint16_t>(window.table.quantity);
    poll.slave_id = window.SlaveID;
    poll.function = window.table.function;
    poll.enron_mode = window.EnronMode;
    poll.stop_on_error = false;
    return poll;
}

ResultEffects apply_poll_result(PollDocument& doc, const EngineEvent& event, std::uint64_t tx_count,
                                std::uint64_t ok_count, const LocalTime& now) {
    ResultEffects effects;
    doc.tx_count = tx_count;
    doc.ok_count = ok_count;
    doc.last_status = event.status;
    doc.last_exception = event.exception;
    const LocalTime at = event.finished_at ? to_local_time(*event.finished_at) : now;

    ValueTable& table = doc.window.table;
    if (event.values) {
        // The shorter side decides: 10 values for a table of 8 fill 8 rows, and 6 values leave the
        // last two rows as they were.
        const std::size_t n = std::min(event.values->size(), table.values.size());
        std::copy_n(event.values->begin(), n, table.values.begin());
    }

    // The failures among the results this one replaced count as if each had been applied.
    for (const FailureCount& f : event.replaced.failures) {
        // A status without a counter of its own is skipped here, yet it still triggers StopOnError
        // below.
        if (auto i = error_counter_index(f.status, f.exception)) doc.error_counters.counts[*i] += f.count;
        if (doc.window.StopOnError) {
            doc.window.Enable = false;
            effects.disabled_by_error = true;
        }
        if (f.status == PollStatus::connection_closed) effects.connection_closed = true;
    }
    // Written before this result's own line, so the log keeps the order in which the results came.
    if (doc.text_log && event.replaced.count > 0) write_replaced_note(doc, event.replaced, at);

    const bool ok = event.status == PollStatus::ok;
    if (ok) {
        // Must run before the next line overwrites previous_values, or no change would ever be
        // seen.
        doc.changed = table.values != doc.previous_values;
        doc.previous_values = table.values;
        doc.formats_changed = false;
        const bool bits = is_bit_function(table.function);
        for (std::uint64_t r = 0; r < table.rows; ++r) {
            const auto& link = table.chart_links[r];
            if (!link) continue;
            // A continuation row holds the rest of the value above it and gives no point of its
            // own. Bit tables ignore formats, so the test is skipped for them.
            if (!bits && table.formats[r] == kContinuationFormat) continue;
            effects.chart_points.push_back({*link, scaled_value(table, r)});
        }
    } else {
        doc.changed = false;
        // Values beside a failure are those of a success it replaced: the latest read.
        if (event.values) doc.previous_values = table.values;
        doc.error_counters.count(event.status, event.exception);
        if (doc.window.StopOnError) {
            doc.window.Enable = false;
            effects.disabled_by_error = true;
        }
        if (event.status == PollStatus::connection_closed) effects.connection_closed = true;
    }

    // Both logs get the changed flag, so it is cleared only after them and does not outlast this
    // call.
    if (doc.text_log)
        effects.line_written = write_log_line(doc, event.status, event.exception, doc.changed, at);
    if (ok && doc.xlsx_log) add_xlsx_row(doc, doc.changed, at);
    doc.changed = false;
    return effects;
}

std::string window_status_text(const PollDocument& doc) {
    if (!doc.connected) return "No connection";
    if (!doc.last_status || *doc.last_status == PollStatus::ok) return "";
    return status_text(*doc.last_status, doc.last_exception);
}

std::string window_title_text(const PollDocument& doc) {
    // The guard keeps the unsigned subtraction from wrapping: 10 sent and 7 ok gives 3, while 3
    // sent and 5 ok gives 0.
    const std::uint64_t errors = doc.tx_count > doc.ok_count ? doc.tx_count - doc.ok_count : 0;
    const std::string function = zero_padded(doc.window.table.function, 2);
    std::string title = "Tx = " + std::to_string(doc.tx_count) + ": Err = " + std::to_string(errors) +
                        ": ID = " + std::to_string(doc.window.SlaveID) + ": F = " + function +
                        ": SR = " + std::to_string(doc.window.ScanRate) + "ms";
    if (doc.text_log) title += ": Log = On";
    if (!doc.window.Enable) title += "  (DISABLED)";
    return title;
}

}  // namespace kestrix
