// The `LogText` and `LogExcel` elements of a poll document.
#include "core/files/mbp.h"
#include "core/files/try.h"
#include "core/files/xml_values.h"

namespace kestrix {

namespace {

struct NumberField {
    const char* name;
    std::int64_t min, max;
};

Result<void, FileError> read_number(const XmlNode& e, const NumberField& f, std::uint32_t& out) {
    KX_TRY(v, child_int(e, f.name, f.min, f.max));
    if (v) out = static_cast<std::uint32_t>(*v);
    return {};
}

Result<void, FileError> read_flag(const XmlNode& e, const char* name, bool& out) {
    KX_TRY(v, child_bool(e, name, out));
    out = v;
    return {};
}

XmlNode number(std::string_view name, std::uint32_t v) { return with_text(new_element(name), v); }
XmlNode flag(std::string_view name, bool v) { return with_text(new_element(name), v ? "1" : "0"); }

}  // namespace

Result<LogText, FileError> read_log_text(const XmlNode& e) {
    LogText log;  // the defaults of a new window
    KX_CHECK(read_number(e, {"Eachread", 0, 1}, log.Eachread));
    KX_CHECK(read_number(e, {"Rate", 1, 3600}, log.Rate));
    KX_CHECK(read_flag(e, "LogChangedOnly", log.LogChangedOnly));
    KX_CHECK(read_flag(e, "LogErrors", log.LogErrors));
    KX_CHECK(read_flag(e, "LogErrorsOnly", log.LogErrorsOnly));
    KX_CHECK(read_flag(e, "LogAddress", log.LogAddress));
    KX_CHECK(read_flag(e, "LogDate", log.LogDate));
    KX_CHECK(read_flag(e, "TDelimiter", log.TDelimiter));
    KX_CHECK(read_flag(e, "LogMs", log.LogMs));
    KX_CHECK(read_number(e, {"Delimiter", 0, 2}, log.Delimiter));
    KX_CHECK(read_flag(e, "AutoStart", log.AutoStart));
    KX_CHECK(read_flag(e, "Flush", log.Flush));
    KX_CHECK(read_flag(e, "Append", log.Append));
    KX_CHECK(read_flag(e, "NewLogFileAtMidnight", log.NewLogFileAtMidnight));
    KX_CHECK(read_flag(e, "InsertHeader", log.InsertHeader));
    KX_CHECK(read_flag(e, "NameCellsInTopRow", log.NameCellsInTopRow));
    KX_CHECK(read_flag(e, "PollDefinition", log.PollDefinition));
    if (auto name = child_text(e, "LogName")) log.LogName = std::move(*name);
    if (auto file = child_text(e, "FileName")) log.FileName = std::move(*file);
    return log;
}

Result<LogExcel, FileError> read_log_excel(const XmlNode& e) {
    LogExcel log;
    KX_CHECK(read_number(e, {"Eachread", 0, 1}, log.Eachread));
    KX_CHECK(read_number(e, {"Rate", 1, 3600}, log.Rate));
    KX_CHECK(read_number(e, {"StopAfter", 1, 1048570}, log.StopAfter));
    KX_CHECK(read_flag(e, "LogChangedOnly", log.LogChangedOnly));
    KX_CHECK(read_flag(e, "InsertHeader", log.InsertHeader));
    KX_CHECK(read_flag(e, "NameCellsInTopRow", log.NameCellsInTopRow));
    KX_CHECK(read_flag(e, "PollDefinition", log.PollDefinition));
    if (auto name = child_text(e, "LogName")) log.LogName = std::move(*name);
    return log;
}

XmlNode log_text_element(const LogText& l) {
    XmlNode e = new_element("LogText");
    e.children = {
        number("Eachread", l.Eachread),
        number("Rate", l.Rate),
        flag("LogChangedOnly", l.LogChangedOnly),
        flag("LogErrors", l.LogErrors),
        flag("LogErrorsOnly", l.LogErrorsOnly),
        flag("LogAddress", l.LogAddress),
        flag("LogDate", l.LogDate),
        flag("TDelimiter", l.TDelimiter),
        flag("LogMs", l.LogMs),
        number("Delimiter", l.Delimiter),
        flag("AutoStart", l.AutoStart),
        flag("Flush", l.Flush),
        flag("Append", l.Append),
        flag("NewLogFileAtMidnight", l.NewLogFileAtMidnight),
        flag("InsertHeader", l.InsertHeader),
        flag("NameCellsInTopRow", l.NameCellsInTopRow),
        flag("PollDefinition", l.PollDefinition),
        with_text(new_element("LogName"), l.LogName),
        with_text(new_element("FileName"), l.FileName),
    };
    return e;
}

XmlNode log_excel_element(const LogExcel& l) {
    XmlNode e = new_element("LogExcel");
    e.children = {
        number("Eachread", l.Eachread),
        number("Rate", l.Rate),
        number("StopAfter", l.StopAfter),
        flag("LogChangedOnly", l.LogChangedOnly),
        flag("InsertHeader", l.InsertHeader),
        flag("NameCellsInTopRow", l.NameCellsInTopRow),
        flag("PollDefinition", l.PollDefinition),
        with_text(new_element("LogName"), l.LogName),
    };
    return e;
}

}  // namespace kestrix
