// The frame of the older binary poll document and its late layout (versions 7000 to 11000).
#include "core/files/legacy.h"

#include <algorithm>
#include <array>

#include "core/files/doc_limits.h"
#include "core/files/mbp.h"
#include "core/files/placement.h"
#include "core/base/try.h"
#include "core/model/table.h"

namespace kestrix {

namespace {

// Follows a cell's name when a font record comes next; with any other value the cell has no font
// and the next record starts straight after these four bytes.
constexpr std::uint32_t kFontMarker = 0xAAAAAAAAu;
// The rows for which formats, scales, value names and bit names are stored, however many the
// document uses. Cells, values and chart links are stored per actual row instead, so the two kinds
// of loop in read_late_table are not interchangeable.
constexpr std::size_t kStoredRows = 125;

enum class Layout { Unknown, Early, Late };

// Versions are matched one by one, not by range: 7001 lies between two late versions but is
// Unknown, and the document is then refused. A version added here must also suit the version tests
// in the readers below.
Layout layout_of(std::uint32_t version) {
    switch (version) {
        case 3500: case 4000: case 4200: case 4201: case 5002: case 5200: case 5400: case 6000: case 6200:
        case 6401: case 6402:
            return Layout::Early;
        case 7000: case 7002: case 7201: case 8000: case 9000: case 9300: case 9800: case 9900: case 10010:
        case 11000:
            return Layout::Late;
        default:
            return Layout::Unknown;
    }
}

// Colours keep only their red, green and blue bytes, as the early layout always did;
// the "no colour" value stays as it is.
std::uint32_t mask_color(std::uint32_t c) { return c == 0xFF000000u ? c : c & 0x00FFFFFFu; }

// The fields lie back to back, and the name and font vary in size, so they must be read in this
// order for the next cell to start at the right byte. Operators above 6 are stored as 6 and do not
// refuse the document.
Result<CellAttributes, FileError> read_cell_record(ByteCursor& c) {
    CellAttributes a;
    std::uint32_t CellAttributes::*colors[] = {&CellAttributes::text,       &CellAttributes::back,
                                               &CellAttributes::text_rule1, &CellAttributes::back_rule1,
                                               &CellAttributes::text_rule2, &CellAttributes::back_rule2};
    for (auto field : colors) {
        KX_TRY(v, c.read_uint32());
        a.*field = mask_color(v);
    }
    KX_TRY(c1, c.read_f64());
    KX_TRY(c2, c.read_f64());
    KX_TRY(op1, c.read_uint32());
    KX_TRY(op2, c.read_uint32());
    a.compare1 = c1;
    a.compare2 = c2;
    a.conditional1 = static_cast<ConditionalOperator>(std::min<std::uint32_t>(op1, 6));
    a.conditional2 = static_cast<ConditionalOperator>(std::min<std::uint32_t>(op2, 6));
    KX_TRY(name, c.read_archive_string());
    a.name = std::move(name);
    KX_TRY(marker, c.read_uint32());
    if (marker == kFontMarker) {
        KX_TRY(font, c.take(kFontRecordSize));
        FontBytes f;
        std::copy(font.begin(), font.end(), f.begin());
        a.font = f;
    }
    return a;
}

Result<Scale, FileError> read_scale_record(ByteCursor& c) {
    Scale s;
    KX_TRY(x1, c.read_f64());
    KX_TRY(x2, c.read_f64());
    KX_TRY(y1, c.read_f64());
    KX_TRY(y2, c.read_f64());
    KX_TRY(precision, c.read_uint32());
    KX_TRY(enabled, read_flag(c));
    s.x1 = x1;
    s.x2 = x2;
    s.y1 = y1;
    s.y2 = y2;
    s.precision = std::min<std::uint32_t>(precision, 5);
    s.enabled = enabled;
    return s;
}

// A row's value names; `room` is how many more the document may hold.
Result<ValueNames, FileError> read_value_name_record(ByteCursor& c, std::size_t room) {
    ValueNames names;
    KX_TRY(enabled, read_flag(c));
    KX_TRY(count, c.read_uint32());
    // Two bounds apply: 70000 names for one row, and what the rows before it have left of the
    // document's 131072. After two rows of 60000 names, room is 11072, so a third row with 20000
    // is refused although it passes the first test.
    if (count > 70000) return fail(FileError::corrupted("bad value-name count"));
    if (count > room) {
        return fail(FileError::corrupted("more than " + std::to_string(kMaxDocumentValueNames) +
                                         " value names; a poll document holds at most " +
                                         std::to_string(kMaxDocumentValueNames)));
    }
    names.enabled = enabled;
    // Pairs are added as they are read, so a false count costs no memory.
    for (std::uint32_t i = 0; i < count; ++i) {
        KX_TRY(value, c.read_uint32());
        KX_TRY(name, c.read_archive_string());
        names.entries.push_back(ValueName{value, std::move(name)});
    }
    return names;
}

Result<BinNames, FileError> read_bit_name_record(ByteCursor& c) {
    BinNames names;
    for (auto& n : names.names) {
        KX_TRY(text, c.read_archive_string());
        n = std::move(text);
    }
    return names;
}

// Steps 1 to 14 of the late layout: the table.
Result<void, FileError> read_late_table(ByteCursor& c, std::uint32_t version, PollWindow& w) {
    KX_TRY(dpi, c.read_uint32());
    w.dpi = clamp_dpi(dpi);
    KX_TRY(function, read_checked(c, 127, "function"));
    // Only the functions a poll document can hold; the XML form refuses any other.
    if (!document_function_allowed(function)) return fail(legacy_range_error("function", function, c.position()));
    KX_TRY(address, read_checked(c, 65535, "address"));
    KX_TRY(quantity, read_checked(c, 65536, "quantity"));
    KX_TRY(enron, read_flag(c));
    std::array<std::uint32_t, kStoredRows> formats{};
    for (auto& f : formats) {
        KX_TRY(v, c.read_uint32());
        f = v;
    }
    const auto fc = static_cast<std::uint8_t>(function);
    const bool bits = is_bit_function(fc);
    // Enron mode gives two rows per item except for bit functions, so 62 registers make 124 rows
    // and pass the check below, while 63 make 126 and are refused. Bit functions are not held to
    // 125 here; fit_for_xml shortens them later.
    const std::uint64_t rows = std::uint64_t{quantity} * (enron && !bits ? 2 : 1);
    if (!bits && rows > kStoredRows) {
        return fail(FileError::corrupted("item count exceeds 125 (offset " + std::to_string(c.position()) + ")"));
    }

    // The per-row records are collected as they are read and the table is built only
    // once they are all there: a row count from the file never sizes an allocation.
    std::vector<CellAttributes> cells;
    for (std::uint64_t i = 0; i < rows; ++i) {
        KX_TRY(cell, read_cell_record(c));
        cells.push_back(std::move(cell));
    }
    std::vector<std::uint16_t> values;
    for (std::uint64_t i = 0; i < rows; ++i) {
        if (bits) {
            KX_TRY(v, c.read_uint8());
            values.push_back(v != 0 ? 1 : 0);
        } else {
            KX_TRY(v, c.read_uint16());
            values.push_back(v);
        }
    }
    // The rows that have both a stored record and a place in the table: 10 for a window of 10
    // rows, where the other 115 records are read and discarded, and 125 for one of 2000 coils,
    // whose later rows keep what new_value_table gave them.
    const std::size_t stored = static_cast<std::size_t>(std::min<std::uint64_t>(rows, kStoredRows));
    std::vector<Scale> scales;
    if (version >= 8000) {
        for (std::size_t i = 0; i < kStoredRows; ++i) {
            KX_TRY(s, read_scale_record(c));
            if (i < stored) scales.push_back(s);
        }
    }
    std::vector<ValueNames> value_names;
    if (version >= 11000) {
        std::size_t total = 0;
        for (std::size_t i = 0; i < kStoredRows; ++i) {
            // Names of rows past stored count towards the total too, as their lists are read
            // before they are discarded. The total cannot pass the limit, so the subtraction does
            // not wrap.
            KX_TRY(n, read_value_name_record(c, kMaxDocumentValueNames - total));
            total += n.entries.size();
            if (i < stored) value_names.push_back(std::move(n));
        }
    }
    std::vector<std::optional<std::uint8_t>> links;
    if (version >= 9000 && rows != 0) {
        for (std::uint64_t i = 0; i < rows; ++i) {
            KX_TRY(v, c.read_uint32());
            // Links 0 to 11 are kept; a larger value, such as 12, leaves the row without a link.
            links.push_back(v < 12 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(v)) : std::nullopt);
        }
    }
    std::vector<BinNames> bit_names;
    if (version >= 9300) {
        for (std::size_t i = 0; i < kStoredRows; ++i) {
            KX_TRY(b, read_bit_name_record(c));
            if (i < stored) bit_names.push_back(std::move(b));
        }
    }

