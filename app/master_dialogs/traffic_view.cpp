/*
 * Formats entries of the traffic ring as list rows, saved text and clipboard text, and keeps the
 * set of selected rows. The selection holds sequence numbers instead of row positions, so it stays
 * on the same entries when the rows shift. Save and copy both walk a snapshot in its own order.
 * The two file routines return nothing on success and the text to show on failure.
 */
#include "app/master_dialogs/traffic_view.h"

#include <algorithm>

#include "core/base/file_io.h"
#include "core/base/number_text.h"
#include "core/model/messages.h"

namespace kestrix {

namespace {

std::string file_error(const std::string& reason) { return message_text("F-7") + " " + reason; }

}  // namespace

std::string traffic_row_text(const TrafficEntry& entry) {
    return space_padded(std::to_string(entry.seq), 5) + "  " + time_of_day_text(entry) + "  " +
           space_padded(std::to_string(entry.bytes.size()), 4) + "  " + (entry.dir == kTrafficTx ? "Tx" : "Rx") +
           "  " + hex_bytes_text(entry.bytes);
}

void traffic_click(TrafficSelection& selection, const std::vector<TrafficEntry>& snapshot, std::uint64_t seq,
                   TrafficClick click) {
    switch (click) {
        case TrafficClick::shift: {
            if (selection.empty()) {
                selection.insert(seq);
                return;
            }
            // The smallest selected number is the fixed end, not the last click: with 10 and 20
            // selected, Shift on 15 adds 10 to 15 and keeps 20.
            const std::uint64_t lo = std::min(*selection.begin(), seq);
            const std::uint64_t hi = std::max(*selection.begin(), seq);
            // Walking the snapshot instead of counting from lo to hi keeps numbers without a row
            // out of the selection.
            for (const TrafficEntry& e : snapshot)
                if (e.seq >= lo && e.seq <= hi) selection.insert(e.seq);
            return;
        }
        case TrafficClick::command:
            // erase returns how many numbers it removed, so 0 means the row was not selected yet.
            if (!selection.erase(seq)) selection.insert(seq);
            return;
        case TrafficClick::plain:
            selection = {seq};
            return;
    }
}

void prune_traffic_selection(TrafficSelection& selection, const std::vector<TrafficEntry>& snapshot) {
    TrafficSelection kept;
    for (const TrafficEntry& e : snapshot)
        if (selection.contains(e.seq)) kept.insert(e.seq);
    selection = std::move(kept);
}

std::string traffic_save_text(const std::vector<TrafficEntry>& snapshot) {
    std::string text;
    for (const TrafficEntry& e : snapshot) {
        text += format_traffic_line(e);
        text.push_back('\n');
    }
    return text;
}

std::optional<std::string> traffic_copy_text(const std::vector<TrafficEntry>& snapshot,
                                             const TrafficSelection& selection) {
    std::string text;
    for (const TrafficEntry& e : snapshot) {
        if (!selection.contains(e.seq)) continue;
        text += format_traffic_line(e);
        text += "\r\n";
    }
    // A selected entry adds at least its line end, so empty text means that no entry matched, even
    // if the selection still holds old numbers.
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> save_traffic(const TrafficLog& log, const std::filesystem::path& path) {
    auto written = save_file(path, traffic_save_text(traffic_snapshot(log)));
    if (!written) return file_error(written.error());
    return std::nullopt;
}

std::optional<std::string> start_traffic_capture(TrafficLog& log, const std::filesystem::path& path) {
    auto file = open_capture_file(path.string());
    if (!file) return file_error(file.error());
    // Reached only with an open file, whose ownership passes to the log here.
    set_capture_file(log, std::move(*file));
    return std::nullopt;
}

}  // namespace kestrix
