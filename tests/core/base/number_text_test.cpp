/*
 * Checks the decimal parsers and the digit-padding helpers at the edges of their ranges. A parser
 * must use up the whole text and otherwise gives an empty optional, so many checks pair the last
 * accepted value with the first one refused.
 */
#include "core/base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrix {
namespace {

TEST(NumberText, SignedIntegersWithinTheirRange) {
    EXPECT_EQ(parse_decimal_i64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse_decimal_i64("+9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(parse_decimal_i64("9223372036854775808"));
    EXPECT_EQ(parse_decimal_i32("-2147483648"), std::numeric_limits<std::int32_t>::min());
    EXPECT_FALSE(parse_decimal_i32("2147483648"));
    EXPECT_FALSE(parse_decimal_i64("-"));
    EXPECT_FALSE(parse_decimal_i64(" 1"));
    EXPECT_FALSE(parse_decimal_i64("1.0"));
}

TEST(NumberText, UnsignedIntegersTakeOnlyAPlusSign) {
    EXPECT_EQ(parse_decimal_u64("+18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(parse_decimal_u64("18446744073709551616"));
    EXPECT_EQ(parse_decimal_u32("007"), 7u);
    // The minus sign alone is enough for refusal, although the value would be zero.
    EXPECT_FALSE(parse_decimal_u32("-0"));
    EXPECT_FALSE(parse_decimal_u32("4294967296"));
}

TEST(NumberText, DecimalNumbers) {
    EXPECT_EQ(parse_decimal_double("-1.5e3"), -1500.0);
    // Looser than the JSON reader, which refuses a number that ends in its decimal point.
    EXPECT_EQ(parse_decimal_double(".5"), 0.5);
    EXPECT_EQ(parse_decimal_double("5."), 5.0);
    EXPECT_EQ(parse_decimal_double("-Infinity"), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(*parse_decimal_double("NaN")));
    // Too large a number becomes infinity here and is not an error.
    EXPECT_EQ(parse_decimal_double("1e400"), std::numeric_limits<double>::infinity());
    const auto tiny = parse_decimal_double("-1e-400");
    ASSERT_TRUE(tiny);
    EXPECT_EQ(*tiny, 0.0);
    EXPECT_TRUE(std::signbit(*tiny));
    EXPECT_FALSE(parse_decimal_double("."));
    EXPECT_FALSE(parse_decimal_double("1e"));
    EXPECT_FALSE(parse_decimal_double("0x10"));
}

TEST(NumberText, PaddedDigits) {
    EXPECT_EQ(zero_padded(7, 2), "07");
    // The width is a minimum: longer numbers are never cut.
    EXPECT_EQ(zero_padded(12345, 4), "12345");
    EXPECT_EQ(upper_hex(0xAB, 4), "00AB");
    EXPECT_EQ(upper_hex(0, 1), "0");
    EXPECT_EQ(upper_hex(0x1FFFF, 4), "1FFFF");
}

}  // namespace
}  // namespace kestrix