    // Built before the copies below because std::copy does not grow its target: values and
    // chart_links need a slot for each row read above. The row count computed here must therefore
    // agree with the one new_value_table uses.
    ValueTable t = new_value_table(fc, address, quantity, enron);
    for (std::size_t i = 0; i < stored; ++i) t.formats[i] = formats[i] < kFormatCount ? formats[i] : 0;
    for (std::size_t i = 0; i < cells.size(); ++i) t.cells.set(i, std::move(cells[i]));
    std::copy(values.begin(), values.end(), t.values.begin());
    for (std::size_t i = 0; i < scales.size(); ++i) t.scales.set(i, scales[i]);
    for (std::size_t i = 0; i < value_names.size(); ++i) t.value_names.set(i, std::move(value_names[i]));
    std::copy(links.begin(), links.end(), t.chart_links.begin());
    for (std::size_t i = 0; i < bit_names.size(); ++i) t.bit_names.set(i, std::move(bit_names[i]));
    normalise_formats(t);
    w.table = std::move(t);
    w.EnronMode = enron;
    return {};
}

// Steps 15 to 41 of the late layout: definition, grid and log settings.
Result<void, FileError> read_late_rest(ByteCursor& c, std::uint32_t version, PollWindow& w) {
    KX_TRY(scan_rate, read_checked(c, 3600000, "scan rate"));
    KX_TRY(slave, read_checked(c, 255, "slave id"));
    KX_TRY(enable, read_flag(c));
    KX_TRY(stop, read_flag(c));
    KX_TRY(one_based, read_flag(c));
    KX_TRY(placement, c.take(44));
    KX_TRY(rows_dialog, read_checked(c, 5, "rows"));
    KX_TRY(hide, read_flag(c));
    KX_TRY(columns, read_checked(c, 1000, "column count"));
    KX_TRY(row_count, read_checked(c, 5000, "row count"));
    w.ScanRate = scan_rate;
    w.SlaveID = static_cast<std::uint8_t>(slave);
    w.Enable = enable;
    w.StopOnError = stop;
    w.OneBased = one_based;
    w.placement.assign(placement.begin(), placement.end());
    // The file may hold 0 to 5, but the window keeps at most 4, so 5 is accepted and stored as 4.
    w.RowsDialog = std::min<std::uint32_t>(rows_dialog, 4);
    w.HideNames = hide;
    w.ColumnWidth.clear();
    for (std::uint32_t i = 0; i < columns; ++i) {
        KX_TRY(v, c.read_uint32());
        w.ColumnWidth.push_back(v);
    }
    w.RowHight.clear();
    for (std::uint32_t i = 0; i < row_count; ++i) {
        KX_TRY(v, c.read_uint32());
        w.RowHight.push_back(v);
    }
    KX_CHECK(read_view_state(c, w));
    KX_CHECK(read_log_block(c, w.log_text));
    // Version 7000 has none of the three flags read below, so two are switched off here and
    // LogErrorsOnly keeps the value it had.
    if (version == 7000) {
        w.log_text.LogMs = false;
        w.log_text.LogAddress = false;
    } else {
        KX_TRY(ms, read_flag(c));
        KX_TRY(address, read_flag(c));
        KX_TRY(errors_only, read_flag(c));
        w.log_text.LogMs = ms;
        w.log_text.LogAddress = address;
        w.log_text.LogErrorsOnly = errors_only;
    }
    // The fields follow in rising order of the version that has them: for 9300 the midnight and
    // hex flags are read and the delimiter block is not. Fields that are not read keep the values
    // new_poll_window gave them.
    if (version >= 7201) {
        KX_TRY(midnight, read_flag(c));
        w.log_text.NewLogFileAtMidnight = midnight;
    }
    if (version >= 9300) {
        KX_TRY(hex, read_flag(c));
        w.HexMode = hex;
    }
    if (version >= 9800) {
        KX_TRY(t_delimiter, read_flag(c));
        KX_TRY(header, read_flag(c));
        KX_TRY(definition, read_flag(c));
        KX_TRY(name, c.read_archive_string());
        w.log_text.TDelimiter = t_delimiter;
        w.log_text.InsertHeader = header;
        w.log_text.PollDefinition = definition;
        w.log_text.LogName = std::move(name);
    }
    return {};
}

}  // namespace

