/*
 * Turns members of a command's JSON arguments into typed values, or into a bad_argument error that
 * names the key. Lookups go through find_arg. int_arg holds the integer rules, and two readers
 * wrap it: ranged_int_arg adds bounds, optional_int_arg lets the key be absent. Numbers given as
 * strings are trimmed before they are parsed.
 */
#include "core/control/control_args.h"

#include <cstdlib>

#include "core/model/format.h"
#include "core/base/number_text.h"

namespace kestrix {

ControlError missing_argument(std::string_view key) {
    return {"bad_argument", "missing argument " + std::string(key)};
}

ControlError out_of_range(std::string_view key, std::int64_t lowest, std::int64_t highest) {
    return {"bad_argument",
            std::string(key) + " must be between " + std::to_string(lowest) + " and " + std::to_string(highest)};
}

ControlError index_out_of_range() { return {"bad_argument", "index out of range"}; }

const Json* find_arg(const Json& args, std::string_view key) { return args.is_object() ? args.find(key) : nullptr; }

Result<std::string, ControlError> text_arg(const Json& args, std::string_view key) {
    const Json* v = find_arg(args, key);
    if (!v || !v->is_string()) return fail(missing_argument(key));
    return v->as_string();
}

std::optional<std::int64_t> parse_integer_text(std::string_view text) { return parse_decimal_i64(text); }

std::optional<double> parse_float_text(std::string_view text) { return parse_decimal_double(text); }

Result<std::int64_t, ControlError> int_arg(const Json& args, std::string_view key) {
    const Json* v = find_arg(args, key);
    if (!v) return fail(missing_argument(key));
    const ControlError not_integer{"bad_argument", std::string(key) + " must be an integer"};
    if (v->is_integer()) {
        if (auto i = v->to_i64()) return *i;
        return fail(not_integer);
    }
    // A value held as a float is refused whatever its size; nothing is rounded or cut to an
    // integer.
    if (v->is_float()) return fail(not_integer);
    if (v->is_string()) {
        if (auto i = parse_integer_text(trim_white_space(v->as_string()))) return *i;
        return fail(not_integer);
    }
    return fail(missing_argument(key));
}

Result<std::int64_t, ControlError> ranged_int_arg(const Json& args, std::string_view key, std::int64_t lowest,
                                                  std::int64_t highest) {
    auto v = int_arg(args, key);
    if (!v) return v;
    // Both ends are allowed: with 1..255, 255 passes and 256 fails.
    if (*v < lowest || *v > highest) return fail(out_of_range(key, lowest, highest));
    return v;
}

Result<std::optional<std::int64_t>, ControlError> optional_int_arg(const Json& args, std::string_view key) {
    // Absence has to be settled before int_arg runs, since int_arg would report it as an error. A
    // key that is present but unreadable still fails.
    if (!find_arg(args, key)) return std::optional<std::int64_t>{};
    auto v = int_arg(args, key);
    if (!v) return fail(v.error());
    return std::optional<std::int64_t>{*v};
}

Result<double, ControlError> number_arg(const Json& args, std::string_view key) {
    const Json* v = find_arg(args, key);
    if (!v) return fail(missing_argument(key));
    // Booleans count as numbers only in this reader: true gives 1.0 here, while int_arg reports it
    // as a missing argument.
    if (v->is_bool()) return v->as_bool() ? 1.0 : 0.0;
    if (v->is_number()) return *v->to_double();
    if (v->is_string()) {
        if (auto d = parse_float_text(trim_white_space(v->as_string()))) return *d;
        return fail(ControlError{"bad_argument", std::string(key) + " must be a number"});
    }
    return fail(missing_argument(key));
}

bool flag_arg(const Json& args, std::string_view key, bool fallback) {
    const Json* v = find_arg(args, key);
    // The fallback covers an absent key and a value of another kind alike, so a number 0 gives the
    // fallback, not false.
    return v && v->is_bool() ? v->as_bool() : fallback;
}

}  // namespace kestrix
