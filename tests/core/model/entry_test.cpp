/*
 * Checks the way from typed text to register values and back: parsing an entry under a display
 * format and scale, deciding which key may open an editor, filling that editor, and labelling
 * addresses. A successful parse gives the registers, high word first where a value spans several;
 * a refused one gives the message for the user. With a scale enabled, the text is a scaled number
 * that is converted to raw and rounded before the range check. Coils have their own parser, which
 * yields a bool.
 */
#include "core/model/entry.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using Regs = std::vector<std::uint16_t>;

struct Accept { DisplayFormat f; std::string text; Regs regs; };
struct Refuse { DisplayFormat f; std::string text; std::string message; };

const std::string kSigned16 = "Enter an integer between -32768 and 32767.";
const std::string kUnsigned64 = "Enter an integer between 0 and 18446744073709551615.";
// The limits are the largest 32-bit float in its shortest digits, 3.4028234663852886e38, padded
// with zeros to plain decimal.
const std::string kFloat32Range =
    "Enter a number between -340282346638528860000000000000000000000 and "
    "340282346638528860000000000000000000000.";

TEST(ParseEntry, AcceptsTypedValues) {
    // Unsigned formats take a minus when the value is 0, binary digits may be grouped with spaces,
    // and a lower-case 0x may be repeated. Format 29 reads 4142 as hex digits, not as characters.
    // 1 as a 32-bit float is 0x3F800000, stored as 0x3F80 and then 0.
    const Accept cases[] = {
        {0, "-32768", {0x8000}},
        {0, "  12 ", {12}},
        {0, "+7", {7}},
        {1, "-0", {0}},
        {1, "65535", {0xFFFF}},
        {9, "-1", {0xFFFF, 0xFFFF}},
        {17, "4294967295", {0xFFFF, 0xFFFF}},
        {21, "-9223372036854775808", {0x8000, 0, 0, 0}},
        {25, "18446744073709551615", {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        {25, "+1", {0, 0, 0, 1}},
        {3, "1010 1010", {0xAA}},
        {3, "1111111111111111", {0xFFFF}},
        {2, "0x1F", {0x1F}},
        {2, "0X1f", {0x1F}},
        {2, "1f", {0x1F}},
        {2, "0x0x1F", {0x1F}},
        {29, "4142", {0x4142}},
        {5, "1", {0x3F80, 0}},
        {5, "-.5e0", {0xBF00, 0}},
        {5, "nan", {0x7FC0, 0}},
        {5, "3.4028234663852886e38", {0x7F7F, 0xFFFF}},
        {7, "1e300", {0x7E37, 0xE43C, 0x8800, 0x759C}},
        {7, "1e-400", {0, 0, 0, 0}},
    };
    for (const Accept& c : cases) {
        auto r = parse_cell_entry(c.f, Scale{}, c.text);
        ASSERT_TRUE(r.ok()) << int(c.f) << " '" << c.text << "': " << r.error();
        EXPECT_EQ(*r, c.regs) << int(c.f) << " '" << c.text << "'";
    }
}

TEST(ParseEntry, RefusesWithTheFormatsMessage) {
    // Integer formats use one message for unreadable text and for values out of range. Float
    // formats tell them apart: abc is quoted back, while 1e39 and inf get the range, although nan
    // is accepted above. Seventeen binary digits or five hex digits are more than one register
    // holds.
    const Refuse cases[] = {
        {0, "32768", kSigned16},
        {0, "1 2", kSigned16},
        {0, "12abc", kSigned16},
        {0, "+", kSigned16},
        {0, "", kSigned16},
        {0, "99999999999999999999", kSigned16},
        {1, "-1", "Enter an integer between 0 and 65535."},
        {8, "2147483648", "Enter an integer between -2147483648 and 2147483647."},
        {20, "4294967296", "Enter an integer between 0 and 4294967295."},
        {22, "9223372036854775808",
         "Enter an integer between -9223372036854775808 and 9223372036854775807."},
        {25, "-1", kUnsigned64},
        {25, "18446744073709551616", kUnsigned64},
        {3, "10101010101010101", "Enter up to 16 binary digits (0 or 1)."},
        {3, "2", "Enter up to 16 binary digits (0 or 1)."},
        {3, " ", "Enter up to 16 binary digits (0 or 1)."},
        {2, "0X0x1F", "Enter a hex number."},
        {2, "12345", "Enter a hex number."},
        {2, "0x", "Enter a hex number."},
        {16, "1", "This cell is part of a multi-register value."},
        {5, "1e39", kFloat32Range},
        {5, "inf", kFloat32Range},
        {5, "-Infinity", kFloat32Range},
        {5, "abc", "Enter a number. Error at: abc"},
        {5, "1e", "Enter a number. Error at: 1e"},
        {5, "0x10", "Enter a number. Error at: 0x10"},
        {6, "1e400", "Enter a number between -" + plain_decimal(1.7976931348623157e308) + " and " +
                         plain_decimal(1.7976931348623157e308) + "."},
    };
    for (const Refuse& c : cases) {
        auto r = parse_cell_entry(c.f, Scale{}, c.text);
        ASSERT_FALSE(r.ok()) << int(c.f) << " '" << c.text << "'";
        EXPECT_EQ(r.error(), c.message) << int(c.f) << " '" << c.text << "'";
    }
}

TEST(ParseEntry, ScaledEntries) {
    Scale def;
    // The default scale has a factor of 10: 123.4 is raw 1234, and raw 65535 makes 6553.5 the
    // upper limit.
    def.enabled = true;
    auto r = parse_cell_entry(1, def, "123.4");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, Regs{1234});
    r = parse_cell_entry(1, def, "6553.6");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Enter a number between 0 and 6553.5.");

    // Raw 0 to 10 maps to scaled 0 to 100, so raw is a tenth of the entry. 55 gives 5.5 and rounds
    // to 6; -5 gives -0.5 and rounds away from zero to -1, stored as 0xFFFF.
    const Scale ten{0, 10, 0, 100, 1, true};
    r = parse_cell_entry(0, ten, "55");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, Regs{6});
    r = parse_cell_entry(0, ten, "-5");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, Regs{0xFFFF});
    r = parse_cell_entry(0, ten, "x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Enter a number. Error at: x");

    // A decreasing scale gives its bounds in ascending order.
    const Scale down{0, 100, 50, -50, 0, true};
    // Scaled is 50 - raw here, so raw 0 gives 50 and raw 65535 gives -65485.
    r = parse_cell_entry(1, down, "1e9");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Enter a number between -65485 and 50.");

    // A float format skips the rounding to an integer.
    r = parse_cell_entry(5, ten, "2");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, (Regs{0x3E4C, 0xCCCD}));  // 0.2 as a 32-bit float
}

