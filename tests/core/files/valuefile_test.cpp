/*
 * Checks the files that hold the values of a write dialog, in a text form and a binary form. The
 * text form is a title, a fixed series of key lines and numbered value lines; the binary form is a
 * block of registers that binary_value_texts later formats. read_value_file picks the form from
 * the size, the first characters and the title of the dialog, and its result holds either a
 * ValueFile or the registers. The tests cover each form by itself first and then the choice
 * between them.
 */
#include "core/files/valuefile.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

constexpr std::string_view kFc16 = "16: Write Multiple Registers";
constexpr std::string_view kFc23 = "23: Read/Write Multiple Registers";

const std::string kFc16Head = "16: Write Multiple Registers\nFile Version=1\nSlave ID=1\nAddress=0\nQuantity=4\n"
                          "Display format=float32 big-endian\n";

// A float32 takes two registers, so a quantity of 4 goes with only two values. The quantity counts
// registers and not value lines.
ValueFile sample_fc16() {
    return ValueFile{std::string(kFc16), 1, 0, 4, "float32 big-endian", std::nullopt, {"1.5", "-2"}};
}

TEST(ValueFileText, WritesTheLayoutAndReadsItBack) {
    EXPECT_EQ(value_file_text(sample_fc16()), kFc16Head + "0=1.5\n1=-2\n");
    EXPECT_EQ(*parse_value_file_text(value_file_text(sample_fc16()), false), sample_fc16());

    ValueFile fc23{std::string(kFc23), 7, 100, 2, "signed 16", ValueFileReadRange{300, 5}, {"-1", "0"}};
    const std::string text = value_file_text(fc23);
    EXPECT_EQ(text, "23: Read/Write Multiple Registers\nFile Version=1\nSlave ID=7\nAddress=100\nQuantity=2\n"
                    "Display format=signed 16\nRead Address=300\nRead Quantity=5\n0=-1\n1=0\n");
    // The flag tells the parser whether to expect the two read-range lines. It is not worked out
    // from the title, so the caller must pass what fits the dialog.
    EXPECT_EQ(*parse_value_file_text(text, true), fc23);
    // Without the read-range lines the value lines do not start where they should.
    EXPECT_FALSE(parse_value_file_text(text, false).ok());
}

TEST(ValueFileText, ReadingRules) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::vector<std::string>> values;  // nothing: the file is refused
    };
    const std::string after_quantity = "Display format=signed 16\n";
    // Varies only the quantity and always adds a single value line. A quantity of 123 is therefore
    // accepted with one value: the number of value lines is not compared with it.
    auto with_quantity = [&](const char* q) {
        return "16: Write Multiple Registers\nFile Version=1\nSlave ID=1\nAddress=0\nQuantity=" + std::string(q) +
               "\n" + after_quantity + "0=1\n";
    };
    // The key lines must come in their fixed order and spelling, while the title may be anything,
    // such as the "t" used here. The value lines count up from 0 without a gap, and what follows
    // the equals sign is kept as it stands, even when empty.
    const Case cases[] = {
        {"version 2 reads like 1", "t\nFile Version=2\nSlave ID=1\nAddress=0\nQuantity=1\nDisplay format=hex\n0=7\n",
         std::vector<std::string>{"7"}},
        {"version 3", "t\nFile Version=3\nSlave ID=1\nAddress=0\nQuantity=1\nDisplay format=hex\n", std::nullopt},
        {"quantity 123", with_quantity("123"), std::vector<std::string>{"1"}},
        {"quantity 124", with_quantity("124"), std::nullopt},
        {"quantity 0", with_quantity("0"), std::nullopt},
        {"numbers with blanks and plus", with_quantity(" +2 "), std::vector<std::string>{"1"}},
        {"negative number", with_quantity("-2"), std::nullopt},
        {"blank lines between values", kFc16Head + "0=5\n\n  \t\n1=6\n", std::vector<std::string>{"5", "6"}},
        {"a gap in the numbering", kFc16Head + "0=5\n2=6\n", std::nullopt},
        {"a space after the equals sign stays", kFc16Head + "0= 5\n1=\n", std::vector<std::string>{" 5", ""}},
        {"CR LF line ends", "t\r\nFile Version=1\r\nSlave ID=1\r\nAddress=0\r\nQuantity=1\r\nDisplay format=hex\r\n0=A\r\n",
         std::vector<std::string>{"A"}},
        {"no value lines", kFc16Head, std::vector<std::string>{}},
        {"a missing key line", "t\nFile Version=1\nSlave ID=1\nQuantity=1\nDisplay format=hex\n", std::nullopt},
        {"the file ends early", "t\nFile Version=1\nSlave ID=1\n", std::nullopt},
        {"a key in the wrong case", "t\nfile version=1\n", std::nullopt},
    };
    for (const Case& c : cases) {
        auto r = parse_value_file_text(c.text, false);
        // Stops the test on a mismatch, because the lines below read either the values or the
        // error and only one of them exists.
        ASSERT_EQ(r.ok(), c.values.has_value()) << c.what;
        if (r.ok()) EXPECT_EQ(r->values, *c.values) << c.what;
        else EXPECT_EQ(r.error().kind, FileErrorKind::Corrupted) << c.what;
    }
}

