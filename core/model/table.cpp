/*
 * Keeps the rows of a value table consistent while its size, formats and values change, and turns
 * stored registers into numbers and text. A value of several registers is a head row, whose format
 * gives the register count, followed by rows holding the continuation format. Setting a format
 * first dissolves the values it overlaps, so no stray parts of them remain. Resizing does not do
 * this, and normalise_formats restores the rule afterwards. For display, registers are decoded,
 * then scaled or named, then formatted; bit tables skip all that and use the lowest bit.
 */
#include "core/model/table.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kestrix {

namespace {

// Resets the colour part of a row's attributes; a row left with the defaults holds none.
void reset_cell_colors(ValueTable& t, std::uint64_t row) {
    // Works on the stored records directly, since the non-const operator[] would create a record
    // for a row that has none. A row with a name or font keeps its record.
    auto& stored = t.cells.stored();
    auto it = stored.find(row);
    if (it == stored.end()) return;
    it->second.reset_colors();
    if (it->second == CellAttributes{}) stored.erase(it);
}

// The cell's name, font and chart link are not touched.
void reset_row_extras(ValueTable& t, std::uint64_t row) {
    t.scales.reset(row);
    t.value_names.reset(row);
    t.bit_names.reset(row);
    reset_cell_colors(t, row);
}

// Sets rows from..from+count-1 (those inside the table) to format 0.
void clear_codes(ValueTable& t, std::uint64_t from, std::uint64_t count) {
    // The second bound matters after a resize: a two-register value whose head is now the last row
    // clears just that row.
    for (std::uint64_t j = from; j < from + count && j < t.rows; ++j) t.formats[j] = 0;
}

// Walks up to the head of the value covering the row. It stops at row 0 even if that row is a
// continuation itself, a case dissolve_at leaves alone.
std::uint64_t value_start(const ValueTable& t, std::uint64_t row) {
    while (row > 0 && t.formats[row] == kContinuationFormat) --row;
    return row;
}

// Dissolves the multi-register value starting at `start`, if it is one.
void dissolve_at(ValueTable& t, std::uint64_t start) {
    DisplayFormat f = t.formats[start];
    if (f != kContinuationFormat && is_multi_register(f)) clear_codes(t, start, register_count(f));
}

double scale_raw(const Scale& s, double v) {
    // With the default scale, raw 1000 gives 1000 * (6553.5 / 65535) + 0, which is 100 and shows
    // as "100.0" at precision 1.
    double y = (v - s.x1) * ((s.y2 - s.y1) / (s.x2 - s.x1)) + s.y1;
    // Negative zero also compares equal to 0, so it is replaced by plain zero and shows no minus
    // sign.
    return y == 0 ? 0.0 : y;
}

std::string pad_left(std::string s, std::size_t width) {
    // Longer text is never cut.
    if (s.size() < width) s.insert(0, width - s.size(), ' ');
    return s;
}

}  // namespace

void CellAttributes::reset_colors() {
    compare1 = 0;
    compare2 = 0;
    text = back = text_rule1 = back_rule1 = text_rule2 = back_rule2 = kColorUnset;
    conditional1 = conditional2 = ConditionalOperator::none;
    cnc = false;
}

bool is_bit_function(std::uint8_t f) { return f == 1 || f == 2 || f == 5 || f == 15; }

bool is_scalable_format(DisplayFormat f) {
    switch (f) {
        case 0: case 1: case 4: case 5: case 8: case 9: case 10: case 11:
        case 14: case 15: case 17: case 18: case 19: case 20:
            return true;
        default:
            return false;
    }
}

ValueTable new_value_table(std::uint8_t function, std::uint32_t address, std::uint32_t quantity,
                           bool double_rows) {
    ValueTable t;
    resize_table(t, function, address, quantity, double_rows);
    return t;
}

