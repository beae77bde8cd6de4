// A small JSON value with a strict reader and two writers: the pretty form of
// the settings file (members kept in their order) and the compact form of the
// control protocol (members in ascending byte order of their keys).
//
// Numbers keep their kind: an integer written without a minus sign is
// unsigned, one written with a minus sign is signed, and a number written with
// a fraction or an exponent (or an integer too large for 64 bits) is floating
// point. Objects keep every member in the order read, duplicates included,
// unless the reader is told to let the last of equal keys win.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/result.h"
#include "core/base/utf8.h"  // the UTF-8 checks that JSON text goes through

namespace kestrix {

class Json;
struct JsonMember;

using JsonArray = std::vector<Json>;
using JsonObject = std::vector<JsonMember>;

class Json {
public:
    enum class Kind : std::uint8_t {
        null,
        boolean,
        signed_int,    // written with a minus sign (value <= 0; "-0" reads as 0 of this kind)
        unsigned_int,  // written without a minus sign
        floating,      // written with a fraction or an exponent
        string,
        array,
        object,
    };

    Json();
    Json(std::nullptr_t);
    Json(bool b);
    // Integers: a negative value is signed, any other unsigned.
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Json(T v);
    Json(double d);
    // A 32-bit float is written with the shortest digits that read back as that float.
    Json(float f);
    Json(std::string s);
    Json(std::string_view s);
    Json(const char* s);
    Json(JsonArray a);
    Json(JsonObject o);

    static Json array();
    static Json object();
    // A signed integer kind whatever the value; the reader uses it for "-0".
    static Json signed_integer(std::int64_t v);
    // A floating-point value read from an integer literal too large for 64
    // bits: its value is only near the literal's, which lies beyond the 64-bit
    // range.
    static Json wide_integer(double d);

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_null() const { return kind() == Kind::null; }
    bool is_bool() const { return kind() == Kind::boolean; }
    bool is_integer() const { return kind() == Kind::signed_int || kind() == Kind::unsigned_int; }
    bool is_float() const { return kind() == Kind::floating; }
    bool is_number() const { return is_integer() || is_float(); }
    bool is_string() const { return kind() == Kind::string; }
    bool is_array() const { return kind() == Kind::array; }
    bool is_object() const { return kind() == Kind::object; }
    // True for a floating-point value made from a 32-bit float.
    bool is_single() const { return single_ && is_float(); }
    // True for a value made by wide_integer.
    bool is_wide_integer() const { return wide_ && is_float(); }

    // Typed access; each requires the matching kind.
    bool as_bool() const { return std::get<bool>(v_); }
    double as_double() const { return std::get<double>(v_); }
    const std::string& as_string() const { return std::get<std::string>(v_); }
    std::string& as_string() { return std::get<std::string>(v_); }
    const JsonArray& as_array() const;
    JsonArray& as_array();
    const JsonObject& as_object() const;
    JsonObject& as_object();

    // Checked conversions: nothing when the kind or the range does not fit.
    std::optional<std::int64_t> to_i64() const;   // integers within the signed 64-bit range
    std::optional<std::uint64_t> to_u64() const;  // unsigned integers only
    std::optional<double> to_double() const;      // any number, converted

    // Object access. find gives the last member with the key, or nullptr when
    // there is none or this is not an object.
    const Json* find(std::string_view key) const;
    Json* find(std::string_view key);
    // Sets the member with the key (the first one, if repeated) or appends it;
    // a null value becomes an empty object first.
    Json& set(std::string key, Json value);
    // Appends to an array; a null value becomes an empty array first.
    Json& push_back(Json value);

    // Kinds must match; floats compare by bit pattern, so -0.0 differs from 0.0.
    friend bool operator==(const Json& a, const Json& b);

private:
    using Storage = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double,
                                 std::string, JsonArray, JsonObject>;
    Storage v_;
    bool single_ = false;
    bool wide_ = false;
};

struct JsonMember {
    std::string key;
    Json value;
    friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

// The variant can only be built once JsonMember is complete.
inline Json::Json() = default;
inline Json::Json(std::nullptr_t) {}
inline Json::Json(bool b) : v_(b) {}
template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
inline Json::Json(T v) {
    if constexpr (std::is_signed_v<T>) {
        if (v < 0) {
            v_ = static_cast<std::int64_t>(v);
            return;
        }
    }
    v_ = static_cast<std::uint64_t>(v);
}
inline Json::Json(double d) : v_(d) {}
inline Json::Json(float f) : v_(static_cast<double>(f)), single_(true) {}
inline Json::Json(std::string s) : v_(std::move(s)) {}
inline Json::Json(std::string_view s) : v_(std::string(s)) {}
inline Json::Json(const char* s) : v_(std::string(s)) {}

// ---- reading ----

enum class DuplicateKeys : std::uint8_t {
    keep,       // every member is kept, in order (callers that must refuse duplicates check)
    last_wins,  // a repeated key replaces the earlier member's value
};

struct JsonReadOptions {
    std::size_t max_depth = 128;  // arrays and objects nested deeper are refused
    DuplicateKeys duplicate_keys = DuplicateKeys::keep;
};

// A reading fault: the description, and the place where the reader stopped
// (or the last byte when the text ended too early). Lines count from 1 and
// columns in bytes from 1.
struct JsonError {
    std::string message;
    std::size_t line = 1;
    std::size_t column = 0;
    std::size_t offset = 0;  // byte offset into the text

    // "{message} at line {line} column {column}"
    std::string description() const;
};

struct JsonPrefix {
    Json value;
    std::size_t end = 0;  // offset just after the value
};

// JSON white space: space, tab, line feed and carriage return.
constexpr bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads one value after optional white space and stops right after it.
Result<JsonPrefix, JsonError> parse_json_prefix(std::string_view text, const JsonReadOptions& options = {});

// Reads one value; only white space may surround it ("trailing characters").
Result<Json, JsonError> parse_json(std::string_view text, const JsonReadOptions& options = {});

// ---- writing ----

// Compact form: no white space, object keys in ascending byte order at every
// level, non-finite floats as null.
std::string to_json_compact(const Json& value);

// Pretty form: members in their order, one per line, indented by two spaces
// per level, empty containers as "[]" and "{}", no line break at the end.
// Non-finite floats are written as null.
std::string to_json_pretty(const Json& value);

// Appends a JSON string literal. Quotation mark, reverse solidus and control
// characters are escaped; invalid UTF-8 sequences become U+FFFD, so the text
// always reads back.
void append_json_string(std::string& out, std::string_view text);

// Shortest text that reads back as the same finite value, always with a
// fraction or an exponent ("15.0", "0.1", "1e16", "1.5e-7").
std::string format_json_float(double value);
std::string format_json_float(float value);

// Integers for clients that read numbers as doubles: a magnitude of 2^53 or
// more becomes a string of its decimal digits (with "-" for negatives).
Json json_safe_integer(std::int64_t value);
Json json_safe_integer(std::uint64_t value);

}  // namespace kestrix
