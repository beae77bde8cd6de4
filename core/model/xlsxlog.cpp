/*
 * Builds the spreadsheet log as an .xlsx archive held in memory and rewrites the whole file from
 * it. create_xlsx_log serialises the header rows and writes once; add_xlsx_row then filters
 * results, appends rows and triggers a rewrite when two seconds have passed or the row limit is
 * reached. Rows are kept as XML in sheet_rows_ with a running checksum in rows_crc_, and the two
 * must advance together, because archive_parts describes the sheet from that checksum and the
 * length without reading the rows again. Releasing the log through finish_xlsx_log lets the
 * destructor do the last write.
 */
#include "core/model/xlsxlog.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/base/file_io.h"
#include "core/model/format.h"
#include "core/model/pollwin.h"
#include "core/base/sys.h"
#include "core/model/table.h"
#include "core/model/textlog.h"
#include "core/base/utf8.h"

namespace kestrix {

namespace {

// Starts each of the five parts, the sheet included, so it counts in their sizes and checksums.
constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The part names here must match the archive's entry names, with a leading slash added.
constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "</Types>";

constexpr std::string_view kRootRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

// The r:id is looked up in kWorkbookRels, so the rId1 in both must stay the same.
constexpr std::string_view kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"Log\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";

constexpr std::string_view kWorkbookRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/></Relationships>";

// The sheet entry is kDecl, this head, the rows and kSheetTail, in that order. The constructor,
// archive_parts and its size sum all depend on it.
constexpr std::string_view kSheetHead =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
constexpr std::string_view kSheetTail = "</sheetData></worksheet>";

// Must agree with the Override in kContentTypes and, relative to xl/, with the Target in
// kWorkbookRels.
constexpr std::string_view kSheetName = "xl/worksheets/sheet1.xml";

// One archive member with its content; crc starts at 0 and is filled in once the bytes are in
// place.
struct Entry {
    std::string_view name;
    std::string bytes;
    std::uint32_t crc;
};

// The four parts that never change, in archive order.
const std::array<Entry, 4>& fixed_entries() {
    // Built on the first call and shared afterwards, so a rewrite does not compute these checksums
    // again.
    static const std::array<Entry, 4> entries = [] {
        std::array<Entry, 4> e{{
            {"[Content_Types].xml", std::string(kDecl) + std::string(kContentTypes), 0},
            {"_rels/.rels", std::string(kDecl) + std::string(kRootRels), 0},
            {"xl/workbook.xml", std::string(kDecl) + std::string(kWorkbook), 0},
            {"xl/_rels/workbook.xml.rels", std::string(kDecl) + std::string(kWorkbookRels), 0},
        }};
        for (Entry& x : e) x.crc = crc32(x.bytes);
        return e;
    }();
    return entries;
}

// Entry n holds the effect of shifting byte n through eight steps of the bit-reversed CRC-32
// polynomial, which lets crc32 take a whole byte per lookup.
const std::array<std::uint32_t, 256>& crc_table() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// ZIP fields are little-endian: 0x1234 goes out as 34 12, whatever the byte order of the machine.
// Bits above the low 16 are dropped.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// Low half first, so 0x04034B50 goes out as 50 4B 03 04.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Writes 30 fixed bytes and then the name; archive_parts counts on that length. The size appears
// twice because a stored entry has equal compressed and uncompressed sizes. Both size and checksum
// precede the data, so they must be known before the entry is written.
void local_header(std::string& out, std::string_view name, std::uint32_t crc, std::uint32_t size) {
    put32(out, 0x04034B50);
    put16(out, 20);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(name.size()));
    put16(out, 0);
    out += name;
}

// Repeats the local header's checksum, size and name for the directory at the end, and adds the
// offset at which that local header begins. It takes 46 bytes plus the name.
void central_record(std::string& out, std::string_view name, std::uint32_t crc, std::uint32_t size,
                    std::uint32_t offset) {
    put32(out, 0x02014B50);
    put16(out, 20);
    put16(out, 20);
    for (int i = 0; i < 4; ++i) put16(out, 0);  // flags, method, time, date
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(name.size()));
    for (int i = 0; i < 4; ++i) put16(out, 0);  // extra, comment, disk, internal attributes
    put32(out, 0);                              // external attributes
    put32(out, offset);
    out += name;
}

