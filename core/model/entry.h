// Value entry (the editor's first text and the parsing of typed values) and the
// address labels of the grid's columns and lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/model/table.h"

namespace kestrix {

// The text the cell editor starts with.
std::string cell_edit_text(const ValueTable& table, std::uint64_t row);

// The state a coil (or discrete input) editor starts with: the one a text typed on the
// cell begins with ('1' On, '0' Off), else the row's own (its value odd). A text typed on
// a register counts for nothing here.
bool coil_edit_state(const ValueTable& table, std::uint64_t row, std::optional<std::string_view> typed_text);

// Whether a value of the format is typed in the scaled units of the scale: the scale is
// on and the format scalable. parse_cell_entry then turns the value back into the raw one.
bool scaled_entry(DisplayFormat format, const Scale& scale);

// The registers (1, 2 or 4) a typed text stands for in the format, or the message
// to show the user.
Result<std::vector<std::uint16_t>, std::string> parse_cell_entry(DisplayFormat format,
                                                                 const Scale& scale,
                                                                 std::string_view text);

// The state a text typed or pasted on a coil (or discrete input) stands for: "1" or "on"
// is On, "0" or "off" Off, in any letter case and with white space around; any other text
// gives the message to show the user.
Result<bool, std::string> parse_coil_entry(std::string_view text);

// Whether a text typed on a cell of the format (with the scale) may begin with the
// character: the first characters of the texts parse_cell_entry reads, for example the
// hexadecimal digits for hex cells, also the sign for signed cells, and the point for
// float and scaled cells. White space never starts a value, nor anything in a
// continuation row.
bool starts_cell_entry(DisplayFormat format, const Scale& scale, char c);

// Whether typing the character on the row's cell starts editing it: for registers as
// starts_cell_entry in the row's format and scale; for coils and discrete inputs (edited
// as On or Off) the digits 0 and 1, the state typed. False for a row beyond the table.
bool starts_cell_edit(const ValueTable& table, std::uint64_t row, char c);

// The column layout of a poll window's grid.
struct ColumnLayout {
    std::uint64_t rows = 0;               // rows of the table
    std::uint32_t rows_per_column = 10;   // ignored in the one-column layout
    std::uint32_t start_address = 0;
    bool one_column = false;
};

// Rows per grid column for a RowsDialog choice: 10, 20, 50, 100 (16, 32, 64, 128 with
// hex addresses) for 0..3; nothing (one column holding every row) for any other value.
std::optional<std::uint32_t> rows_per_column(std::uint32_t rows_dialog, bool hex_mode);

// How the grid lays a table out: columns of `rows_per_column` rows, the first one
// starting `offset` rows before the table's first row, so that columns begin at
// multiples of the rows per column of the address. The one-column layout holds every
// row (at least one) with no offset. There is always at least one column.
struct GridColumns {
    std::uint64_t rows_per_column = 1;
    std::uint64_t offset = 0;
    std::uint64_t columns = 1;
};

GridColumns grid_columns(const ValueTable& table, std::uint32_t rows_dialog, bool hex_mode);

struct AddressLabels {
    std::string column;  // "4x0001", "000A", "00010"
    std::string line;    // "40001 = ", "A = ", "10 = "
};

AddressLabels grid_address_label(const ColumnLayout& layout, std::uint32_t column,
                                 std::uint8_t function, std::uint32_t quantity, bool one_based,
                                 bool hex_mode);

// The digit of the PLC address style: 0 for functions 1, 5 and 15; 1 for 2; 3 for 4;
// 4 for every other code.
char plc_address_digit(std::uint8_t function);

}  // namespace kestrix
