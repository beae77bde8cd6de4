/*
 * Checks the rules beneath the cell dialogs as plain functions, without a window or a frame:
 * colour contrast and packing, compare operands, value name lists, scaling points and font
 * records. Most tests walk a table of cases through one function and compare the result or the
 * exact error text. Several go both ways, because a dialog shows a stored value as text and reads
 * that text back on OK. The value name lists are also written to and read from files in a
 * temporary folder.
 */
#include "app/cell_dlgs/cell_rules.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/file_limit.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

constexpr auto AND = ConditionalOperator::bit_and;
constexpr auto GREATER = ConditionalOperator::greater;

TEST(ColorRules, ContrastRatio) {
    EXPECT_FLOAT_EQ(contrast_ratio({0, 0, 0}, {255, 255, 255}), 21.0f);
    // The order of the two colours does not matter. White against black gives the highest ratio,
    // 1.05 / 0.05 = 21.
    EXPECT_FLOAT_EQ(contrast_ratio({255, 255, 255}, {0, 0, 0}), 21.0f);
    EXPECT_FLOAT_EQ(contrast_ratio({90, 40, 200}, {90, 40, 200}), 1.0f);
    const float red_on_blue = contrast_ratio({255, 0, 0}, {0, 0, 255});
    // Red has a relative luminance of 0.2126 and blue of 0.0722. With 0.05 added to each, that is
    // 0.2626 / 0.1222, about 2.15.
    EXPECT_NEAR(red_on_blue, 2.15f, 0.01f);
    EXPECT_LT(red_on_blue, kLowContrast);
}

TEST(ColorRules, StoredColours) {
    // Red sits in the lowest byte: 0x00336699 is red 0x99, green 0x66 and blue 0x33.
    EXPECT_EQ(stored_color(0x00336699), (Rgb{0x99, 0x66, 0x33}));
    EXPECT_EQ(color_value(Rgb{0x99, 0x66, 0x33}), 0x00336699u);
    // Zero is a real colour, black, so it must not be taken for "not set".
    EXPECT_EQ(stored_color(0), (Rgb{0, 0, 0}));
    EXPECT_EQ(stored_color(kColorUnset), std::nullopt);
    // A value with a bit above the 24 colour bits counts as not set.
    EXPECT_EQ(stored_color(0x01000000), std::nullopt);
}

TEST(ColorRules, CompareOperands) {
    struct Case {
        const char* text;
        ConditionalOperator op;
        double want;
    };
    // With bit_and the text is a hexadecimal mask, otherwise a decimal number, and text that
    // cannot be read gives 0 instead of an error. "-10" as a mask is therefore -16. A doubled "0x"
    // is dropped, but the upper-case "0X" is not accepted as a prefix and gives 0. The lowest
    // signed 64-bit value still fits; its positive counterpart is one too high and gives 0. "nan"
    // and "inf" do not count as numbers.
    const Case cases[] = {
        {"0xFF", AND, 255},
        {"FF", AND, 255},
        {" ff ", AND, 255},
        {"0x0x1F", AND, 31},
        {"0XFF", AND, 0},
        {"xyz", AND, 0},
        {"", AND, 0},
        {"-10", AND, -16},
        {"+10", AND, 16},
        {"-8000000000000000", AND, -9223372036854775808.0},
        {"8000000000000000", AND, 0},  // beyond the signed range
        {"1e3", GREATER, 1000},
        {" -1.5 ", GREATER, -1.5},
        {"abc", GREATER, 0},
        {"nan", GREATER, 0},
        {"inf", GREATER, 0},
        {"", GREATER, 0},
        {"12", ConditionalOperator::none, 12},  // a rule not in use keeps its operand
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_compare_operand(c.text, c.op), c.want) << '"' << c.text << '"';
}

TEST(ColorRules, OperandTextsReadBackTheStoredValue) {
    struct Case {
        double stored;
        ConditionalOperator op;
        const char* text;
        double read_back;
    };
    // 4096 is shown as "1000" because masks are written in hexadecimal. 255.75 is shown as "FF"
    // and read back as 255, so the fraction is lost once the text is confirmed. Large decimal
    // operands are written out in digits, without an exponent.
    const Case cases[] = {
        {4096, AND, "1000", 4096},
        {-16, AND, "-10", -16},
        {255.75, AND, "FF", 255},  // only the whole part is a mask
        {-9223372036854775808.0, AND, "-8000000000000000", -9223372036854775808.0},
        {1.5, GREATER, "1.5", 1.5},
        {100, GREATER, "100", 100},
        {0, GREATER, "0", 0},
        {1e21, GREATER, "1000000000000000000000", 1e21},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_operand_text(c.stored, c.op), c.text);
        EXPECT_EQ(parse_compare_operand(c.text, c.op), c.read_back) << c.text;
    }
}

// One case for the parser: the text and the sign of the row go in, and either the entries or the
// error must come out. In a case that expects an error, want stays empty.
struct NamesCase {
    const char* what;
    std::string text;
    bool is_signed;
    std::vector<ValueName> want;
    ValueNamesError error;  // line 0: no error expected
};

