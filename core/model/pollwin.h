// The poll window (what a poll document file holds) and the poll document (a window
// at run time: its engine poll, last values, open logs, counters and flags).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/xml.h"
#include "core/settings/settings_records.h"
#include "core/comm/status.h"
#include "core/model/table.h"

namespace kestrix {

struct TextLog;   // an open text log
class XlsxLog;    // an open spreadsheet log

// Text-log settings of a window.
struct LogText {
    std::string LogName = "Type log name here";
    std::string FileName;
    std::uint32_t Eachread = 0;   // 0: each read; 1: every Rate seconds
    std::uint32_t Rate = 1;       // seconds
    std::uint32_t Delimiter = 0;  // 0: space with padded cells; 1: comma; 2: tab
    bool LogChangedOnly = false;
    bool LogErrors = false;
    bool LogErrorsOnly = false;
    bool LogAddress = true;
    bool LogDate = false;
    bool TDelimiter = false;
    bool LogMs = true;
    bool AutoStart = false;
    bool Flush = false;  // kept for the file; every line is written at once anyway
    bool Append = false;
    bool NewLogFileAtMidnight = false;
    bool InsertHeader = false;
    bool NameCellsInTopRow = false;
    bool PollDefinition = false;

    bool operator==(const LogText&) const = default;
};

// Spreadsheet-log settings of a window; the workbook path is chosen when a log starts.
struct LogExcel {
    std::string LogName = "Type log name here";
    std::uint32_t Eachread = 1;
    std::uint32_t Rate = 1;  // seconds
    std::uint32_t StopAfter = 1000;  // data rows
    bool LogChangedOnly = false;
    bool InsertHeader = true;
    bool NameCellsInTopRow = true;
    bool PollDefinition = true;

    bool operator==(const LogExcel&) const = default;
};

struct PollWindow {
    ValueTable table;                  // definition (function, address, quantity) and rows
    std::vector<std::uint8_t> placement;  // the 44-byte window placement once placed or loaded
    std::vector<std::uint32_t> ColumnWidth{780, 780};
    std::vector<std::uint32_t> RowHight = std::vector<std::uint32_t>(10, 180);
    std::uint32_t dpi = 96;
    std::uint32_t ScrollPosV = 0;
    std::uint32_t ScrollPosH = 0;
    std::uint32_t FocusRow = 1;
    std::uint32_t FocusCol = 2;
    LogText log_text;
    LogExcel log_excel;
    std::string version_text;
    // Root elements of the document kept unread and written back unchanged.
    std::vector<XmlNode> unknown_elements;
    std::uint32_t RowsDialog = 0;  // 0..3: 10/20/50/100 rows per column (16/32/64/128 hex); 4: one column
    bool OneBased = false;
    bool HideNames = false;
    bool DisplayAddr = false;
    bool HexMode = false;
    std::uint32_t ScanRate = 1000;  // ms
    bool Enable = true;
    bool StopOnError = false;
    bool EnronMode = false;
    std::uint8_t SlaveID = 1;
};

// A table without double rows; a caller that wants Enron mode sets EnronMode and
// builds the table itself.
PollWindow new_poll_window(std::uint8_t slave_id, std::uint8_t function, std::uint32_t address,
                           std::uint32_t quantity, std::uint32_t scan_rate_ms);

inline constexpr std::size_t kErrorCounterCount = 23;

// Failed results by kind.
struct ErrorCounters {
    std::array<std::uint64_t, kErrorCounterCount> counts{};

    // Adds one to the counter of a failed status; success counts nowhere.
    void count(PollStatus status, std::uint8_t exception_code);
    void reset() { counts.fill(0); }

    bool operator==(const ErrorCounters&) const = default;
};

// The counter a status counts in, or nothing for success.
std::optional<std::size_t> error_counter_index(PollStatus status, std::uint8_t exception_code);
// "Timeout error", "Checksum error", ... for indices 0..22.
std::string_view error_counter_name(std::size_t index);

struct PollDocument {
    PollDocument();
    explicit PollDocument(PollWindow w);
    PollDocument(PollDocument&&) noexcept;
    PollDocument& operator=(PollDocument&&) noexcept;
    ~PollDocument();  // closes the text log and writes the spreadsheet log a last time

    std::optional<std::uint64_t> poll_id;
    PollWindow window;
    std::vector<std::uint16_t> previous_values;  // one per table row
    std::unique_ptr<TextLog> text_log;
    std::unique_ptr<XlsxLog> xlsx_log;
    std::optional<std::string> path;  // none: never saved
    ErrorCounters error_counters;
    std::uint64_t tx_count = 0;
    std::uint64_t ok_count = 0;
    std::optional<PollStatus> last_status;  // none before the first result
    std::uint8_t last_exception = 0;
    bool changed = false;
    bool formats_changed = true;
    bool xlsx_done = false;
    bool connected = false;
    bool modified = false;
};

// A document with the initial values: previous values one 0 per row, no logs,
// zero counters, no status yet.
PollDocument new_poll_document(PollWindow window, std::optional<std::uint64_t> poll_id,
                               std::optional<std::string> path);

// The visible rows as lines of a quoted name, the delimiter and a quoted value text
// (quotes doubled, every line ending in a line feed).
std::string export_csv_text(const ValueTable& table, char delimiter);

// The view settings of a window that shape its grid and its printed page.
struct PageLayout {
    std::uint32_t RowsDialog = 0;
    bool OneBased = false;
    bool HideNames = false;
    bool HexMode = false;
};

PageLayout page_layout(const PollWindow& window);

// One self-contained HTML page laid out like the window's grid. Every inserted text
// is escaped. With print_on_load the page prints itself once loaded.
std::string print_html_page(std::string_view title, const ValueTable& table, const PageLayout& layout,
                            std::string_view definition, const PageSetup& page, bool print_on_load);

// "&" becomes "&amp;", "<" "&lt;" and ">" "&gt;"; quotes stay.
std::string html_escape(std::string_view text);

}  // namespace kestrix
