// The strict JSON reader. Fault descriptions and their positions follow one
// rule: the position is the byte at which reading stopped, or the last byte
// when the text ended too early.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "core/base/json.h"
#include "core/base/number_text.h"

namespace kestrix {
namespace {

struct Fault {
    const char* message;
    std::size_t at;  // offset of the byte where reading stopped; the text size at its end
};

// A number's text as the grammar found it.
struct NumberText {
    std::string_view text;    // the whole number, its sign included
    std::string_view digits;  // the digits of the integer part
    bool negative = false;
    bool is_float = false;    // with a fraction or an exponent
};

// Lets the last of equal keys win: each repeated key's last value goes to the
// member where the key first stood, and the later members go. The members are
// ordered by key once the object is read, so that the cost is that of a sort
// whatever the keys are: no choice of keys can make it quadratic, as keys
// chosen to collide in a hash table could.
void merge_repeated_keys(JsonObject& members) {
    if (members.size() < 2) return;
    std::vector<std::uint32_t> order(members.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int c = members[a].key.compare(members[b].key);
        return c != 0 ? c < 0 : a < b;
    });
    std::vector<bool> dropped(members.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() && members[order[j]].key == members[order[i]].key) ++j;
        if (j - i > 1) {
            members[order[i]].value = std::move(members[order[j - 1]].value);
            for (std::size_t k = i + 1; k < j; ++k) dropped[order[k]] = true;
            any = true;
        }
        i = j;
    }
    if (!any) return;
    std::size_t out = 0;
    for (std::size_t k = 0; k < members.size(); ++k) {
        if (dropped[k]) continue;
        if (out != k) members[out] = std::move(members[k]);
        ++out;
    }
    members.resize(out);
}

class Reader {
public:
    Reader(std::string_view text, const JsonReadOptions& options) : s_(text), opt_(options) {}

    Result<Json, Fault> value();
    void skip_space() {
        while (i_ < s_.size() && is_json_space(s_[i_])) ++i_;
    }
    std::size_t pos() const { return i_; }
    bool at_end() const { return i_ >= s_.size(); }

private:
    Result<Json, Fault> array();
    Result<Json, Fault> object();
    Result<Json, Fault> number();
    Result<NumberText, Fault> scan_number();
    Result<std::string, Fault> string();
    Result<void, Fault> escape(std::string& out);
    Result<std::uint32_t, Fault> hex4();
    Result<Json, Fault> ident(const char* rest, Json v);

    Fault fault(const char* message) const { return Fault{message, i_}; }
    Fault eof(const char* message) const { return Fault{message, s_.size()}; }

    std::string_view s_;
    const JsonReadOptions& opt_;
    std::size_t i_ = 0;
    std::size_t depth_ = 0;
};

Result<Json, Fault> Reader::value() {
    skip_space();
    if (at_end()) return fail(eof("EOF while parsing a value"));
    switch (s_[i_]) {
    case 'n': return ident("null", Json());
    case 't': return ident("true", Json(true));
    case 'f': return ident("false", Json(false));
    case '"': {
        auto s = string();
        if (!s) return fail(s.error());
        return Json(std::move(*s));
    }
    case '[': return array();
    case '{': return object();
    default:
        if (s_[i_] == '-' || (s_[i_] >= '0' && s_[i_] <= '9')) return number();
        return fail(fault("expected value"));
    }
}

Result<Json, Fault> Reader::ident(const char* word, Json v) {
    for (const char* p = word; *p; ++p, ++i_) {
        if (at_end()) return fail(eof("EOF while parsing a value"));
        if (s_[i_] != *p) return fail(fault("expected ident"));
    }
    return v;
}

Result<Json, Fault> Reader::array() {
    if (++depth_ > opt_.max_depth) return fail(fault("recursion limit exceeded"));
    ++i_;  // '['
    JsonArray items;
    skip_space();
    if (at_end()) return fail(eof("EOF while parsing a list"));
    if (s_[i_] == ']') {
        ++i_;
        --depth_;
        return Json(std::move(items));
    }
    for (;;) {
        auto v = value();
        if (!v) return v;
        items.push_back(std::move(*v));
        skip_space();
        if (at_end()) return fail(eof("EOF while parsing a list"));
        if (s_[i_] == ']') break;
        if (s_[i_] != ',') return fail(fault("expected `,` or `]`"));
        ++i_;
        skip_space();
        if (at_end()) return fail(eof("EOF while parsing a list"));
        if (s_[i_] == ']') return fail(fault("trailing comma"));
    }
    ++i_;
    --depth_;
    return Json(std::move(items));
}

