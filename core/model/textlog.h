// The text log of a poll window: one line per logged result.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/localtime.h"
#include "core/base/result.h"
#include "core/comm/engine_event.h"
#include "core/comm/status.h"
#include "core/base/sys.h"

namespace kestrix {

struct PollDocument;
struct PollWindow;

// An open log file, closed when the owner goes away; written with write_fully.
using LogFile = Fd;

struct OpenedLogFile {
    LogFile file;
    bool header_needed = false;
};

// Opens a log file: with append an existing file is appended to (no header needed);
// otherwise it is created or emptied (header needed). Opened as open_file_for_writing
// opens (file_io.h): never waits, a FIFO, device or folder is refused and left as it
// is, and so is a link that leads nowhere. The error is "Log file open error: {}" with
// the system's description, "{path} is not a regular file." or "{path} is a link that
// cannot be followed: {reason}".
Result<OpenedLogFile, std::string> open_log_file(const std::string& path, bool append);

struct TextLog {
    std::string path;  // the FileName the log was opened with
    std::optional<LocalTime> last_line_time;
    LogFile file;
    std::optional<std::chrono::sys_days> day;  // local date of the last line or the opening
    // The first failed write (the system's text): the log has lost a line.
    std::optional<std::string> write_error;
};

// Appends the text to the file whole or not at all: after a failed write the
// file is cut back to where the text began. The error is the system's text.
Result<void, std::string> write_whole(int fd, std::string_view text);

// "Poll definition: ID = {}, Function = {:02}, Address = {}, ScanRate = {}" of the
// window, with the address given (the text log shows it one-based where the window
// does, the spreadsheet log never).
std::string poll_definition_text(const PollWindow& window, std::uint64_t address);

// The header lines of a new log file (possibly empty).
std::string text_log_header(const PollWindow& window);

// Opens the window's FileName (appending or replacing as its Append flag says),
// writes the header when the file is new or emptied, and makes it the document's
// text log. On failure the document keeps the log it had; the error is
// "Log file open error: {}" or, when the header cannot be written,
// "Log file write error: {}".
Result<void, std::string> open_text_log(PollDocument& doc, const LocalTime& now);

// As open_text_log, but never empties an existing file: it is appended to whatever
// the Append flag says. For a log that starts by itself when a document is loaded.
Result<void, std::string> open_text_log_keep(PollDocument& doc, const LocalTime& now);

// Closes and drops the document's text log, if one is open. Fails with
// "Log file write error: {}" (the first failure) when any line of it could not
// be written.
Result<void, std::string> close_text_log(PollDocument& doc);

// Writes at most one line for a result, whole or not at all; true when it
// wrote one. A failed write is kept in the log's write_error.
bool write_log_line(PollDocument& doc, PollStatus status, std::uint8_t exception_code, bool changed,
                    const LocalTime& now);

// Writes one line for results that were replaced unread before the program could apply
// them (a modal dialog held the window still): the time stamp and address as a result's
// line has them, then "{n} results not logged: the program was busy and kept only the
// latest", with ", {m} of them failed" when some failed. Written whatever the log's
// filters, so that the log never hides that results are missing. True when written.
bool write_replaced_note(PollDocument& doc, const ReplacedResults& replaced, const LocalTime& now);

// The name of the file a log continues in on a new day: the path without its
// extension, "_", the date and time, ".txt".
std::string daily_log_name(std::string_view path, const LocalTime& now);

}  // namespace kestrix