// offset_after is the position past the value, so a bad value in bytes 8 to 11 is reported at
// offset 12.
FileError legacy_range_error(std::string_view name, std::uint32_t value, std::size_t offset_after) {
    return FileError::corrupted(std::string(name) + " " + std::to_string(value) + " out of range (offset " +
                                std::to_string(offset_after) + ")");
}

Result<std::uint32_t, FileError> check_range(std::uint32_t value, std::uint32_t max, std::string_view name,
                                             std::size_t offset_after) {
    if (value <= max) return value;
    return fail(legacy_range_error(name, value, offset_after));
}

// A flag takes four bytes, and any nonzero value, such as 2, is true.
Result<bool, FileError> read_flag(ByteCursor& c) {
    KX_TRY(v, c.read_uint32());
    return v != 0;
}

Result<std::uint32_t, FileError> read_checked(ByteCursor& c, std::uint32_t max, std::string_view name) {
    KX_TRY(v, c.read_uint32());
    return check_range(v, max, name, c.position());
}

Result<void, FileError> read_view_state(ByteCursor& c, PollWindow& w) {
    KX_TRY(scroll_v, c.read_uint32());
    KX_TRY(scroll_h, c.read_uint32());
    KX_TRY(addr_col, read_flag(c));
    KX_TRY(focus_row, c.read_uint32());
    KX_TRY(focus_col, c.read_uint32());
    w.ScrollPosV = scroll_v;
    w.ScrollPosH = scroll_h;
    w.DisplayAddr = addr_col;
    // Focus counts from 1, so a stored 0 becomes 1. The upper bounds are applied by fit_for_xml,
    // not here.
    w.FocusRow = focus_row == 0 ? 1 : focus_row;
    w.FocusCol = focus_col == 0 ? 1 : focus_col;
    return {};
}

