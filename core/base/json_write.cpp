// The two JSON writers and the shortest round-trip float text.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/base/json.h"

namespace kestrix {
namespace {

// Lays out shortest digits in the usual JSON style: plain notation for
// moderate magnitudes (always with a fraction), exponent form beyond them.
// `sci` is std::to_chars' scientific text: "-d.ddde+XX".
template <int kMaxIntDigits, int kMinFracExp>
std::string layout_float(std::string_view sci) {
    std::string out;
    // The sign goes out first, so the steps below work on bare digits and negative zero comes out
    // as "-0.0".
    if (!sci.empty() && sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    // The text must contain an 'e', which to_chars writes for finite values; append_float turns
    // the others into null before they get here.
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    // atoi takes the sign and the leading zero: "+05" gives 5 and "-07" gives -7.
    const int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
    const int len = static_cast<int>(digits.size());
    // For 1500 the text is "1.5e+03": digits "15" and exp 3, so k is 2 and kk is 4.
    const int k = exp - (len - 1);  // value = digits * 10^k
    const int kk = exp + 1;         // position of the decimal point

    if (digits == "0") {
        out += "0.0";
    } else if (k >= 0 && kk <= kMaxIntDigits) {
        out += digits;
        // An integral value: 1500 gets k = 2 zeros after "15" and ends as "1500.0"; the fraction
        // keeps it from reading back as an integer.
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= kMaxIntDigits) {
        // The point falls inside the digits: "1.2345e+02" has kk 3 and becomes "123.45".
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out.push_back('.');
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > kMinFracExp && kk <= 0) {
        out += "0.";
        // kk is zero or negative here, so -kk counts the zeros after the point: "1.23e-03" has kk
        // -2 and becomes "0.00123".
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (len > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out.push_back('e');
        // kk - 1 is exp again, now without plus sign or padding: "1.5e+20" becomes "1.5e20".
        out += std::to_string(kk - 1);
    }
    return out;
}

// JSON has no NaN or infinity, so both become null. A single is narrowed to float before
// formatting, because the shortest digits depend on the type: 0.1f gives "0.1" as a float but
// "0.10000000149011612" as a double.
void append_float(std::string& out, const Json& v) {
    const double d = v.as_double();
    if (!std::isfinite(d)) {
        out += "null";
    } else if (v.is_single()) {
        out += format_json_float(static_cast<float>(d));
    } else {
        out += format_json_float(d);
    }
}

void append_scalar(std::string& out, const Json& v) {
    // A 64-bit integer takes at most 20 characters with its sign, so to_chars cannot run out of
    // room and its error code needs no check.
    char buf[32];
    switch (v.kind()) {
    case Json::Kind::null: out += "null"; break;
    case Json::Kind::boolean: out += v.as_bool() ? "true" : "false"; break;
    case Json::Kind::signed_int: {
        const std::int64_t i = *v.to_i64();
        if (i == 0) {
            out += "-0";  // keeps the kind across a write and a read
        } else {
            auto r = std::to_chars(buf, buf + sizeof buf, i);
            out.append(buf, r.ptr);
        }
        break;
    }
    case Json::Kind::unsigned_int: {
        auto r = std::to_chars(buf, buf + sizeof buf, *v.to_u64());
        out.append(buf, r.ptr);
        break;
    }
    case Json::Kind::floating: append_float(out, v); break;
    case Json::Kind::string: append_json_string(out, v.as_string()); break;
    // Arrays and objects do not arrive here: both writers handle them before they fall back to
    // this function.
    default: break;
    }
}

void write_compact(std::string& out, const Json& v) {
    if (v.is_array()) {
        out.push_back('[');
        bool first = true;
        for (const auto& e : v.as_array()) {
            if (!first) out.push_back(',');
            first = false;
            write_compact(out, e);
        }
        out.push_back(']');
    } else if (v.is_object()) {
        const auto& members = v.as_object();
        // Sorting pointers leaves the const value in its own order and copies no member. The sort
        // is stable, so members with equal keys are all written, in their stored order. An object
        // stored as {"b":1,"a":2} comes out as {"a":2,"b":1}.
        std::vector<const JsonMember*> sorted;
        sorted.reserve(members.size());
        for (const auto& m : members) sorted.push_back(&m);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const JsonMember* a, const JsonMember* b) { return a->key < b->key; });
        out.push_back('{');
        bool first = true;
        for (const auto* m : sorted) {
            if (!first) out.push_back(',');
            first = false;
            append_json_string(out, m->key);
            out.push_back(':');
            write_compact(out, m->value);
        }
        out.push_back('}');
    } else {
        append_scalar(out, v);
    }
}

void newline(std::string& out, std::size_t level) {
    out.push_back('\n');
    out.append(level * 2, ' ');
}

// `level` is the depth of the line on which the value starts: children are indented one level
// deeper and the closing bracket returns to it. Members keep their stored order here, unlike in
// write_compact.
void write_pretty(std::string& out, const Json& v, std::size_t level) {
    if (v.is_array()) {
        const auto& items = v.as_array();
        // Leaving before the first line break keeps an empty array on one line.
        if (items.empty()) {
            out += "[]";
            return;
        }
        out.push_back('[');
        for (std::size_t k = 0; k < items.size(); ++k) {
            if (k) out.push_back(',');
            newline(out, level + 1);
            write_pretty(out, items[k], level + 1);
        }
        newline(out, level);
        out.push_back(']');
    } else if (v.is_object()) {
        const auto& members = v.as_object();
        if (members.empty()) {
            out += "{}";
            return;
        }
        out.push_back('{');
        for (std::size_t k = 0; k < members.size(); ++k) {
            if (k) out.push_back(',');
            newline(out, level + 1);
            append_json_string(out, members[k].key);
            out += ": ";
            write_pretty(out, members[k].value, level + 1);
        }
        newline(out, level);
        out.push_back('}');
    } else {
        append_scalar(out, v);
    }
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        // Where char is signed, a byte from 0x80 up would be negative without this cast and would
        // miss the test below.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // Pass well-formed sequences through; anything else becomes U+FFFD.
            const std::size_t n = utf8_sequence_length(text, i);
            // A length of 0 means that no well-formed sequence starts at this byte.
            if (n) {
                out.append(text.substr(i, n));
                i += n;
            } else {
                out += "\xEF\xBF\xBD";
                // Only one byte is skipped, so a valid character right after a bad byte is still
                // found.
                ++i;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
        ++i;
    }
    out.push_back('"');
}

// Plain notation covers magnitudes from 1e-5 to just below 1e16: 1e15 gives "1000000000000000.0",
// 1e16 gives "1e16" and 1e-6 gives "1e-6".
std::string format_json_float(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    return layout_float<16, -5>(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// The limits differ from those for double: plain notation runs from 1e-6 to just below 1e13, so
// the same number can be laid out differently by type.
std::string format_json_float(float value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    return layout_float<13, -6>(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// Because keys are sorted, objects that differ only in the order of distinct keys give the same
// text.
std::string to_json_compact(const Json& value) {
    std::string out;
    write_compact(out, value);
    return out;
}

std::string to_json_pretty(const Json& value) {
    std::string out;
    write_pretty(out, value, 0);
    return out;
}

}  // namespace kestrix