Result<Json, Fault> Reader::object() {
    if (++depth_ > opt_.max_depth) return fail(fault("recursion limit exceeded"));
    ++i_;  // '{'
    JsonObject members;
    skip_space();
    if (at_end()) return fail(eof("EOF while parsing an object"));
    if (s_[i_] == '}') {
        ++i_;
        --depth_;
        return Json(std::move(members));
    }
    for (;;) {
        if (s_[i_] != '"') return fail(fault("key must be a string"));
        auto key = string();
        if (!key) return fail(key.error());
        skip_space();
        if (at_end()) return fail(eof("EOF while parsing an object"));
        if (s_[i_] != ':') return fail(fault("expected `:`"));
        ++i_;
        auto v = value();
        if (!v) return v;
        members.push_back(JsonMember{std::move(*key), std::move(*v)});
        skip_space();
        if (at_end()) return fail(eof("EOF while parsing an object"));
        if (s_[i_] == '}') break;
        if (s_[i_] != ',') return fail(fault("expected `,` or `}`"));
        ++i_;
        skip_space();
        if (at_end()) return fail(eof("EOF while parsing an object"));
        if (s_[i_] == '}') return fail(fault("trailing comma"));
    }
    ++i_;
    --depth_;
    if (opt_.duplicate_keys == DuplicateKeys::last_wins) merge_repeated_keys(members);
    return Json(std::move(members));
}

Result<std::string, Fault> Reader::string() {
    ++i_;  // opening quotation mark
    std::string out;
    for (;;) {
        // Copy the run of plain characters in one go.
        std::size_t run = i_;
        while (run < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[run]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++run;
        }
        out.append(s_.substr(i_, run - i_));
        i_ = run;
        if (at_end()) return fail(eof("EOF while parsing a string"));
        const auto c = static_cast<unsigned char>(s_[i_]);
        if (c == '"') {
            ++i_;
            return out;
        }
        if (c == '\\') {
            ++i_;
            auto e = escape(out);
            if (!e) return fail(e.error());
        } else if (c < 0x20) {
            return fail(fault("control character (\\u0000-\\u001F) found while parsing a string"));
        } else {
            const std::size_t n = utf8_sequence_length(s_, i_);
            if (n == 0) return fail(fault("invalid unicode code point"));
            out.append(s_.substr(i_, n));
            i_ += n;
        }
    }
}

Result<std::uint32_t, Fault> Reader::hex4() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k, ++i_) {
        if (at_end()) return fail(eof("EOF while parsing a string"));
        const char c = s_[i_];
        const int d = hex_digit_value(c);
        if (d < 0) return fail(fault("invalid escape"));
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
}

