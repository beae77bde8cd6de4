/*
 * Checks that a Result carries either a value or an error, using one helper that returns a number
 * and one that returns nothing on success.
 */
#include "core/base/result.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrix {
namespace {

Result<int, std::string> half(int v) {
    if (v % 2 != 0) return fail(std::string("odd"));
    return v / 2;
}

Result<void, std::string> check(bool good) {
    if (!good) return fail(std::string("bad"));
    return {};
}

TEST(Result, CarriesValueOrError) {
    auto a = half(8);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(*a, 4);
    auto b = half(3);
    // Uses the conversion to bool instead of ok().
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error(), "odd");
    EXPECT_TRUE(check(true).ok());
    EXPECT_EQ(check(false).error(), "bad");
}

}  // namespace
}  // namespace kestrix
