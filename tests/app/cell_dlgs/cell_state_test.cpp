/*
 * Checks the state behind the cell dialogs without a GUI. open_cell_state turns a command, a table
 * and a selection into a filled dialog state or a refusal text, and the apply functions write such
 * a state back to a document. In between, the state is an independent copy, so the tests edit it,
 * and sometimes change the table as well, before they apply it. An apply function has to go by the
 * table as it is at that moment, not as it was when the dialog opened.
 */
#include "app/cell_dlgs/cell_state.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using C = Action;

// Rows: 0 signed, 1 unsigned, 2-3 float BE, 4-5 float LE byte swap, 6 binary,
// 7-8 int32, 9 signed.
ValueTable mixed_table() {
    ValueTable t = new_value_table(3, 0, 10, false);
    // A value of several rows is its own format code followed by 16 for each further row: 5, 16
    // and 4, 16 are the floats and 8, 16 is the int32. The tests below address these rows by
    // number, so the order must not change.
    t.formats = {0, 1, 5, 16, 4, 16, 3, 8, 16, 0};
    return t;
}

PollDocument document_of_table(ValueTable table) {
    PollWindow w = new_poll_window(1, table.function, table.address, table.quantity, 1000);
    // The table is moved only after its function, address and quantity were read above. It came in
    // by value, so the caller's table stays unchanged and can serve for comparison later.
    w.table = std::move(table);
    return PollDocument(std::move(w));
}

// Opens a dialog state and returns a copy in its concrete type. A refusal or a wrong type is
// recorded as a failure and gives a default State, so the test can go on without reading through a
// null pointer. The 42 is the window id that the state carries.
template <class State>
State open_as(Action command, const ValueTable& table, std::uint64_t anchor, std::uint64_t cursor) {
    auto r = open_cell_state(command, table, anchor, cursor, 42);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    const State* state = r.ok() ? r->template state_as<State>() : nullptr;
    EXPECT_TRUE(state);
    return state ? *state : State{};
}

TEST(CellDialogOpen, SelectionDecidesWhetherADialogOpens) {
    const ValueTable regs = mixed_table();
    // Coil tables take only colours and fonts; the other three commands are refused, each with its
    // own text.
    const ValueTable coils = new_value_table(1, 0, 4, false);
    const ValueTable empty = new_value_table(3, 0, 0, false);
    const ValueTable empty_coils = new_value_table(1, 0, 0, false);
    const std::string v8 = "Scaling is only allowed for 16-bit and 32-bit integers.";
    const std::string v9 = "Value names are only allowed for 16-bit integers.";
    // The byte order does not make a different data type: the two floats on rows 2 to 5 can be
    // coloured together, while signed and unsigned registers cannot.
    const std::string v10 = "Conditional colors cannot be changed when different data types are selected.";
    const std::string v14 = "No value cell(s) selected.";
    const std::string v15 = "No cell with binary format selected.";
    struct Case {
        const char* what;
        Action command;
        // Held by reference, so the tables above have to outlive the list of cases.
        const ValueTable& table;
        std::uint64_t anchor, cursor;
        std::string refusal;  // empty: the dialog opens
        // The code of the dialog kind that must open; it stays 0 and is not looked at when a
        // refusal is expected.
        std::uint8_t kind = 0;
    };
    // A continuation row does not count as a selected cell, so row 3 alone selects nothing. The
    // first row that does count decides about bit names: 5 to 7 opens because row 5 is skipped and
    // row 6 is binary, but 0 to 6 is refused because of row 0. Anchor and cursor may come in
    // either order, as in 1, 0. A selection that starts past the last row selects nothing.
    const Case cases[] = {
        {"only a continuation row: colors", C::Colors, regs, 3, 3, v14},
        {"only a continuation row: scaling", C::Scaling, regs, 3, 3, v14},
        {"only a continuation row: names", C::ValueNames, regs, 3, 3, v14},
        {"only a continuation row: font", C::Font, regs, 3, 3, v14},
        {"only a continuation row: bits", C::BinaryNames, regs, 3, 3, v15},
        {"first row binary", C::BinaryNames, regs, 6, 9, "", 20},
        {"first listed row binary", C::BinaryNames, regs, 5, 7, "", 20},
        {"first row not binary", C::BinaryNames, regs, 0, 6, v15},
        {"floats in two byte orders", C::Colors, regs, 2, 5, "", 19},
        {"float and int32", C::Colors, regs, 2, 8, v10},
        {"signed and unsigned 16-bit", C::Colors, regs, 0, 1, v10},
        {"scalable formats", C::Scaling, regs, 0, 5, "", 17},
        {"binary is not scalable", C::Scaling, regs, 0, 6, v8},
        {"16-bit integers", C::ValueNames, regs, 1, 0, "", 18},
        {"a float among them", C::ValueNames, regs, 0, 2, v9},
        {"font on a 32-bit value", C::Font, regs, 2, 3, "", 21},
        {"start past the last row", C::Colors, regs, 12, 15, v14},
        {"coils: colors", C::Colors, coils, 0, 3, "", 19},
        {"coils: font", C::Font, coils, 3, 0, "", 21},
        {"coils: scaling", C::Scaling, coils, 0, 0, v8},
        {"coils: names", C::ValueNames, coils, 0, 0, v9},
        {"coils: bit names", C::BinaryNames, coils, 0, 0, v15},
        // A table without rows selects nothing: no row outside the table is touched.
        {"empty table: colors", C::Colors, empty, 0, 0, v14},
        {"empty table: scaling", C::Scaling, empty, 0, 0, v14},
        {"empty table: names", C::ValueNames, empty, 0, 0, v14},
        {"empty table: font", C::Font, empty, 0, 0, v14},
        {"empty table: bit names", C::BinaryNames, empty, 0, 0, v15},
        {"empty coil table: colors", C::Colors, empty_coils, 0, 0, v14},
        {"empty coil table: font", C::Font, empty_coils, 0, 0, v14},
    };
    for (const Case& c : cases) {
        auto r = open_cell_state(c.command, c.table, c.anchor, c.cursor, 42);
        if (c.refusal.empty()) {
            // The message, and with it r.error(), is evaluated only when the assertion fails, so
            // no error is read from a good result.
            ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
            EXPECT_EQ(dialog_kind_code(r->kind), c.kind) << c.what;
        } else {
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), c.refusal) << c.what;
        }
    }
}

