/*
 * Runs a scan as a small state machine driven by three calls: the button starts or interrupts it,
 * the frame step sends at most one read, and the reply appends a row and moves `current` on. The
 * `waiting` flag keeps a second request from leaving before the reply to the first, which matters
 * because a row takes its address from `current` and not from the event. The range check, function
 * labels and export writer hold no scan state. The rows end up as list lines or as CSV text.
 */
#include "app/master_func/address_scan.h"

#include <array>

#include "core/base/file_io.h"
#include "core/base/number_text.h"
#include "core/base/utf8.h"
#include "core/model/messages.h"

namespace kestrix {

namespace {

constexpr std::array<ScanFunction, 4> kScanFunctions{{
    {1, "Coils"},
    {2, "Discrete Inputs"},
    {3, "Holding Registers"},
    {4, "Input Registers"},
}};

struct SeparatorChoice {
    CsvSeparator separator;
    std::string_view name;
    std::string_view text;
};

constexpr std::array<SeparatorChoice, 3> kSeparators{{
    {CsvSeparator::semicolon, "semicolon", ";"},
    {CsvSeparator::comma, "comma", ","},
    {CsvSeparator::tab, "tab", "\t"},
}};

constexpr std::string_view kExportTitle = "Export";

// A value outside the enumeration falls back to the semicolon, so the returned reference is valid
// for any input.
const SeparatorChoice& separator_choice(CsvSeparator separator) {
    for (const SeparatorChoice& c : kSeparators)
        if (c.separator == separator) return c;
    return kSeparators[0];
}

// Both limits are included. Text that does not parse and a number out of range give the same empty
// result, so callers cannot tell them apart.
std::optional<std::uint32_t> field_value(std::string_view text, std::uint32_t lowest, std::uint32_t highest) {
    auto v = parse_decimal_u32(trim_white_space(text));
    if (!v || *v < lowest || *v > highest) return std::nullopt;
    return v;
}

std::string hex_value(std::uint32_t value) { return "0x" + upper_hex(value, 4); }

}  // namespace

std::span<const ScanFunction> scan_functions() { return kScanFunctions; }

std::string scan_function_label(std::uint8_t code) {
    std::string label = zero_padded(code, 2);
    for (const ScanFunction& f : kScanFunctions)
        if (f.code == code) return label + " " + std::string(f.name);
    return label;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> scan_range(std::string_view from_text, std::string_view to_text,
                                                                  std::uint32_t lowest, std::uint32_t highest) {
    auto from = field_value(from_text, lowest, highest);
    auto to = field_value(to_text, lowest, highest);
    if (!from || !to || *to < *from) return std::nullopt;
    return std::pair{*from, *to};
}

void show_scan_range_error(ToolHost& host, std::string_view title, std::uint32_t lowest, std::uint32_t highest) {
    host.show_message(title, fill_placeholders("V-1E", {lowest, highest}));
}

bool write_export_file(const std::filesystem::path& path, std::string_view text, ToolHost& host) {
    // The error is turned into a box here, so the caller needs only the bool and must not report
    // the failure again.
    auto written = write_file_atomic(path, text);
    if (written) return true;
    host.show_message(kExportTitle, export_failure_text(path, written.error()));
    return false;
}

std::string_view csv_separator_name(CsvSeparator separator) { return separator_choice(separator).name; }
std::string_view csv_separator_text(CsvSeparator separator) { return separator_choice(separator).text; }

AddressScan new_address_scan() { return AddressScan{}; }

std::string_view address_scan_button_label(const AddressScan& scan) {
    if (scan.running) return "Stop";
    // After the row of the last address `current` is end + 1, so a scan stopped at that point
    // offers Start, not Continue.
    return scan.stopped && scan.current <= scan.end ? "Continue" : "Start";
}

void address_scan_button(AddressScan& scan, ToolHost& host) {
    if (scan.running) {
        // `waiting` stays as it is: if a request is out, its reply still has to clear the flag
        // before another can leave.
        scan.stopped = true;
        scan.running = false;
        return;
    }
    // Decided from the label before any field changes, so the button does what it showed. The test
    // uses the old `end`, not the range typed now.
    const bool resume = address_scan_button_label(scan) == "Continue";
    auto range = scan_range(scan.from_text, scan.to_text, 0, 65535);
    if (!range) {
        show_scan_range_error(host, kAddressScanTitle, 0, 65535);
        return;
    }
    // Continue ignores the new "From". If "To" was lowered below `current`, say to 40 with
    // `current` at 50, the next request step ends the scan without a read.
    if (!resume) {
        scan.rows.clear();
        scan.current = range->first;
    }
    scan.end = range->second;
    scan.stopped = false;
    scan.running = true;
}

void address_scan_request(AddressScan& scan, ToolHost& host, std::uint32_t dialog_id) {
    if (!scan.running || scan.waiting) return;
    // Tested before the connection, so a scan that has read its last address ends without a box
    // even if the link has just gone down.
    if (scan.current > scan.end) {
        scan.running = false;
        return;
    }
    if (!host.is_connected()) {
        host.show_message(kAddressScanTitle, message_text("V-18"));
        scan.running = false;
        return;
    }
    const auto slave = static_cast<std::uint8_t>(field_value(scan.slave_text, 0, 255).value_or(1));
    // The cast loses nothing: `current` is at most `end` here, and the range check limits `end` to
    // 65535.
    const ModbusRequest::Read read{scan.function_code, static_cast<std::uint16_t>(scan.current), 1};
    // `waiting` is set only for an accepted request; after a refusal the state is unchanged and
    // the next frame asks for the same address.
    if (host.submit_one_shot(dialog_id, OneShotRequest{OneShotRequest::Modbus{slave, read}})) scan.waiting = true;
}

void address_scan_reply(AddressScan& scan, const EngineEvent& event) {
    // Cleared for every status, since an error reply also completes the request.
    scan.waiting = false;
    // A reply without a value still gets a row, with 0 in the value columns; its status text tells
    // it from a real 0.
    const bool has_value = event.status == PollStatus::ok && event.values && !event.values->empty();
    const std::uint16_t value = has_value ? event.values->front() : 0;
    AddressScanRow row;
    row.status_message = status_text(event.status, event.exception);
    row.address = scan.current;
    // Codes 3 and 4 read the 16 bits as two's complement, so 65535 becomes -1 and 32768 becomes
    // -32768. Bits keep their value.
    row.signed_value = scan.function_code >= 3 ? static_cast<std::int16_t>(value) : value;
    row.unsigned_value = value;
    row.status = event.status;
    row.exception = event.exception;
    scan.rows.push_back(std::move(row));
    // The counter is wider than 16 bits, so after address 65535 it becomes 65536 and passes `end`
    // instead of wrapping to 0.
    ++scan.current;
    // `stopped` is not set here, so a scan ended this way by itself offers Start and not Continue.
    if (event.status == PollStatus::connection_closed) scan.running = false;
}

std::string address_scan_row_text(const AddressScanRow& row) {
    return space_padded(std::to_string(row.address), 6) + " " + space_padded(std::to_string(row.signed_value), 7) +
           " " + space_padded(std::to_string(row.unsigned_value), 6) + " " + hex_value(row.unsigned_value) + "  " +
           row.status_message;
}

std::string scan_rows_csv(std::span<const AddressScanRow> rows, std::string_view separator) {
    std::string text;
    const std::string sep(separator);
    for (const AddressScanRow& row : rows) {
        text += std::to_string(row.address) + sep + std::to_string(row.signed_value) + sep +
                std::to_string(row.unsigned_value) + sep + hex_value(row.unsigned_value) + sep + row.status_message;
        text.push_back('\n');
    }
    return text;
}

std::optional<std::string> address_scan_export_text(const AddressScan& scan, ToolHost& host) {
    if (scan.rows.empty()) {
        host.show_message(kExportTitle, message_text("F-11"));
        return std::nullopt;
    }
    return scan_rows_csv(scan.rows, csv_separator_text(scan.separator));
}

}  // namespace kestrix