Result<void, FileError> read_log_block(ByteCursor& c, LogText& log) {
    KX_TRY(each_read, c.read_uint32());
    KX_TRY(rate, c.read_uint32());
    KX_TRY(delimiter, c.read_uint32());
    KX_TRY(errors, read_flag(c));
    KX_TRY(date, read_flag(c));
    KX_TRY(changed, read_flag(c));
    KX_TRY(flush, read_flag(c));
    KX_TRY(auto_start, read_flag(c));
    KX_TRY(file, c.read_archive_string());
    KX_TRY(append, c.read_uint32());
    // Nothing in log changes until the whole block has been read. Out-of-range numbers are then
    // pulled in instead of refused: a rate of 0 becomes 1, 5000 becomes 3600, and a delimiter of 7
    // becomes 2.
    log.Eachread = each_read != 0 ? 1 : 0;
    log.Rate = std::clamp<std::uint32_t>(rate, 1, 3600);
    log.Delimiter = std::min<std::uint32_t>(delimiter, 2);
    log.LogErrors = errors;
    log.LogDate = date;
    log.LogChangedOnly = changed;
    log.Flush = flush;
    log.AutoStart = auto_start;
    log.FileName = std::move(file);
    log.Append = append == 1;
    return {};
}

// Brings a window within what the XML form can hold and returns how many rows that cost: if the
// largest quantity is 2000, a coil window of 5000 rows keeps 2000 and 3000 is returned. It runs
// after both parts are read, since it uses the table, EnronMode and the view state.
std::uint64_t fit_for_xml(PollWindow& w, bool normalise) {
    ValueTable& t = w.table;
    const std::uint64_t rows_read = t.rows;
    // At least 1, since std::clamp needs a lower bound that does not exceed the upper one.
    const std::uint32_t most = std::max<std::uint32_t>(max_quantity(t.function, t.address, false), 1);
    const std::uint32_t quantity = std::clamp<std::uint32_t>(t.quantity, 1, most);
    if (quantity != t.quantity) {
        resize_table(t, t.function, t.address, quantity, w.EnronMode);
        if (normalise) normalise_formats(t);
    }
    w.ScrollPosV = std::min<std::uint32_t>(w.ScrollPosV, 65535);
    w.ScrollPosH = std::min<std::uint32_t>(w.ScrollPosH, 65535);
    w.FocusRow = std::clamp<std::uint32_t>(w.FocusRow, 1, 65535);
    w.FocusCol = std::clamp<std::uint32_t>(w.FocusCol, 1, 65535);
    for (auto& [row, names] : t.value_names.stored()) {
        for (auto& entry : names.entries) entry.value = std::min<std::uint32_t>(entry.value, 65535);
    }
    // A quantity of 0 is raised to 1, so the table can have grown; the test keeps the unsigned
    // subtraction from wrapping.
    return rows_read > t.rows ? rows_read - t.rows : 0;
}