TEST(CellDialogOpen, StatesComeFromTheFirstSelectedRow) {
    ValueTable t = mixed_table();
    CellAttributes& a = t.cells[2];
    a.text = 0x000000FF;
    a.back_rule1 = 0x00102030;
    a.conditional1 = ConditionalOperator::bit_and;
    a.compare1 = 4096;
    a.conditional2 = ConditionalOperator::greater;
    a.compare2 = 1.5;
    a.cnc = true;
    t.cells[4].text = 0x00FFFFFF;  // later rows play no part

    const auto colors = open_as<ColorsDialog>(C::Colors, t, 5, 2);  // either order
    EXPECT_EQ(colors.start, 2u);
    EXPECT_EQ(colors.end, 5u);
    EXPECT_EQ(colors.window_id, 42u);
    // Slot 0 is the text colour, slot 1 the background and slot 3 the background of the first
    // rule. Of these only 0 and 3 are set in row 2.
    EXPECT_EQ(colors.color_set, (std::array<bool, 6>{true, false, false, true, false, false}));
    EXPECT_EQ(colors.colors[0], (Rgb{255, 0, 0}));
    EXPECT_EQ(colors.colors[1], (Rgb{0, 0, 0}));  // not set: starts black
    EXPECT_EQ(colors.colors[3], (Rgb{0x30, 0x20, 0x10}));
    // The same row holds a mask and a plain number: 4096 is shown in hexadecimal because its rule
    // is bit_and, and 1.5 in decimal.
    EXPECT_EQ(colors.operand_texts, (std::array<std::string, 2>{"1000", "1.5"}));
    EXPECT_TRUE(colors.cnc);

    const auto scaling = open_as<ScalingDialog>(C::Scaling, t, 7, 40);
    EXPECT_EQ(scaling.end, 9u);  // lowered to the last row
    // The default scale maps 0 to 65535 onto 0 to 6553.5, which is a tenth of the raw value, with
    // one decimal.
    EXPECT_EQ((std::array<std::string, 4>{scaling.x1, scaling.y1, scaling.x2, scaling.y2}),
              (std::array<std::string, 4>{"0", "0", "65535", "6553.5"}));
    EXPECT_EQ(scaling.decimals, 1u);
    EXPECT_FALSE(scaling.enabled);

    t.value_names[0] = ValueNames{{{0xFFFF, "Fault"}}, true};
    t.value_names[1] = ValueNames{{{0xFFFF, "Fault"}}, false};
    const auto signed_names = open_as<ValueNamesDialog>(C::ValueNames, t, 0, 1);
    // Row 0 is signed, so 0xFFFF is shown as -1 for the whole selection, although row 1 is
    // unsigned.
    EXPECT_EQ(signed_names.text, "-1=Fault\n");
    EXPECT_TRUE(signed_names.is_signed);
    EXPECT_TRUE(signed_names.enabled);
    const auto unsigned_names = open_as<ValueNamesDialog>(C::ValueNames, t, 1, 1);
    EXPECT_EQ(unsigned_names.text, "65535=Fault\n");
    EXPECT_FALSE(unsigned_names.is_signed);

    const auto font = open_as<FontDialog>(C::Font, t, 0, 0);
    EXPECT_EQ(font.size, 12);
    // use_default starts off even though the cell has no font of its own.
    EXPECT_FALSE(font.bold || font.italic || font.use_default);
    EXPECT_EQ(font.face_name, "");

    t.bit_names[6].names[15] = "alarm";
    t.cells[6].name = "Status";
    const auto bits = open_as<BinaryNamesDialog>(C::BinaryNames, t, 6, 9);
    // The selection reaches to row 9, but the state holds one row only.
    EXPECT_EQ(bits.row, 6u);
    EXPECT_EQ(bits.bit_names[15], "alarm");
    EXPECT_EQ(bits.register_name, "Status");
}

