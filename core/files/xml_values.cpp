/*
 * Reads typed values out of XmlNode elements: numbers from attributes or element text, flags,
 * colours and row indexes. The readers find their source with find_attribute or find_child, parse
 * its text and, for integers, check an inclusive range. Where a Result wraps an optional, an
 * absent item is a success holding nothing, while a malformed or out-of-range one is an error
 * carrying the line of the element concerned.
 */
#include "core/files/xml_values.h"

#include <limits>

#include "core/base/number_text.h"
#include "core/base/utf8.h"

namespace kestrix {

namespace {

FileError xml_error(std::string msg, const XmlNode& at) { return FileError::xml(std::move(msg), at.line); }

std::string range_text(std::int64_t min, std::int64_t max) {
    return "(" + std::to_string(min) + ".." + std::to_string(max) + ")";
}

}  // namespace

// This form and the other trimming ones accept white space around the number; the raw forms pass
// the text on as it stands.
std::optional<std::int64_t> parse_int_text(std::string_view text) {
    return parse_decimal_i64(trim_white_space(text));
}

std::optional<std::uint32_t> parse_u32_trimmed(std::string_view text) {
    return parse_decimal_u32(trim_white_space(text));
}

std::optional<std::uint32_t> parse_u32_raw(std::string_view text) { return parse_decimal_u32(text); }

std::optional<std::int32_t> parse_i32_raw(std::string_view text) { return parse_decimal_i32(text); }

std::optional<double> parse_f64_text(std::string_view text) { return parse_decimal_double(trim_white_space(text)); }

Result<std::optional<std::int64_t>, FileError> attr_int(const XmlNode& element, std::string_view name,
                                                        std::int64_t min, std::int64_t max) {
    auto raw = find_attribute(element, name);
    if (!raw) return std::optional<std::int64_t>{};
    auto v = parse_int_text(*raw);
    if (!v) return fail(xml_error("bad number in attribute " + std::string(name), element));
    // Both ends are allowed. The message repeats the parsed number, not the text as written.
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
    // The child itself is passed on, so an error names the child and its line, not the parent's.
    auto v = element_int(*child, min, max);
    if (!v) return fail(std::move(v.error()));
    return std::optional<std::int64_t>(*v);
}

Result<bool, FileError> child_bool(const XmlNode& element, std::string_view name, bool fallback) {
    // The range 0..1 makes a value such as 2 an error instead of true.
    auto v = child_int(element, name, 0, 1);
    if (!v) return fail(std::move(v.error()));
    // The fallback applies only when the child is absent.
    return v->has_value() ? **v == 1 : fallback;
}

Result<std::optional<double>, FileError> attr_f64(const XmlNode& element, std::string_view name) {
    auto raw = find_attribute(element, name);
    if (!raw) return std::optional<double>{};
    auto v = parse_f64_text(*raw);
    if (!v) return fail(xml_error("bad number in attribute " + std::string(name), element));
    return v;
}

// Never fails: without the child the result is kNoColor, and a missing or unreadable component
// counts as 0.
std::uint32_t child_color(const XmlNode& element, std::string_view name) {
    const XmlNode* child = find_child(element, name);
    if (!child) return kNoColor;
    auto component = [&](std::string_view attr) -> std::uint32_t {
        auto raw = find_attribute(*child, attr);
        if (!raw) return 0;
        auto v = parse_u32_raw(*raw);
        // Keeps the low 8 bits so that a large component cannot spill into its neighbour: 300
        // becomes 44.
        return v ? (*v & 0xFFu) : 0;
    };
    // Red is in the lowest byte: r=1, g=2, b=3 gives 0x030201.
    return component("r") | (component("g") << 8) | (component("b") << 16);
}

Result<std::uint64_t, FileError> attr_idx(const XmlNode& element, std::uint64_t row_count) {
    // The lower bound 0 rules out negative numbers, which makes the cast to unsigned below exact.
    auto v = attr_int(element, "idx", 0, std::numeric_limits<std::int64_t>::max());
    if (!v) return fail(std::move(v.error()));
    if (!v->has_value()) return fail(xml_error("attribute idx not found", element));
    auto idx = static_cast<std::uint64_t>(**v);
    // With 3 rows the indexes 0 to 2 pass; with no rows none does.
    if (idx >= row_count) return fail(xml_error("not valid index " + std::to_string(idx), element));
    return idx;
}

std::optional<std::string> child_text(const XmlNode& element, std::string_view name) {
    const XmlNode* child = find_child(element, name);
    // Keeps an absent child apart from one without text, which gives an empty string.
    if (!child) return std::nullopt;
    return child->text;
}

}  // namespace kestrix