TEST(ParseEntry, ScaledValueThatRoundsOutOfRangeIsRefused) {
    Scale def;
    def.enabled = true;
    // 6553.55 is raw 65535.5, which rounds to 65536: it must not wrap to 0x0000.
    auto r = parse_cell_entry(1, def, "6553.55");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Enter a number between 0 and 6553.5.");
    // Scaled equals raw here, which leaves rounding as the sole effect: -32768.5 becomes -32769
    // and 32767.5 becomes 32768, each one past a signed 16-bit limit, while 32767.4 stays at
    // 32767.
    const Scale unit{0, 1, 0, 1, 0, true};
    EXPECT_FALSE(parse_cell_entry(0, unit, "-32768.5").ok());
    EXPECT_FALSE(parse_cell_entry(0, unit, "32767.5").ok());
    EXPECT_TRUE(parse_cell_entry(0, unit, "32767.4").ok());
    EXPECT_FALSE(parse_cell_entry(17, unit, "4294967295.5").ok());
    // -0.5 rounds to -1, which an unsigned format refuses, but -0.4 rounds to 0.
    EXPECT_FALSE(parse_cell_entry(17, unit, "-0.5").ok());
    auto zero = parse_cell_entry(17, unit, "-0.4");
    ASSERT_TRUE(zero.ok());
    EXPECT_EQ(*zero, (Regs{0, 0}));
}

TEST(ParseEntry, ScaleWithEqualRawPointsTakesNoEntry) {
    // Both raw points are 5, so no slope exists to turn a scaled number into a raw one.
    const Scale flat{5, 5, 0, 10, 1, true};
    for (std::string text : {"0", "5", "10", "123"}) {
        auto r = parse_cell_entry(1, flat, text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error(), "Enter a number between 0 and 0.");
    }
}