TEST(CellDialogApply, ColorsWriteEveryRowOfTheRange) {
    ValueTable t = mixed_table();
    t.cells[2].conditional1 = ConditionalOperator::bit_and;
    t.cells[2].compare1 = 4096;
    t.cells[2].text = 0x00112233;
    t.cells[3].name = "kept";
    PollDocument doc = document_of_table(t);

    // OK without edits stores the same mask again.
    auto d = open_as<ColorsDialog>(C::Colors, t, 2, 3);
    d.color_set[0] = false;  // unticked: not set, whatever colour the slot shows
    d.color_set[1] = true;
    d.colors[1] = Rgb{1, 2, 3};
    d.operators[1] = ConditionalOperator::greater;
    d.operand_texts[1] = "abc";
    // "abc" is no number, so the second operand is stored as 0 and nothing is refused.
    apply_colors(d, doc);
    // Row 3 continues the float of row 2 and is written as well; colours go to each row of the
    // range, unlike fonts and scales.
    for (std::uint64_t r : {2, 3}) {
        const CellAttributes& c = doc.window.table.cells[r];
        EXPECT_EQ(c.text, kColorUnset);
        EXPECT_EQ(c.back, 0x00030201u);
        EXPECT_EQ(c.conditional1, ConditionalOperator::bit_and);
        EXPECT_EQ(c.compare1, 4096);
        EXPECT_EQ(c.conditional2, ConditionalOperator::greater);
        EXPECT_EQ(c.compare2, 0);
    }
    // Only the colours and rules are replaced. The other attributes of a cell, such as its name,
    // have to survive.
    EXPECT_EQ(doc.window.table.cells[3].name, "kept");
    EXPECT_EQ(doc.window.table.cells[1], CellAttributes{});
    EXPECT_EQ(doc.window.table.cells[4], CellAttributes{});
    EXPECT_TRUE(doc.modified);
}