// Appends text with &, < and > escaped and the characters XML 1.0 forbids (and
// malformed UTF-8) dropped, so that the workbook stays readable whatever a cell holds.
void append_cell_text(std::string& out, std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            if (c == '&') out += "&amp;";
            else if (c == '<') out += "&lt;";
            else if (c == '>') out += "&gt;";
            else if (c >= 0x20 || c == 0x09 || c == 0x0A || c == 0x0D) out += static_cast<char>(c);
            continue;
        }
        // Malformed input is skipped by ch.size bytes, so the loop ends only if decode_utf8
        // reports at least one byte for it as well.
        const Utf8Char ch = decode_utf8(s, i);
        if (ch.valid && ch.code_point != 0xFFFE && ch.code_point != 0xFFFF) out.append(s.substr(i, ch.size));
        i += ch.size;
    }
}

// The row number n is 1-based and the cell index 0-based: the second cell of row 3 gets the
// reference B3. Text is stored inline in the cell, so the archive needs no shared string part.
void append_row_xml(std::string& out, std::uint64_t n, const XlsxRow& row) {
    const std::string number = std::to_string(n);
    out += "<row r=\"";
    out += number;
    out += "\">";
    for (std::size_t c = 0; c < row.size(); ++c) {
        const std::string ref = xlsx_column_name(c) + number;
        if (row[c].is_text()) {
            out += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>";
            append_cell_text(out, std::get<std::string>(row[c].value));
            out += "</t></is></c>";
        } else {
            const double v = std::get<double>(row[c].value);
            if (std::isfinite(v)) {
                out += "<c r=\"" + ref + "\"><v>";
                out += plain_decimal(v);
                out += "</v></c>";
            } else {
                // No numeric form exists for NaN or infinity: leave the cell empty.
                out += "<c r=\"" + ref + "\"/>";
            }
        }
    }
    out += "</row>";
}

// The archive split in three: what comes before the sheet's rows, the rows (kept by
// the log), and what follows them.
struct ArchiveParts {
    std::string head;
    std::string tail;
};

// Computes everything around the rows from their checksum and length alone. It fails when the
// archive would outgrow the 32-bit sizes and offsets of the plain ZIP format.
Result<ArchiveParts, std::string> archive_parts(std::uint32_t rows_crc, std::size_t rows_size) {
    const std::uint64_t sheet_size = kDecl.size() + kSheetHead.size() + rows_size + kSheetTail.size();
    ArchiveParts p;
    std::array<std::uint32_t, 5> offsets{};
    for (std::size_t i = 0; i < 4; ++i) {
        const Entry& e = fixed_entries()[i];
        offsets[i] = static_cast<std::uint32_t>(p.head.size());
        local_header(p.head, e.name, e.crc, static_cast<std::uint32_t>(e.bytes.size()));
        p.head += e.bytes;
    }
    offsets[4] = static_cast<std::uint32_t>(p.head.size());
    // The sheet's local header is not in p.head yet, so its 30 bytes and its name are added by
    // hand to find where the central directory will start.
    const std::uint64_t cd_offset = p.head.size() + 30 + kSheetName.size() + sheet_size;
    // The 500 leaves room for what follows: five records of 46 bytes, 95 bytes of names and the
    // 22-byte end record make 347. This check must come before sheet_size and cd_offset are
    // narrowed to 32 bits below.
    if (cd_offset + 500 > 0xFFFFFFFFu) return fail(std::string("the workbook is too large (over 4 GiB)"));
    // The running checksum stops after the last row, so the closing tags are added here; rows_crc_
    // itself is unchanged and can take more rows.
    const std::uint32_t sheet_crc = crc32(kSheetTail, rows_crc);
    local_header(p.head, kSheetName, sheet_crc, static_cast<std::uint32_t>(sheet_size));
    p.head += kDecl;
    p.head += kSheetHead;

    p.tail = kSheetTail;
    std::string cd;
    for (std::size_t i = 0; i < 4; ++i) {
        const Entry& e = fixed_entries()[i];
        central_record(cd, e.name, e.crc, static_cast<std::uint32_t>(e.bytes.size()), offsets[i]);
    }
    // Same order as the local headers, with the sheet last at offsets[4].
    central_record(cd, kSheetName, sheet_crc, static_cast<std::uint32_t>(sheet_size), offsets[4]);
    p.tail += cd;
    // The end record: its signature, two disk numbers, the entry count twice, the directory's size
    // and offset, and an empty comment. The count of 5 must follow the number of central records.
    put32(p.tail, 0x06054B50);
    put16(p.tail, 0);
    put16(p.tail, 0);
    put16(p.tail, 5);
    put16(p.tail, 5);
    put32(p.tail, static_cast<std::uint32_t>(cd.size()));
    put32(p.tail, static_cast<std::uint32_t>(cd_offset));
    put16(p.tail, 0);
    return p;
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    const auto& table = crc_table();
    // The inversion here undoes the one at the return, so a checksum can be continued: crc32(b,
    // crc32(a)) equals the checksum of a followed by b. A start of 0 becomes all ones.
    std::uint32_t c = ~crc;
    for (std::uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return ~c;
}

std::uint32_t crc32(std::string_view bytes, std::uint32_t crc) {
    return crc32(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), crc);
}

