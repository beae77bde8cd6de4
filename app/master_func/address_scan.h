// The Address Scan tool window without its drawing: one single-value read per address of
// one slave, one address per reply, the result rows and their CSV export. Also the parts
// the Slave Scan shares: the read-function choices, the range check of the scan fields and
// the export's messages.
//
// Everything here runs on the GUI thread. The next request leaves from
// `address_scan_request`, which the dialog host runs every frame right after the window is
// drawn; replies arrive through `address_scan_reply`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/master_func/tool_host.h"
#include "core/comm/engine_event.h"

namespace kestrix {

// ---- shared by both scans ----

// One read function a scan may use.
struct ScanFunction {
    std::uint8_t code;
    std::string_view name;
};
// Coils, Discrete Inputs, Holding Registers, Input Registers (codes 1 to 4).
std::span<const ScanFunction> scan_functions();
// "03 Holding Registers": the code in two decimal digits, a blank and the name.
std::string scan_function_label(std::uint8_t code);

// The "From" and "To" texts of a scan, each trimmed and read as a decimal integer (digits,
// one leading '+') within lowest..highest, with "To" not below "From". Nothing otherwise.
std::optional<std::pair<std::uint32_t, std::uint32_t>> scan_range(std::string_view from_text, std::string_view to_text,
                                                                  std::uint32_t lowest, std::uint32_t highest);
// Shows the box of a scan range that does not read: "Enter an integer between {lowest} and
// {highest} (end ≥ start)." titled `title`.
void show_scan_range_error(ToolHost& host, std::string_view title, std::uint32_t lowest, std::uint32_t highest);

// Writes an export file through the atomic writer; a failure shows export_failure_text
// ("File open error.", with the reason for a target that is not a regular file) titled
// "Export" and leaves the file as it was. True when written.
bool write_export_file(const std::filesystem::path& path, std::string_view text, ToolHost& host);

// ---- the address scan ----

enum class CsvSeparator : std::uint8_t { semicolon = 0, comma = 1, tab = 2 };
// "semicolon", "comma", "tab": the names the separator choice shows.
std::string_view csv_separator_name(CsvSeparator separator);
// ";", "," or the TAB character.
std::string_view csv_separator_text(CsvSeparator separator);

// One address tried.
struct AddressScanRow {
    std::string status_message;    // status_text of the reply
    std::uint32_t address = 0;     // protocol address, from 0
    std::int32_t signed_value = 0; // 16-bit signed for registers; as unsigned for bits
    std::uint32_t unsigned_value = 0;
    PollStatus status = PollStatus::ok;
    std::uint8_t exception = 0;
};

// The state of one Address Scan window.
struct AddressScan {
    std::string slave_text = "1";
    std::string from_text = "0";
    std::string to_text = "100";
    std::vector<AddressScanRow> rows;  // in the order the replies came
    CsvSeparator separator = CsvSeparator::semicolon;
    std::uint32_t current = 0;  // next address to read
    std::uint32_t end = 0;      // last address to read
    bool running = false;
    bool waiting = false;       // a request of this window is out
    bool stopped = false;       // interrupted with "Stop"
    bool confirm_close = false; // the close confirmation is showing
    std::uint8_t function_code = 3;
};

inline constexpr std::string_view kAddressScanTitle = "Address Scan";

AddressScan new_address_scan();

// "Stop" while running; "Continue" after a Stop with addresses left; else "Start".
std::string_view address_scan_button_label(const AddressScan& scan);
// The scan button. Stop: interrupts (a request already out still gets its row). Start or
// Continue: reads "From" and "To" (0..65535, end ≥ start; else the range box and nothing
// changes); Start empties the rows and begins at "From", Continue goes on at `current`;
// both run up to "To".
void address_scan_button(AddressScan& scan, ToolHost& host);
// The frame's request step: a running scan with no request out ends past its last
// address, ends with the "No connection." box when the link is down, and otherwise asks
// for the next address (slave id from `slave_text`, 1 when it does not read as 0..255).
// A busy one-shot place is tried again on the next call.
void address_scan_request(AddressScan& scan, ToolHost& host, std::uint32_t dialog_id);
// The reply for address `current`: appends its row and moves on; "Connection closed by
// server" ends the scan, other errors do not.
void address_scan_reply(AddressScan& scan, const EngineEvent& event);

// The list line: address (6 wide), signed (7), unsigned (6), "0x" and 4 hex digits, two
// blanks and the status text.
std::string address_scan_row_text(const AddressScanRow& row);
// One line per row: address, signed, unsigned, "0x" and 4 hex digits, status text, joined
// by the separator, each ended by LF; no header, no quoting.
std::string scan_rows_csv(std::span<const AddressScanRow> rows, std::string_view separator);

// The CSV text of all rows with the chosen separator for Save and Copy; with no rows the
// "Nothing to export." box and nothing.
std::optional<std::string> address_scan_export_text(const AddressScan& scan, ToolHost& host);

}  // namespace kestrix
