// The Communication Traffic window without its drawing: the row texts of the shared traffic
// ring, the selection of rows by sequence number, and the texts and files of Save, Copy and
// the capture file.
//
// The ring belongs to the engine's TrafficLog; everything here works on snapshots taken
// under its lock and never holds the lock during file work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/comm/traffic.h"

namespace kestrix {

// The selected rows, by sequence number.
using TrafficSelection = std::set<std::uint64_t>;

// The modifier keys held at a click on a row.
enum class TrafficClick : std::uint8_t {
    plain,    // the row alone
    command,  // toggle the row
    shift,    // add the rows from the first selected one to this one
};

// A row of the list: sequence number (5 wide), time, byte count (4 wide), "Tx" or "Rx",
// the bytes, separated by two blanks.
std::string traffic_row_text(const TrafficEntry& entry);

// Changes the selection for a click on the row `seq` of the snapshot. Shift on an empty
// selection selects the row; otherwise it adds every row whose number lies between the
// smallest selected number and `seq` (either way round) and removes nothing.
void traffic_click(TrafficSelection& selection, const std::vector<TrafficEntry>& snapshot, std::uint64_t seq,
                   TrafficClick click);
// Drops the numbers that are no longer in the snapshot.
void prune_traffic_selection(TrafficSelection& selection, const std::vector<TrafficEntry>& snapshot);

// Save's text: every entry's traffic line followed by LF.
std::string traffic_save_text(const std::vector<TrafficEntry>& snapshot);
// Copy's text: the selected entries' traffic lines, each followed by CR LF, in snapshot
// order; nothing when no entry of the snapshot is selected.
std::optional<std::string> traffic_copy_text(const std::vector<TrafficEntry>& snapshot,
                                             const TrafficSelection& selection);

// Writes Save's text of a snapshot of the log to the file through the atomic writer. The
// error is the text to show: "File open error." and the system's reason.
std::optional<std::string> save_traffic(const TrafficLog& log, const std::filesystem::path& path);
// Opens the file for appending (created when missing) and makes it the log's capture file,
// closing any other. The error is the text to show; the capture state is unchanged then.
std::optional<std::string> start_traffic_capture(TrafficLog& log, const std::filesystem::path& path);

}  // namespace kestrix