// The characters that start a value typed on a cell are exactly those that begin some
// text the format's reader accepts: every printable character is tried, with the
// completions that make a value of each reader ("-" + "0", "." + "1", "n" + "an").
TEST(TypedEntryStart, EveryFormatStartsWithTheCharactersItsReaderAccepts) {
    // A format whose values begin in a new way needs its completion added to this list, or a
    // character that its reader accepts would count as refused.
    auto accepts_some_text_from = [](DisplayFormat f, const Scale& scale, char c) {
        for (std::string_view rest : {"", "0", "1", "an", "nf", "x1"})
            if (parse_cell_entry(f, scale, std::string(1, c) + std::string(rest)).ok()) return true;
        return false;
    };
    const Scale none;
    // Under a scale an integer format reads decimals too, so its starting characters can differ
    // from the unscaled ones.
    const Scale tenth{0, 100, 0, 10, 1, true};
    struct Reader {
        const char* name;
        Scale scale;
    };
    for (const Reader& r : {Reader{"unscaled", none}, Reader{"scaled", tenth}}) {
        for (DisplayFormat f = 0; f < kFormatCount; ++f) {
            std::string starts, accepted;
            // The range leaves out the space: the reader trims it, so a space before a digit
            // parses, yet a space must not start an entry, as checked below.
            for (char c = '!'; c <= '~'; ++c) {
                if (starts_cell_entry(f, r.scale, c)) starts += c;
                if (accepts_some_text_from(f, r.scale, c)) accepted += c;
            }
            EXPECT_EQ(starts, accepted) << r.name << " " << display_format_name(f);
        }
    }
    // What that means for the formats a user meets most.
    EXPECT_TRUE(starts_cell_entry(2, none, 'c'));
    EXPECT_TRUE(starts_cell_entry(29, none, 'A'));
    EXPECT_FALSE(starts_cell_entry(2, none, '-'));
    EXPECT_TRUE(starts_cell_entry(0, none, '-'));
    EXPECT_FALSE(starts_cell_entry(0, none, 'c'));
    EXPECT_TRUE(starts_cell_entry(5, none, '.'));
    EXPECT_FALSE(starts_cell_entry(3, none, '2'));
    EXPECT_FALSE(starts_cell_entry(kContinuationFormat, none, '1'));
    for (char space : {' ', '\t'}) EXPECT_FALSE(starts_cell_entry(0, none, space));

    // Coils take the digit of the state typed, 0 or 1, as the start of an On/Off edit; a
    // row beyond the table nothing.
    ValueTable coils = new_value_table(1, 0, 2, false);
    std::string coil_starts;
    for (char c = '!'; c <= '~'; ++c)
        if (starts_cell_edit(coils, 1, c)) coil_starts += c;
    EXPECT_EQ(coil_starts, "01");
    EXPECT_FALSE(starts_cell_edit(coils, 2, '1'));
    ValueTable registers = new_value_table(3, 0, 2, false);
    registers.formats[1] = 2;
    // The same key depends on the format of the row: row 1 was set to hex, row 0 keeps its
    // default.
    EXPECT_TRUE(starts_cell_edit(registers, 1, 'f'));
    EXPECT_FALSE(starts_cell_edit(registers, 0, 'f'));
}

TEST(EditText, StartsFromTheFormatsEditForm) {
    ValueTable t = new_value_table(3, 0, 8, false);
    // Format 7 takes rows 2 to 5 and format 5 takes rows 6 and 7; 16 marks the rows that continue
    // a value and show as two dashes.
    t.formats = {2, 3, 7, 16, 16, 16, 5, 16};
    // Rows 2 to 5 hold 0x3FB999999999999A, the double nearest 0.1. Rows 6 and 7 hold 0x3DCCCCCD,
    // the nearest 32-bit float, shown with nine digits.
    t.values = {0x00FF, 0x0005, 0x3FB9, 0x9999, 0x9999, 0x999A, 0x3DCC, 0xCCCD};
    EXPECT_EQ(cell_edit_text(t, 0), "00FF");
    EXPECT_EQ(cell_edit_text(t, 1), "0000000000000101");
    EXPECT_EQ(cell_edit_text(t, 2), "0.1");
    EXPECT_EQ(cell_edit_text(t, 3), "--");
    EXPECT_EQ(cell_edit_text(t, 6), "0.100000001");
    t.formats[0] = 0;
    t.values[0] = 0xFFFF;
    EXPECT_EQ(cell_edit_text(t, 0), "-1");
    t.scales[0].enabled = true;
    // Raw 1000 under the default scale is 100, and the text keeps the scale's one decimal.
    t.values[0] = 1000;
    t.formats[0] = 1;
    EXPECT_EQ(cell_edit_text(t, 0), "100.0");
    ValueTable coils = new_value_table(2, 0, 1, false);
    coils.values = {1};
    EXPECT_EQ(cell_edit_text(coils, 0), "1");
}

