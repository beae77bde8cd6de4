/*
 * Runs JSON texts through the readers that pull typed arguments out of a command's arguments, and
 * pins down both the values and the exact error texts. The table tests parse each text with
 * args_of, call one reader and flatten its result with outcome, so that one expected string covers
 * success and failure alike. The readers that can fail hold to one distinction: a number or text
 * of the wrong form gets a "must be" message, while an absent key or an unusable JSON type gets
 * "missing argument".
 */
#include "core/control/control_args.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

Json args_of(const char* text) { return parse_json(text).value(); }

// Errors become "code: message". Integers are printed directly; other values go through JSON, so a
// whole double keeps its fraction: number_arg on 3 shows "3.0".
template <class T>
std::string outcome(const Result<T, ControlError>& r) {
    if (!r) return r.error().code + ": " + r.error().message;
    if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(r.value());
    else return to_json_compact(Json(r.value()));
}

TEST(ControlArgs, IntegerReaderTakesIntegersAndIntegerTexts) {
    const std::vector<std::pair<const char*, std::string>> cases{
        {R"({"n":5})", "5"},
        {R"({"n":-9223372036854775808})", "-9223372036854775808"},
        {R"({"n":"  +42 "})", "42"},
        {R"({"n":"\u00a07\t"})", "7"},
        {R"({"n":"-0"})", "0"},
        {R"({"n":9223372036854775808})", "bad_argument: n must be an integer"},
        {R"({"n":3.0})", "bad_argument: n must be an integer"},
        {R"({"n":1e2})", "bad_argument: n must be an integer"},
        {R"({"n":"3.5"})", "bad_argument: n must be an integer"},
        {R"({"n":"0x10"})", "bad_argument: n must be an integer"},
        {R"({"n":""})", "bad_argument: n must be an integer"},
        {R"({"n":"99999999999999999999"})", "bad_argument: n must be an integer"},
        {R"({"n":null})", "bad_argument: missing argument n"},
        {R"({"n":true})", "bad_argument: missing argument n"},
        {R"({"n":[1]})", "bad_argument: missing argument n"},
        {R"({"n":{}})", "bad_argument: missing argument n"},
        {R"({"m":1})", "bad_argument: missing argument n"},
        {R"([{"n":1}])", "bad_argument: missing argument n"},
        {R"(7)", "bad_argument: missing argument n"},
    };
    for (const auto& [args, want] : cases) EXPECT_EQ(outcome(int_arg(args_of(args), "n")), want) << args;
}

TEST(ControlArgs, RangedAndOptionalIntegers) {
    EXPECT_EQ(outcome(ranged_int_arg(args_of(R"({"q":7})"), "q", 1, 6)), "bad_argument: q must be between 1 and 6");
    EXPECT_EQ(outcome(ranged_int_arg(args_of(R"({"q":-1})"), "q", 0, 6)), "bad_argument: q must be between 0 and 6");
    EXPECT_EQ(outcome(ranged_int_arg(args_of(R"({"q":"6"})"), "q", 1, 6)), "6");
    // An absent key succeeds with an empty optional; a key present as null is an error.
    auto absent = optional_int_arg(args_of("{}"), "q");
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent->has_value());
    EXPECT_EQ(optional_int_arg(args_of(R"({"q":null})"), "q").error().message, "missing argument q");
    EXPECT_EQ(optional_int_arg(args_of(R"({"q":"2"})"), "q").value(), 2);
}

TEST(ControlArgs, NumberTextFlagReaders) {
    const std::vector<std::pair<const char*, std::string>> numbers{
        {R"({"x":true})", "1.0"}, {R"({"x":false})", "0.0"}, {R"({"x":3})", "3.0"}, {R"({"x":-2.5})", "-2.5"},
        {R"({"x":" 1e3 "})", "1000.0"}, {R"({"x":"-.5"})", "-0.5"}, {R"({"x":"abc"})", "bad_argument: x must be a number"},
        {R"({"x":""})", "bad_argument: x must be a number"}, {R"({"x":null})", "bad_argument: missing argument x"},
        {R"({"x":[]})", "bad_argument: missing argument x"}, {R"({})", "bad_argument: missing argument x"},
    };
    for (const auto& [args, want] : numbers) EXPECT_EQ(outcome(number_arg(args_of(args), "x")), want) << args;

    EXPECT_EQ(text_arg(args_of(R"({"p":"a"})"), "p").value(), "a");
    EXPECT_EQ(text_arg(args_of(R"({"p":1})"), "p").error().message, "missing argument p");
    // The text "no" is no boolean, so the default, true, comes back.
    EXPECT_TRUE(flag_arg(args_of(R"({"on":"no"})"), "on", true));
    EXPECT_FALSE(flag_arg(args_of(R"({"on":false})"), "on", true));
    EXPECT_FALSE(flag_arg(args_of("{}"), "on", false));
}

TEST(ControlArgs, FloatTextForms) {
    // 1e999 is too large for a double, yet its form is accepted. Surrounding spaces are refused
    // here, though number_arg takes " 1e3 ".
    for (const char* good : {"1", "+1.5", "-2.", ".5", "1e5", "1E-5", "inf", "-Infinity", "NaN", "1e999"})
        EXPECT_TRUE(parse_float_text(good).has_value()) << good;
    for (const char* bad : {"", ".", "e5", "1e", "1e+", "0x1p3", " 1", "1 ", "infinit", "1.2.3", "--1"})
        EXPECT_FALSE(parse_float_text(bad).has_value()) << bad;
}

}  // namespace
}  // namespace kestrix
