// The early layout of the older binary poll document (versions 3500 to 6402): the
// definition first, one display format for every row, and the cell settings of an
// old grid of cells.
#include <algorithm>

#include "core/files/legacy.h"
#include "core/files/mbp.h"
#include "core/files/placement.h"
#include "core/base/try.h"
#include "core/model/table.h"

namespace kestrix {

namespace {

FileError grid_size_error(std::size_t offset) {
    return FileError::corrupted("grid size out of range (offset " + std::to_string(offset) + ")");
}

// The fallback puts the whole table in one column. Its lower limit of 1 matters because
// read_old_cell_grid takes the address modulo this result, and an empty table would otherwise
// divide by zero.
std::uint64_t rows_per_column(std::uint32_t rows_dialog, std::uint64_t rows) {
    switch (rows_dialog) {
        case 0: return 10;
        case 1: return 20;
        case 2: return 50;
        case 3: return 100;
        default: return std::max<std::uint64_t>(rows, 1);
    }
}

}  // namespace

// A format spanning several registers is stored on the first row of its group, and the other rows
// of the group get the continuation mark. When register_count gives 2, rows 0, 2 and 4 take the
// code and rows 1, 3 and 5 the mark. A stored number out of range, or the mark itself, falls back
// to format 0.
void fill_legacy_formats(ValueTable& t, std::uint32_t stored) {
    const DisplayFormat code =
        stored < kFormatCount && stored != kContinuationFormat ? static_cast<DisplayFormat>(stored) : 0;
    const std::uint64_t n = register_count(code);
    for (std::uint64_t i = 0; i < t.rows; ++i) t.formats[i] = i % n == 0 ? code : kContinuationFormat;
}

// The versions differ in what follows the two counts. Before 6401 both lists come with one extra
// leading entry and are scaled by ten. Version 6401 has widths only, so the row heights stay as
// the window holds them. Version 6402 has both lists, and a height of 0 becomes 1.
Result<LegacyGridSize, FileError> read_grid_sizes(ByteCursor& c, std::uint32_t version, PollWindow& w) {
    KX_TRY(columns, c.read_uint32());
    KX_TRY(rows, c.read_uint32());
    // The counts are checked before the loops, so a damaged count cannot drive a long run of
    // reads.
    if (columns > 1000 || rows > 5000) return fail(grid_size_error(c.position()));
    std::vector<std::uint32_t> widths, heights;
    if (version < 6401) {
        for (std::uint64_t i = 0; i <= columns; ++i) {
            KX_TRY(v, c.read_uint32());
            // Entry 0 is read to move the cursor on but gives no size, so the list ends up with
            // exactly as many widths as the column count.
            if (i > 0) widths.push_back(v * 10u);
        }
        for (std::uint64_t i = 0; i <= rows; ++i) {
            KX_TRY(v, c.read_uint32());
            if (i > 0) heights.push_back(std::max<std::uint32_t>(v * 10u, 40));
        }
        w.RowHight = std::move(heights);
    } else {
        // Widths of 6401 are rescaled from a base of 720 to one of 960: a stored 720 becomes 960.
        // In 6402 the same 720 stays 720.
        const std::uint32_t d = version == 6401 ? 720 : 960;
        for (std::uint32_t i = 0; i < columns; ++i) {
            KX_TRY(v, c.read_uint32());
            widths.push_back(v * 960u / d);
        }
        if (version == 6402) {
            for (std::uint32_t i = 0; i < rows; ++i) {
                KX_TRY(v, c.read_uint32());
                heights.push_back(v == 0 ? 1 : v);
            }
            w.RowHight = std::move(heights);
        }
    }
    w.ColumnWidth = std::move(widths);
    return LegacyGridSize{columns, rows};
}

// Cells are stored column by column, and columns work in pairs: the odd one holds row names, the
// even one after it colours and font. With f rows to a pair and o the address modulo f, address 13
// and f = 10 give o = 3. Columns 3 and 4 at r = 1 then both reach table row 10 + 0 - 3 = 7. Cells
// that fall outside the table are read and passed over.
Result<void, FileError> read_old_cell_grid(ByteCursor& c, LegacyGridSize size, bool before_6401, ValueTable& t,
                                           std::uint32_t rows_dialog) {
    if (size.columns > 1000 || size.rows > 5000) return fail(grid_size_error(c.position()));
    // Before 6401 the grid also stores a column 0 and a row 0, which must be read although nothing
    // is kept from them.
    const std::int64_t first = before_6401 ? 0 : 1;
    const auto f = static_cast<std::int64_t>(rows_per_column(rows_dialog, t.rows));
    const auto o = static_cast<std::int64_t>(t.address % static_cast<std::uint64_t>(f));
    const auto table_rows = static_cast<std::int64_t>(t.rows);
    if (size.columns < first || size.rows < first) return {};
    for (std::int64_t col = first; col <= size.columns; ++col) {
        for (std::int64_t r = first; r <= size.rows; ++r) {
            KX_TRY(back, c.read_uint32());
            KX_TRY(text, c.read_uint32());
            KX_TRY(head, c.take(28));
            KX_TRY(face_len, c.read_uint8());
            // A length byte that reaches past the end is cut to the bytes left, so it does not
            // fail at this step.
            const std::size_t have = std::min<std::size_t>(face_len, c.remaining());
            KX_TRY(face, c.take(have));
            std::string name;
            const bool odd = col % 2 == 1;
            // Only odd columns carry this string. It is read before the cell is judged, because
            // skipping it would put the cursor out of step for the following cells.
            if (odd) {
                KX_TRY(s, c.read_archive_string());
                name = std::move(s);
            }
            if (r < 1) continue;
            if (!odd && col >= 2) {
                const std::int64_t row = f * (col / 2 - 1) + (r - 1) - o;
                if (row < 0 || row >= table_rows) continue;
                CellAttributes& cell = t.cells[static_cast<std::size_t>(row)];
                // White background with black text leaves the cell's own colours as they are. For
                // other pairs the top byte is masked off, keeping 24 bits of colour.
                if (!(back == 0xFFFFFF && text == 0)) {
                    cell.back = back & 0x00FFFFFFu;
                    cell.text = text & 0x00FFFFFFu;
                }
                FontBytes font{};
                std::copy(head.begin(), head.end(), font.begin());
                // The font starts out zeroed and the copy stops one unit short, so the face name
                // stays zero-terminated even when the stored name is longer.
                const std::size_t units = std::min<std::size_t>(face.size(), kFaceNameUnits - 1);
                for (std::size_t i = 0; i < units; ++i) font[28 + 2 * i] = face[i];  // each byte one character
                cell.font = font;
            } else if (odd) {
                const std::int64_t row = f * ((col + 1) / 2 - 1) + (r - 1) - o;
                if (row < 0 || row >= table_rows) continue;
                t.cells[static_cast<std::size_t>(row)].name = std::move(name);
            }
        }
    }
    return {};
}

// Fields are read strictly in file order, with the version deciding which are present. The table
// is built in a local and moved into the window at the end, while other settings are stored along
// the way, so a failure can leave the window partly filled.
Result<void, FileError> read_legacy_early(ByteCursor& c, std::uint32_t version, PollWindow& w) {
    if (version == 6401 || version == 6402) {
        KX_TRY(dpi, c.read_uint32());
        w.dpi = clamp_dpi(dpi);
    }
    KX_TRY(address, read_checked(c, 65535, "address"));
    KX_TRY(function, read_checked(c, 127, "function"));
    // Only the functions a poll document can hold; the XML form refuses any other.
    if (!document_function_allowed(function)) return fail(legacy_range_error("function", function, c.position()));
    KX_TRY(quantity, read_checked(c, 2000, "quantity"));
    KX_TRY(scan_rate, read_checked(c, 3600000, "scan rate"));
    KX_TRY(slave, read_checked(c, 255, "slave id"));
    KX_TRY(format, c.read_uint32());
    KX_TRY(enable, read_flag(c));
    bool stop = false;
    if (version >= 5002) {
        KX_TRY(s, read_flag(c));
        stop = s;
    }
    KX_TRY(one_based, read_flag(c));
    // These bytes are stepped over, not kept: 28 fixed ones, then as many as the count byte says.
    if (version != 6401 && version != 6402) {
        KX_CHECK(c.skip(28));
        KX_TRY(n, c.read_uint8());
        KX_CHECK(c.skip(n));
    }
    KX_TRY(placement, c.take(44));
    w.ScanRate = scan_rate;
    w.SlaveID = static_cast<std::uint8_t>(slave);
    w.Enable = enable;
    w.StopOnError = stop;
    w.OneBased = one_based;
    w.placement.assign(placement.begin(), placement.end());
    w.HexMode = false;

    const auto fc = static_cast<std::uint8_t>(function);
    // The table is sized before the values arrive, because the value and format loops below use
    // its row count as their limit. Enron mode is off for now, since its flag comes much later.
    ValueTable t = new_value_table(fc, address, quantity, false);
    fill_legacy_formats(t, format);
    // Version 3500 ends here. Up to 20 rows are shown in one column; from 21 on, mode 0 gives
    // columns of ten.
    if (version == 3500) {
        w.RowsDialog = quantity < 21 ? 4 : 0;
        w.HideNames = false;
        w.DisplayAddr = false;
        w.table = std::move(t);
        return {};
    }

    if (version >= 4200) {
        // The file holds 128 values whatever the quantity, so all are read and those beyond the
        // table are dropped. For bit functions a nonzero value is stored as 1.
        for (std::uint64_t i = 0; i < 128; ++i) {
            KX_TRY(v, c.read_uint16());
            if (i < t.rows) t.values[i] = is_bit_function(fc) ? (v != 0 ? 1 : 0) : v;
        }
    }
    // Every early version from 4000 on has the rows mode, hide names and the grid.
    KX_TRY(rows_mode, read_checked(c, 5, "rows"));
    KX_TRY(hide, read_flag(c));
    // A stored mode of 5 passes the check above and is then taken as 4, the highest mode the XML
    // reader accepts.
    const std::uint32_t rows_dialog = std::min<std::uint32_t>(rows_mode, 4);
    KX_TRY(size, read_grid_sizes(c, version, w));
    KX_CHECK(read_old_cell_grid(c, size, version < 6401, t, rows_dialog));
    w.DisplayAddr = false;
    if (version >= 4201) KX_CHECK(read_view_state(c, w));
    if (version >= 5400) KX_CHECK(read_log_block(c, w.log_text));
    if (version >= 6000) {
        // From 6000 on, formats per row replace the single format set earlier, for the first 125
        // rows at most. The loop still takes all 128 numbers to reach the next field.
        const std::uint64_t stored = std::min<std::uint64_t>(t.rows, 125);
        for (std::uint64_t i = 0; i < 128; ++i) {
            KX_TRY(v, c.read_uint32());
            if (i < stored) t.formats[i] = v < kFormatCount ? static_cast<DisplayFormat>(v) : 0;
        }
    }
    if (version >= 6200) {
        KX_TRY(enron, read_flag(c));
        if (enron) {
            resize_table(t, fc, address, quantity, true);
            w.EnronMode = true;
        }
    }
    // This comes after the row formats and the Enron resize, as both can change the table's
    // formats or rows.
    normalise_formats(t);
    w.table = std::move(t);
    w.RowsDialog = rows_dialog;
    w.HideNames = hide;
    return {};
}

}  // namespace kestrix