// A coil's editor starts from the digit typed on it, else from the coil; only 0, 1, On and
// Off are coil values.
TEST(CoilEntry, TheDigitTypedIsTheStateAndOtherTextIsRefused) {
    ValueTable coils = new_value_table(1, 0, 2, false);
    coils.values = {0, 1};
    struct Case {
        std::optional<std::string_view> typed;
        bool on_row0, on_row1;
    };
    // The first digit typed decides, so 10 means on. No text and empty text both fall back to the
    // coil's own state, which differs between the two rows.
    for (const Case& c : {Case{std::nullopt, false, true}, Case{"1", true, true}, Case{"0", false, false},
                          Case{"10", true, true}, Case{"", false, true}}) {
        EXPECT_EQ(coil_edit_state(coils, 0, c.typed), c.on_row0) << c.typed.value_or("(none)");
        EXPECT_EQ(coil_edit_state(coils, 1, c.typed), c.on_row1) << c.typed.value_or("(none)");
    }
    ValueTable registers = new_value_table(3, 0, 1, false);
    EXPECT_FALSE(coil_edit_state(registers, 0, "1")) << "a register's typed text is a value, not a coil state";
    // Surrounding spaces and tabs are trimmed and letter case is ignored.
    for (const auto& [text, on] : {std::pair<std::string_view, bool>{"1", true}, {" on ", true}, {"ON", true},
                                   {"0", false}, {"\t0", false}, {"Off", false}}) {
        auto r = parse_coil_entry(text);
        ASSERT_TRUE(r.ok()) << text;
        EXPECT_EQ(*r, on) << text;
    }
    // The whole text must match, so 01 is refused although its value is 1.
    for (std::string_view bad : {"0xABCD", "2", "true", "", "01", "-1"}) {
        auto r = parse_coil_entry(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error(), "Enter an integer between 0 and 1.");
    }
}

TEST(AddressLabels, EveryMode) {
    struct Case {
        ColumnLayout layout; std::uint32_t column; std::uint8_t function; std::uint32_t quantity;
        bool one_based; bool hex; std::string col; std::string line;
    };
    // The start is rounded down to a multiple of the row count unless the layout's flag is true:
    // 15 with 10 rows becomes 10, so column 1 begins at 20. One-based labels add 1 and a leading
    // digit set by the function (3 and 16 give 4, 4 gives 3), and stay decimal even when hex is
    // asked for. The last address sets their digit count: 9998 + 2 = 10000 takes five digits, 9997
    // + 2 = 9999 takes four.
    const Case cases[] = {
        {{10, 10, 0, false}, 0, 3, 10, true, false, "4x0001", "40001 = "},
        {{10, 10, 0, false}, 0, 4, 10, false, false, "00000", "0 = "},
        {{2, 10, 9998, true}, 0, 3, 2, true, false, "4x09999", "409999 = "},
        {{2, 10, 9997, true}, 0, 3, 2, true, false, "4x9998", "49998 = "},
        {{30, 10, 15, false}, 1, 3, 30, false, false, "00020", "20 = "},
        {{30, 10, 15, false}, 1, 1, 30, true, false, "0x0021", "00021 = "},
        {{30, 16, 9, false}, 0, 2, 30, false, true, "0000", "0 = "},
        {{30, 16, 9, true}, 0, 2, 30, false, true, "0009", "9 = "},
        {{30, 16, 0, false}, 0, 2, 30, false, true, "0000", "0 = "},
        {{300, 16, 0, false}, 10, 2, 300, false, true, "00A0", "A0 = "},
        {{5, 10, 0, false}, 0, 2, 5, true, true, "1x0001", "10001 = "},
        {{5, 10, 0, false}, 0, 4, 5, true, false, "3x0001", "30001 = "},
        {{5, 10, 0, false}, 0, 16, 5, true, false, "4x0001", "40001 = "},
    };
    for (const Case& c : cases) {
        AddressLabels l = grid_address_label(c.layout, c.column, c.function, c.quantity, c.one_based, c.hex);
        // Zero-based column labels are padded with zeros and line labels are not, as in 00A0 and
        // A0.
        EXPECT_EQ(l.column, c.col);
        EXPECT_EQ(l.line, c.line);
    }
    EXPECT_EQ(rows_per_column(0, false), 10u);
    EXPECT_EQ(rows_per_column(3, true), 128u);
    // The setting 4 yields no row count, so callers must handle an empty optional.
    EXPECT_EQ(rows_per_column(4, false), std::nullopt);
}

}  // namespace
}  // namespace kestrix