// Builds a file whose register i holds i + 1, so a shifted or swapped read shows up in the
// numbers. Registers start at byte 4 with the low byte first; register 127 holds 128 and fills
// bytes 258 and 259, the end of a 260-byte file. The size must be at least 1, since byte 0 is
// always set.
std::string binary_file(std::size_t size) {
    std::string bytes(size, '\0');
    bytes[0] = 'X';  // bytes 0..3 carry nothing
    // Checks the position of the high byte, so a register is written only when both of its bytes
    // fit. Bytes after the last register stay zero.
    for (std::size_t i = 0; i < kBinaryValueRegisters && 5 + 2 * i < size; ++i) {
        bytes[4 + 2 * i] = static_cast<char>((i + 1) & 0xFF);
        bytes[5 + 2 * i] = static_cast<char>((i + 1) >> 8);
    }
    return bytes;
}

TEST(BinaryValueFile, RegistersBecomeValueTexts) {
    auto read = read_value_file(binary_file(kBinaryValueFileSize), kFc16, false);
    ASSERT_TRUE(read.ok());
    const auto& regs = std::get<BinaryValueRegisters>(*read);
    EXPECT_EQ(regs[0], 1);
    EXPECT_EQ(regs[127], 128);

    EXPECT_EQ(binary_value_texts(regs, 0, 4), (std::vector<std::string>{"1", "2", "3", "4"}));
    // A quantity beyond the 128 registers in the file is cut down to them, and a quantity of 0
    // still gives one value.
    EXPECT_EQ(binary_value_texts(regs, 0, 200).size(), 128u);
    EXPECT_EQ(binary_value_texts(regs, 0, 0), (std::vector<std::string>{"1"}));
    // Works on a copy, because the unchanged registers are needed again below.
    BinaryValueRegisters floats = regs;
    floats[0] = 0x3FC0;  // 1.5 and -2 as big-endian floats, two registers each
    floats[1] = 0;
    floats[2] = 0xC000;
    floats[3] = 0;
    EXPECT_EQ(binary_value_texts(floats, 5, 4), (std::vector<std::string>{"1.5", "-2"}));
    // This format uses two registers for each value, so the 128 registers that are left of the 200
    // asked for give 64 texts.
    EXPECT_EQ(binary_value_texts(regs, 9, 200).size(), 64u);
    EXPECT_EQ(binary_value_texts(regs, 2, 1), (std::vector<std::string>{"0x0001"}));
}

TEST(ReadValueFile, ChoosesTheForm) {
    // A text file of 260 bytes or more whose title does not start like the plain
    // dialogs' titles (a dialog opened from a cell) is still read as text.
    ValueFile cell = sample_fc16();
    // The title begins with "16 " and not with "16:", so the start of the file does not mark it as
    // text. It is recognised only because it parses and its title matches the dialog.
    cell.title = "16 (0x10) Write Multiple Registers signed 16";
    cell.format_name = "signed 16";
    cell.quantity = 60;
    // Sixty value lines make the file long enough: ten of 8 bytes and fifty of 9 come to 530, even
    // before the header lines.
    cell.values.assign(60, "12345");
    const std::string long_text = value_file_text(cell);
    ASSERT_GE(long_text.size(), kBinaryValueFileSize);
    auto as_text = read_value_file(long_text, cell.title, false);
    ASSERT_TRUE(as_text.ok());
    EXPECT_EQ(std::get<ValueFile>(*as_text), cell);

    // The same file in a dialog of another title is text of the wrong dialog, not binary.
    auto other = read_value_file(long_text, kFc16, false);
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error(), ValueFileReadError::format);

    // A long file that is not a text value file and does not start with a plain title is binary,
    // also when its bytes happen to be UTF-8.
    EXPECT_TRUE(std::holds_alternative<BinaryValueRegisters>(*read_value_file(std::string(300, 'a'), kFc16, false)));
    // Extra bytes after the registers do not matter: 400 bytes are still read as the binary form.
    EXPECT_TRUE(std::holds_alternative<BinaryValueRegisters>(*read_value_file(binary_file(400), kFc16, false)));

    struct Refused {
        const char* what;
        std::string bytes;
        std::string_view title;
        ValueFileReadError error;
    };
    // Below 260 bytes a file can only be text, so 259 bytes are refused, with not_text when they
    // are not UTF-8 and format otherwise. From 260 bytes on, a start such as "16:" rules out the
    // binary form, and a broken file is reported as broken text instead of being shown as
    // meaningless registers. In the FC 15 case the byte that is not valid UTF-8 is the 0x80 of the
    // last register.
    const Refused refused[] = {
        {"short text", "hello", kFc16, ValueFileReadError::format},
        {"259 bytes, not UTF-8", std::string(259, '\xFF'), kFc16, ValueFileReadError::not_text},
        {"259 bytes of text", std::string(259, 'a'), kFc16, ValueFileReadError::format},
        {"long, starts like FC 16, broken", "16:" + std::string(300, 'a'), kFc16, ValueFileReadError::format},
        {"long, starts like FC 15, not UTF-8", "15:" + binary_file(300), kFc16, ValueFileReadError::not_text},
        {"long, starts like FC 23", "23:" + std::string(300, 'a'), kFc23, ValueFileReadError::format},
        {"another dialog's file", value_file_text(sample_fc16()), kFc23, ValueFileReadError::format},
    };
    for (const Refused& r : refused) {
        auto read = read_value_file(r.bytes, r.title, false);
        ASSERT_FALSE(read.ok()) << r.what;
        EXPECT_EQ(read.error(), r.error) << r.what;
    }
}

}  // namespace
}  // namespace kestrix
