#include "core/files/xml_values.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "core/utf8.h"

namespace kestrix {

namespace {

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

// An optional '+' then digits, as an unsigned 32-bit number.
std::optional<std::uint32_t> parse_u32_digits(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (!all_digits(s)) return std::nullopt;
    std::uint32_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

template <class T>
std::optional<T> parse_signed_digits(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    if (!all_digits(s)) return std::nullopt;
    // Parse the magnitude as unsigned so that the most negative value reads too.
    std::uint64_t mag = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), mag);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    using U = std::make_unsigned_t<T>;
    const std::uint64_t max_pos = static_cast<U>(std::numeric_limits<T>::max());
    if (neg) {
        if (mag > max_pos + 1) return std::nullopt;
        if (mag == max_pos + 1) return std::numeric_limits<T>::min();
        return static_cast<T>(-static_cast<T>(mag));
    }
    if (mag > max_pos) return std::nullopt;
    return static_cast<T>(mag);
}

// Checks the decimal grammar: digits with an optional point (a digit on at least one
// side), then an optional exponent with at least one digit.
bool decimal_grammar(std::string_view s) {
    std::size_t i = 0, n = s.size();
    std::size_t digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == n;
}

FileError xml_error(std::string msg, const XmlNode& at) { return FileError::xml(std::move(msg), at.line); }

std::string range_text(std::int64_t min, std::int64_t max) {
    return "(" + std::to_string(min) + ".." + std::to_string(max) + ")";
}

}  // namespace

std::optional<std::int64_t> parse_int_text(std::string_view text) {
    return parse_signed_digits<std::int64_t>(trim_white_space(text));
}

std::optional<std::uint32_t> parse_u32_trimmed(std::string_view text) { return parse_u32_digits(trim_white_space(text)); }

std::optional<std::uint32_t> parse_u32_raw(std::string_view text) { return parse_u32_digits(text); }

std::optional<std::int32_t> parse_i32_raw(std::string_view text) { return parse_signed_digits<std::int32_t>(text); }

std::optional<double> parse_f64_text(std::string_view text) {
    std::string_view s = trim_white_space(text);
    bool neg = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    if (iequals(s, "inf") || iequals(s, "infinity")) {
        return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (iequals(s, "nan")) {
        return neg ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
    }
    if (!decimal_grammar(s)) return std::nullopt;
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: the nearest value, infinity or zero.
        static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
        std::string copy(s);
        v = strtod_l(copy.c_str(), nullptr, c_locale);
    } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return neg ? -v : v;
}

Result<std::optional<std::int64_t>, FileError> attr_int(const XmlNode& element, std::string_view name,
                                                        std::int64_t min, std::int64_t max) {
    auto raw = find_attribute(element, name);
    if (!raw) return std::optional<std::int64_t>{};
    auto v = parse_int_text(*raw);
    if (!v) return fail(xml_error("bad number in attribute " + std::string(name), element));
    if (*v < min || *v > max) {
        return fail(xml_error("attribute " + std::string(name) + "=" + std::to_string(*v) + " out of range " +
                                  range_text(min, max),
                              element));
    }
    return v;
}

Result<std::int64_t, FileError> element_int(const XmlNode& element, std::int64_t min, std::int64_t max) {
    auto v = parse_int_text(element.text);
    if (!v) return fail(xml_error("bad number in <" + element.name + ">", element));
    if (*v < min || *v > max) {
        return fail(xml_error(
            "value " + std::to_string(*v) + " of <" + element.name + "> out of range " + range_text(min, max), element));
    }
    return *v;
}

Result<std::optional<std::int64_t>, FileError> child_int(const XmlNode& element, std::string_view name,
                                                         std::int64_t min, std::int64_t max) {
    const XmlNode* child = find_child(element, name);
    if (!child) return std::optional<std::int64_t>{};
    auto v = element_int(*child, min, max);
    if (!v) return fail(std::move(v.error()));
    return std::optional<std::int64_t>(*v);
}

Result<bool, FileError> child_bool(const XmlNode& element, std::string_view name, bool fallback) {
    auto v = child_int(element, name, 0, 1);
    if (!v) return fail(std::move(v.error()));
    return v->has_value() ? **v == 1 : fallback;
}

Result<std::optional<double>, FileError> attr_f64(const XmlNode& element, std::string_view name) {
    auto raw = find_attribute(element, name);
    if (!raw) return std::optional<double>{};
    auto v = parse_f64_text(*raw);
    if (!v) return fail(xml_error("bad number in attribute " + std::string(name), element));
    return v;
}

std::uint32_t child_color(const XmlNode& element, std::string_view name) {
    const XmlNode* child = find_child(element, name);
    if (!child) return kNoColor;
    auto component = [&](std::string_view attr) -> std::uint32_t {
        auto raw = find_attribute(*child, attr);
        if (!raw) return 0;
        auto v = parse_u32_raw(*raw);
        return v ? (*v & 0xFFu) : 0;
    };
    return component("r") | (component("g") << 8) | (component("b") << 16);
}

Result<std::uint64_t, FileError> attr_idx(const XmlNode& element, std::uint64_t row_count) {
    auto v = attr_int(element, "idx", 0, std::numeric_limits<std::int64_t>::max());
    if (!v) return fail(std::move(v.error()));
    if (!v->has_value()) return fail(xml_error("attribute idx not found", element));
    auto idx = static_cast<std::uint64_t>(**v);
    if (idx >= row_count) return fail(xml_error("not valid index " + std::to_string(idx), element));
    return idx;
}

std::optional<std::string> child_text(const XmlNode& element, std::string_view name) {
    const XmlNode* child = find_child(element, name);
    if (!child) return std::nullopt;
    return child->text;
}

}  // namespace kestrix
