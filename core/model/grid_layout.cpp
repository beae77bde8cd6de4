/*
 * Places table rows in the grid by numbering its cells as one run of slots, down each column and
 * then on to the next, where a row's slot is the row plus the layout's offset. The layout computed
 * by grid_layout feeds the position, header and prefix functions, so a frame should use one layout
 * for all of them. Colour rules and cursor moves work on the table directly. Only
 * refresh_grid_texts keeps anything between calls, in a cache the caller owns.
 */
#include "core/model/grid_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/base/number_text.h"

namespace kestrix {

GridLayout grid_layout(const ValueTable& table, std::uint32_t rows_dialog, bool hex_mode) {
    const GridColumns c = grid_columns(table, rows_dialog, hex_mode);
    GridLayout g;
    g.rows = table.rows;
    g.rows_per_column = c.rows_per_column;
    g.columns = c.columns;
    g.offset = c.offset;
    g.address = table.address;
    // The helper gives no line count when a single column is to hold all rows, and that absence is
    // what marks the fit layout.
    g.fit = !rows_per_column(rows_dialog, hex_mode).has_value();
    return g;
}

std::optional<std::uint64_t> grid_row_at(const GridLayout& g, std::uint64_t column, std::uint64_t line) {
    if (line >= g.rows_per_column) return std::nullopt;
    const std::uint64_t slot = column * g.rows_per_column + line;
    // Must precede the subtraction, which is unsigned and would wrap to a huge row.
    if (slot < g.offset) return std::nullopt;
    const std::uint64_t row = slot - g.offset;
    if (row >= g.rows) return std::nullopt;
    return row;
}

GridCell grid_cell_of_row(const GridLayout& g, std::uint64_t row) {
    const std::uint64_t slot = row + g.offset;
    return {slot / g.rows_per_column, slot % g.rows_per_column};
}

namespace {

ColumnLayout column_layout(const GridLayout& g) {
    ColumnLayout c;
    c.rows = g.rows;
    // Saturates rather than wraps, so a very tall column cannot turn into a short one.
    c.rows_per_column = static_cast<std::uint32_t>(std::min<std::uint64_t>(g.rows_per_column, UINT32_MAX));
    c.start_address = g.address;
    c.one_column = g.fit;
    return c;
}

// The offset is taken off because column 0 starts on a round address: address 27 with offset 7 and
// 10 lines gives 20 for column 0 and 30 for column 1. A fit column starts at the table's own
// address.
std::uint64_t column_first_address(const GridLayout& g, std::uint64_t column) {
    if (g.fit) return g.address;
    return std::uint64_t{g.address} - g.offset + column * g.rows_per_column;
}

}  // namespace

std::string grid_column_header(const GridLayout& g, std::uint64_t column, std::uint8_t function,
                               std::uint32_t quantity, bool one_based, bool hex_mode) {
    const auto col = static_cast<std::uint32_t>(std::min<std::uint64_t>(column, UINT32_MAX));
    return grid_address_label(column_layout(g), col, function, quantity, one_based, hex_mode).column;
}

std::string grid_address_prefix(const GridLayout& g, std::uint64_t column, std::uint64_t line, bool one_based,
                                bool hex_mode) {
    const std::uint64_t address = column_first_address(g, column) + line + (one_based ? 1 : 0);
    if (hex_mode && !one_based) return upper_hex(address, 1) + " = ";
    return std::to_string(address) + " = ";
}

// Write codes share the kind of the data they write, so 5 and 15 count as coils. The default takes
// in the register functions such as 3, 6 and 16, and also unknown codes.
AddressKind address_kind(std::uint8_t function) {
    switch (function) {
        case 1: case 5: case 15: return AddressKind::coils;
        case 2: return AddressKind::discrete_inputs;
        case 4: return AddressKind::input_registers;
        default: return AddressKind::holding_registers;
    }
}

bool is_continuation_row(const ValueTable& table, std::uint64_t row) {
    return !is_bit_function(table.function) && row < table.formats.size() &&
           table.formats[row] == kContinuationFormat;
}

// The checks cover rows and values only, so formats must be at least as long as the table's rows.
// For a bit function just the lowest bit counts: a stored 3 compares as 1.
std::optional<double> rule_number(const ValueTable& table, std::uint64_t row) {
    if (row >= table.rows || row >= table.values.size()) return std::nullopt;
    if (is_bit_function(table.function)) return static_cast<double>(table.values[row] & 1u);
    if (table.formats[row] == kContinuationFormat) return std::nullopt;
    return scaled_value(table, row);
}

namespace {

// The operand of a bit test: truncated toward zero, NaN as 0, saturating at the ends.
std::int64_t truncate_operand(double c) {
    if (std::isnan(c)) return 0;
    // As a double this literal rounds up to 2^63, the first value that does not fit, so >= is the
    // right test. Casting an out-of-range double to an integer is undefined, which is why both
    // ends are handled before the cast.
    if (c >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (c <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(c));
}

}  // namespace

// Comparisons are exact and use the scaled number, while the bit test uses the raw register. An
// operand of 6.9 becomes 6, which shares bit 2 with a raw 4 and matches. Operand bits above the
// low 16 have no effect, since raw is zero there.
bool rule_matches(ConditionalOperator op, double c, double v, DisplayFormat format, std::uint16_t raw) {
    switch (op) {
        case ConditionalOperator::equal: return v == c;
        case ConditionalOperator::greater: return v > c;
        case ConditionalOperator::less: return v < c;
        case ConditionalOperator::greater_equal: return v >= c;
        case ConditionalOperator::less_equal: return v <= c;
        case ConditionalOperator::bit_and:
            if (format != 0 && format != 1) return false;
            return (static_cast<std::uint64_t>(truncate_operand(c)) & raw) != 0;
        default: return false;  // not used, and codes above 6
    }
}

CellColors cell_colors(const ValueTable& table, std::uint64_t row) {
    CellColors out;
    if (row >= table.cells.size()) return out;
    const CellAttributes& a = table.cells[row];
    std::uint32_t text = a.text;
    std::uint32_t back = a.back;
    // Continuation rows yield no number, so they skip both rules and keep their normal colours.
    if (const auto v = rule_number(table, row)) {
        const DisplayFormat f = table.formats[row];
        const std::uint16_t raw = table.values[row];
        if (rule_matches(a.conditional1, a.compare1, *v, f, raw)) {
            text = a.text_rule1;
            back = a.back_rule1;
        } else if (rule_matches(a.conditional2, a.compare2, *v, f, raw)) {
            text = a.text_rule2;
            back = a.back_rule2;
        }
    }
    if (color_is_set(text)) out.text = text;
    if (color_is_set(back)) out.back = back;
    return out;
}

CellFontStyle cell_font_style(const std::optional<FontBytes>& font) {
    CellFontStyle style;
    if (!font) return style;
    const FontRecord record = decode_font(*font);
    // Height 0 leaves the size unset. Otherwise the sign is dropped and the result clamped: -13
    // gives 13, -4 gives 6 and -96 gives 48.
    if (record.height != 0) {
        const double h = std::abs(static_cast<double>(record.height));
        style.size = static_cast<float>(std::clamp(h, 6.0, 48.0));
    }
    style.strong = record.weight >= 600;
    style.italic = record.italic != 0;
    return style;
}

GridSelection apply_grid_move(const ValueTable& table, std::uint32_t rows_dialog, bool hex_mode,
                              GridSelection selection, GridMove move) {
    if (table.rows == 0) return selection;
    const auto kind = static_cast<GridMoveKind>(move & 0xFF);
    const bool extend = move >= kGridMoveExtend;
    // Signed arithmetic lets a target fall below 0 until the clamp; unsigned, it would wrap and
    // land on the last row.
    const auto per_column = static_cast<std::int64_t>(grid_layout(table, rows_dialog, hex_mode).rows_per_column);
    const auto last = static_cast<std::int64_t>(table.rows - 1);
    // The table may have shrunk since the selection was made, so a cursor past the end first moves
    // to the last row.
    const std::int64_t c = static_cast<std::int64_t>(std::min<std::uint64_t>(selection.cursor, table.rows - 1));
    std::int64_t target = c;
    switch (kind) {
        case GridMoveKind::up: case GridMoveKind::back_tab: target = c - 1; break;
        case GridMoveKind::down: case GridMoveKind::tab: target = c + 1; break;
        case GridMoveKind::left: case GridMoveKind::page_up: target = c - per_column; break;
        case GridMoveKind::right: case GridMoveKind::page_down: target = c + per_column; break;
        case GridMoveKind::home: target = 0; break;
        case GridMoveKind::end: target = last; break;
        default: return selection;
    }
    const bool forward = target >= c;
    // With two-register values in rows 0 to 5, the odd rows are continuations. Down from 0 reaches
    // 1 and steps on to 2; up from 2 reaches 1 and steps back to 0. The loop also ends at either
    // edge of the table.
    std::int64_t t = std::clamp<std::int64_t>(target, 0, last);
    const auto continuation = [&](std::int64_t r) { return is_continuation_row(table, static_cast<std::uint64_t>(r)); };
    while (continuation(t) && t > 0 && t < last) t += forward ? 1 : -1;
    // Down from 4 ends on row 5, the last and a continuation, so the cursor returns to 4.
    if (continuation(t)) t = c;
    selection.cursor = static_cast<std::uint64_t>(t);
    if (!extend) selection.anchor = selection.cursor;
    return selection;
}

namespace {

// Disabled names, and names in a bit table, do not affect the text, so editing them must not cause
// a new one.
bool names_matter(const ValueTable& t, std::uint64_t row) {
    return !is_bit_function(t.function) && t.value_names[row].enabled;
}

bool text_is_current(const GridCellText& c, const ValueTable& t, std::uint64_t row,
                     std::span<const std::uint16_t> regs) {
    if (!c.valid || c.format != t.formats[row] || c.bit_function != is_bit_function(t.function)) return false;
    if (c.reg_count != regs.size() || !std::equal(regs.begin(), regs.end(), c.regs.begin())) return false;
    if (!(c.scale == t.scales[row])) return false;
    if (names_matter(t, row)) return c.names == t.value_names[row];
    // A text made while names were enabled is stale once they no longer apply.
    return !c.names.enabled;
}

}  // namespace

void refresh_grid_texts(GridTextCache& cache, const ValueTable& t, const GridTextMeasure& measure, const void* fonts) {
    const auto rows = static_cast<std::size_t>(std::min<std::uint64_t>(t.rows, t.values.size()));
    // Taken before the cache is touched: removing rows makes no new text but can still lower the
    // widest width.
    bool changed = cache.rows.size() != rows;
    if (cache.measured_with != fonts) {
        // Clearing makes resize create fresh entries whose valid flag is false, which forces each
        // row to be measured again.
        cache.rows.clear();
        cache.measured_with = fonts;
        changed = true;
    }
    cache.rows.resize(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        GridCellText& c = cache.rows[r];
        const std::span<const std::uint16_t> regs =
            is_bit_function(t.function) ? std::span<const std::uint16_t>(&t.values[r], 1) : row_registers(t, r);
        // The cache key has room for four registers, and the comparison uses the same first n that
        // are stored below.
        const std::size_t n = std::min<std::size_t>(regs.size(), 4);
        if (text_is_current(c, t, r, regs.first(n))) continue;
        c.text = cell_text(t, r, false);
        const auto widths = measure(c.text);
        c.width = widths[0];
        c.draw_width = widths[1];
        c.regs = {};
        std::copy_n(regs.begin(), n, c.regs.begin());
        c.reg_count = static_cast<std::uint8_t>(n);
        c.format = t.formats[r];
        c.bit_function = is_bit_function(t.function);
        c.scale = t.scales[r];
        c.names = names_matter(t, r) ? t.value_names[r] : ValueNames{};
        c.valid = true;
        ++cache.texts_made;
        changed = true;
    }
    if (changed) {
        // Starts again from 0, because the row that was widest may have become narrower or gone.
        cache.widest = 0;
        for (const GridCellText& c : cache.rows) cache.widest = std::max(cache.widest, c.width);
    }
}

}  // namespace kestrix
