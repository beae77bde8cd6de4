/*
 * Keeps a poll window's text log on disk. An opening function builds a TextLog, writes the header
 * where the file is new or emptied, and puts it in PollDocument::text_log, which the writers then
 * read and where null means that no log is open. A result passes the filters in write_log_line,
 * may switch the log to a new file at a date change, and is then stamped, filled with cell values
 * or a status, and written. Write failures do not stop the log: the first one waits in
 * TextLog::write_error until close_text_log returns it.
 */
#include "core/model/textlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/file_io.h"
#include "core/model/entry.h"
#include "core/base/number_text.h"
#include "core/model/pollwin.h"

namespace kestrix {

namespace {

std::string open_error(const std::string& why) { return "Log file open error: " + why; }
std::string write_error(const std::string& text) { return "Log file write error: " + text; }

// A write that failed is kept (the first one) for close_text_log to report.
void keep_first_error(TextLog& log, const Result<void, std::string>& written) {
    if (!written && !log.write_error) log.write_error = written.error();
}

// The new log replaces doc.text_log last, after the file is open and its header written, so that
// an early return leaves the document's current log in place.
Result<void, std::string> open_with(PollDocument& doc, const LocalTime& now, bool append) {
    const LogText& settings = doc.window.log_text;
    auto opened = open_log_file(settings.FileName, append);
    if (!opened) return fail(opened.error());
    if (opened->header_needed) {
        auto header = write_whole(opened->file.get(), text_log_header(doc.window));
        if (!header) return fail(write_error(header.error()));
    }
    auto log = std::make_unique<TextLog>();
    log->path = settings.FileName;
    log->file = std::move(opened->file);
    log->day = local_date(now);
    doc.text_log = std::move(log);
    return {};
}

}  // namespace

Result<OpenedLogFile, std::string> open_log_file(const std::string& path, bool append) {
    struct stat st{};
    // Appending to a path that does not exist falls back to creating it, which also makes
    // header_needed true. A file that exists but is empty counts as appended to and gets no
    // header.
    const bool appends = append && ::stat(path.c_str(), &st) == 0;
    auto opened = open_file_for_writing(path, appends ? WriteOpen::append_existing : WriteOpen::truncate_or_create);
    if (!opened) return fail(open_error(opened.error()));
    return OpenedLogFile{std::move(*opened), !appends};
}

std::string poll_definition_text(const PollWindow& w, std::uint64_t address) {
    return "Poll definition: ID = " + std::to_string(w.SlaveID) + ", Function = " + zero_padded(w.table.function, 2) +
           ", Address = " + std::to_string(address) + ", ScanRate = " + std::to_string(w.ScanRate);
}

std::string text_log_header(const PollWindow& w) {
    const LogText& s = w.log_text;
    std::string out;
    if (s.InsertHeader && !s.LogName.empty()) out += s.LogName + "\n";
    // The address is widened to 64 bits before the one is added, so that 65535 shown one-based
    // becomes 65536 instead of wrapping to 0.
    if (s.PollDefinition)
        out += poll_definition_text(w, std::uint64_t{w.table.address} + (w.OneBased ? 1 : 0)) + "\n";
    if (s.NameCellsInTopRow) {
        // The empty names stand over the time stamp and, with LogAddress, over the address tag
        // that line_stamp puts before the values.
        out += "\"\"";
        if (s.LogAddress) out += ",\"\"";
        for (std::uint64_t r : visible_rows(w.table)) {
            out += ",\"";
            // A quote inside a name is doubled, so a"b is written as "a""b".
            for (char c : w.table.cells[r].name) {
                if (c == '"') out += '"';
                out += c;
            }
            out += '"';
        }
        out += "\n";
    }
    return out;
}

Result<void, std::string> open_text_log(PollDocument& doc, const LocalTime& now) {
    return open_with(doc, now, doc.window.log_text.Append);
}

Result<void, std::string> open_text_log_keep(PollDocument& doc, const LocalTime& now) {
    return open_with(doc, now, true);
}

Result<void, std::string> close_text_log(PollDocument& doc) {
    // The log is moved out of the document first, so text_log is null afterwards even when an
    // error is returned; the file closes when this local goes away.
    std::unique_ptr<TextLog> log = std::move(doc.text_log);
    if (log && log->write_error) return fail(write_error(*log->write_error));
    return {};
}

Result<void, std::string> write_whole(int fd, std::string_view text) {
    // Where the text begins: the end of the file (writes append, or follow
    // the log's own earlier writes).
    const off_t start = ::lseek(fd, 0, SEEK_END);
    if (write_fully(fd, text)) return {};
    // Saved at once, because ftruncate and lseek below may overwrite errno.
    const int err = errno;
    // Without the seek, the offset would stay beyond the shortened end, and a later write at that
    // offset would leave a gap of zero bytes. A file that cannot be seeked has start at -1 and is
    // not cut back.
    if (start >= 0 && ::ftruncate(fd, start) == 0) (void)::lseek(fd, start, SEEK_SET);
    return fail(system_error_text(err));
}

// For example, /logs/poll.txt gives the stem /logs/poll, while /logs.d/poll and /logs/.poll keep
// their whole path as the stem.
std::string daily_log_name(std::string_view path, const LocalTime& now) {
    // Only a real extension goes: a dot inside the last path component, not its first
    // character. Cutting at an ASCII dot never splits a UTF-8 character.
    const std::size_t slash = path.rfind('/');
    const std::size_t component = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    std::string_view stem = path;
    if (dot != std::string_view::npos && dot > component) stem = path.substr(0, dot);
    return std::string(stem) + "_" + format_local(now, "%Y-%m-%d_%H-%M-%S") + ".txt";
}

namespace {

// A new file at the first line of a new day, when the log asks for one.
void roll_over_at_midnight(PollDocument& doc, TextLog& log, const LocalTime& now) {
    // The test is for a different date, not a later one, so a clock set back over midnight also
    // starts a file. The name is built from log.path, which stays the name the log was opened
    // with, so stamps do not pile up from day to day.
    if (doc.window.log_text.NewLogFileAtMidnight && log.day && local_date(now) != *log.day) {
        // The dated file is appended to if it exists already (a restarted log, a clock
        // set back), never emptied.
        auto opened = open_log_file(daily_log_name(log.path, now), true);
        if (opened) {
            if (opened->header_needed) keep_first_error(log, write_whole(opened->file.get(), text_log_header(doc.window)));
            log.file = std::move(opened->file);
        }
    }
    // The day moves on even if the dated file could not be opened: lines then continue in the
    // current file and the next attempt comes at the next date change.
    log.day = local_date(now);
}

// Values other than 1 and 2 give a space.
char log_delimiter(const LogText& s) { return s.Delimiter == 2 ? '\t' : s.Delimiter == 1 ? ',' : ' '; }

// The start of every line: the date, the time, the milliseconds and the address tag, as
// the log's settings ask.
std::string line_stamp(const PollDocument& doc, const LocalTime& now) {
    const LogText& s = doc.window.log_text;
    const char delimiter = log_delimiter(s);
    std::string line;
    if (s.LogDate) line += format_local(now, "%Y-%m-%d") + (s.TDelimiter ? "T" : " ");
    line += format_local(now, "%H:%M:%S");
    if (s.LogMs) {
        const std::string stamp = format_local_ms(now);
        // The last four characters of the millisecond stamp are added to the time, which relies on
        // format_local_ms returning at least that many.
        line += stamp.substr(stamp.size() - 4);
    }
    const ValueTable& table = doc.window.table;
    if (s.LogAddress) {
        line += delimiter;
        line += '<';
        line += plc_address_digit(table.function);
        // Address 9 in a one-based window gives 10, padded to 0010 after the digit.
        line += zero_padded(std::uint64_t{table.address} + (doc.window.OneBased ? 1 : 0), 4);
        line += '>';
    }
    return line;
}

}  // namespace

bool write_log_line(PollDocument& doc, PollStatus status, std::uint8_t exception_code, bool changed,
                    const LocalTime& now) {
    TextLog* log = doc.text_log.get();
    if (!log) return false;
    const LogText& s = doc.window.log_text;
    const bool ok = status == PollStatus::ok;
    // LogErrorsOnly drops good results and by itself lets failed ones through, whether or not
    // LogErrors is set. For good results a nonzero Eachread replaces the LogChangedOnly test with
    // the interval test; failed results skip both.
    if (ok && s.LogErrorsOnly) return false;
    if (!ok && !s.LogErrors && !s.LogErrorsOnly) return false;
    if (ok && s.Eachread == 0 && s.LogChangedOnly && !changed) return false;
    if (ok && s.Eachread != 0 && !interval_passed(log->last_line_time, now, s.Rate)) return false;

    // Must come before the write, since it may replace log->file, and after the filters, so that a
    // dropped result starts no new file.
    roll_over_at_midnight(doc, *log, now);
    const char delimiter = log_delimiter(s);
    std::string line = line_stamp(doc, now);
    if (!ok) {
        line += delimiter;
        line += status_text(status, exception_code);
    } else {
        const ValueTable& table = doc.window.table;
        for (std::uint64_t r : visible_rows(table)) {
            line += delimiter;
            line += cell_text(table, r, s.Delimiter == 0);
        }
    }
    line += '\n';
    keep_first_error(*log, write_whole(log->file.get(), line));
    // Set for error lines too, so the interval for good results counts from the latest line of
    // either kind.
    log->last_line_time = now;
    return true;
}

bool write_replaced_note(PollDocument& doc, const ReplacedResults& replaced, const LocalTime& now) {
    TextLog* log = doc.text_log.get();
    if (!log || replaced.count == 0) return false;
    // Rolls over as write_log_line does but leaves last_line_time alone, so the note does not
    // delay the next line logged by interval.
    roll_over_at_midnight(doc, *log, now);
    std::uint64_t failed = 0;
    for (const FailureCount& f : replaced.failures) failed += f.count;
    std::string line = line_stamp(doc, now);
    line += log_delimiter(doc.window.log_text);
    line += std::to_string(replaced.count) + " results not logged: the program was busy and kept only the latest";
    if (failed > 0) line += ", " + std::to_string(failed) + " of them failed";
    line += '\n';
    keep_first_error(*log, write_whole(log->file.get(), line));
    return true;
}

}  // namespace kestrix
