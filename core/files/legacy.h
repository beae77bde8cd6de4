// The older binary poll document: little-endian records in 21 versions, read only.
// A document read here is saved in the XML form; values the XML reader would refuse
// are brought into its ranges on reading, so a converted document always reopens.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/files/bin.h"
#include "core/files/file_error.h"
#include "core/files/mbw.h"
#include "core/model/pollwin.h"
#include "core/base/result.h"

namespace kestrix {

// The window held by the bytes of a whole file, or the first failure.
Result<PollWindow, FileError> read_legacy_document(std::span<const std::uint8_t> bytes);

// The same, with the number of the file's rows that the XML form cannot hold and that
// were left out (fit_for_xml): a 65536-coil window opens with its first 2000 rows.
struct LegacyDocument {
    PollWindow window;
    std::uint64_t dropped_rows = 0;
};
Result<LegacyDocument, FileError> read_legacy_document_counted(std::span<const std::uint8_t> bytes);

// The workspace held by the bytes of an older binary workspace file, or the first failure.
Result<Workspace, FileError> read_legacy_workspace(std::span<const std::uint8_t> bytes);

// The value when it is at most `max`; otherwise Corrupted "{name} {value} out of range
// (offset {offset})" with the cursor position after the value.
Result<std::uint32_t, FileError> check_range(std::uint32_t value, std::uint32_t max, std::string_view name,
                                             std::size_t offset_after);

FileError legacy_range_error(std::string_view name, std::uint32_t value, std::size_t offset_after);

// Both layouts: a 32-bit flag, any value but zero being true.
Result<bool, FileError> read_flag(ByteCursor& cursor);
// Both layouts: a 32-bit value of at most `max`, checked by check_range.
Result<std::uint32_t, FileError> read_checked(ByteCursor& cursor, std::uint32_t max, std::string_view name);
// Both layouts: the scroll position, the address-column flag and the focus cell (a
// focus of 0 read as 1) into the window.
Result<void, FileError> read_view_state(ByteCursor& cursor, PollWindow& window);

// The early layout (versions 3500 to 6402) after the version number: fills the window.
Result<void, FileError> read_legacy_early(ByteCursor& cursor, std::uint32_t version, PollWindow& window);

// Early layout: one stored format number for every row.
void fill_legacy_formats(ValueTable& table, std::uint32_t stored);

struct LegacyGridSize {
    std::uint32_t columns = 0;  // J
    std::uint32_t rows = 0;     // K
};

// Early layout: the grid sizes into the window's column widths and row heights.
Result<LegacyGridSize, FileError> read_grid_sizes(ByteCursor& cursor, std::uint32_t version, PollWindow& window);
// Early layout: colours, fonts and names of the old cell grid into the table.
Result<void, FileError> read_old_cell_grid(ByteCursor& cursor, LegacyGridSize size, bool before_6401,
                                           ValueTable& table, std::uint32_t rows_dialog);
// The log block shared by both layouts, over the given settings.
Result<void, FileError> read_log_block(ByteCursor& cursor, LogText& log);

// Brings what the binary form allows but the XML form refuses into the XML ranges:
// the quantity (rows beyond it dropped), scroll and focus positions, value-name values.
// Gives the number of rows dropped.
std::uint64_t fit_for_xml(PollWindow& window, bool normalise);

}  // namespace kestrix