std::string xlsx_column_name(std::uint64_t k) {
    std::string name;
    for (;;) {
        name.insert(name.begin(), static_cast<char>('A' + k % 26));
        if (k < 26) break;
        // The minus one is there because this numbering has no zero digit. For 27, the remainder 1
        // gives B and 27 / 26 - 1 = 0 gives A, so the name is AB; 25 is Z and 26 is AA.
        k = k / 26 - 1;
    }
    return name;
}

XlsxLog::XlsxLog(std::string path, std::vector<XlsxRow> header_rows, MonotonicClock clock)
    : path_(std::move(path)), clock_(std::move(clock)) {
    // Seeds the checksum with the bytes that precede the rows, so it must run before the first
    // append_row.
    rows_crc_ = crc32(kSheetHead, crc32(kDecl));
    // Header rows take the first row numbers but do not raise rows_logged, so they do not count
    // towards StopAfter.
    for (const XlsxRow& row : header_rows) append_row(row);
    last_write = now();
}

XlsxLog::~XlsxLog() {
    // A failure cannot be reported from here, so the result is dropped.
    if (!abandoned_) (void)write_xlsx_log(*this);
}

std::chrono::steady_clock::time_point XlsxLog::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void XlsxLog::append_row(const XlsxRow& row) {
    // Remembers where the new row begins, so that the checksum reads just those bytes and not the
    // rows before them.
    const std::size_t start = sheet_rows_.size();
    append_row_xml(sheet_rows_, ++row_count_, row);
    rows_crc_ = crc32(std::string_view(sheet_rows_).substr(start), rows_crc_);
}

std::vector<std::uint8_t> XlsxLog::workbook_bytes() const {
    auto parts = archive_parts(rows_crc_, sheet_rows_.size());
    // An empty vector means that the workbook would be too large.
    if (!parts) return {};
    std::vector<std::uint8_t> out;
    out.reserve(parts->head.size() + sheet_rows_.size() + parts->tail.size());
    out.insert(out.end(), parts->head.begin(), parts->head.end());
    out.insert(out.end(), sheet_rows_.begin(), sheet_rows_.end());
    out.insert(out.end(), parts->tail.begin(), parts->tail.end());
    return out;
}