// Called after the reverse solidus.
Result<void, Fault> Reader::escape(std::string& out) {
    if (at_end()) return fail(eof("EOF while parsing a string"));
    const char c = s_[i_];
    switch (c) {
    case '"': out.push_back('"'); break;
    case '\\': out.push_back('\\'); break;
    case '/': out.push_back('/'); break;
    case 'b': out.push_back('\b'); break;
    case 'f': out.push_back('\f'); break;
    case 'n': out.push_back('\n'); break;
    case 'r': out.push_back('\r'); break;
    case 't': out.push_back('\t'); break;
    case 'u': {
        ++i_;
        auto first = hex4();
        if (!first) return fail(first.error());
        std::uint32_t cp = *first;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            --i_;
            return fail(fault("lone leading surrogate in hex escape"));
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A leading surrogate must be followed by the escape of a trailing one.
            if (at_end()) return fail(eof("EOF while parsing a string"));
            if (s_[i_] != '\\') return fail(fault("unexpected end of hex escape"));
            ++i_;
            if (at_end()) return fail(eof("EOF while parsing a string"));
            if (s_[i_] != 'u') return fail(fault("unexpected end of hex escape"));
            ++i_;
            auto second = hex4();
            if (!second) return fail(second.error());
            if (*second < 0xDC00 || *second > 0xDFFF) {
                --i_;
                return fail(fault("lone leading surrogate in hex escape"));
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
        }
        append_utf8(out, cp);
        return {};
    }
    default: return fail(fault("invalid escape"));
    }
    ++i_;
    return {};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the number's text by the JSON grammar.
Result<NumberText, Fault> Reader::scan_number() {
    NumberText n;
    const std::size_t start = i_;
    n.negative = s_[i_] == '-';
    if (n.negative) {
        ++i_;
        if (at_end()) return fail(eof("EOF while parsing a value"));
    }
    const std::size_t int_start = i_;
    if (s_[i_] == '0') {
        ++i_;
        if (!at_end() && is_digit(s_[i_])) return fail(fault("invalid number"));
    } else if (is_digit(s_[i_])) {
        while (!at_end() && is_digit(s_[i_])) ++i_;
    } else {
        return fail(fault("invalid number"));
    }
    n.digits = s_.substr(int_start, i_ - int_start);
    if (!at_end() && s_[i_] == '.') {
        n.is_float = true;
        ++i_;
        if (at_end()) return fail(eof("EOF while parsing a value"));
        if (!is_digit(s_[i_])) return fail(fault("invalid number"));
        while (!at_end() && is_digit(s_[i_])) ++i_;
    }
    if (!at_end() && (s_[i_] == 'e' || s_[i_] == 'E')) {
        n.is_float = true;
        ++i_;
        if (!at_end() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
        if (at_end()) return fail(eof("invalid number"));
        if (!is_digit(s_[i_])) return fail(fault("invalid number"));
        while (!at_end() && is_digit(s_[i_])) ++i_;
    }
    n.text = s_.substr(start, i_ - start);
    return n;
}

// A number without fraction or exponent as an integer, when it fits 64 bits.
std::optional<Json> integer_json(const NumberText& n) {
    std::uint64_t mag = 0;
    auto [p, ec] = std::from_chars(n.digits.data(), n.digits.data() + n.digits.size(), mag);
    (void)p;
    if (ec != std::errc()) return std::nullopt;
    if (!n.negative) return Json(mag);
    constexpr auto min_mag = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    if (mag > min_mag) return std::nullopt;
    // Two's complement negation of the magnitude, without overflow at the minimum.
    return Json::signed_integer(static_cast<std::int64_t>(0 - mag));
}

// Whether a number beyond the range of a double is tiny (it reads as zero)
// rather than huge: the decimal exponent of its first significant digit is
// below zero.
bool underflows(const NumberText& n) {
    long long first = 0;  // power of ten of the first non-zero digit
    bool found = false;
    long long place = static_cast<long long>(n.digits.size()) - 1;
    for (char c : n.digits) {
        if (c != '0') {
            first = place;
            found = true;
            break;
        }
        --place;
    }
    // What follows the integer part: the fraction, then the exponent.
    std::string_view rest = n.text.substr(static_cast<std::size_t>(n.negative) + n.digits.size());
    std::size_t k = 0;
    if (k < rest.size() && rest[k] == '.') {
        ++k;
        long long frac_place = -1;
        while (k < rest.size() && is_digit(rest[k])) {
            if (!found && rest[k] != '0') {
                first = frac_place;
                found = true;
            }
            --frac_place;
            ++k;
        }
    }
    long long exp = 0;
    if (k < rest.size() && (rest[k] == 'e' || rest[k] == 'E')) {
        ++k;
        bool exp_neg = false;
        if (k < rest.size() && (rest[k] == '+' || rest[k] == '-')) exp_neg = rest[k++] == '-';
        for (; k < rest.size(); ++k) {
            if (exp < 100000) exp = exp * 10 + (rest[k] - '0');
        }
        if (exp_neg) exp = -exp;
    }
    return found && first + exp < 0;
}

Result<Json, Fault> Reader::number() {
    const std::size_t start = i_;
    auto n = scan_number();
    if (!n) return fail(n.error());
    if (!n->is_float) {
        if (auto integer = integer_json(*n)) return std::move(*integer);
        // Too large for 64 bits: read as a floating-point number below.
    }
    double d = 0;
    auto [p, ec] = std::from_chars(n->text.data(), n->text.data() + n->text.size(), d);
    (void)p;
    if (ec == std::errc::result_out_of_range) {
        if (underflows(*n)) return Json(n->negative ? -0.0 : 0.0);
        return fail(Fault{"number out of range", i_ - 1});
    }
    if (ec != std::errc()) return fail(Fault{"invalid number", start});
    return n->is_float ? Json(d) : Json::wide_integer(d);
}

JsonError make_error(std::string_view text, const Fault& f) {
    // The place is the byte at `at` (1-based), or the last byte at the end of the text.
    const std::size_t idx = std::min(text.size(), f.at + 1);
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t k = 0; k < idx; ++k) {
        if (text[k] == '\n') {
            ++line;
            line_start = k + 1;
        }
    }
    JsonError e;
    e.message = f.message;
    e.line = line;
    e.column = idx - line_start;
    e.offset = std::min(f.at, text.size());
    return e;
}

}  // namespace

std::string JsonError::description() const {
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Result<JsonPrefix, JsonError> parse_json_prefix(std::string_view text, const JsonReadOptions& options) {
    Reader r(text, options);
    auto v = r.value();
    if (!v) return fail(make_error(text, v.error()));
    return JsonPrefix{std::move(*v), r.pos()};
}

Result<Json, JsonError> parse_json(std::string_view text, const JsonReadOptions& options) {
    Reader r(text, options);
    auto v = r.value();
    if (!v) return fail(make_error(text, v.error()));
    r.skip_space();
    if (!r.at_end()) return fail(make_error(text, Fault{"trailing characters", r.pos()}));
    return std::move(*v);
}

}  // namespace kestrix