TEST(ValueNamesText, ParseRules) {
    const std::string hundred(100, 'a');
    std::string hundred_wide;
    // This makes 200 bytes but only 100 characters, so the name limit has to count characters.
    for (int i = 0; i < 100; ++i) hundred_wide += "\xC3\xA9";  // é: two bytes each
    const NamesCase cases[] = {
        {"empty text", "", true, {}, {}},
        {"blank line skipped, name kept exactly", "1=Running\n   \n2 = Stopped", false,
         {{1, "Running"}, {2, " Stopped"}}, {}},
        {"CR LF and further equals signs", "1=a\r\n2=b=c\r\n", false, {{1, "a"}, {2, "b=c"}}, {}},
        {"empty name", " 7 =", false, {{7, ""}}, {}},
        {"duplicates kept in order", "3=x\n3=y", false, {{3, "x"}, {3, "y"}}, {}},
        {"no equals sign", "5", false, {}, {1, "'=' not found"}},
        {"bad number on line 3", "1=a\n2=b\nx=Bad", false, {}, {3, "illegal number"}},
        {"empty value", "=x", false, {}, {1, "illegal number"}},
        {"lone sign", "+=x", false, {}, {1, "illegal number"}},
        {"hexadecimal", "0x10=a", false, {}, {1, "illegal number"}},
        {"beyond 64 bits", "99999999999999999999=a", true, {}, {1, "illegal number"}},
        {"signed -1", "-1=Fault", true, {{0xFFFF, "Fault"}}, {}},
        {"unsigned -1", "-1=Fault", false, {}, {1, "value out of range (0\u202665535)"}},
        {"signed 65536", "\n65536=A", true, {}, {2, "value out of range (-32768\u202632767)"}},
        {"unsigned 65536", "65536=A", false, {}, {1, "value out of range (0\u202665535)"}},
        {"signed bounds", "-32768=lo\n32767=hi", true, {{0x8000, "lo"}, {0x7FFF, "hi"}}, {}},
        {"100 characters", "1=" + hundred, false, {{1, hundred}}, {}},
        {"101 characters", "1=" + hundred + "a", false, {}, {1, "name longer than 100 characters"}},
        {"100 two-byte characters", "1=" + hundred_wide, false, {{1, hundred_wide}}, {}},
    };
    for (const NamesCase& c : cases) {
        auto r = parse_value_names(c.text, c.is_signed);
        // Lines are counted from 1, so 0 is free to mark a case without an error.
        if (c.error.line == 0) {
            ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().message;
            EXPECT_EQ(*r, c.want) << c.what;
        } else {
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), c.error) << c.what;
        }
    }
    EXPECT_EQ(value_names_error_text({3, "illegal number"}), "File error at line 3: illegal number");
}

TEST(ValueNamesText, ListAsTextFollowsTheRowsSign) {
    const std::vector<ValueName> entries{{0xFFFF, "Fault"}, {2, "Run"}};
    // The same stored pattern 0xFFFF is written as -1 for a signed row and as 65535 for an
    // unsigned one.
    EXPECT_EQ(value_names_text(entries, true), "-1=Fault\n2=Run\n");
    EXPECT_EQ(value_names_text(entries, false), "65535=Fault\n2=Run\n");
    EXPECT_EQ(value_names_text({}, true), "");
    // What the dialog shows reads back to the same list.
    EXPECT_EQ(*parse_value_names(value_names_text(entries, true), true), entries);
}

TEST(ValueNamesFile, ImportAndExportKeepTheTextAsItStands) {
    test::TempDir dir;
    const std::string path = dir.file("names.txt");
    const std::string windows_lines = "1=On\r\n0=Off\r\n";
    ASSERT_TRUE(test::write_file(path, windows_lines));
    const auto imported = import_value_names(path);
    ASSERT_TRUE(imported);
    EXPECT_EQ(*imported, windows_lines);
    const std::string out = dir.file("out");  // no extension is added
    ASSERT_TRUE(export_value_names(out, *imported).ok());
    EXPECT_EQ(test::read_file(out), windows_lines);

    EXPECT_FALSE(import_value_names(dir.file("missing.txt")));
    // The byte 0xFF cannot occur in UTF-8, so a single one makes the whole file unreadable as
    // text.
    ASSERT_TRUE(test::write_file(path, "1=\xFF\n"));
    EXPECT_FALSE(import_value_names(path));  // not UTF-8
    // A device is refused at once, not read without end.
    EXPECT_FALSE(import_value_names("/dev/zero"));
}

TEST(ValueNamesFile, FailedExportIsReportedAndKeepsTheOldFile) {
    test::TempDir dir;
    auto missing = export_value_names(dir.file("no/such/folder.txt"), "1=a\n");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "File write error: No such file or directory");

    const std::string path = dir.file("names.txt");
    ASSERT_TRUE(test::write_file(path, "1=old\n"));
    // 64 KiB is far more than the 4096 bytes allowed below, so the export must fail while it
    // writes.
    const std::string big(64 * 1024, 'x');
    auto cut = [&] {
        // The limit object lives only inside this lambda, so it covers the export and is gone
        // before the checks that follow.
        test::FileSizeLimit limit(4096);
        EXPECT_TRUE(limit.ok());
        return export_value_names(path, "1=" + big + "\n");
    }();
    ASSERT_FALSE(cut.ok());
    // Only the prefix is compared, because the rest is the reason given by the system.
    EXPECT_EQ(cut.error().rfind("File write error: ", 0), 0u) << cut.error();
    EXPECT_EQ(test::read_file(path), "1=old\n");
    // The old text is intact and the folder holds nothing else, so the failed export left no
    // partial file.
    EXPECT_EQ(test::file_names(dir.path()), std::vector<std::string>{"names.txt"});
}