Result<void, std::string> write_xlsx_log(const XlsxLog& log) {
    auto parts = archive_parts(log.rows_crc_, log.sheet_rows_.size());
    if (!parts) return fail(parts.error());

    // The rows are written from where the log keeps them, between the two parts. The
    // workbook is rewritten every two seconds while results come in, on the thread that
    // handles them: it is not flushed to disk each time.
    const std::array<std::string_view, 3> pieces{parts->head, log.sheet_rows_, parts->tail};
    return save_file(log.path_, pieces, SyncToDisk::no);
}

Result<std::unique_ptr<XlsxLog>, std::string> create_xlsx_log(std::string path,
                                                              std::vector<XlsxRow> header_rows,
                                                              MonotonicClock clock) {
    auto log = std::make_unique<XlsxLog>(std::move(path), std::move(header_rows), std::move(clock));
    if (auto written = write_xlsx_log(*log); !written) {
        std::string error = written.error();
        // Not kept: released without the final write.
        log->abandoned_ = true;
        return fail(std::move(error));
    }
    return log;
}

void finish_xlsx_log(std::unique_ptr<XlsxLog>& log) { log.reset(); }

std::vector<XlsxRow> xlsx_log_header(const PollWindow& w) {
    const LogExcel& s = w.log_excel;
    if (!s.InsertHeader) return {};
    std::string definition = s.PollDefinition ? poll_definition_text(w, w.table.address) : std::string();
    // The empty first cell keeps the names above their values, since add_xlsx_row starts a data
    // row with the time stamp and then walks the same visible rows.
    XlsxRow names{XlsxCell::text("")};
    if (s.NameCellsInTopRow)
        for (std::uint64_t r : visible_rows(w.table)) names.push_back(XlsxCell::text(w.table.cells[r].name));
    return {XlsxRow{XlsxCell::text(s.LogName)}, XlsxRow{XlsxCell::text(std::move(definition))}, std::move(names)};
}

namespace {

// Rounds halves away from zero: 1.26 at precision 1 becomes 12.6, then 13, then 1.3. The precision
// is capped at 20 decimals.
double rounded_to(double v, std::uint32_t precision) {
    const double scale = std::pow(10.0, static_cast<double>(std::min<std::uint32_t>(precision, 20)));
    return std::round(v * scale) / scale;
}

}  // namespace

void add_xlsx_row(PollDocument& doc, bool changed, const LocalTime& now) {
    XlsxLog* log = doc.xlsx_log.get();
    if (!log) return;
    const LogExcel& settings = doc.window.log_excel;
    // With Eachread set, the interval alone decides and LogChangedOnly is ignored.
    const bool skip = settings.Eachread != 0 ? !interval_passed(log->last_row_time, now, settings.Rate)
                                             : settings.LogChangedOnly && !changed;
    if (!skip) {
        const ValueTable& table = doc.window.table;
        XlsxRow row;
        row.push_back(XlsxCell::text(format_local_ms(now)));
        for (std::uint64_t r : visible_rows(table)) {
            double v = scaled_value(table, r);
            // Values without scaling are logged unrounded. A value that is not finite still gets
            // its cell, which append_row_xml leaves empty so that later columns do not shift.
            if (table.scales[r].enabled) v = rounded_to(v, table.scales[r].precision);
            row.push_back(XlsxCell::number(v));
        }
        log->append_row(row);
        ++log->rows_logged;
        log->last_row_time = now;
        const auto mono = log->now();
        // The first comparison keeps a clock that ran backwards from counting as elapsed time.
        const bool two_seconds = mono >= log->last_write && mono - log->last_write >= std::chrono::seconds(2);
        if (two_seconds || log->rows_logged >= settings.StopAfter) {
            (void)write_xlsx_log(*log);
            // Moves on even after a failed write, so the next attempt waits two more seconds; the
            // rows stay in memory and go out with it.
            log->last_write = mono;
        }
    }
    // Tested for skipped results as well, because the limit is read from the window's settings at
    // each call. Once finish_xlsx_log has run, log points to a destroyed object and must not be
    // used.
    if (log->rows_logged >= settings.StopAfter) {
        finish_xlsx_log(doc.xlsx_log);
        doc.xlsx_done = true;
    }
}

}  // namespace kestrix
