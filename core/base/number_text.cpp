/*
 * Reads numbers strictly and independently of the process locale, and writes padded digits. The
 * readers strip one sign themselves, check the remaining characters against their own grammar and
 * only then let std::from_chars convert. The whole text has to be used up, so blanks or trailing
 * characters give an empty result. Integers out of range also give an empty result, while
 * floating-point values out of range become infinity or zero.
 */
#include "core/base/number_text.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <type_traits>

namespace kestrix {

namespace {

bool all_digits(std::string_view s) {
    // An empty text fails, which is how a lone sign is turned down once its caller has stripped
    // it.
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Equal when `a` in lower case is `lower`.
bool iequals(std::string_view a, std::string_view lower) {
    // `lower` has to be in lower case already, since only `a` is folded, and only its ASCII
    // letters.
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != lower[i]) return false;
    }
    return true;
}

template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // A minus sign fails here, even in "-0", and so does a second plus sign.
    if (!all_digits(s)) return std::nullopt;
    T v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

template <class T>
std::optional<T> parse_signed(std::string_view s) {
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
    // The largest positive value; the negative side reaches one further. For 32 bits that is
    // 2147483647, so "-2147483648" is accepted and "2147483648" is not.
    const std::uint64_t max_pos = static_cast<U>(std::numeric_limits<T>::max());
    if (neg) {
        if (mag > max_pos + 1) return std::nullopt;
        // The lowest value is returned directly because its magnitude does not fit in T and could
        // not be negated there.
        if (mag == max_pos + 1) return std::numeric_limits<T>::min();
        return static_cast<T>(-static_cast<T>(mag));
    }
    if (mag > max_pos) return std::nullopt;
    return static_cast<T>(mag);
}

// Checks the decimal grammar: digits with an optional point (a digit on at least one
// side), then an optional exponent with at least one digit.
bool decimal_grammar(std::string_view s) {
    // Accepts "1.", ".5" and "2e-3"; turns down ".", "1e" and "1.2.3".
    std::size_t i = 0, n = s.size();
    std::size_t digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    // The count covers both sides of the point, so a digit on either side is enough.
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

}  // namespace

std::optional<std::int64_t> parse_decimal_i64(std::string_view text) { return parse_signed<std::int64_t>(text); }
std::optional<std::int32_t> parse_decimal_i32(std::string_view text) { return parse_signed<std::int32_t>(text); }
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) { return parse_unsigned<std::uint64_t>(text); }
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) { return parse_unsigned<std::uint32_t>(text); }

std::optional<double> parse_decimal_double(std::string_view text) {
    std::string_view s = text;
    bool neg = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    // The words are matched before the grammar check, which would turn them down for having no
    // digits.
    if (iequals(s, "inf") || iequals(s, "infinity")) {
        return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (iequals(s, "nan")) {
        return neg ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
    }
    // from_chars alone would be too lenient: it takes a minus sign of its own, so "+-5" would
    // pass, and it reads forms such as "nan(1)".
    if (!decimal_grammar(s)) return std::nullopt;
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: the nearest value, infinity or zero.
        static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
        // strtod_l needs a terminated string, which a string_view does not promise.
        std::string copy(s);
        // from_chars leaves v unchanged when out of range, so the value is read again: "1e400"
        // gives infinity and "1e-400" gives zero. The fixed C locale keeps the point as decimal
        // separator whatever locale the process has set.
        v = strtod_l(copy.c_str(), nullptr, c_locale);
    } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    // The sign is applied last, so "-0" gives negative zero and "-1e400" negative infinity.
    return neg ? -v : v;
}

// These three tests look at one character only: a true result does not mean that the text will
// parse, but a false one means that it cannot.
bool may_start_signed_decimal(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-'; }
bool may_start_unsigned_decimal(char c) { return (c >= '0' && c <= '9') || c == '+'; }
bool may_start_decimal_double(char c) {
    return may_start_signed_decimal(c) || c == '.' || c == 'i' || c == 'I' || c == 'n' || c == 'N';
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string zero_padded(std::uint64_t value, std::size_t width) {
    std::string s = std::to_string(value);
    // Pads but does not cut: 7 at width 3 gives "007", and 1234 at width 3 stays "1234".
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s;
}

std::string space_padded(std::string_view text, std::size_t width) {
    std::string s(text);
    if (s.size() < width) s.insert(0, width - s.size(), ' ');
    return s;
}

std::string upper_hex(std::uint64_t value, std::size_t width) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    // Takes the lowest four bits first and puts each digit in front of the earlier ones. The body
    // runs at least once, so zero gives "0"; 0x1AF at width 4 gives "01AF".
    do {
        s.insert(s.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s;
}

}  // namespace kestrix
