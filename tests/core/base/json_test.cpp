/*
 * Feeds literal text and built values through the JSON reader, its two writers and the value type
 * they share, and compares exact results. Reader tests look at the message, line and column of
 * refused text, and at the kind and value of accepted text. Writer tests compare whole output
 * strings, so a change in spacing, key order or digit choice fails here. The float and round-trip
 * tests join both halves: written text is parsed again and must give back the same value.
 */
#include "core/base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/many_keys.h"

namespace kestrix {
namespace {

struct FaultCase {
    std::string text;
    const char* message;
    std::size_t line;
    std::size_t column;
};

TEST(JsonRead, FaultDescriptionsAndPositions) {
    const FaultCase cases[] = {
        {"x", "expected value", 1, 1},
        {"{", "EOF while parsing an object", 1, 1},
        {"", "EOF while parsing a value", 1, 0},
        {"   ", "EOF while parsing a value", 1, 3},
        {"[", "EOF while parsing a list", 1, 1},
        {"[1", "EOF while parsing a list", 1, 2},
        {"[1,", "EOF while parsing a list", 1, 3},
        {"\"abc", "EOF while parsing a string", 1, 4},
        {"\"\\", "EOF while parsing a string", 1, 2},
        {"{\"a\"", "EOF while parsing an object", 1, 4},
        {"{\"a\":1", "EOF while parsing an object", 1, 6},
        {"{\"a\" 1}", "expected `:`", 1, 6},
        {"[1 2]", "expected `,` or `]`", 1, 4},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}`", 1, 8},
        {"nul", "EOF while parsing a value", 1, 3},
        {"nulx", "expected ident", 1, 4},
        {"tru", "EOF while parsing a value", 1, 3},
        {"fals e", "expected ident", 1, 5},
        {"\"\\q\"", "invalid escape", 1, 3},
        {"\"\\u12G4\"", "invalid escape", 1, 6},
        {"01", "invalid number", 1, 2},
        {"-", "EOF while parsing a value", 1, 1},
        {"-a", "invalid number", 1, 2},
        {"1.", "EOF while parsing a value", 1, 2},
        {"1.e5", "invalid number", 1, 3},
        {"1e", "invalid number", 1, 2},
        {"1e+x", "invalid number", 1, 4},
        {"1e400", "number out of range", 1, 5},
        {"-1e400", "number out of range", 1, 6},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
        {"{1:2}", "key must be a string", 1, 2},
        {"\"\\udc00\"", "lone leading surrogate in hex escape", 1, 7},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape", 1, 13},
        {"\"\\ud800x\"", "unexpected end of hex escape", 1, 8},
        {"\"\\ud800\\n\"", "unexpected end of hex escape", 1, 9},
        {"\"\xff\"", "invalid unicode code point", 1, 2},
        {"\"\xed\xa0\x80\"", "invalid unicode code point", 1, 2},  // encoded surrogate
        {"[1,]", "trailing comma", 1, 4},
        {"{\"a\":1 , }", "trailing comma", 1, 10},
        {"1 2", "trailing characters", 1, 3},
        {"{} x", "trailing characters", 1, 4},
        {"\xEF\xBB\xBF{}", "expected value", 1, 1},  // a byte-order mark is not white space
        {"{\n  \"a\": x\n}", "expected value", 2, 8},
        {"[\n1,\n]", "trailing comma", 3, 1},
    };
    for (const auto& c : cases) {
        auto r = parse_json(c.text);
        // This has to stop the test, because the lines after it read error(), which only a failed
        // result holds.
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
        EXPECT_EQ(r.error().line, c.line) << c.text;
        EXPECT_EQ(r.error().column, c.column) << c.text;
    }
}

// The table above compares the three fields apart; this case fixes the sentence that joins them.
TEST(JsonRead, DescriptionNamesLineAndColumn) {
    auto r = parse_json("x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().description(), "expected value at line 1 column 1");
}

TEST(JsonRead, NestingLimit) {
    // Writes as many closing brackets as opening ones, so the text is well formed and depth is the
    // only ground for refusal.
    auto nested = [](std::size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    EXPECT_TRUE(parse_json(nested(128, '[', ']')).ok());
    auto deep = parse_json(nested(129, '[', ']'));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().message, "recursion limit exceeded");
    // The fault is raised at the 129th opening bracket. Each level is one character here, so the
    // column equals the depth.
    EXPECT_EQ(deep.error().column, 129u);

    std::string objects;
    for (int k = 0; k < 129; ++k) objects += "{\"a\":";
    // Objects reach the same limit as lists: 129 of them are opened around the number 1 and
    // properly closed again.
    objects += "1" + std::string(129, '}');
    auto deep_obj = parse_json(objects);
    ASSERT_FALSE(deep_obj.ok());
    EXPECT_EQ(deep_obj.error().message, "recursion limit exceeded");
    // Far deeper input is refused the same way, without exhausting the stack.
    EXPECT_FALSE(parse_json(nested(200000, '[', ']')).ok());
}

// The kind follows from the spelling and the size. A plain integer that fits 64 bits is unsigned,
// one with a minus sign is signed, and a fraction, an exponent or too many digits make it
// floating.
TEST(JsonRead, NumberKinds) {
    using K = Json::Kind;
    struct Case {
        const char* text;
        K kind;
    };
    // The pairs sit on the edges of the 64-bit ranges: 18446744073709551615 is the last unsigned
    // integer, and one more becomes a double. "-0" stays a signed integer because of its sign. A
    // number too small for a double, such as 1e-400, is accepted, whereas 1e400 is refused in the
    // fault table.
    const Case cases[] = {
        {"0", K::unsigned_int},
        {"-0", K::signed_int},
        {"7", K::unsigned_int},
        {"-7", K::signed_int},
        {"18446744073709551615", K::unsigned_int},
        {"18446744073709551616", K::floating},
        {"-9223372036854775808", K::signed_int},
        {"-9223372036854775809", K::floating},
        {"8.0", K::floating},
        {"1e2", K::floating},
        {"1E+2", K::floating},
        {"-0.0", K::floating},
        {"1e-400", K::floating},
    };
    for (const auto& c : cases) {
        auto r = parse_json(c.text);
        // The streamed text is evaluated only when the assertion fails, so error() is not called
        // on a result that holds a value.
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
        EXPECT_EQ(r->kind(), c.kind) << c.text;
    }
    EXPECT_EQ(parse_json("18446744073709551615")->to_u64(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parse_json("-9223372036854775808")->to_i64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse_json("-0")->to_i64(), 0);
    EXPECT_EQ(parse_json("-0")->to_u64(), std::nullopt);  // written with a minus sign
    // One above the largest signed value: it is read as unsigned, and the signed conversion gives
    // nothing instead of wrapping to a negative number.
    EXPECT_EQ(parse_json("9223372036854775808")->to_i64(), std::nullopt);
    // A whole value written with a fraction is floating and is not turned back into an integer.
    EXPECT_EQ(parse_json("8.0")->to_u64(), std::nullopt);
    // This is two to the power 64, which a double holds exactly, so the comparison needs no
    // tolerance.
    EXPECT_EQ(parse_json("18446744073709551616")->as_double(), 18446744073709551616.0);
    EXPECT_EQ(parse_json("0.1")->as_double(), 0.1);
    // The value rounds to zero but keeps its sign. The sign bit is tested because -0.0 compares
    // equal to 0.0.
    EXPECT_TRUE(std::signbit(parse_json("-1e-400")->as_double()));
    EXPECT_EQ(parse_json("4.9e-324")->as_double(), std::numeric_limits<double>::denorm_min());
    // Only integers too large for 64 bits are marked so.
    EXPECT_TRUE(parse_json("-9223372036854775809")->is_wide_integer());
    EXPECT_TRUE(parse_json("18446744073709551616")->is_wide_integer());
    // The mark depends on the spelling, not the magnitude: an exponent or a fraction makes an
    // ordinary floating number, however large.
    EXPECT_FALSE(parse_json("1e30")->is_wide_integer());
    EXPECT_FALSE(parse_json("-9223372036854775809.0")->is_wide_integer());
}

TEST(JsonRead, StringsAndEscapes) {
    auto r = parse_json(R"("a\"b\\c\/d\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00\u0000")");
    ASSERT_TRUE(r.ok());
    // The length is given because the expected text ends in a NUL, which would otherwise be
    // dropped. It adds up as 12 bytes up to the tab, 1 for A, 2 + 3 + 4 for the UTF-8 characters
    // and 1 for the NUL: 23.
    EXPECT_EQ(r->as_string(), std::string("a\"b\\c/d\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\0", 23));
    EXPECT_EQ(parse_json("\"gr\xC3\xBC\xC3\x9F\"")->as_string(), "gr\xC3\xBC\xC3\x9F");
}

TEST(JsonRead, DuplicateKeys) {
    const char* text = R"({"a":1,"b":2,"a":3})";
    auto kept = parse_json(text);
    ASSERT_TRUE(kept.ok());
    // With default options a repeated key is no fault and nothing is merged, so all three members
    // remain.
    ASSERT_EQ(kept->as_object().size(), 3u);
    EXPECT_EQ(kept->find("a")->to_u64(), 3u);  // lookups see the last one

    JsonReadOptions opts;
    opts.duplicate_keys = DuplicateKeys::last_wins;
    auto merged = parse_json(text, opts);
    ASSERT_TRUE(merged.ok());
    // Compact output sorts its keys, so this shows which value was taken but not which place was
    // kept; the indexed checks below show the place.
    EXPECT_EQ(to_json_compact(*merged), R"({"a":3,"b":2})");

    // Many keys, each given twice: every key keeps its first place and takes its last value.
    std::string many = "{";
    // Round 0 gives each key the value 0 and round 1 gives key k the value k, so reading k back
    // shows that the second round won.
    for (int round = 0; round < 2; ++round)
        for (int k = 0; k < 40000; ++k) many += "\"k" + std::to_string(k) + "\":" + std::to_string(round * k) + ",";
    // Each member was written with a comma after it. The last comma is overwritten by the brace,
    // since a trailing comma would be refused.
    many.back() = '}';
    auto wide = parse_json(many, opts);
    ASSERT_TRUE(wide.ok());
    const JsonObject& members = wide->as_object();
    ASSERT_EQ(members.size(), 40000u);
    for (int k : {0, 1, 20000, 39999}) {
        // Member k standing at index k shows that merging kept the order of first appearance.
        EXPECT_EQ(members[static_cast<std::size_t>(k)].key, "k" + std::to_string(k));
        EXPECT_EQ(members[static_cast<std::size_t>(k)].value.to_i64(), k);
    }
}

// Keys chosen to fall into one bucket of a string hash table cost what as many
// other keys cost: the repeated-key check does not depend on the keys' text.
TEST(JsonRead, KeysChosenToCollideCostNoMoreThanOtherKeys) {
    const std::vector<std::string> keys = test::colliding_keys(20000);
    // The extra "end" member needs no comma after it and closes the object. It is the one added to
    // the key count in the check below.
    const std::string colliding = "{" + test::json_members(keys) + "\"end\":1}";
    const std::string spread = "{" + test::json_members(test::spread_keys(keys)) + "\"end\":1}";
    JsonReadOptions opts;
    opts.duplicate_keys = DuplicateKeys::last_wins;
    // A failed ASSERT returns from the lambda only, and it needs a function that returns nothing,
    // so the lambda must stay without a result.
    const auto read = [&](const std::string& text) {
        auto r = parse_json(text, opts);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->as_object().size(), keys.size() + 1);
    };
    // The same work: a ratio far above one is the table's chains, not noise.
    EXPECT_LT(test::cost_ratio([&] { read(colliding); }, [&] { read(spread); }, 4.0), 10.0);
}

TEST(JsonRead, PrefixStopsAfterTheValue) {
    auto r = parse_json_prefix("  {\"a\":[]} tail");
    ASSERT_TRUE(r.ok());
    // The end counts from the start of the text, leading spaces included: 2 spaces and 8 bytes of
    // object make 10. The rest is left unread, where parse_json would report trailing characters.
    EXPECT_EQ(r->end, 10u);
    EXPECT_TRUE(r->value.find("a")->is_array());
}

TEST(JsonWrite, CompactSortsKeysAtEveryLevel) {
    // A default value is null; the first set turns it into an object.
    Json v;
    v.set("ok", true);
    v.set("id", Json());
    // Keys sort by byte value, not by alphabet: "Alpha" (0x41) comes before "zeta" (0x7A), and the
    // key that starts with 0xC3 comes last.
    v.set("result", JsonObject{{"zeta", 1}, {"Alpha", -2}, {"\xC3\xA9", 1.5}});
    // List elements keep their order, but the object inside the list is sorted as well.
    v.set("error", JsonArray{Json(JsonObject{{"b", 1}, {"a", 2}}), Json("x")});
    EXPECT_EQ(to_json_compact(v),
              R"({"error":[{"a":2,"b":1},"x"],"id":null,"ok":true,"result":{"Alpha":-2,"zeta":1,)"
              "\"\xC3\xA9\":1.5}}");
}

TEST(JsonWrite, ScalarsAndEscapes) {
    struct Case {
        Json value;
        const char* text;
    };
    // JSON has no text for NaN or the infinities, so they become null. The float 0.1f is written
    // with its own shortest digits, not those of the double it widens to. The slash and byte 0x7F
    // pass through unescaped. Some literals are split so that a hex escape does not swallow the
    // letter b after it.
    const Case cases[] = {
        {Json(), "null"},
        {Json(false), "false"},
        {Json(0), "0"},
        {Json(-5), "-5"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Json::signed_integer(0), "-0"},
        {Json(8.0), "8.0"},
        {Json(-0.0), "-0.0"},
        {Json(0.1f), "0.1"},
        {Json(std::nan("")), "null"},
        {Json(std::numeric_limits<double>::infinity()), "null"},
        {Json(-std::numeric_limits<double>::infinity()), "null"},
        {Json("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f"), R"("q\"b\\s/\b\f\n\r\t\u0001\u001f)" "\x7f\""},
        {Json("caf\xC3\xA9 \xF0\x9F\x98\x80"), "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
        // Bytes that are not UTF-8 would make the text unreadable; they become U+FFFD.
        {Json("a\xFF" "b\xC3"), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_json_compact(c.value), c.text);
        // A scalar has no layout, so both writers must give the same text.
        EXPECT_EQ(to_json_pretty(c.value), c.text);
    }
}

// Unlike the compact writer, this one keeps members in the order they were set. Each level adds
// two spaces, and empty lists and objects stay on one line.
TEST(JsonWrite, PrettyLayout) {
    Json v;
    v.set("a", 1);
    v.set("list", JsonArray{"x", "y"});
    v.set("empty", Json::array());
    v.set("obj", JsonObject{{"z", 2.0}, {"b", Json::object()}});
    v.set("last", "t");
    EXPECT_EQ(to_json_pretty(v),
              "{\n"
              "  \"a\": 1,\n"
              "  \"list\": [\n"
              "    \"x\",\n"
              "    \"y\"\n"
              "  ],\n"
              "  \"empty\": [],\n"
              "  \"obj\": {\n"
              "    \"z\": 2.0,\n"
              "    \"b\": {}\n"
              "  },\n"
              "  \"last\": \"t\"\n"
              "}");
    EXPECT_EQ(to_json_pretty(JsonArray{JsonArray{1}}), "[\n  [\n    1\n  ]\n]");
}

TEST(JsonWrite, ShortestFloatText) {
    struct Case {
        double value;
        const char* text;
    };
    // Plain digits are used below 1e16 and down to 0.00001; beyond that an exponent appears. Whole
    // values get ".0" so that they read back as floating. Near 1234567890123456.7 doubles lie 0.25
    // apart, so the stored value is ...456.75 and one digit after the point is enough to find it
    // again.
    const Case doubles[] = {
        {0.0, "0.0"},
        {15.0, "15.0"},
        {100.0, "100.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {123.456, "123.456"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e17, "1.5e17"},
        {1234567890123456.7, "1234567890123456.8"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& c : doubles) {
        EXPECT_EQ(format_json_float(c.value), c.text) << c.text;
        auto back = parse_json(c.text);
        ASSERT_TRUE(back.ok()) << c.text;
        // Exact equality is meant: the shortest text is only right if it leads back to the very
        // same double.
        EXPECT_EQ(back->as_double(), c.value) << c.text;
    }
    struct FloatCase {
        float value;
        const char* text;
    };
    // Floats turn to an exponent sooner than doubles: 1e12 is still written out, 1e13 is not.
    const FloatCase floats[] = {
        {0.1f, "0.1"},
        {15.0f, "15.0"},
        {16777216.0f, "16777216.0"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e13"},
        {3.4028235e38f, "3.4028235e38"},
        {1e-5f, "0.00001"},
        {1e-7f, "1e-7"},
    };
    for (const auto& c : floats) {
        EXPECT_EQ(format_json_float(c.value), c.text) << c.text;
        auto back = parse_json(c.text);
        ASSERT_TRUE(back.ok()) << c.text;
        // The text is read as a double and must be narrowed first, since the double nearest 0.1
        // differs from the float nearest 0.1.
        EXPECT_EQ(static_cast<float>(back->as_double()), c.value) << c.text;
    }
}

TEST(JsonWrite, SafeIntegers) {
    // From 9007199254740992 on, in either direction, integers are given as strings, because a
    // reader that keeps numbers as doubles cannot tell this value from the next one up.
    constexpr std::int64_t two53 = std::int64_t{1} << 53;
    EXPECT_EQ(json_safe_integer(two53 - 1), Json(two53 - 1));
    EXPECT_EQ(json_safe_integer(two53), Json("9007199254740992"));
    EXPECT_EQ(json_safe_integer(-two53 + 1), Json(-two53 + 1));
    EXPECT_EQ(json_safe_integer(-two53), Json("-9007199254740992"));
    EXPECT_EQ(json_safe_integer(std::numeric_limits<std::uint64_t>::max()), Json("18446744073709551615"));
    EXPECT_EQ(json_safe_integer(std::uint64_t{5}), Json(5));
}

// Whatever the reader accepts, the writers put back so that it reads the same.
TEST(JsonRoundTrip, ReadWriteRead) {
    // The first text repeats the key "b". The default reader keeps both members, so the writers
    // have to carry both through.
    const char* texts[] = {
        R"({"b":[1,-2,3.5,-0,-0.0,true,false,null],"a":{"x":"\u0000\ud83d\ude00"},"b":"dup"})",
        R"([1e308,-1e-300,18446744073709551615,18446744073709551616,-9223372036854775809])",
        R"("\"\\\/\b\f\n\r\t")",
        "  [ ]  ",
    };
    for (const char* t : texts) {
        auto first = parse_json(t);
        ASSERT_TRUE(first.ok()) << t;
        for (const std::string& written : {to_json_compact(*first), to_json_pretty(*first)}) {
            auto second = parse_json(written);
            ASSERT_TRUE(second.ok()) << written;
            if (first->is_object()) {
                // Compact output is sorted; compare member sets through a sorted write.
                EXPECT_EQ(to_json_compact(*second), to_json_compact(*first));
            } else {
                // Both writers keep list order, so the values compare directly, with the sign of
                // zero and the number kind included.
                EXPECT_EQ(*second, *first) << written;
            }
        }
    }
}

TEST(JsonValue, AccessAndEquality) {
    Json v = Json::object();
    v.set("n", 3);
    v.set("n", 4);  // replaces
    // set hands back the stored member, so push_back changes the value inside v and turns its null
    // into a list.
    v.set("list", Json()).push_back("a");
    ASSERT_EQ(v.as_object().size(), 2u);
    EXPECT_EQ(v.find("n")->to_i64(), 4);
    EXPECT_EQ(v.find("list")->as_array().size(), 1u);
    EXPECT_EQ(v.find("missing"), nullptr);
    // Looking up a key in something that is not an object gives a null pointer, just like a
    // missing key.
    EXPECT_EQ(Json(5).find("n"), nullptr);
    // Equality tells apart values that are numerically equal but written differently: "0.0" and
    // "-0.0", "1" and "1.0", "0" and "-0".
    EXPECT_NE(Json(0.0), Json(-0.0));
    EXPECT_NE(Json(1), Json(1.0));
    EXPECT_NE(Json(0), Json::signed_integer(0));
    EXPECT_EQ(Json(-3).to_double(), -3.0);
    EXPECT_EQ(Json("3").to_double(), std::nullopt);
    EXPECT_TRUE(is_valid_utf8("ok \xC3\xA9"));
    EXPECT_FALSE(is_valid_utf8("\xC0\x80"));  // overlong
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
}

}  // namespace
}  // namespace kestrix
