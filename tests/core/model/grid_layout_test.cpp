/*
 * Checks how a table of registers or coils is laid out as a grid, and how its cells are labelled,
 * coloured, styled and moved through. The layout is computed first from the start address, the row
 * count and the chosen lines per column; headers, address prefixes and cursor moves then depend on
 * it. Colours come from the row's number after scaling, tested against two rules in order. Rows
 * that hold the rest of a wider value have no number of their own, so rules pass over them and the
 * cursor skips them. Most tests are tables of cases, so a new rule can be added as one more row.
 */
#include "core/model/grid_layout.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kestrix {
namespace {

// Outside fit mode the offset is the address modulo the lines per column, and the columns are
// (offset + quantity) divided by the lines, rounded up. Address 5 with 30 rows and 20 lines gives
// offset 5 and 35 / 20, so 2 columns. In fit mode the single column has one line per row and no
// offset, and an empty table still gets one line, so there is no zero to divide by.
TEST(GridLayout, ColumnsOffsetsAndBlankLeadingCells) {
    struct Case {
        std::uint32_t address, quantity, rows_dialog;
        bool hex;
        std::uint64_t per_column, columns, offset;
        bool fit;
    };
    const Case cases[] = {
        {5, 30, 1, false, 20, 2, 5, false},    // 20 lines, starting 5 lines in
        {0, 10, 0, false, 10, 1, 0, false},
        {0, 11, 0, false, 10, 2, 0, false},
        {9, 30, 0, true, 16, 3, 9, false},     // hex: 16 lines
        {123, 7, 4, false, 7, 1, 0, true},     // one column, no leading blanks
        {7, 0, 4, false, 1, 1, 0, true},       // empty table: one column
        {7, 0, 2, false, 50, 1, 7, false},
        {100, 125, 3, false, 100, 2, 0, false},
    };
    for (const Case& c : cases) {
        const ValueTable t = new_value_table(3, c.address, c.quantity, false);
        const GridLayout g = grid_layout(t, c.rows_dialog, c.hex);
        EXPECT_EQ(g.rows_per_column, c.per_column) << c.address << "/" << c.quantity;
        EXPECT_EQ(g.columns, c.columns) << c.address << "/" << c.quantity;
        EXPECT_EQ(g.offset, c.offset) << c.address << "/" << c.quantity;
        EXPECT_EQ(g.fit, c.fit);
    }

    // RowsDialog 1, start 5, 30 rows: column 0 blank on lines 0..4, rows 0..14 on 5..19;
    // column 1 rows 15..29; nothing below.
    const GridLayout g = grid_layout(new_value_table(3, 5, 30, false), 1, false);
    // The first lines of column 0 belong to addresses before the table and have no row. The same
    // empty answer is given below the last row, in a column that does not exist and on a line past
    // the column's end.
    for (std::uint64_t line = 0; line < 5; ++line) EXPECT_EQ(grid_row_at(g, 0, line), std::nullopt);
    EXPECT_EQ(grid_row_at(g, 0, 5), 0u);
    EXPECT_EQ(grid_row_at(g, 0, 19), 14u);
    EXPECT_EQ(grid_row_at(g, 1, 0), 15u);
    EXPECT_EQ(grid_row_at(g, 1, 14), 29u);
    EXPECT_EQ(grid_row_at(g, 1, 15), std::nullopt);
    EXPECT_EQ(grid_row_at(g, 2, 0), std::nullopt);
    EXPECT_EQ(grid_row_at(g, 0, 20), std::nullopt);
    for (std::uint64_t row = 0; row < 30; ++row) {
        const GridCell cell = grid_cell_of_row(g, row);
        EXPECT_EQ(grid_row_at(g, cell.column, cell.line), row);
    }
}

TEST(GridLayout, HeadersAndAddressPrefixesInEveryForm) {
    struct Case {
        std::uint8_t function;
        std::uint32_t address, quantity, rows_dialog;
        bool one_based, hex;
        std::uint64_t column, line;
        std::string header, prefix;
    };
    const Case cases[] = {
        {3, 5, 30, 1, false, false, 0, 5, "00000", "5 = "},
        {3, 5, 30, 1, false, false, 1, 0, "00020", "20 = "},
        {3, 5, 30, 1, true, false, 1, 0, "4x0021", "21 = "},   // no register-kind digit in the prefix
        {4, 0, 10, 0, true, false, 0, 0, "3x0001", "1 = "},
        {2, 0, 10, 0, true, false, 0, 3, "1x0001", "4 = "},
        {1, 0, 10, 0, true, false, 0, 0, "0x0001", "1 = "},
        {3, 9, 40, 0, false, true, 1, 10, "0010", "1A = "},
        {3, 9, 40, 0, true, true, 0, 9, "4x0001", "10 = "},   // one-based wins over hex for the prefix
        {3, 123, 7, 4, false, false, 0, 2, "00123", "125 = "},  // one column: its first row's address
        {3, 9998, 2, 4, true, false, 0, 1, "4x09999", "10000 = "},
    };
    for (const Case& c : cases) {
        const ValueTable t = new_value_table(c.function, c.address, c.quantity, false);
        const GridLayout g = grid_layout(t, c.rows_dialog, c.hex);
        EXPECT_EQ(grid_column_header(g, c.column, c.function, c.quantity, c.one_based, c.hex), c.header)
            << c.header;
        EXPECT_EQ(grid_address_prefix(g, c.column, c.line, c.one_based, c.hex), c.prefix) << c.prefix;
    }
    // Write functions count as the kind they write to: 5 goes with the coils and 16 with the
    // holding registers.
    EXPECT_EQ(address_kind(5), AddressKind::coils);
    EXPECT_EQ(address_kind(2), AddressKind::discrete_inputs);
    EXPECT_EQ(address_kind(4), AddressKind::input_registers);
    EXPECT_EQ(address_kind(16), AddressKind::holding_registers);
}

// Stored colours keep red in the lowest byte, so the layout is 0x00BBGGRR and not the more common
// 0x00RRGGBB.
constexpr std::uint32_t kStoredRed = 0x000000FF, kStoredGreen = 0x0000FF00, kStoredBlue = 0x00FF0000, kStoredWhite = 0x00FFFFFF;

// Rule 1 is tried first, rule 2 only if it fails, and the normal colours apply if neither matches.
// When both match, as with 5 equal to 5 twice, rule 1 wins.
TEST(GridColors, RulesChooseTheColours) {
    struct Case {
        const char* what;
        std::uint8_t function;
        DisplayFormat format;
        std::vector<std::uint16_t> values;
        ConditionalOperator op1;
        double c1;
        ConditionalOperator op2;
        double c2;
        CellColors expected;
    };
    using Op = ConditionalOperator;
    // The bit-and rule matches when the value and the operand share a set bit: 1 & 32769 (0x8001)
    // has bit 0 in common, 2 & 1 has none. A coil is judged by its lowest bit, so a stored 3
    // counts as 1. NaN fails each comparison, even "at most 1e300" and "above -1e300" together.
    const Case cases[] = {
        {"no rule: normal colours", 3, 0, {5, 0}, Op::none, 0, Op::none, 0, {kStoredWhite, kStoredBlue}},
        {"rule 1 equal", 3, 0, {5, 0}, Op::equal, 5, Op::equal, 5, {kStoredRed, kStoredRed}},
        {"rule 2 when rule 1 fails", 3, 0, {5, 0}, Op::greater, 5, Op::less_equal, 5, {kStoredGreen, kStoredGreen}},
        {"signed value below zero", 3, 0, {0xFFFF, 0}, Op::less, 0, Op::none, 0, {kStoredRed, kStoredRed}},
        {"greater-equal at the edge", 3, 1, {7, 0}, Op::greater_equal, 7, Op::none, 0, {kStoredRed, kStoredRed}},
        {"operator above 6 never matches", 3, 0, {5, 0}, static_cast<Op>(7), 5, Op::none, 0, {kStoredWhite, kStoredBlue}},
        {"bit-and on unsigned 0x8001 & 1", 3, 1, {1, 0}, Op::bit_and, 32769, Op::none, 0, {kStoredRed, kStoredRed}},
        {"bit-and without a common bit", 3, 1, {2, 0}, Op::bit_and, 1, Op::none, 0, {kStoredWhite, kStoredBlue}},
        {"bit-and on a float never matches", 3, 5, {0x3F80, 0}, Op::bit_and, 0xFFFF, Op::none, 0, {kStoredWhite, kStoredBlue}},
        {"float compared as a number", 3, 5, {0x3F80, 0}, Op::equal, 1.0, Op::none, 0, {kStoredRed, kStoredRed}},
        {"coil: the bit", 1, 0, {3, 0}, Op::equal, 1, Op::none, 0, {kStoredRed, kStoredRed}},
        {"NaN float matches nothing", 3, 5, {0x7FC0, 0}, Op::less_equal, 1e300, Op::greater, -1e300, {kStoredWhite, kStoredBlue}},
    };
    for (const Case& c : cases) {
        ValueTable t = new_value_table(c.function, 0, 2, false);
        t.values = c.values;
        t.formats[0] = c.format;
        // A 32-bit value in row 0 also takes the register of row 1, so that row must be marked as
        // its continuation to make the table consistent.
        if (is_multi_register(c.format)) t.formats[1] = kContinuationFormat;
        CellAttributes& a = t.cells[0];
        a.text = kStoredWhite;
        a.back = kStoredBlue;
        a.text_rule1 = a.back_rule1 = kStoredRed;
        a.text_rule2 = a.back_rule2 = kStoredGreen;
        a.conditional1 = c.op1;
        a.compare1 = c.c1;
        a.conditional2 = c.op2;
        a.compare2 = c.c2;
        EXPECT_EQ(cell_colors(t, 0), c.expected) << c.what;
    }
}

TEST(GridColors, UnsetColoursScalingAndContinuationRows) {
    ValueTable t = new_value_table(3, 0, 2, false);
    // 0xFF000000 leaves the default; a set rule colour does not fall back to the normal one.
    t.cells[0].back = kColorUnset;
    t.cells[0].text = kStoredWhite;
    t.cells[0].conditional1 = ConditionalOperator::equal;
    // The rule matches because the row still holds 0, equal to the untouched compare value. Its
    // unset text colour then means the default colour, so the white set above must not come
    // through, and the text result is empty.
    t.cells[0].text_rule1 = kColorUnset;
    t.cells[0].back_rule1 = 0x000000FF;
    EXPECT_EQ(cell_colors(t, 0), (CellColors{std::nullopt, 0x000000FFu}));

    // The rules compare the scaled value: raw 100 shows as 10.
    t.values[1] = 100;
    // Switching scaling on with its initial settings divides by ten here. Comparing the raw 100
    // with 10 would fail, which tells the two readings apart.
    t.scales[1].enabled = true;
    t.cells[1].conditional1 = ConditionalOperator::equal;
    t.cells[1].compare1 = 10;
    t.cells[1].back_rule1 = kStoredRed;
    EXPECT_EQ(cell_colors(t, 1).back, kStoredRed);
    EXPECT_EQ(rule_number(t, 1), 10.0);

    // A continuation row never matches a rule and keeps its normal colours.
    ValueTable w = new_value_table(3, 0, 2, false);
    w.formats = {9, kContinuationFormat};
    w.cells[1].conditional1 = ConditionalOperator::equal;
    // The register of row 1 is 0, so this rule would match if the row were wrongly read as a
    // number in its own right.
    w.cells[1].compare1 = 0;
    w.cells[1].back_rule1 = kStoredRed;
    w.cells[1].back = kStoredBlue;
    EXPECT_EQ(rule_number(w, 1), std::nullopt);
    EXPECT_EQ(cell_colors(w, 1).back, kStoredBlue);
    EXPECT_TRUE(is_continuation_row(w, 1));
    EXPECT_FALSE(is_continuation_row(w, 0));

    // Bit-and operands truncate toward zero and saturate.
    EXPECT_TRUE(rule_matches(ConditionalOperator::bit_and, 1.9, 0, 1, 1));
    EXPECT_FALSE(rule_matches(ConditionalOperator::bit_and, std::nan(""), 0, 1, 0xFFFF));
    EXPECT_TRUE(rule_matches(ConditionalOperator::bit_and, 1e30, 0, 0, 0x8000));
}

// The sign of the height does not matter for the size, which is held between 6 and 48: a height of
// -100 ends at 48 and 3 at 6. Weight 700 is bold and 599 is not. A height of 0 gives no size at
// all, which is different from the smallest size.
TEST(GridFonts, FontRecordsGiveSizeWeightAndItalic) {
    EXPECT_EQ(cell_font_style(std::nullopt), CellFontStyle{});
    FontRecord r;
    r.height = -100;
    r.weight = 700;
    r.italic = 1;
    EXPECT_EQ(cell_font_style(encode_font(r)), (CellFontStyle{48.0f, true, true}));
    r.height = 3;
    r.weight = 599;
    r.italic = 0;
    EXPECT_EQ(cell_font_style(encode_font(r)), (CellFontStyle{6.0f, false, false}));
    r.height = 0;
    EXPECT_EQ(cell_font_style(encode_font(r)).size, std::nullopt);
}

// Left, right and the page keys move by one column's worth of rows, 20 here, and are clamped to
// the table: 25 + 20 stops at row 29. The clamp comes before the skip. From cursor 99, the
// position first becomes 29, up leads to 28, and as that row is a continuation the cursor goes on
// to 27.
TEST(GridMoves, EveryKeyMove) {
    using K = GridMoveKind;
    // 30 holding registers at address 5, 20 lines per column; rows 10..11 are one 32-bit
    // value, rows 27..28 another.
    ValueTable t = new_value_table(3, 5, 30, false);
    t.formats[10] = 9;
    t.formats[11] = kContinuationFormat;
    t.formats[27] = 9;
    t.formats[28] = kContinuationFormat;
    struct Case {
        std::uint64_t cursor;
        GridMove move;
        // The selection holds the anchor first and the cursor second. Without Shift both move
        // together, so {5, 6} comes only from an extended selection.
        GridSelection expected;
    };
    const Case cases[] = {
        {5, grid_move(K::up), {4, 4}},
        {0, grid_move(K::up), {0, 0}},                 // up from the first row stays
        {5, grid_move(K::down), {6, 6}},
        {5, grid_move(K::down, true), {5, 6}},         // Shift keeps the anchor
        {5, grid_move(K::tab), {6, 6}},
        {5, grid_move(K::back_tab), {4, 4}},
        {5, grid_move(K::left), {0, 0}},               // clamps at 0
        {25, grid_move(K::left), {5, 5}},
        {5, grid_move(K::right), {25, 25}},
        {5, grid_move(K::page_down), {25, 25}},
        {25, grid_move(K::page_down), {29, 29}},       // clamps to the last row
        {25, grid_move(K::page_up), {5, 5}},
        {7, grid_move(K::home), {0, 0}},
        {7, grid_move(K::end), {29, 29}},
        {29, grid_move(K::up), {27, 27}},
        {9, grid_move(K::down), {10, 10}},
        {10, grid_move(K::down), {12, 12}},            // skips the continuation row forward
        {12, grid_move(K::up), {10, 10}},              // and backward
        {99, grid_move(K::up), {27, 27}},              // a cursor beyond the table counts as the last row
    };
    for (const Case& c : cases) {
        EXPECT_EQ(apply_grid_move(t, 1, false, {c.cursor, c.cursor}, c.move), c.expected)
            << "cursor " << c.cursor << " move " << c.move;
    }
    // A continuation at the first or the last row is never reached: the cursor stays.
    ValueTable odd = new_value_table(3, 0, 4, false);
    // Skipping goes on in the direction of the move and does not turn back at the edge. End from
    // row 1 reaches row 3, a continuation with nothing after it, so the selection stays at 1
    // although row 2 could be selected.
    odd.formats = {kContinuationFormat, 0, 9, kContinuationFormat};
    EXPECT_EQ(apply_grid_move(odd, 0, false, {1, 1}, grid_move(K::up)), (GridSelection{1, 1}));
    EXPECT_EQ(apply_grid_move(odd, 0, false, {1, 1}, grid_move(K::end)), (GridSelection{1, 1}));
    EXPECT_EQ(apply_grid_move(odd, 0, false, {2, 2}, grid_move(K::home)), (GridSelection{2, 2}));
    // Coils have no continuation rows; an empty table never moves.
    ValueTable coils = new_value_table(1, 0, 3, false);
    // The continuation mark is put there on purpose: formats have no meaning for coils, so the
    // cursor must still stop on row 1.
    coils.formats = {0, kContinuationFormat, 0};
    EXPECT_EQ(apply_grid_move(coils, 0, false, {0, 0}, grid_move(K::down)), (GridSelection{1, 1}));
    // The uneven selection {4, 2} shows that an empty table returns its input untouched, without
    // clamping it or joining anchor and cursor.
    EXPECT_EQ(apply_grid_move(new_value_table(3, 0, 0, false), 0, false, {4, 2}, grid_move(K::down)),
              (GridSelection{4, 2}));
    // Hex mode: 16 lines per column.
    EXPECT_EQ(apply_grid_move(new_value_table(3, 0, 40, false), 0, true, {0, 0}, grid_move(K::right)),
              (GridSelection{16, 16}));
}

}  // namespace
}  // namespace kestrix
