// The value table of a poll window: one row per register or coil with its value,
// display format, cell attributes, scaling, value names, bit names and chart link.
// A row costs its format, value and chart link; the records most rows leave at
// their defaults (cell attributes, scaling, value names, bit names) are kept
// only for the rows that have them (sparse_rows.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/model/font.h"
#include "core/model/format.h"
#include "core/model/sparse_rows.h"

namespace kestrix {

// Colours are 0x00BBGGRR; this value means "not set, use the grid's default".
inline constexpr std::uint32_t kColorUnset = 0xFF000000u;

// Operator of a colour rule; the code is stored as it is read.
enum class ConditionalOperator : std::uint8_t {
    none = 0,
    equal = 1,
    greater = 2,
    less = 3,
    greater_equal = 4,
    less_equal = 5,
    bit_and = 6,  // bit test against a hex mask
};

struct CellAttributes {
    std::string name;
    std::optional<FontBytes> font;
    double compare1 = 0;
    double compare2 = 0;
    std::uint32_t text = kColorUnset;
    std::uint32_t back = kColorUnset;
    std::uint32_t text_rule1 = kColorUnset;
    std::uint32_t back_rule1 = kColorUnset;
    std::uint32_t text_rule2 = kColorUnset;
    std::uint32_t back_rule2 = kColorUnset;
    ConditionalOperator conditional1 = ConditionalOperator::none;
    ConditionalOperator conditional2 = ConditionalOperator::none;
    bool cnc = false;

    // Resets the colours, the colour rules and their operands; name and font stay.
    void reset_colors();

    bool operator==(const CellAttributes&) const = default;
};

// Linear scaling: raw x1 shows as y1 and x2 as y2.
struct Scale {
    double x1 = 0;
    double x2 = 65535;
    double y1 = 0;
    double y2 = 6553.5;
    std::uint32_t precision = 1;  // decimals, 0..5
    bool enabled = false;

    bool operator==(const Scale&) const = default;
};

struct ValueName {
    std::uint32_t value = 0;
    std::string name;

    bool operator==(const ValueName&) const = default;
};

// Names shown instead of certain 16-bit values; duplicates are kept in order.
struct ValueNames {
    std::vector<ValueName> entries;
    bool enabled = false;

    bool operator==(const ValueNames&) const = default;
};

// The names of bits 0..15 of a binary cell.
struct BinNames {
    std::array<std::string, 16> names;

    bool operator==(const BinNames&) const = default;
};

// Every per-row list has exactly `rows` entries. A multi-register value at row r with
// n registers has format 16 on rows r+1..r+n-1.
struct ValueTable {
    std::vector<DisplayFormat> formats;
    SparseRows<CellAttributes> cells;
    std::vector<std::uint16_t> values;
    SparseRows<Scale> scales;
    SparseRows<ValueNames> value_names;
    SparseRows<BinNames> bit_names;
    std::vector<std::optional<std::uint8_t>> chart_links;  // series 0..11
    std::uint64_t rows = 0;
    std::uint32_t address = 0;  // zero-based protocol address
    std::uint32_t quantity = 0;
    std::uint8_t function = 0;

    bool operator==(const ValueTable&) const = default;
};

// Coils and discrete inputs: function codes 1, 2, 5 and 15.
bool is_bit_function(std::uint8_t function);
// 16-bit integers, 32-bit floats and 32-bit integers.
bool is_scalable_format(DisplayFormat format);

ValueTable new_value_table(std::uint8_t function, std::uint32_t address, std::uint32_t quantity,
                           bool double_rows);
// New definition; lists are cut or extended with default rows. Formats are not repaired.
void resize_table(ValueTable& table, std::uint8_t function, std::uint32_t address,
                  std::uint32_t quantity, bool double_rows);
void set_format_all(ValueTable& table, DisplayFormat format);
bool set_row_format(ValueTable& table, std::uint64_t row, DisplayFormat format);
void normalise_formats(ValueTable& table);
std::vector<std::uint64_t> visible_rows(const ValueTable& table);

// The rows a cell command works on.
struct CellSelection {
    std::uint64_t start = 0;         // first selected row
    std::uint64_t end = 0;           // last selected row, lowered to the table's last row
    std::vector<std::uint64_t> rows;  // ascending; continuation rows of register tables left out
};

// The selection from `start` to `end` (both included, start not above end). Rows past
// the table's end are dropped; a selection that starts past it, and any selection of
// an empty table, has no rows.
CellSelection selected_cell_indices(const ValueTable& table, std::uint64_t start, std::uint64_t end);

// The last row of the range from `start` to `end` that the table still holds, or
// nothing when the range holds none of its rows (a table that shrank meanwhile).
std::optional<std::uint64_t> last_row_in_range(const ValueTable& table, std::uint64_t start,
                                               std::uint64_t end);

// The registers of a row's value: from the row on, as many as its format takes,
// never past the end of the table.
std::span<const std::uint16_t> row_registers(const ValueTable& table, std::uint64_t row);

// Stores a value's registers from the row on, as far as the table reaches: a value
// whose format runs past the end (after a resize) is cut, never written beyond it.
// Returns the number of registers stored.
std::size_t store_cell_registers(ValueTable& table, std::uint64_t row,
                                 std::span<const std::uint16_t> regs);

// Rows at or beyond the end give "", 0 and 0.0.
std::string cell_text(const ValueTable& table, std::uint64_t row, bool pad);
CellNumber cell_number(const ValueTable& table, std::uint64_t row);
double scaled_value(const ValueTable& table, std::uint64_t row);

}  // namespace kestrix
