/*
 * Checks the conversion from 16-bit registers to numbers and back, and the texts, rounding and
 * names built on top of it. A format number selects a size, a kind (signed, unsigned or float) and
 * a byte order, and the tests hold decoding, encoding and naming to the same choice. Hand-worked
 * examples fix the exact bits. The round-trip tests then show that encoding undoes decoding, over
 * the whole range of a 16-bit register and over random bits for wider formats. The text tests
 * compare whole strings, so a change in padding, digits or spelling shows up here.
 */
#include "core/model/format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace kestrix {
namespace {

using Regs = std::vector<std::uint16_t>;

std::string format_text(DisplayFormat f, Regs regs, bool pad = false) { return format_registers(f, regs, pad); }

// The image 1 2 | 3 4 is two registers. One swapped order exchanges the registers and keeps the
// bytes inside each (3 4 | 1 2), the other keeps the registers and exchanges their bytes (2 1 | 4
// 3). Full little-endian does both, which reverses all four bytes.
TEST(ByteOrder, ReordersTwoRegisters) {
    const std::vector<std::uint8_t> image{1, 2, 3, 4};
    EXPECT_EQ(reorder_bytes(image, ByteOrder::big_endian), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(reorder_bytes(image, ByteOrder::little_endian_byte_swap), (std::vector<std::uint8_t>{3, 4, 1, 2}));
    EXPECT_EQ(reorder_bytes(image, ByteOrder::big_endian_byte_swap), (std::vector<std::uint8_t>{2, 1, 4, 3}));
    EXPECT_EQ(reorder_bytes(image, ByteOrder::little_endian), (std::vector<std::uint8_t>{4, 3, 2, 1}));
}

// 1.0 as a 32-bit float is 0x3F800000. Format 5 puts the high half first and format 4 the low
// half. Formats 11 and 10 are the same two layouts with the bytes of each register exchanged, so
// 0x3F80 becomes 0x803F.
TEST(Codec, FloatOneInEveryByteOrder) {
    struct Case { DisplayFormat f; Regs regs; };
    for (const Case& c : {Case{5, {0x3F80, 0}}, Case{4, {0, 0x3F80}}, Case{11, {0x803F, 0}}, Case{10, {0, 0x803F}}}) {
        EXPECT_EQ(decode_registers(c.f, c.regs), CellNumber::from_float(1.0)) << int(c.f);
        EXPECT_EQ(encode_value(c.f, CellNumber::from_float(1.0)), c.regs) << int(c.f);
    }
}

// A list shorter than the format is filled up with zero registers at the end: 0x3F80 alone reads
// as 0x3F800000, which is 1.0. Even an empty list decodes to a number of the format's kind instead
// of failing.
TEST(Codec, MissingRegistersCountAsZero) {
    EXPECT_EQ(decode_registers(5, Regs{0x3F80}), CellNumber::from_float(1.0));
    EXPECT_EQ(decode_registers(25, Regs{}), CellNumber::from_uint(0));
}

TEST(Codec, DecodesKindsAndSigns) {
    EXPECT_EQ(decode_registers(0, Regs{0x8000}), CellNumber::from_int(-32768));
    EXPECT_EQ(decode_registers(1, Regs{0x8000}), CellNumber::from_uint(32768));
    // The same two registers under a signed and an unsigned format: 0xFFFFFFFE must be
    // sign-extended from bit 31 to give -2, and must stay 4294967294 without a sign.
    EXPECT_EQ(decode_registers(9, Regs{0xFFFF, 0xFFFE}), CellNumber::from_int(-2));
    EXPECT_EQ(decode_registers(17, Regs{0xFFFF, 0xFFFE}), CellNumber::from_uint(0xFFFFFFFEu));
    EXPECT_EQ(decode_registers(21, Regs{0x8000, 0, 0, 0}),
              CellNumber::from_int(std::numeric_limits<std::int64_t>::min()));
    // Here the lowest byte comes first in the image (01 00 00 ...), so 0x0100 in the first
    // register stands for 1, not 256.
    EXPECT_EQ(decode_registers(28, Regs{0x0100, 0, 0, 0}), CellNumber::from_uint(1));
    EXPECT_EQ(decode_registers(7, Regs{0x3FF0, 0, 0, 0}), CellNumber::from_float(1.0));
}

// A float going into an integer format is rounded, not cut: 1.6 gives 2 and -1.5 gives -2, which
// is 0xFFFE. NaN has no integer value and becomes 0.
TEST(Codec, EncodesTheExamples) {
    EXPECT_EQ(encode_value(0, CellNumber::from_float(1.6)), Regs{2});
    EXPECT_EQ(encode_value(0, CellNumber::from_float(-1.5)), Regs{0xFFFE});
    EXPECT_EQ(encode_value(0, CellNumber::from_float(std::nan(""))), Regs{0});
    EXPECT_EQ(encode_value(0, CellNumber::from_int(-1)), Regs{0xFFFF});
    // Widening a negative integer must fill the high register with sign bits, or -1 would read
    // back as 65535.
    EXPECT_EQ(encode_value(9, CellNumber::from_int(-1)), (Regs{0xFFFF, 0xFFFF}));
    EXPECT_EQ(encode_value(18, CellNumber::from_uint(0x01020304)), (Regs{0x0304, 0x0102}));
    EXPECT_EQ(encode_value(19, CellNumber::from_uint(0x01020304)), (Regs{0x0201, 0x0403}));
    EXPECT_EQ(encode_value(20, CellNumber::from_uint(0x01020304)), (Regs{0x0403, 0x0201}));
    // The number is converted to the format's kind before its bits are taken: integer 3 becomes
    // 3.0f, or 0x40400000, and not a bit pattern of 3.
    EXPECT_EQ(encode_value(5, CellNumber::from_int(3)), (Regs{0x4040, 0}));
}

TEST(Codec, FloatToIntegerConversionsSaturate) {
    const double inf = std::numeric_limits<double>::infinity();
    const Regs all_ones{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    // Unsigned 64-bit formats saturate at the unsigned limits.
    EXPECT_EQ(encode_value(25, CellNumber::from_float(2e19)), all_ones);
    // 1.5e19 lies above the signed 64-bit maximum of about 9.22e18 but below the unsigned one. A
    // conversion that passed through a signed integer would get it wrong, so the result is
    // compared with the exact unsigned integer.
    EXPECT_EQ(encode_value(25, CellNumber::from_float(1.5e19)),
              encode_value(25, CellNumber::from_uint(15000000000000000000ull)));
    EXPECT_EQ(encode_value(25, CellNumber::from_float(inf)), all_ones);
    EXPECT_EQ(encode_value(25, CellNumber::from_float(-7.0)), (Regs{0, 0, 0, 0}));
    EXPECT_EQ(encode_value(25, CellNumber::from_float(1e19)),
              encode_value(25, CellNumber::from_uint(10000000000000000000ull)));
    // Signed formats saturate at the signed limits; NaN gives 0.
    EXPECT_EQ(encode_value(21, CellNumber::from_float(1e300)), (Regs{0x7FFF, 0xFFFF, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(encode_value(21, CellNumber::from_float(-inf)), (Regs{0x8000, 0, 0, 0}));
    EXPECT_EQ(encode_value(21, CellNumber::from_float(std::nan(""))), (Regs{0, 0, 0, 0}));
    // This literal can't be held exactly by a double and rounds up to 2^63, one more than the
    // largest signed value. A plain cast would be undefined behaviour, so the limit check has to
    // catch equality with 2^63 too.
    EXPECT_EQ(saturate_to_i64(9223372036854775807.0), std::numeric_limits<std::int64_t>::max());
    // Halves round away from zero; rounding to even would give 0 here.
    EXPECT_EQ(saturate_to_u64(0.5), 1u);
    EXPECT_EQ(saturate_to_u64(std::nan("")), 0u);
}

TEST(Codec, SixteenBitFormatsRoundTripExhaustively) {
    for (DisplayFormat f : {0, 1, 2, 3, 16, 29}) {
        // The counter is wider than a register on purpose: a 16-bit one would wrap from 0xFFFF to
        // 0 and the loop would not end.
        for (std::uint32_t r = 0; r <= 0xFFFF; ++r) {
            const Regs regs{static_cast<std::uint16_t>(r)};
            ASSERT_EQ(encode_value(f, decode_registers(f, regs)), regs) << "format " << int(f) << " reg " << r;
        }
    }
}

TEST(Codec, MultiRegisterFormatsRoundTripInEveryByteOrder) {
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937_64 rng(12345);
    for (DisplayFormat f = 4; f < kFormatCount; ++f) {
        if (!is_multi_register(f)) continue;
        const bool is_float = format_info(f).kind == CellNumber::Kind::Float;
        for (int i = 0; i < 20000; ++i) {
            Regs regs(register_count(f));
            for (auto& r : regs) r = static_cast<std::uint16_t>(rng());
            const CellNumber n = decode_registers(f, regs);
            if (is_float && std::isnan(n.as_float())) continue;  // NaN payloads may change
            ASSERT_EQ(encode_value(f, n), regs) << "format " << int(f);
        }
        // And numbers survive encode then decode.
        for (int i = 0; i < 2000; ++i) {
            const std::uint64_t bits = rng();
            CellNumber n;
            switch (format_info(f).kind) {
                case CellNumber::Kind::Int:
                    // The random bits are first narrowed to what the format can hold. A full
                    // 64-bit number in a two-register format would be changed by encoding, and the
                    // comparison would fail for a reason that has nothing to do with byte order.
                    n = CellNumber::from_int(register_count(f) == 2 ? std::int64_t(std::int32_t(bits))
                                                                    : std::int64_t(bits));
                    break;
                case CellNumber::Kind::UInt:
                    n = CellNumber::from_uint(register_count(f) == 2 ? (bits & 0xFFFFFFFF) : bits);
                    break;
                case CellNumber::Kind::Float:
                    n = CellNumber::from_float(register_count(f) == 2
                                                   ? double(std::bit_cast<float>(std::uint32_t(bits)))
                                                   : std::bit_cast<double>(bits));
                    if (std::isnan(n.as_float())) continue;
                    break;
            }
            ASSERT_EQ(decode_registers(f, encode_value(f, n)), n) << "format " << int(f);
        }
    }
}

// Padding right-aligns to a width set by the format: signed 16 uses six characters, enough for
// "-32768", so 5 gets five spaces. For a double it also lowers the precision, from 15 digits to 8.
// In the ascii-hex text a byte that can't be printed, such as 0x00 or 0x7F, shows as "?", while
// 0x20 stays a space.
TEST(Texts, FormatsRegisters) {
    struct Case { DisplayFormat f; Regs regs; bool pad; std::string expected; };
    const Case cases[] = {
        {0, {0x8000}, false, "-32768"},
        {0, {0x8000}, true, "-32768"},
        {0, {5}, true, "     5"},
        {1, {65535}, true, "65535"},
        {2, {0}, false, "0x0000"},
        {2, {0xFF}, true, "0x00FF"},
        {3, {0}, false, "0000 0000 0000 0000"},
        {3, {0x1234}, true, "0001 0010 0011 0100"},
        {16, {7}, true, "--"},
        {29, {0x4142}, true, "(AB) 0x4142"},
        {29, {0x0041}, false, "(?A) 0x0041"},
        {29, {0x7F20}, false, "(? ) 0x7F20"},
        {5, {0x7FC0, 0}, false, "nan"},
        {5, {0xFF80, 0}, false, "-inf"},
        {5, {0x3DCC, 0xCCCD}, false, "0.1"},
        {5, {0x3F80, 0}, true, "              1"},
        {7, {0x3FB9, 0x9999, 0x9999, 0x999A}, false, "0.1"},
        {7, {0x3FD5, 0x5555, 0x5555, 0x5555}, false, "0.333333333333333"},
        {7, {0x3FD5, 0x5555, 0x5555, 0x5555}, true, "       0.33333333"},
        {9, {0x8000, 0}, true, "-2147483648"},
        {21, {0x8000, 0, 0, 0}, false, "-9223372036854775808"},
        {25, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, true, "18446744073709551615"},
        {17, {0, 7}, true, "         7"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_text(c.f, c.regs, c.pad), c.expected) << int(c.f);
}

// The exponent form starts when the decimal exponent is below -4 or reaches the precision p. With
// p = 7, 1234567 (exponent 6) stays plain and 12345678 (exponent 7) does not. Rounding comes
// first: 9999999.5 becomes 10000000 at seven digits, so it prints as 1e+07. Trailing zeros are
// dropped, and a NaN loses its sign.
TEST(Texts, FloatTextFollowsTheGRules) {
    struct Case { double x; int p; std::string expected; };
    const Case cases[] = {
        {12345678.0, 7, "1.234568e+07"}, {0.00001, 7, "1e-05"},   {1.5e300, 15, "1.5e+300"},
        {0.1, 7, "0.1"},                  {100.0, 7, "100"},       {1234567.0, 7, "1234567"},
        {0.0001, 7, "0.0001"},            {0.0, 7, "0"},           {-0.0, 7, "-0"},
        {9999999.5, 7, "1e+07"},          {-2.5, 9, "-2.5"},       {std::nan(""), 7, "nan"},
        {-std::nan(""), 7, "nan"},        {-INFINITY, 7, "-inf"},  {INFINITY, 7, "inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(float_text(c.x, c.p), c.expected) << c.x;
}

TEST(Texts, PlainDecimalHasNoExponent) {
    EXPECT_EQ(plain_decimal(1e21), "1000000000000000000000");
    EXPECT_EQ(plain_decimal(0.1), "0.1");
    EXPECT_EQ(plain_decimal(65535.0), "65535");
    EXPECT_EQ(plain_decimal(-3.5), "-3.5");
    EXPECT_EQ(plain_decimal(-0.0), "-0");
    // The shortest digits that identify the double are written and the rest is filled with zeros,
    // so the tail is not the exact binary value.
    EXPECT_EQ(plain_decimal(3.4028234663852886e38), "340282346638528860000000000000000000000");
    EXPECT_EQ(plain_decimal(12.5f), "12.5");
    EXPECT_EQ(plain_decimal(std::nan("")), "NaN");
    // The smallest signed value has no positive counterpart, so its digits can't be had by simply
    // negating it.
    EXPECT_EQ(int_to_decimal(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(Texts, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(trim_white_space(" \t12\n"), "12");
    // The no-break space (C2 A0) and the ideographic space (E3 80 80) take two and three bytes in
    // UTF-8, so trimming must work on whole characters. The space between a and b stays.
    EXPECT_EQ(trim_white_space("\xC2\xA0" "a b" "\xE3\x80\x80"), "a b");
    EXPECT_EQ(trim_white_space("\xE2\x80\x8B"), "\xE2\x80\x8B");  // zero-width space is not white space
    EXPECT_EQ(trim_white_space("   "), "");
}

// The short names must describe the same size and byte order as the codec's table.
TEST(Names, AgreeWithTheCodecTable) {
    // Reads the byte order from the end of the name. A name with none of the three endings is
    // taken as big-endian, so such a format must be big-endian in the table as well.
    auto order_of = [](std::string_view name) {
        if (name.ends_with("LE byte swap")) return ByteOrder::little_endian_byte_swap;
        if (name.ends_with("BE byte swap")) return ByteOrder::big_endian_byte_swap;
        if (name.ends_with("little-endian")) return ByteOrder::little_endian;
        return ByteOrder::big_endian;
    };
    for (DisplayFormat f = 0; f < kFormatCount; ++f) {
        const std::string_view name = display_format_name(f);
        SCOPED_TRACE(std::string(name));
        unsigned regs = 1;
        if (name.find("32") != std::string_view::npos) regs = 2;
        if (name.starts_with("double") || name.find("64") != std::string_view::npos) regs = 4;
        EXPECT_EQ(register_count(f), regs);
        // Names of one-register formats say nothing about order, so the table's order is not
        // compared for them.
        if (regs > 1) {
            EXPECT_EQ(format_info(f).order, order_of(name));
        }
        EXPECT_EQ(format_is_float(f), name.starts_with("float") || name.starts_with("double"));
    }
    EXPECT_EQ(display_format_name(0), "signed 16");
    EXPECT_EQ(display_format_name(kContinuationFormat), "continuation");
    EXPECT_EQ(display_format_name(29), "ascii-hex");
    EXPECT_EQ(display_format_name(30), "?");
}

// Reading a name back is an exact match: other case, a trailing space or a missing space is
// refused. The continuation format has a name for display, but that name is not accepted as input.
TEST(Names, ReadBackExactly) {
    for (DisplayFormat f = 0; f < kFormatCount; ++f) {
        if (f == kContinuationFormat) continue;
        EXPECT_EQ(format_from_name(display_format_name(f)), f) << display_format_name(f);
    }
    for (const char* other : {"continuation", "Signed 16", "signed 16 ", "", "float32"}) {
        EXPECT_EQ(format_from_name(other), std::nullopt) << other;
    }
}

TEST(Texts, EntryValueTextShortensOnlyFloat32) {
    EXPECT_EQ(entry_value_text(5, Regs{0x3DCC, 0xCCCD}), "0.1");
    // 0x40490FDB is the float nearest to pi. This text keeps six significant digits, one fewer
    // than the grid, while the double below keeps its 15.
    EXPECT_EQ(entry_value_text(5, Regs{0x4049, 0x0FDB}), "3.14159");  // the grid shows 3.141593
    EXPECT_EQ(entry_value_text(0, Regs{0xFFFF}), "-1");               // no padding
    EXPECT_EQ(entry_value_text(7, Regs{0x4009, 0x21FB, 0x5444, 0x2D18}), "3.14159265358979");
}

}  // namespace
}  // namespace kestrix
