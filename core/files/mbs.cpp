/*
 * Builds the slave file from a poll window in two steps: `make_slave_document` copies what is
 * needed into a `SlaveDocument`, and `write_slave_file` turns that into bytes. Fields carry no
 * names, so a reader knows them by position and the order of the put calls is the format itself.
 * Row data is grouped by kind, with one kind for all rows before the next kind starts. Bit
 * functions leave out formats, scales, value names and bit names, and store a value in one byte
 * instead of two.
 */
#include "core/files/mbs.h"

#include <algorithm>

#include "core/files/bin.h"
#include "core/files/placement.h"

namespace kestrix {

namespace {

constexpr std::uint32_t kSlaveFileVersion = 10000;

// A flag takes four bytes in this file, not one.
void put_flag(std::vector<std::uint8_t>& out, bool v) { put_u32(out, v ? 1 : 0); }

// The word after the name tells whether font bytes follow. They are copied as they are with no
// length in front, so their size has to be known to the reader.
void put_cell(std::vector<std::uint8_t>& out, const CellAttributes& a) {
    for (std::uint32_t c : {a.text, a.back, a.text_rule1, a.back_rule1, a.text_rule2, a.back_rule2}) put_u32(out, c);
    put_f64(out, a.compare1);
    put_f64(out, a.compare2);
    put_u32(out, static_cast<std::uint32_t>(a.conditional1));
    put_u32(out, static_cast<std::uint32_t>(a.conditional2));
    write_archive_string(out, a.name);
    if (a.font) {
        put_u32(out, 0xAAAAAAAAu);
        out.insert(out.end(), a.font->begin(), a.font->end());
    } else {
        put_u32(out, 0x55555555u);
    }
}

}  // namespace

SlaveDocument make_slave_document(const PollWindow& w) {
    SlaveDocument d;
    d.table = w.table;
    d.row_words.assign(static_cast<std::size_t>(w.table.rows), 0);
    // Filled by position, so the order must match the fields of `SlaveLayout`. The scroll and
    // focus numbers share one type, and a swap would compile without complaint.
    d.layout = SlaveLayout{w.placement, w.ColumnWidth, w.RowHight, w.dpi,
                           w.ScrollPosV, w.ScrollPosH,  w.FocusRow, w.FocusCol};
    d.RowsDialog = w.RowsDialog;
    d.OneBased = w.OneBased;
    d.HideNames = w.HideNames;
    d.DisplayAddr = w.DisplayAddr;
    d.HexMode = w.HexMode;
    d.SlaveID = w.SlaveID;
    return d;
}

// The table's per-row containers must cover `t.rows`, since they are indexed without a check.
std::vector<std::uint8_t> write_slave_file(const SlaveDocument& d) {
    const ValueTable& t = d.table;
    const bool bits = is_bit_function(t.function);
    const std::size_t rows = static_cast<std::size_t>(t.rows);
    std::vector<std::uint8_t> out;
    put_u32(out, kSlaveFileVersion);
    write_archive_string(out, "0.1.2.0.0.0");
    put_u32(out, d.layout.dpi);
    put_u32(out, t.function);
    put_u32(out, t.address);
    put_u32(out, t.quantity);
    if (!bits) {
        for (std::size_t i = 0; i < rows; ++i) put_u32(out, t.formats[i]);
    }
    for (std::size_t i = 0; i < rows; ++i) put_cell(out, t.cells[i]);
    for (std::size_t i = 0; i < rows; ++i) {
        if (bits) {
            put_u8(out, t.values[i] != 0 ? 1 : 0);
        } else {
            put_u16(out, t.values[i]);
        }
    }
    // These three blocks exist for register functions only; a reader has to derive their absence
    // from the function code written near the start.
    if (!bits) {
        for (std::size_t i = 0; i < rows; ++i) {
            const Scale& s = t.scales[i];
            for (double v : {s.x1, s.x2, s.y1, s.y2}) put_f64(out, v);
            put_u32(out, s.precision);
            put_flag(out, s.enabled);
        }
        for (std::size_t i = 0; i < rows; ++i) {
            const ValueNames& n = t.value_names[i];
            put_flag(out, n.enabled);
            put_u32(out, static_cast<std::uint32_t>(n.entries.size()));
            for (const auto& e : n.entries) {
                put_u32(out, e.value);
                write_archive_string(out, e.name);
            }
        }
        for (std::size_t i = 0; i < rows; ++i) {
            for (const auto& name : t.bit_names[i].names) write_archive_string(out, name);
        }
    }
    // No link is written as all ones, because 0 is a valid series number.
    for (std::size_t i = 0; i < rows; ++i) put_u32(out, t.chart_links[i] ? *t.chart_links[i] : 0xFFFFFFFFu);
    put_u32(out, d.SlaveID);
    put_u32(out, d.fixed_flag_1);
    put_flag(out, d.OneBased);
    for (std::size_t i = 0; i < rows; ++i) {
        // Missing row words are padded with 0, so the block has one word per row whatever the
        // vector's size. A negative word keeps its bit pattern: -1 becomes 0xFFFFFFFF.
        put_u32(out, static_cast<std::uint32_t>(i < d.row_words.size() ? d.row_words[i] : 0));
    }
    // An unusable placement is replaced by a computed one and not skipped, as leaving it out would
    // shift every field after it. Bytes beyond `kPlacementSize` are ignored.
    if (placement_usable(d.layout.placement)) {
        out.insert(out.end(), d.layout.placement.begin(), d.layout.placement.begin() + kPlacementSize);
    } else {
        WindowPlacement p = default_placement(t.rows, t.address, d.RowsDialog, d.HexMode, d.layout.dpi,
                                              d.layout.column_widths, d.layout.row_heights);
        out.insert(out.end(), p.begin(), p.end());
    }
    put_u32(out, d.RowsDialog);
    put_flag(out, d.HideNames);
    // Both counts come before both lists, so the lists can be split when read.
    put_u32(out, static_cast<std::uint32_t>(d.layout.column_widths.size()));
    put_u32(out, static_cast<std::uint32_t>(d.layout.row_heights.size()));
    for (std::uint32_t v : d.layout.column_widths) put_u32(out, v);
    for (std::uint32_t v : d.layout.row_heights) put_u32(out, v);
    put_u32(out, d.fixed_word);
    put_u32(out, d.fixed_flag_2);
    put_u32(out, d.fixed_flag_3);
    put_u32(out, d.layout.ScrollPosV);
    put_u32(out, d.layout.ScrollPosH);
    put_flag(out, d.DisplayAddr);
    put_u32(out, d.layout.FocusRow);
    put_u32(out, d.layout.FocusCol);
    put_u32(out, d.fixed_flag_4);
    put_flag(out, d.HexMode);
    return out;
}

}  // namespace kestrix