void resize_table(ValueTable& t, std::uint8_t function, std::uint32_t address,
                  std::uint32_t quantity, bool double_rows) {
    t.function = function;
    t.address = address;
    t.quantity = quantity;
    // Held in 64 bits, so doubling a 32-bit quantity cannot overflow. A quantity of 10 with double
    // rows gives 20 rows, but a bit function keeps 10.
    std::uint64_t rows = quantity;
    if (double_rows && !is_bit_function(function)) rows *= 2;
    t.rows = rows;
    // Shrinking may cut a value in two and leave its head on the last rows; row_registers and
    // store_cell_registers clamp to the table for that reason.
    t.formats.resize(rows, 0);
    t.cells.resize(rows);
    t.values.resize(rows, 0);
    t.scales.resize(rows);
    t.value_names.resize(rows);
    t.bit_names.resize(rows);
    t.chart_links.resize(rows);
}

void set_format_all(ValueTable& t, DisplayFormat format) {
    // Starting from format 0 leaves no old values in the way. Rows too few for a last value stay
    // at 0: five rows and a two-register format give heads at 0 and 2, and row 4 keeps 0. On a bit
    // table set_row_format refuses each row, so all formats end as 0.
    std::fill(t.formats.begin(), t.formats.end(), DisplayFormat{0});
    const std::uint64_t n = register_count(format);
    for (std::uint64_t i = 0; i < t.rows;) {
        if (i + n > t.rows) {
            ++i;
            continue;
        }
        set_row_format(t, i, format);
        i += n;
    }
}

bool set_row_format(ValueTable& t, std::uint64_t row, DisplayFormat format) {
    // Both refusals come before the first write, so a false result means the table is unchanged.
    if (is_bit_function(t.function) || row >= t.rows || format == kContinuationFormat) return false;
    const std::uint64_t n = register_count(format);
    if (row + n > t.rows) return false;

    // First frees the value that covers this row from above, then one that starts here. If rows 4
    // and 5 hold a value and row 5 gets a new format, row 4 must fall back to 0 or it would claim
    // a register it no longer owns.
    if (t.formats[row] == kContinuationFormat) dissolve_at(t, value_start(t, row));
    dissolve_at(t, row);
    // Rows about to become continuations may belong to other values. If the new value takes rows 5
    // and 6 while another held 6 and 7, both of those go to 0 first, which leaves row 7 as a row
    // of its own.
    for (std::uint64_t j = row + 1; j < row + n; ++j) {
        DisplayFormat f = t.formats[j];
        if (f == kContinuationFormat) {
            std::uint64_t start = value_start(t, j);
            if (start != row) dissolve_at(t, start);
        } else if (is_multi_register(f)) {
            dissolve_at(t, j);
        }
    }

    t.formats[row] = format;
    for (std::uint64_t j = row + 1; j < row + n; ++j) {
        t.formats[j] = kContinuationFormat;
        // A continuation row has no value of its own to show, so its scaling, names and colours
        // go.
        reset_row_extras(t, j);
    }
    // The head row loses its colours and colour rules on every accepted call, even when the format
    // is the same as before.
    reset_cell_colors(t, row);

    // Decides which extras still fit the new format: 0 and 1 keep scaling and value names, 3 keeps
    // bit names, and other scalable formats keep just the scaling.
    bool reset_scale = false, clear_names = false, clear_bits = false;
    switch (format) {
        case 0: case 1: clear_bits = true; break;
        case 2: reset_scale = clear_names = clear_bits = true; break;
        case 3: reset_scale = clear_names = true; break;
        default:
            clear_names = clear_bits = true;
            reset_scale = !is_scalable_format(format);
            break;
    }
    if (reset_scale) t.scales.reset(row);
    if (clear_names) t.value_names.reset(row);
    if (clear_bits) t.bit_names.reset(row);
    return true;
}

void normalise_formats(ValueTable& t) {
    // One pass from the top. A head skips over its own rows, so a continuation met here has no
    // head and becomes 0, as does a head with too few rows left.
    for (std::uint64_t i = 0; i < t.rows;) {
        DisplayFormat f = t.formats[i];
        if (f == kContinuationFormat) {
            t.formats[i] = 0;
            ++i;
        } else if (!is_multi_register(f)) {
            ++i;
        } else {
            const std::uint64_t n = register_count(f);
            if (i + n > t.rows) {
                t.formats[i] = 0;
                ++i;
            } else {
                // Overwrites whatever these rows held, so the upper value wins where two overlap.
                for (std::uint64_t j = i + 1; j < i + n; ++j) t.formats[j] = kContinuationFormat;
                i += n;
            }
        }
    }
}

