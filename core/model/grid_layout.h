// The arithmetic of a poll window's value grid, without any drawing: where each table
// row sits in the grid's columns, the address texts, the colour rules and the cell font
// of a row, and the keyboard moves of the cursor. The GUI's grid (app/ui/value_grid.h)
// draws from these; tests call them directly.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "core/model/entry.h"
#include "core/model/table.h"

namespace kestrix {

// How one frame of the grid lays the table out.
struct GridLayout {
    std::uint64_t rows = 0;              // rows of the table, continuation rows included
    std::uint64_t rows_per_column = 1;   // lines of every grid column
    std::uint64_t columns = 1;           // grid columns, at least 1
    std::uint64_t offset = 0;            // blank lines before the first row in column 0
    std::uint32_t address = 0;           // start address of the table
    bool fit = false;                    // one column holding every row
};

// RowsDialog 0..3: 10/20/50/100 lines per column (16/32/64/128 with hex addresses), the
// first column starting at the address's multiple of that; 4 and above: one column.
GridLayout grid_layout(const ValueTable& table, std::uint32_t rows_dialog, bool hex_mode);

// The table row shown on a line (0-based) of a grid column; nothing for a blank cell.
std::optional<std::uint64_t> grid_row_at(const GridLayout& layout, std::uint64_t column, std::uint64_t line);

struct GridCell {
    std::uint64_t column = 0;
    std::uint64_t line = 0;
    bool operator==(const GridCell&) const = default;
};
// Where a table row is drawn.
GridCell grid_cell_of_row(const GridLayout& layout, std::uint64_t row);

// The header text of a grid column ("4x0001", "00020", "000A"), as grid_address_label.
std::string grid_column_header(const GridLayout& layout, std::uint64_t column, std::uint8_t function,
                               std::uint32_t quantity, bool one_based, bool hex_mode);

// The "{} = " prefix of a value cell with the row's address: the column's first address
// plus the line, plus 1 when one-based; upper-case hex without leading zeros in hex mode
// (zero-based only), else decimal.
std::string grid_address_prefix(const GridLayout& layout, std::uint64_t column, std::uint64_t line,
                                bool one_based, bool hex_mode);

// The leading digit class of one-based addresses by function code.
enum class AddressKind : std::uint8_t { coils = 0, discrete_inputs = 1, holding_registers = 2, input_registers = 3 };
AddressKind address_kind(std::uint8_t function);

// ---- colours ----

// A colour 0x00BBGGRR is set when its top byte is 0.
constexpr bool color_is_set(std::uint32_t color) { return (color >> 24) == 0; }

// The number the colour rules compare: the bit of a coil row, else the row's decoded
// value (scaled where the row scales), as a double. Nothing for a continuation row of a
// register table, whose rules are never evaluated.
std::optional<double> rule_number(const ValueTable& table, std::uint64_t row);

// Whether one rule matches the number. Bit-and works only on rows of format 0 or 1: the
// operand truncated toward zero (saturating, NaN as 0) AND the raw 16-bit value.
bool rule_matches(ConditionalOperator op, double operand, double number, DisplayFormat format,
                  std::uint16_t raw);

// The text and back colours a row is drawn in (0x00BBGGRR); nothing where the grid's
// default applies. Rule 1 first, then rule 2, else the normal colours; a rule's colours
// never fall back to the normal ones.
struct CellColors {
    std::optional<std::uint32_t> text;
    std::optional<std::uint32_t> back;
    bool operator==(const CellColors&) const = default;
};
CellColors cell_colors(const ValueTable& table, std::uint64_t row);

// The look a cell's font record asks for: a text size (|height| clamped to 6..48), the
// strong style for a weight of 600 or more, italic. Records shorter than 28 bytes, and
// absent ones, ask for nothing.
struct CellFontStyle {
    std::optional<float> size;
    bool strong = false;
    bool italic = false;
    bool operator==(const CellFontStyle&) const = default;
};
CellFontStyle cell_font_style(const std::optional<FontBytes>& font);

// ---- selection and keyboard moves ----

// One keyboard move of the cursor: the kind in the low byte, plus kGridMoveExtend when
// Shift extends the selection. Back-tab never extends.
using GridMove = std::uint16_t;
enum class GridMoveKind : std::uint8_t {
    up = 0, down = 1, left = 2, right = 3, tab = 4, back_tab = 5, home = 6, end = 7, page_up = 8, page_down = 9,
};
inline constexpr GridMove kGridMoveExtend = 256;
constexpr GridMove grid_move(GridMoveKind kind, bool extend = false) {
    return static_cast<GridMove>(static_cast<GridMove>(kind) + (extend ? kGridMoveExtend : 0));
}

struct GridSelection {
    std::uint64_t anchor = 0;
    std::uint64_t cursor = 0;
    bool operator==(const GridSelection&) const = default;
};

// The selection after a move. Left/right and the page keys move by a grid column's
// lines; the target is clamped to the table; in a register table a continuation row is
// stepped over in the direction of the move, and when that finds no row the cursor
// stays. An empty table does not move.
GridSelection apply_grid_move(const ValueTable& table, std::uint32_t rows_dialog, bool hex_mode,
                              GridSelection selection, GridMove move);

// Whether a row is the continuation of a multi-register value in a register table.
bool is_continuation_row(const ValueTable& table, std::uint64_t row);

// ---- the value texts kept between frames ----

// One value cell's text (cell_text, not padded) with its measured widths, and what it was
// made from: it is made again only when one of those changes.
struct GridCellText {
    std::string text;
    float width = 0;       // in the style that sizes the value columns
    float draw_width = 0;  // in the style the cells are drawn in
    std::array<std::uint16_t, 4> regs{};
    std::uint8_t reg_count = 0;
    DisplayFormat format = 0;
    bool bit_function = false;
    Scale scale;
    ValueNames names;  // kept only while enabled
    bool valid = false;
};

struct GridTextCache {
    std::vector<GridCellText> rows;
    float widest = 0;                  // the largest width of all rows
    const void* measured_with = nullptr;  // the fonts of the widths; others measure anew
    std::uint64_t texts_made = 0;      // texts formatted so far
};

// Widths of a text: (column-sizing style, drawing style).
using GridTextMeasure = std::function<std::array<float, 2>(std::string_view)>;

// Brings the texts of every row up to date with the table: a row whose registers,
// format, scaling or value names changed (or every row, when the fonts changed) gets a
// new text and new widths; the others stay as they are. Keeps `widest` current.
void refresh_grid_texts(GridTextCache& cache, const ValueTable& table, const GridTextMeasure& measure,
                        const void* fonts);

}  // namespace kestrix