TEST(ScalingRules, PointsMustBeNumbersAndXMustDiffer) {
    struct Case {
        const char* x1;
        const char* y1;
        const char* x2;
        const char* y2;
        bool ok;
    };
    // Two points with the same X have no slope: the division would be by zero. X1 and X2 are
    // compared as numbers, so "0", "0.0" and "-0" are equal. Empty text, "nan" and "1e999", which
    // is beyond the range of a double, are refused as well.
    const Case cases[] = {
        {"0", "0", "65535", "6553.5", true},
        {" -1e2 ", "5", "+100", "5", true},  // equal Y is fine
        {"100", "0", "100", "1", false},
        {"0", "0", "0.0", "1", false},
        {"0", "0", "-0", "1", false},
        {"0", "0", "10", "", false},
        {"a", "0", "10", "1", false},
        {"0", "nan", "10", "1", false},
        {"0", "0", "1e999", "1", false},
    };
    for (const Case& c : cases) {
        auto r = parse_scaling(c.x1, c.y1, c.x2, c.y2, 3, true);
        EXPECT_EQ(r.ok(), c.ok) << c.x1 << " " << c.y1 << " " << c.x2 << " " << c.y2;
        if (!r.ok()) {
            EXPECT_EQ(r.error(), "Enter a number. X1 and X2 must differ.");
        }
    }
    // The parser takes X1, Y1, X2, Y2, but Scale lists both X values before the Y values: -100 and
    // 100, then 5 and 7.
    EXPECT_EQ(*parse_scaling(" -1e2 ", "5", "+100", "7", 3, true), (Scale{-100, 100, 5, 7, 3, true}));
}

TEST(FontRules, RecordLayoutAndReadBack) {
    const FontBytes b = build_font_record(12, true, true, "Mono");
    const FontRecord r = decode_font(b);
    // As in a Windows LOGFONT, a negative height gives the size of the characters, and the weight
    // is 700 for bold and 400 for normal.
    EXPECT_EQ(r.height, -12);
    EXPECT_EQ(r.weight, 700);
    EXPECT_EQ(r.italic, 1);
    EXPECT_EQ(r.char_set, 1);
    // Fields joined with a bitwise OR give 0 only if each of them is 0.
    EXPECT_EQ(r.width | r.escapement | r.orientation, 0);
    EXPECT_EQ(r.underline | r.strike_out | r.out_precision | r.clip_precision | r.quality | r.pitch_and_family, 0);
    EXPECT_EQ(read_font_choice(b), (FontChoice{12, true, true, "Mono"}));
    EXPECT_EQ(decode_font(build_font_record(9, false, false, "")).weight, 400);

    // A 40-character name keeps its first 31 UTF-16 units.
    const std::string forty(40, 'n');
    // The name field has room for 32 units, one of which is the closing zero.
    EXPECT_EQ(read_font_choice(build_font_record(48, false, false, forty)).face_name, std::string(31, 'n'));
}

TEST(FontRules, StoredRecordsAsTheDialogShowsThem) {
    // Builds a stored record in which only these three fields are set, to show how odd values are
    // read.
    auto with = [](std::int32_t height, std::int32_t weight, std::uint8_t italic) {
        FontRecord r;
        r.height = height;
        r.weight = weight;
        r.italic = italic;
        return std::optional<FontBytes>(encode_font(r));
    };
    struct Case {
        std::optional<FontBytes> font;
        FontChoice want;
    };
    // The size is the height without its sign, raised to at least 6: -3 is shown as 6, while 72
    // stays 72. INT32_MIN has no positive counterpart in 32 bits and becomes INT32_MAX. A weight
    // of 600 counts as bold and 599 does not; an italic value of 2 counts as italic. Without a
    // record the dialog starts at 12.
    const Case cases[] = {
        {std::nullopt, {12, false, false, ""}},
        {with(-3, 400, 0), {6, false, false, ""}},
        {with(-7, 400, 0), {7, false, false, ""}},
        {with(10, 600, 2), {10, true, true, ""}},
        {with(-72, 599, 0), {72, false, false, ""}},
        {with(INT32_MIN, 0, 0), {INT32_MAX, false, false, ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_font_choice(c.font), c.want);
    // The range 6 to 48 is narrower than what can be read back above, where a stored 72 is kept.
    EXPECT_EQ(clamp_font_size(72), 48);
    EXPECT_EQ(clamp_font_size(2), 6);
    EXPECT_EQ(clamp_font_size(20), 20);
}

}  // namespace
}  // namespace kestrix
