// The spreadsheet log: an .xlsx workbook with one sheet "Log", written as a stored
// (uncompressed) ZIP archive of our own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/localtime.h"
#include "core/base/result.h"

namespace kestrix {

struct PollDocument;
struct PollWindow;

struct XlsxCell {
    static XlsxCell text(std::string s) { return XlsxCell{std::move(s)}; }
    static XlsxCell number(double v) { return XlsxCell{v}; }

    bool is_text() const { return value.index() == 0; }

    std::variant<std::string, double> value;
};

using XlsxRow = std::vector<XlsxCell>;
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// CRC-32 of the ZIP format, continued from a previous value (0 to start).
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0);

// A..Z, AA..ZZ, AAA...: the column name of a 0-based cell number.
std::string xlsx_column_name(std::uint64_t cell);

// An open spreadsheet log. Rows are serialised as they are added, so a rewrite of
// the workbook costs what the rows added since the last one cost, plus the copy.
// Destroying the log writes the workbook a last time (failures ignored).
class XlsxLog {
public:
    XlsxLog(std::string path, std::vector<XlsxRow> header_rows, MonotonicClock clock = {});
    ~XlsxLog();
    XlsxLog(const XlsxLog&) = delete;
    XlsxLog& operator=(const XlsxLog&) = delete;

    const std::string& path() const { return path_; }
    std::uint64_t row_count() const { return row_count_; }  // header rows included
    std::chrono::steady_clock::time_point now() const;

    void append_row(const XlsxRow& row);
    // The whole workbook as it goes to disk.
    std::vector<std::uint8_t> workbook_bytes() const;

    std::chrono::steady_clock::time_point last_write;
    std::optional<LocalTime> last_row_time;
    std::uint32_t rows_logged = 0;  // data rows, header rows not counted

private:
    friend Result<void, std::string> write_xlsx_log(const XlsxLog& log);
    friend Result<std::unique_ptr<XlsxLog>, std::string> create_xlsx_log(std::string,
                                                                          std::vector<XlsxRow>,
                                                                          MonotonicClock);

    std::string path_;
    MonotonicClock clock_;
    std::uint64_t row_count_ = 0;
    std::string sheet_rows_;     // the serialised <row> elements
    std::uint32_t rows_crc_ = 0; // running CRC of the sheet entry up to the end of sheet_rows_
    bool abandoned_ = false;     // a log whose first write failed is dropped unwritten
};

// Creates a log with its header rows and writes it once; a log whose first write
// fails is not kept and the failure is returned.
Result<std::unique_ptr<XlsxLog>, std::string> create_xlsx_log(std::string path,
                                                              std::vector<XlsxRow> header_rows,
                                                              MonotonicClock clock = {});

// The header rows of a new log from the window's LogExcel: none without InsertHeader,
// else three: the log name; the poll definition text (empty without PollDefinition);
// an empty timestamp cell followed, with NameCellsInTopRow, by the name of each
// visible row. The address is the protocol address, never one-based.
std::vector<XlsxRow> xlsx_log_header(const PollWindow& window);

// Writes the whole workbook through write_file_atomic (a temporary file in the same
// folder, renamed over the old workbook, not flushed to disk), so a failed write never
// loses the previous one. A target that is not a regular file is refused (and left as
// it is) with "{path} is not a regular file."; otherwise the error is the system's text.
Result<void, std::string> write_xlsx_log(const XlsxLog& log);

// Ends a log: writes the workbook a last time (failures ignored) and releases it.
void finish_xlsx_log(std::unique_ptr<XlsxLog>& log);

// The spreadsheet step of a successful result while a log is open.
void add_xlsx_row(PollDocument& doc, bool changed, const LocalTime& now);

}  // namespace kestrix
