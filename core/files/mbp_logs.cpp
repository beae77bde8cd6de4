// The `LogText` and `LogExcel` elements of a poll document. One table of fields per
// element drives both reading and writing, so names and order are written down once.
#include <variant>

#include "core/files/mbp.h"
#include "core/base/try.h"
#include "core/files/xml_values.h"

namespace kestrix {

namespace {

// A child element of a log element: a number in min..max, a 0/1 flag or a text.
template <class Log>
struct LogField {
    const char* name;
    std::variant<std::uint32_t Log::*, bool Log::*, std::string Log::*> member;
    std::int64_t min = 0, max = 0;  // the range of a number
};

const LogField<LogText> kLogTextFields[] = {
    {"Eachread", &LogText::Eachread, 0, 1},
    {"Rate", &LogText::Rate, 1, 3600},
    {"LogChangedOnly", &LogText::LogChangedOnly},
    {"LogErrors", &LogText::LogErrors},
    {"LogErrorsOnly", &LogText::LogErrorsOnly},
    {"LogAddress", &LogText::LogAddress},
    {"LogDate", &LogText::LogDate},
    {"TDelimiter", &LogText::TDelimiter},
    {"LogMs", &LogText::LogMs},
    {"Delimiter", &LogText::Delimiter, 0, 2},
    {"AutoStart", &LogText::AutoStart},
    {"Flush", &LogText::Flush},
    {"Append", &LogText::Append},
    {"NewLogFileAtMidnight", &LogText::NewLogFileAtMidnight},
    {"InsertHeader", &LogText::InsertHeader},
    {"NameCellsInTopRow", &LogText::NameCellsInTopRow},
    {"PollDefinition", &LogText::PollDefinition},
    {"LogName", &LogText::LogName},
    {"FileName", &LogText::FileName},
};

const LogField<LogExcel> kLogExcelFields[] = {
    {"Eachread", &LogExcel::Eachread, 0, 1},
    {"Rate", &LogExcel::Rate, 1, 3600},
    {"StopAfter", &LogExcel::StopAfter, 1, 1048570},
    {"LogChangedOnly", &LogExcel::LogChangedOnly},
    {"InsertHeader", &LogExcel::InsertHeader},
    {"NameCellsInTopRow", &LogExcel::NameCellsInTopRow},
    {"PollDefinition", &LogExcel::PollDefinition},
    {"LogName", &LogExcel::LogName},
};

// The fields the element has, over the defaults of a new window; the first bad
// number or flag fails the whole element.
template <class Log, std::size_t N>
Result<Log, FileError> read_log(const XmlNode& e, const LogField<Log> (&fields)[N]) {
    Log log;
    for (const LogField<Log>& f : fields) {
        if (auto number = std::get_if<std::uint32_t Log::*>(&f.member)) {
            KX_TRY(v, child_int(e, f.name, f.min, f.max));
            if (v) log.**number = static_cast<std::uint32_t>(*v);
        } else if (auto flag = std::get_if<bool Log::*>(&f.member)) {
            KX_TRY(v, child_bool(e, f.name, log.**flag));
            log.**flag = v;
        } else if (auto text = child_text(e, f.name)) {
            log.*std::get<std::string Log::*>(f.member) = std::move(*text);
        }
    }
    return log;
}

template <class Log, std::size_t N>
XmlNode log_element(std::string_view name, const Log& log, const LogField<Log> (&fields)[N]) {
    XmlNode e = new_element(name);
    for (const LogField<Log>& f : fields) {
        XmlNode child = new_element(f.name);
        if (auto number = std::get_if<std::uint32_t Log::*>(&f.member)) {
            child = with_text(std::move(child), log.**number);
        } else if (auto flag = std::get_if<bool Log::*>(&f.member)) {
            child = with_text(std::move(child), log.**flag ? "1" : "0");
        } else {
            child = with_text(std::move(child), log.*std::get<std::string Log::*>(f.member));
        }
        e.children.push_back(std::move(child));
    }
    return e;
}

}  // namespace

Result<LogText, FileError> read_log_text(const XmlNode& e) { return read_log(e, kLogTextFields); }

Result<LogExcel, FileError> read_log_excel(const XmlNode& e) { return read_log(e, kLogExcelFields); }

XmlNode log_text_element(const LogText& l) { return log_element("LogText", l, kLogTextFields); }

XmlNode log_excel_element(const LogExcel& l) { return log_element("LogExcel", l, kLogExcelFields); }

}  // namespace kestrix