TEST(CellDialogApply, ValueNamesCheckThenWriteSixteenBitRows) {
    ValueTable t = new_value_table(3, 0, 4, false);
    t.formats = {0, 1, 2, 1};
    PollDocument doc = document_of_table(t);
    auto d = open_as<ValueNamesDialog>(C::ValueNames, t, 0, 1);
    // Row 2 is hex, so opening on rows 0 to 3 would have been refused. The range is widened
    // afterwards to see how applying treats such a row.
    d.end = 3;  // a range that also holds a hex row
    d.text = "-1=Fault\n2=Run\nx=Bad";
    // The whole text is parsed before anything is written, so the bad third line keeps the two
    // good ones out as well. The text stays in the state, where it can be corrected.
    EXPECT_FALSE(apply_value_names(d, doc));
    EXPECT_EQ(d.error_text, "File error at line 3: illegal number");
    EXPECT_EQ(d.text, "-1=Fault\n2=Run\nx=Bad");
    EXPECT_EQ(doc.window.table.value_names, t.value_names);
    EXPECT_FALSE(doc.modified);

    d.text = "-1=Fault\n2=Run";
    d.enabled = true;
    ASSERT_TRUE(apply_value_names(d, doc));
    // The sign was taken from row 0, so -1 is accepted and stored as 0xFFFF. On the unsigned rows
    // 1 and 3 the same pattern stands for 65535.
    const ValueNames want{{{0xFFFF, "Fault"}, {2, "Run"}}, true};
    EXPECT_EQ(doc.window.table.value_names[0], want);
    EXPECT_EQ(doc.window.table.value_names[1], want);  // unsigned row, same patterns
    EXPECT_EQ(doc.window.table.value_names[2], ValueNames{});
    EXPECT_EQ(doc.window.table.value_names[3], want);
    EXPECT_TRUE(doc.modified);

    d.text = "";  // an empty enabled list
    ASSERT_TRUE(apply_value_names(d, doc));
    // The new list replaces the old one and is not merged into it, so no entry is left, but the
    // flag stays on.
    EXPECT_EQ(doc.window.table.value_names[0], (ValueNames{{}, true}));
}

TEST(CellDialogApply, ScalingWritesScalableRowsOnly) {
    ValueTable t = mixed_table();
    PollDocument doc = document_of_table(t);
    // Cleared first, so that the check further down proves that apply_scaling sets it.
    doc.formats_changed = false;
    auto d = open_as<ScalingDialog>(C::Scaling, t, 7, 8);
    d.end = 9;
    d.x2 = "100.0";
    d.x1 = " 100 ";
    // " 100 " and "100.0" are the same number in two spellings, so X1 equals X2 and nothing may be
    // written.
    EXPECT_FALSE(apply_scaling(d, doc));
    EXPECT_EQ(d.error_text, "Enter a number. X1 and X2 must differ.");
    EXPECT_FALSE(doc.modified);

    d.x1 = "0";
    d.decimals = 3;
    d.enabled = true;
    ASSERT_TRUE(apply_scaling(d, doc));
    // The order is X1, X2, Y1, Y2. Y2 was not edited and is still the default 6553.5.
    const Scale want{0, 100, 0, 6553.5, 3, true};
    EXPECT_EQ(doc.window.table.scales[7], want);
    EXPECT_EQ(doc.window.table.scales[8], Scale{});  // continuation row
    EXPECT_EQ(doc.window.table.scales[9], want);
    EXPECT_EQ(doc.window.table.scales[6], Scale{});
    EXPECT_TRUE(doc.modified);
    EXPECT_TRUE(doc.formats_changed);

    // The default scale opened and confirmed unchanged writes the same values back.
    PollDocument fresh = document_of_table(t);
    auto unchanged = open_as<ScalingDialog>(C::Scaling, t, 0, 0);
    ASSERT_TRUE(apply_scaling(unchanged, fresh));
    // The numbers went through text and back, so equality here means that the default loses
    // nothing on the way. The document counts as modified even though no value changed.
    EXPECT_EQ(fresh.window.table.scales, t.scales);
    EXPECT_TRUE(fresh.modified);
}