Result<PollWindow, FileError> read_legacy_document(std::span<const std::uint8_t> bytes) {
    KX_TRY(read, read_legacy_document_counted(bytes));
    return std::move(read.window);
}

// The version comes first because it selects the layout and the optional fields. An unknown one is
// refused before more is read, and a failure in a later part returns the error, not a half-read
// window.
Result<LegacyDocument, FileError> read_legacy_document_counted(std::span<const std::uint8_t> bytes) {
    ByteCursor c(bytes);
    KX_TRY(version, c.read_uint32());
    const Layout layout = layout_of(version);
    if (layout == Layout::Unknown) return fail(FileError::newer_version());
    // Defaults for the fields that some versions lack; the readers overwrite the rest.
    PollWindow w = new_poll_window(1, 3, 0, 10, 1000);
    if (version == 10010 || version == 11000) {
        KX_TRY(text, c.read_archive_string());
        w.version_text = std::move(text);
    }
    std::uint64_t dropped = 0;
    if (layout == Layout::Early) {
        KX_CHECK(read_legacy_early(c, version, w));
        // Version 3500 is the one whose formats are not normalised again after a resize.
        dropped = fit_for_xml(w, version != 3500);
    } else {
        KX_CHECK(read_late_table(c, version, w));
        KX_CHECK(read_late_rest(c, version, w));
        dropped = fit_for_xml(w, true);
    }
    return LegacyDocument{std::move(w), dropped};
}

}  // namespace kestrix
