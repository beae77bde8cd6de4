/*
 * Turns document and workspace structs into the bytes of the older files. The put helpers append
 * to one vector that each build overload grows from front to back, with no offsets or padding, so
 * the order of the calls is itself the file layout. Comparisons with the version decide which
 * blocks appear, and lists shorter than the layout needs are filled up with default entries. Some
 * stored counts and lengths can be set apart from the data behind them, which gives files that
 * contradict themselves.
 */
#include "tests/support/legacy_builder.h"

#include <bit>

namespace kestrix::test {

// Lowest byte first, whatever the host's byte order: 10000 (0x2710) becomes 10 27 00 00.
void put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_double(Bytes& out, double v) {
    // Takes the bit pattern, not the numeric value: 1.0 is 0x3FF0000000000000 and is written as
    // six zero bytes, then F0 and 3F.
    auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void put_short_string(Bytes& out, const std::string& latin1) {
    out.push_back(static_cast<std::uint8_t>(latin1.size()));
    out.insert(out.end(), latin1.begin(), latin1.end());
}

Bytes placement_bytes(std::int32_t show, std::int32_t left, std::int32_t top, std::int32_t right,
                      std::int32_t bottom) {
    Bytes b;
    // Eleven values of four bytes make 44 bytes, the number the record begins with. Negative
    // coordinates keep their two's complement bits, so -1 becomes FF FF FF FF.
    for (std::int32_t v : {44, 0, show, -1, -1, -1, -1, left, top, right, bottom}) put32(b, static_cast<std::uint32_t>(v));
    return b;
}

namespace {

void put_log(Bytes& b, const LegacyLog& l) {
    for (std::uint32_t v : {l.each_read, l.rate, l.delimiter, l.errors, l.date, l.changed, l.flush, l.auto_start}) {
        put32(b, v);
    }
    put_short_string(b, l.file);
    put32(b, l.append);
}

bool bit_function(std::uint32_t f) { return f == 1 || f == 2 || f == 5 || f == 15; }

}  // namespace

// Quantity 100 with function 3 and enron set gives 200 rows; with function 1 it stays 100.
// Widening to 64 bits before the multiplication keeps a huge quantity from wrapping to a small row
// count.
std::uint64_t LateDoc::rows() const {
    return std::uint64_t{quantity} * (enron && !bit_function(function) ? 2 : 1);
}

Bytes build(const LateDoc& d) {
    Bytes b;
    put32(b, d.version);
    // Only these two versions carry the text here, whereas a workspace has it from 10010 upwards.
    if (d.version == 10010 || d.version == 11000) put_short_string(b, d.version_text);
    for (std::uint32_t v : {d.dpi, d.function, d.address, d.quantity, d.enron}) put32(b, v);
    for (std::uint32_t f : d.formats) put32(b, f);
    const std::uint64_t rows = d.rows();
    // The doubled row count is what matters: quantity 100 with enron set and function 3 is 200
    // rows and ends here. For version 9900 that leaves 4 + 20 + 500 = 524 bytes.
    if (!bit_function(d.function) && rows > 125) return b;  // the reader stops here
    for (std::uint64_t i = 0; i < rows; ++i) {
        const LegacyCell c = i < d.cells.size() ? d.cells[i] : LegacyCell{};
        for (std::uint32_t v : c.colors) put32(b, v);
        put_double(b, c.compare1);
        put_double(b, c.compare2);
        put32(b, c.op1);
        put32(b, c.op2);
        put_short_string(b, c.name);
        // A font takes precedence: c.marker is written only when there is none.
        if (!c.font.empty()) {
            put32(b, 0xAAAAAAAA);
            b.insert(b.end(), c.font.begin(), c.font.end());
        } else {
            put32(b, c.marker);
        }
    }
    // Values form a block of their own after the last cell. Bit functions take one byte a row, the
    // others two, so the function also decides where the following blocks begin.
    for (std::uint64_t i = 0; i < rows; ++i) {
        std::uint16_t v = i < d.values.size() ? d.values[i] : 0;
        if (bit_function(d.function)) {
            b.push_back(static_cast<std::uint8_t>(v));
        } else {
            put16(b, v);
        }
    }
    if (d.version >= 8000) {
        // This table has 125 entries whatever the row count, unlike the cells and values above.
        for (std::size_t i = 0; i < 125; ++i) {
            LegacyScale s = i < d.scales.size() ? d.scales[i] : LegacyScale{};
            for (double v : {s.x1, s.x2, s.y1, s.y2}) put_double(b, v);
            put32(b, s.precision);
            put32(b, s.enabled);
        }
    }
    if (d.version >= 11000) {
        for (std::size_t i = 0; i < 125; ++i) {
            LegacyValueNames n = i < d.names.size() ? d.names[i] : LegacyValueNames{};
            put32(b, n.enabled);
            // With count set to 5 and two pairs given, the file claims five names but holds two,
            // and the next block follows at once.
            put32(b, n.count.value_or(static_cast<std::uint32_t>(n.pairs.size())));
            for (const auto& [value, name] : n.pairs) {
                put32(b, value);
                put_short_string(b, name);
            }
        }
    }
    if (d.version >= 9000 && rows != 0) {
        // Links go by row again, not by 125: a window of 2000 coils writes 2000 of them.
        for (std::uint64_t i = 0; i < rows; ++i) put32(b, i < d.links.size() ? d.links[i] : 0xFFFFFFFF);
    }
    if (d.version >= 9300) {
        for (std::size_t i = 0; i < 125; ++i) {
            for (std::size_t bit = 0; bit < 16; ++bit) put_short_string(b, i < d.bit_names.size() ? d.bit_names[i][bit] : "");
        }
    }
    for (std::uint32_t v : {d.scan_rate, d.slave, d.enable, d.stop, d.one_based}) put32(b, v);
    b.insert(b.end(), d.placement.begin(), d.placement.end());
    put32(b, d.rows_mode);
    put32(b, d.hide);
    // Both counts come before either list, so the widths cannot be written straight after their
    // own count.
    put32(b, static_cast<std::uint32_t>(d.widths.size()));
    put32(b, static_cast<std::uint32_t>(d.heights.size()));
    for (std::uint32_t v : d.widths) put32(b, v);
    for (std::uint32_t v : d.heights) put32(b, v);
    for (std::uint32_t v : {d.scroll_v, d.scroll_h, d.addr_col, d.focus_row, d.focus_col}) put32(b, v);
    put_log(b, d.log);
    // The remaining blocks are added by rising version. Version 9000, for example, gets the log_ms
    // group and midnight, but neither hex nor the group after it.
    if (d.version >= 7002) {
        put32(b, d.log_ms);
        put32(b, d.log_address);
        put32(b, d.errors_only);
    }
    if (d.version >= 7201) put32(b, d.midnight);
    if (d.version >= 9300) put32(b, d.hex);
    if (d.version >= 9800) {
        put32(b, d.t_delimiter);
        put32(b, d.header);
        put32(b, d.definition);
        put_short_string(b, d.log_name);
    }
    return b;
}

Bytes build(const EarlyDoc& d) {
    Bytes b;
    put32(b, d.version);
    if (d.version == 6401 || d.version == 6402) put32(b, d.dpi);
    for (std::uint32_t v : {d.address, d.function, d.quantity, d.scan_rate, d.slave, d.format, d.enable}) put32(b, v);
    if (d.version >= 5002) put32(b, d.stop);
    put32(b, d.one_based);
    if (d.version != 6401 && d.version != 6402) {
        // Filler of a recognisable value, then a counted run of bytes. With the default three
        // skipped bytes the whole block takes 28 + 1 + 3 = 32 bytes.
        b.insert(b.end(), 28, 0x22);
        b.push_back(static_cast<std::uint8_t>(d.skipped.size()));
        b.insert(b.end(), d.skipped.begin(), d.skipped.end());
    }
    b.insert(b.end(), d.placement.begin(), d.placement.end());
    if (d.version == 3500) return b;
    if (d.version >= 4200) {
        // The whole array of 128 values is written, 256 bytes, whatever quantity says.
        for (std::uint16_t v : d.values) put16(b, v);
    }
    put32(b, d.rows_mode);
    put32(b, d.hide);
    put32(b, d.grid_columns);
    put32(b, d.grid_rows);
    // Missing size values are written as 0, as many as the version stores.
    const bool old = d.version < 6401;
    // Below 6401 a size is also stored for column 0 and row 0. A grid of 3 columns and 4 rows thus
    // writes 4 and 5 sizes in version 6000, 3 and 4 in 6402, and 3 and none in 6401. The sum is
    // 64-bit so that a count of 0xFFFFFFFF does not wrap to 0.
    const std::uint64_t column_count = old ? std::uint64_t{d.grid_columns} + 1 : d.grid_columns;
    const std::uint64_t row_count = old ? std::uint64_t{d.grid_rows} + 1 : d.version == 6402 ? d.grid_rows : 0;
    // Beyond these limits only the two counts are written, so a test can claim an enormous grid
    // without the builder producing it.
    if (d.grid_columns <= 1000 && d.grid_rows <= 5000) {
        for (std::uint64_t i = 0; i < column_count; ++i) put32(b, i < d.column_values.size() ? d.column_values[i] : 0);
        for (std::uint64_t i = 0; i < row_count; ++i) put32(b, i < d.row_values.size() ? d.row_values[i] : 0);
    }
    // Old grids start at index 0, later ones at 1: 2 columns by 3 rows are 3 * 4 = 12 cells in
    // version 6000 but 6 in 6402. The same index is used on d.grid, so from 6401 on its entry 0 in
    // either direction is ignored.
    const std::uint32_t first = old ? 0 : 1;
    if (d.grid_columns >= first && d.grid_rows >= first && d.grid_columns <= 1000 && d.grid_rows <= 5000) {
        for (std::uint32_t c = first; c <= d.grid_columns; ++c) {
            for (std::uint32_t r = first; r <= d.grid_rows; ++r) {
                OldGridCell cell;
                if (c < d.grid.size() && r < d.grid[c].size()) cell = d.grid[c][r];
                put32(b, cell.back);
                put32(b, cell.text);
                b.insert(b.end(), cell.head.begin(), cell.head.end());
                b.push_back(cell.face_length.value_or(static_cast<std::uint8_t>(cell.face.size())));
                b.insert(b.end(), cell.face.begin(), cell.face.end());
                // The column's parity decides, so columns 1 and 3 carry names while 0 and 2 do
                // not; the cell size differs between them.
                if (c % 2 == 1) put_short_string(b, cell.name);
            }
        }
    }
    if (d.version >= 4201) {
        for (std::uint32_t v : {d.scroll_v, d.scroll_h, d.addr_col, d.focus_row, d.focus_col}) put32(b, v);
    }
    if (d.version >= 5400) put_log(b, d.log);
    if (d.version >= 6000) {
        for (std::uint32_t f : d.formats) put32(b, f);
    }
    if (d.version >= 6200) put32(b, d.enron);
    return b;
}

Bytes build(const LegacyWorkspace& w) {
    Bytes b;
    put32(b, w.version);
    if (w.version >= 10010) put_short_string(b, w.version_text);
    if (w.version >= 7201) put32(b, w.dpi);
    // For 3700 and 4200 the last element of w.words is left out.
    const std::size_t words = w.version == 3700 || w.version == 4200 ? 23 : 24;
    for (std::size_t i = 0; i < words; ++i) put32(b, w.words[i]);
    if (w.version != 3700) put_short_string(b, w.host);
    if (w.version >= 10020) {
        put32(b, w.custom_speed);
        put32(b, w.custom_on);
    }
    b.insert(b.end(), w.placement.begin(), w.placement.end());
    if (w.version >= 9000) {
        put32(b, w.chart_version);
        put32(b, w.action);
        put32(b, w.span);
        for (double v : {w.left_min, w.left_max, w.right_min, w.right_max}) put_double(b, v);
        // The chart block has a version of its own, independent of the workspace's. With
        // chart_version 10020 the legend and title fields are written but white is not.
        if (w.chart_version > 10009) {
            put32(b, w.legend_position);
            put32(b, w.show_legend);
            put32(b, w.time_unit);
            put_short_string(b, w.title);
            put32(b, w.title_visible);
        }
        if (w.chart_version > 10049) put32(b, w.white);
        // All 12 series are written, including those left at their defaults, as no count is
        // stored.
        for (const auto& s : w.series) {
            put32(b, s.unused);
            put32(b, s.right);
            put_double(b, s.offset);
            put32(b, s.color);
            put_short_string(b, s.name);
        }
    }
    // The number of documents is not stored either; the records simply follow one another up to
    // the trailing bytes.
    for (const auto& d : w.documents) {
        b.insert(b.end(), d.record.begin(), d.record.end());
        if (w.version != 3700) put_short_string(b, d.path);
    }
    b.insert(b.end(), w.trailing.begin(), w.trailing.end());
    return b;
}

}  // namespace kestrix::test
