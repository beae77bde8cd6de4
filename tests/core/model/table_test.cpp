/*
 * Tests the value table, in which a row has a format, a value and optional extras such as a scale,
 * names and colours. A value wider than one register has its format on its first row and the
 * marker 16 on the rows after it, and most cases here are about keeping those groups whole when
 * formats or sizes change. Other tests read cells back as text or numbers, and check that extras
 * are stored just for the rows that need them. Tables for bit functions ignore formats altogether.
 */
#include "core/model/table.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrix {
namespace {

using Formats = std::vector<DisplayFormat>;

ValueTable registers(std::uint32_t rows) { return new_value_table(3, 0, rows, false); }

// Writes the formats straight into the table, past the checks of set_row_format, so a test can
// start from a layout those checks would refuse.
ValueTable with_formats(Formats formats) {
    // The size has to be read here, before the next line moves the list away.
    ValueTable t = registers(static_cast<std::uint32_t>(formats.size()));
    t.formats = std::move(formats);
    return t;
}

TEST(ValueTableBuild, RowsFollowQuantityAndDoubleRows) {
    // Doubling applies to registers, 10 becoming 20, and leaves a coil table at 10 rows.
    EXPECT_EQ(new_value_table(3, 0, 10, true).rows, 20u);
    EXPECT_EQ(new_value_table(1, 0, 10, true).rows, 10u);
    ValueTable t = new_value_table(3, 100, 4, false);
    EXPECT_EQ(t.formats, Formats(4, 0));
    EXPECT_EQ(t.chart_links.size(), 4u);
    EXPECT_EQ(t.scales[0], Scale{});
    EXPECT_EQ(t.cells[0].text, kColorUnset);
}

TEST(ValueTableBuild, ResizeKeepsRowsAndDoesNotRepairFormats) {
    ValueTable t = registers(4);
    ASSERT_TRUE(set_row_format(t, 2, 5));
    t.values = {1, 2, 3, 4};
    t.cells[1].name = "kept";
    // The cut falls between rows 2 and 3, which held one 32-bit value. Row 2 keeps format 5
    // although its second row is gone, so readers must cope with a value that runs past the end.
    resize_table(t, 3, 0, 3, false);
    EXPECT_EQ(t.rows, 3u);
    EXPECT_EQ(t.formats, (Formats{0, 0, 5}));
    EXPECT_EQ(t.values, (std::vector<std::uint16_t>{1, 2, 3}));
    EXPECT_EQ(t.cells[1].name, "kept");
    // The cut value reads its missing register as 0.
    t.values[2] = 0x3F80;
    EXPECT_EQ(cell_text(t, 2, false), "1");
    resize_table(t, 3, 0, 5, false);
    EXPECT_EQ(t.values.size(), 5u);
    EXPECT_EQ(t.bit_names.size(), 5u);
}

TEST(ValueTableBuild, RowsHoldOnlyTheRecordsTheyWereGiven) {
    // Counts the records held over the four optional columns. Rows that were given nothing should
    // add nothing.
    auto stored_records = [](const ValueTable& t) {
        return t.cells.stored().size() + t.scales.stored().size() + t.value_names.stored().size() +
               t.bit_names.stored().size();
    };
    ValueTable t = registers(125);
    set_format_all(t, 5);
    EXPECT_EQ(stored_records(t), 0u);

    // Formats that clear a row's records free it again.
    t.scales[0].enabled = true;
    t.value_names[0].enabled = true;
    t.bit_names[0].names[2] = "b";
    t.cells[0].back = 0x00FF00;
    t.cells[2].name = "kept";
    t.cells[2].text = 0x123456;
    ASSERT_TRUE(set_row_format(t, 0, 2));
    ASSERT_TRUE(set_row_format(t, 2, 0));
    // Row 0 had a scale, value names, a bit name and a colour, and format 2 clears them all, so
    // its records go. Row 2 loses its text colour but keeps its name, which leaves one record.
    EXPECT_EQ(stored_records(t), 1u);
    EXPECT_EQ(t.cells[2].name, "kept");
    EXPECT_EQ(t.cells[2].text, kColorUnset);

    // A row given the default record reads and compares as one never given any.
    ValueTable u = registers(125);
    set_format_all(u, 5);
    ASSERT_TRUE(set_row_format(u, 0, 2));
    ASSERT_TRUE(set_row_format(u, 2, 0));
    u.cells[2].name = "kept";
    u.scales[7] = Scale{};
    // Storing a default record through set leaves no entry behind, as the count below shows.
    u.bit_names.set(9, BinNames{});
    EXPECT_EQ(t, u);
    EXPECT_EQ(u.bit_names.stored().count(9), 0u);
    u.scales[7].precision = 3;
    EXPECT_NE(t, u);

    // Rows cut off by a resize take their records with them.
    resize_table(u, 3, 0, 5, false);
    // Growing again must not bring old extras back: row 7 was cut off and returns with a default
    // scale, while row 2 was inside the five rows and keeps its name.
    resize_table(u, 3, 0, 125, false);
    EXPECT_EQ(u.scales[7], Scale{});
    EXPECT_EQ(u.cells[2].name, "kept");
}

TEST(ValueTableBuild, StoringNeverWritesPastTheEnd) {
    ValueTable t = registers(4);
    ASSERT_TRUE(set_row_format(t, 0, 7));
    resize_table(t, 3, 0, 2, false);  // the double now runs past the end
    const std::vector<std::uint16_t> regs = encode_value(t.formats[0], CellNumber::from_float(1.0));
    ASSERT_EQ(regs.size(), 4u);
    // The double 1.0 encodes to 0x3FF0, 0, 0, 0, but two rows are left. The first two registers
    // are stored, and the return value tells how many fitted.
    EXPECT_EQ(store_cell_registers(t, 0, regs), 2u);
    EXPECT_EQ(t.values, (std::vector<std::uint16_t>{0x3FF0, 0}));
    EXPECT_EQ(t.values.size(), 2u);
    EXPECT_EQ(store_cell_registers(t, 5, regs), 0u);
    // Reading past the end is allowed and gives an empty text or the number 0.
    EXPECT_EQ(cell_text(t, 2, false), "");
    EXPECT_EQ(cell_number(t, 9), CellNumber::from_uint(0));
}

TEST(RowFormat, RefusesWhatDoesNotFit) {
    ValueTable t = registers(10);
    // Three separate refusals: a 32-bit value on the last row has no second row, 16 is a
    // continuation marker and cannot be chosen, and row 10 lies past the end. None of them may
    // change a format.
    EXPECT_FALSE(set_row_format(t, 9, 5));
    EXPECT_FALSE(set_row_format(t, 0, 16));
    EXPECT_FALSE(set_row_format(t, 10, 0));
    EXPECT_EQ(t.formats, Formats(10, 0));
    ValueTable coils = new_value_table(1, 0, 4, false);
    EXPECT_FALSE(set_row_format(coils, 0, 1));
}

TEST(RowFormat, DissolvesOverlappedValues) {
    struct Case { Formats before; std::uint64_t row; DisplayFormat f; Formats after; };
    // A group that loses one of its rows falls apart, and its remaining rows go back to format 0.
    // In the first case the double on rows 0 to 3 loses rows 2 and 3 to a 32-bit value, so rows 0
    // and 1 become 0. In the fourth, a new pair on rows 0 and 1 takes the head of the pair on rows
    // 1 and 2, which leaves row 2 as 0.
    const Case cases[] = {
        {{7, 16, 16, 16}, 2, 5, {0, 0, 5, 16}},
        {{5, 16, 5, 16, 0}, 1, 7, {0, 7, 16, 16, 16}},
        {{5, 16, 0, 0}, 0, 1, {1, 0, 0, 0}},
        {{0, 9, 16, 0}, 0, 5, {5, 16, 0, 0}},
        {{0, 0, 5, 16}, 1, 25, {0, 0, 0, 0}},  // refused: does not fit
        {{0, 0, 0, 0, 0}, 1, 25, {0, 25, 16, 16, 16}},
    };
    for (const Case& c : cases) {
        ValueTable t = with_formats(c.before);
        set_row_format(t, c.row, c.f);
        // Format 25 needs four rows, and just three are left from row 1. A refusal has to leave
        // the whole layout alone, including the pair on rows 2 and 3, so this case is compared
        // with its starting formats.
        if (c.f == 25 && c.before.size() == 4) EXPECT_EQ(t.formats, c.before);
        else EXPECT_EQ(t.formats, c.after);
    }
}

TEST(RowFormat, ClearsWhatTheNewFormatCannotShow) {
    ValueTable t = registers(4);
    // Gives row 0 one of every extra again, because each format change below strips some of them.
    auto dress = [&] {
        t.scales[0].enabled = true;
        t.value_names[0] = ValueNames{{{1, "one"}}, true};
        t.bit_names[0].names[3] = "bit3";
        t.cells[0].name = "pump";
        t.cells[0].font = FontBytes{};
        t.cells[0].back = 0x00FF00;
        t.cells[0].conditional1 = ConditionalOperator::greater;
        t.cells[0].cnc = true;
    };
    dress();
    // What survives depends on the new format. Of the scale, value names and bit names, format 3
    // keeps just the bit names, 2 keeps none, 1 keeps the scale and value names, and 5 keeps the
    // scale. Name and font stay, while the colour, the condition and the cnc flag are reset.
    set_row_format(t, 0, 3);
    EXPECT_FALSE(t.scales[0].enabled);
    EXPECT_FALSE(t.value_names[0].enabled);
    EXPECT_EQ(t.bit_names[0].names[3], "bit3");
    EXPECT_EQ(t.cells[0].name, "pump");
    EXPECT_TRUE(t.cells[0].font.has_value());
    EXPECT_EQ(t.cells[0].back, kColorUnset);
    EXPECT_EQ(t.cells[0].conditional1, ConditionalOperator::none);
    EXPECT_FALSE(t.cells[0].cnc);

    dress();
    set_row_format(t, 0, 2);
    EXPECT_FALSE(t.scales[0].enabled);
    EXPECT_EQ(t.bit_names[0].names[3], "");

    dress();
    set_row_format(t, 0, 1);
    EXPECT_TRUE(t.scales[0].enabled);
    EXPECT_TRUE(t.value_names[0].enabled);
    EXPECT_EQ(t.bit_names[0].names[3], "");

    dress();
    set_row_format(t, 0, 5);
    EXPECT_TRUE(t.scales[0].enabled);
    EXPECT_FALSE(t.value_names[0].enabled);

    // Continuation rows lose their extras but keep name and value.
    t.cells[1].name = "second";
    t.values[1] = 9;
    t.scales[1].enabled = true;
    t.cells[1].text = 0x123456;
    set_row_format(t, 0, 7);
    EXPECT_EQ(t.formats, (Formats{7, 16, 16, 16}));
    EXPECT_EQ(t.cells[1].name, "second");
    EXPECT_EQ(t.values[1], 9);
    EXPECT_FALSE(t.scales[1].enabled);
    EXPECT_EQ(t.cells[1].text, kColorUnset);
}

TEST(Formats, SetAllAndNormalise) {
    ValueTable t = registers(5);
    set_format_all(t, 5);
    // Five rows hold two pairs. The row left over cannot take a 32-bit value and falls back to
    // format 0.
    EXPECT_EQ(t.formats, (Formats{5, 16, 5, 16, 0}));
    set_format_all(t, 7);
    EXPECT_EQ(t.formats, (Formats{7, 16, 16, 16, 0}));

    // Repairs both kinds of damage: a marker with no value before it becomes 0, and a value with
    // no marker after it gets one. A two-row format on the last row has no room and becomes 0.
    ValueTable n = with_formats({16, 5, 0});
    normalise_formats(n);
    EXPECT_EQ(n.formats, (Formats{0, 5, 16}));
    ValueTable last = with_formats({0, 0, 9});
    normalise_formats(last);
    EXPECT_EQ(last.formats, (Formats{0, 0, 0}));
}

TEST(Formats, VisibleRows) {
    ValueTable t = with_formats({5, 16, 0, 7, 16, 16, 16});
    EXPECT_EQ(visible_rows(t), (std::vector<std::uint64_t>{0, 2, 3}));
    ValueTable coils = new_value_table(1, 0, 3, false);
    coils.formats = {5, 16, 16};
    EXPECT_EQ(visible_rows(coils), (std::vector<std::uint64_t>{0, 1, 2}));
}

TEST(CellText, ScalingAndNames) {
    ValueTable t = with_formats({1, 0, 2});
    t.values = {1000, 0xFFFF, 0x00FF};
    t.scales[0].enabled = true;
    EXPECT_EQ(cell_text(t, 0, false), "100.0");
    // Passing true pads the text on the left, here to eight characters.
    EXPECT_EQ(cell_text(t, 0, true), "   100.0");
    EXPECT_DOUBLE_EQ(scaled_value(t, 0), 100.0);

    struct Tie { double y; std::string text; };
    t.scales[0] = Scale{0, 1, 0, 1, 0, true};
    t.formats[0] = 0;
    // A half is rounded to the even neighbour, so 0.5 gives 0 and 1.5 gives 2. A small negative
    // result must show as 0 without a minus sign.
    for (const Tie& c : {Tie{0.5, "0"}, Tie{1.5, "2"}, Tie{-0.04, "0"}}) {
        t.scales[0].y2 = c.y;  // value 1 scales to y
        t.values[0] = 1;
        EXPECT_EQ(cell_text(t, 0, false), c.text) << c.y;
    }
    t.scales[0] = Scale{0, 10, 0, 100, 1, true};
    t.values[0] = 0;
    EXPECT_EQ(cell_text(t, 0, false), "0.0");
    t.scales[0] = Scale{0, 10, 0, -0.01, 1, true};
    t.values[0] = 1;  // -0.001 rounds to zero
    EXPECT_EQ(cell_text(t, 0, false), "0.0");
    t.scales[0] = Scale{0, 1, -0.0, -1, 1, true};
    t.values[0] = 0;  // (0 - 0) * -1 + -0 is negative zero
    EXPECT_FALSE(std::signbit(scaled_value(t, 0)));

    // Names are matched against the raw register 65535, even though this format shows it as -1.
    // When a value is listed twice, the first name wins.
    t.value_names[1] = ValueNames{{{65535, "minus one"}, {65535, "second"}}, true};
    EXPECT_EQ(cell_text(t, 1, true), "minus one");
    t.scales[2].enabled = true;
    t.value_names[2] = ValueNames{{{255, "x"}}, true};
    EXPECT_EQ(cell_text(t, 2, false), "0x00FF");
    EXPECT_DOUBLE_EQ(scaled_value(t, 2), 255.0);  // hex is not scalable
}

TEST(CellText, BitFunctionsAndContinuation) {
    ValueTable coils = new_value_table(1, 0, 2, false);
    // Only the lowest bit of a coil's value counts, so 3 reads as 1 and 2 as 0. The stored formats
    // 16 and 7 have no effect.
    coils.values = {3, 2};
    coils.formats = {16, 7};
    EXPECT_EQ(cell_text(coils, 0, true), "1");
    EXPECT_EQ(cell_text(coils, 1, true), "0");
    EXPECT_EQ(cell_number(coils, 0), CellNumber::from_uint(1));
    ValueTable t = with_formats({5, 16});
    EXPECT_EQ(cell_text(t, 1, true), "--");
}

TEST(CellText, ScaledNonFiniteValuesShowPlainWords) {
    ValueTable t = with_formats({5, 16});
    // The high register comes first: 0x7FC0 and 0 make a NaN, and 0xFF80 and 0 make negative
    // infinity. Scaling must not put such values through decimal rounding.
    t.values = {0x7FC0, 0};  // NaN
    t.scales[0].enabled = true;
    EXPECT_EQ(cell_text(t, 0, false), "nan");
    t.values = {0xFF80, 0};
    EXPECT_EQ(cell_text(t, 0, false), "-inf");
}


TEST(CellSelection, RowsBetweenTheIndicesWithinTheTable) {
    const ValueTable regs = with_formats({0, 5, 16, 8, 16, 3});
    ValueTable coils = new_value_table(1, 0, 3, false);
    coils.formats = {16, 16, 0};  // meaningless for bits: never filtered
    struct Case {
        const char* what;
        // The tables are held by reference, so each is a named local declared before the array of
        // cases.
        const ValueTable& table;
        std::uint64_t start, end;
        std::uint64_t want_end;
        std::vector<std::uint64_t> want_rows;
    };
    const ValueTable empty_regs = registers(0);
    const ValueTable empty_coils = new_value_table(1, 0, 0, false);
    const Case cases[] = {
        {"continuation rows left out", regs, 0, 5, 5, {0, 1, 3, 5}},
        {"only continuation rows", regs, 2, 2, 2, {}},
        {"end lowered to the last row", regs, 4, 99, 5, {5}},
        {"start past the last row", regs, 7, 9, 5, {}},
        {"bit tables keep every row", coils, 0, 2, 2, {0, 1, 2}},
        {"empty register table", empty_regs, 0, 0, 0, {}},
        {"empty coil table", empty_coils, 0, 3, 0, {}},
    };
    for (const Case& c : cases) {
        const CellSelection sel = selected_cell_indices(c.table, c.start, c.end);
        // The start is handed back untouched even when it is past the table, as with 7 in a table
        // of six rows. The end is lowered to 5, below the start, and the list of rows is then
        // empty.
        EXPECT_EQ(sel.start, c.start) << c.what;
        EXPECT_EQ(sel.end, c.want_end) << c.what;
        EXPECT_EQ(sel.rows, c.want_rows) << c.what;
    }
}

}  // namespace
}  // namespace kestrix