TEST(CellDialogApply, FontSkipsContinuationRowsOfRegisterTables) {
    ValueTable t = new_value_table(3, 0, 5, false);
    t.formats = {6, 16, 16, 16, 0};  // a 64-bit value, then one register
    t.cells[0].font = build_font_record(72, false, false, "");
    PollDocument doc = document_of_table(t);
    auto d = open_as<FontDialog>(C::Font, t, 0, 3);
    EXPECT_EQ(d.size, 72);
    d.face_name = "DejaVu Sans";
    apply_font(d, doc);
    // The dialog showed the stored 72 as it was, but writing limits the size to 48.
    EXPECT_EQ(read_font_choice(doc.window.table.cells[0].font), (FontChoice{48, false, false, "DejaVu Sans"}));
    // Rows 1 to 3 continue the 64-bit value and get no font of their own; row 4 lies outside the
    // range.
    for (std::uint64_t r : {1, 2, 3, 4}) EXPECT_FALSE(doc.window.table.cells[r].font) << r;
    EXPECT_TRUE(doc.modified);

    d.use_default = true;
    apply_font(d, doc);
    // The default font is stored as no record at all, whatever size and face the state still
    // holds.
    EXPECT_FALSE(doc.window.table.cells[0].font);

    ValueTable coils = new_value_table(1, 0, 3, false);
    // In a register table 16 would mark continuation rows. For coils the code is ignored and each
    // row counts as a cell.
    coils.formats = {16, 16, 16};
    PollDocument coil_doc = document_of_table(coils);
    auto cd = open_as<FontDialog>(C::Font, coils, 0, 2);
    apply_font(cd, coil_doc);  // a cell without a font gets an explicit 12-point record
    for (std::uint64_t r : {0, 1, 2})
        EXPECT_EQ(read_font_choice(coil_doc.window.table.cells[r].font), (FontChoice{12, false, false, ""}));
}

TEST(CellDialogApply, RangeIsClippedToTheTableAsItIsNow) {
    ValueTable t = new_value_table(3, 0, 6, false);
    PollDocument doc = document_of_table(t);
    auto d = open_as<ColorsDialog>(C::Colors, t, 2, 5);
    d.color_set[1] = true;
    resize_table(doc.window.table, 3, 0, 4, false);  // the quantity was reduced meanwhile
    apply_colors(d, doc);
    // Rows 2 and 3 are what is left of the range 2 to 5. The colour is 0, black, because the slot
    // was ticked without picking a colour and an unset slot starts black.
    EXPECT_EQ(doc.window.table.cells[3].back, 0u);
    // Applying must not make the table longer to fit the old range.
    EXPECT_EQ(doc.window.table.cells.size(), 4u);

    resize_table(doc.window.table, 3, 0, 2, false);  // the whole range is gone
    doc.modified = false;
    apply_colors(d, doc);
    EXPECT_EQ(doc.window.table.cells[1], CellAttributes{});
    EXPECT_TRUE(doc.modified);  // OK marks the window all the same

    resize_table(doc.window.table, 3, 0, 10, false);  // grown: the range is not widened
    apply_colors(d, doc);
    // The state still holds rows 2 to 5, so row 2 is written again now that it exists, while row 6
    // stays untouched.
    EXPECT_EQ(doc.window.table.cells[2].back, 0u);
    EXPECT_EQ(doc.window.table.cells[6], CellAttributes{});
}

TEST(CellDialogApply, BinaryNamesWriteOneRowWhileItStaysBinary) {
    ValueTable t = mixed_table();
    t.cells[6].name = "Status";
    PollDocument doc = document_of_table(t);
    auto d = open_as<BinaryNamesDialog>(C::BinaryNames, t, 6, 9);
    d.bit_names[0] = "run";
    d.register_name = "";
    ASSERT_TRUE(apply_binary_names(d, doc));
    EXPECT_EQ(doc.window.table.bit_names[6].names[0], "run");
    // An empty name is written like any other and clears the stored "Status".
    EXPECT_EQ(doc.window.table.cells[6].name, "");
    // Row 9 was selected too, but only the first selected row is written.
    EXPECT_EQ(doc.window.table.bit_names[9], BinNames{});
    EXPECT_TRUE(doc.modified);

    doc.modified = false;
    doc.window.table.formats[6] = 2;  // changed to hex while the dialog is open
    EXPECT_FALSE(binary_row_present(d, doc.window.table));
    d.bit_names[0] = "changed";
    EXPECT_FALSE(apply_binary_names(d, doc));
    // The refusal comes before any write, so the names from the first apply are still there.
    EXPECT_EQ(doc.window.table.bit_names[6].names[0], "run");
    EXPECT_FALSE(doc.modified);

    doc.window.table.formats[6] = 3;
    // The format is binary again, but the table now ends at row 4. The row number has to be
    // checked against the size before the format of row 6 is read.
    resize_table(doc.window.table, 3, 0, 5, false);
    EXPECT_FALSE(binary_row_present(d, doc.window.table));
}

}  // namespace
}  // namespace kestrix