std::vector<std::uint64_t> visible_rows(const ValueTable& t) {
    std::vector<std::uint64_t> rows;
    rows.reserve(t.rows);
    const bool bits = is_bit_function(t.function);
    // Formats have no meaning on a bit table, so each of its rows counts as visible.
    for (std::uint64_t i = 0; i < t.rows; ++i)
        if (bits || t.formats[i] != kContinuationFormat) rows.push_back(i);
    return rows;
}

CellSelection selected_cell_indices(const ValueTable& t, std::uint64_t start, std::uint64_t end) {
    CellSelection sel;
    sel.start = start;
    // The start is kept as given and only the end is lowered: 8 to 12 in a table of 10 rows gives
    // end 9 and rows 8 and 9.
    sel.end = t.rows == 0 ? 0 : std::min(end, t.rows - 1);
    const auto last = last_row_in_range(t, start, end);
    if (!last) return sel;
    const bool bits = is_bit_function(t.function);
    for (std::uint64_t i = start; i <= *last; ++i)
        if (bits || t.formats[i] != kContinuationFormat) sel.rows.push_back(i);
    return sel;
}

std::optional<std::uint64_t> last_row_in_range(const ValueTable& t, std::uint64_t start, std::uint64_t end) {
    // An empty table must leave here, because rows - 1 below would wrap around.
    if (t.rows == 0 || start > end || start >= t.rows) return std::nullopt;
    return std::min(end, t.rows - 1);
}

std::span<const std::uint16_t> row_registers(const ValueTable& t, std::uint64_t row) {
    if (row >= t.values.size()) return {};
    const std::uint64_t n = register_count(t.formats[row]);
    // The span points into the table's own values, so it must not be used after a resize.
    return std::span(t.values).subspan(row, std::min<std::uint64_t>(n, t.values.size() - row));
}

std::size_t store_cell_registers(ValueTable& t, std::uint64_t row, std::span<const std::uint16_t> regs) {
    if (row >= t.values.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(regs.size(), t.values.size() - row);
    std::copy_n(regs.begin(), n, t.values.begin() + static_cast<std::ptrdiff_t>(row));
    return n;
}

CellNumber cell_number(const ValueTable& t, std::uint64_t row) {
    // An out-of-range row gives 0, so callers need no check of their own.
    if (row >= t.values.size() || row >= t.formats.size()) return CellNumber::from_uint(0);
    if (is_bit_function(t.function)) return CellNumber::from_uint(t.values[row] & 1u);
    return decode_registers(t.formats[row], row_registers(t, row));
}

double scaled_value(const ValueTable& t, std::uint64_t row) {
    if (row >= t.scales.size()) return 0.0;
    double v = cell_number(t, row).to_double();
    const Scale& s = t.scales[row];
    // Without active scaling the plain decoded number is returned. Precision is not applied here,
    // only in cell_text.
    if (is_bit_function(t.function) || !s.enabled || !is_scalable_format(t.formats[row])) return v;
    return scale_raw(s, v);
}

// The first case that fits decides the text: bit, continuation, scaled number, value name, then
// the plain format.
std::string cell_text(const ValueTable& t, std::uint64_t row, bool pad) {
    if (row >= t.rows || row >= t.values.size()) return "";
    if (is_bit_function(t.function)) return (t.values[row] & 1u) ? "1" : "0";
    const DisplayFormat f = t.formats[row];
    if (f == kContinuationFormat) return "--";
    const Scale& s = t.scales[row];
    if (s.enabled && is_scalable_format(f)) {
        std::string text = fixed_decimals(scale_raw(s, cell_number(t, row).to_double()), s.precision);
        // Padded scaled text is 8 wide for formats 0 and 1 and 15 wide for the others.
        return pad ? pad_left(std::move(text), f <= 1 ? 8 : 15) : text;
    }
    if (!s.enabled && (f == 0 || f == 1) && t.value_names[row].enabled) {
        // Compares the raw register, and the first of several equal entries wins. A name is
        // returned unpadded, and a value not listed falls through to its number.
        for (const ValueName& vn : t.value_names[row].entries)
            if (vn.value == t.values[row]) return vn.name;
    }
    return format_registers(f, row_registers(t, row), pad);
}

}  // namespace kestrix
