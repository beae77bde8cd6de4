/*
 * Converts between what the cell dialogs show as text or choices and the values a document stores:
 * colours, compare operands, value names, scaling and font records. Most conversions come in
 * pairs, one for reading and one for writing, and a change to one side has to be matched in the
 * other. Nothing here touches a window or keeps state. Compare operands fall back to 0 on bad
 * input, while value names and scaling report an error.
 */
#include "app/cell_dlgs/cell_rules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "core/base/file_io.h"
#include "core/base/number_text.h"
#include "core/base/sys.h"
#include "core/base/utf8.h"
#include "core/files/file_error.h"
#include "core/files/docfile.h"
#include "core/model/format.h"

namespace kestrix {

namespace {

// A decimal number with optional sign, point and exponent; the words that
// parse_decimal_double also reads (inf, nan) are not numbers here.
std::optional<double> decimal_number(std::string_view text) {
    // The letter e is let through for exponents, so "1e5" passes and "inf" and "nan" do not. The
    // cast matters because isalpha is undefined for negative char values.
    const bool words = std::any_of(text.begin(), text.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E';
    });
    if (words) return std::nullopt;
    return parse_decimal_double(text);
}

// An optional sign and hexadecimal digits within the signed 64-bit range.
std::optional<std::int64_t> signed_hex(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // The negative side reaches one further: "-8000000000000000" is accepted, the same digits
    // without the minus are not.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t magnitude = 0;
    for (char c : text) {
        const int d = hex_digit_value(c);
        // Tested before the multiplication, so magnitude * 16 + d cannot pass the limit or wrap.
        // The test for d < 0 must come first, as the cast would turn -1 into a huge number.
        if (d < 0 || magnitude > (limit - static_cast<std::uint64_t>(d)) / 16) return std::nullopt;
        magnitude = magnitude * 16 + static_cast<std::uint64_t>(d);
    }
    // Negates in unsigned arithmetic, which also works for a magnitude of 2^63, where negating the
    // signed value would overflow.
    return negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
}

// Undoes the sRGB curve to get linear light. Byte 10 (0.0392) still takes the straight part, byte
// 11 (0.0431) the power part.
float channel_luminance(std::uint8_t byte) {
    const float c = static_cast<float>(byte) / 255.0f;
    return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// The weights add up to 1, so black gives 0 and white gives 1.
float luminance(Rgb c) {
    return 0.2126f * channel_luminance(c.red) + 0.7152f * channel_luminance(c.green) + 0.0722f * channel_luminance(c.blue);
}

}  // namespace

// Red sits in the lowest byte: 0x00336699 gives red 0x99, green 0x66 and blue 0x33. A value with
// anything in the top byte is no colour. color_value is the inverse.
std::optional<Rgb> stored_color(std::uint32_t value) {
    if (value >= 0x01000000u) return std::nullopt;
    return Rgb{static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF),
               static_cast<std::uint8_t>((value >> 16) & 0xFF)};
}

std::uint32_t color_value(Rgb c) { return std::uint32_t{c.blue} << 16 | std::uint32_t{c.green} << 8 | c.red; }

float contrast_ratio(Rgb a, Rgb b) {
    const float la = luminance(a);
    const float lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The result
    // runs from 1 for equal colours to 21 for black and white (1.05 / 0.05); the added 0.05 also
    // prevents a division by zero.
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

double parse_compare_operand(std::string_view text, ConditionalOperator op) {
    text = trim_white_space(text);
    if (op != ConditionalOperator::bit_and) return decimal_number(text).value_or(0.0);
    while (text.starts_with("0x")) text.remove_prefix(2);
    return static_cast<double>(signed_hex(text).value_or(0));
}

std::string compare_operand_text(double value, ConditionalOperator op) {
    if (op != ConditionalOperator::bit_and) return plain_decimal(value);
    // NaN is handled before the conversion to an integer. The fraction is dropped: 255.9 becomes
    // 255 and shows as "FF", -16 shows as "-10".
    const std::int64_t mask = std::isnan(value) ? 0 : saturate_to_i64(std::trunc(value));
    if (mask >= 0) return upper_hex(static_cast<std::uint64_t>(mask), 0);
    return "-" + upper_hex(~static_cast<std::uint64_t>(mask) + 1, 0);
}

Result<std::vector<ValueName>, ValueNamesError> parse_value_names(std::string_view text, bool is_signed) {
    const std::int64_t low = is_signed ? -32768 : 0;
    const std::int64_t high = is_signed ? 32767 : 65535;
    std::vector<ValueName> entries;
    std::size_t line_number = 0;
    // Runs at least once, even for empty text, which gives an empty list. A line feed at the very
    // end does not start another line.
    while (!text.empty() || line_number == 0) {
        ++line_number;
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);

        if (trim_white_space(line).empty()) continue;
        // The first "=" divides the line, so a name may contain more of them: "5=a=b" names the
        // value 5 "a=b". Spaces around the name are kept, those around the number are not.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return fail(ValueNamesError{line_number, "'=' not found"});
        const std::string_view name = line.substr(eq + 1);
        if (utf8_character_count(name) > kMaxValueNameChars)
            return fail(ValueNamesError{line_number, "name longer than 100 characters"});
        const auto value = parse_decimal_i64(trim_white_space(line.substr(0, eq)));
        if (!value) return fail(ValueNamesError{line_number, "illegal number"});
        if (*value < low || *value > high) {
            return fail(ValueNamesError{line_number, "value out of range (" + std::to_string(low) + "\u2026" +
                                                         std::to_string(high) + ")"});
        }
        // Stored as a 16-bit pattern: -1 becomes 65535 and -32768 becomes 32768. value_names_text
        // turns it back with the same is_signed. Duplicate values are kept in text order.
        entries.push_back(ValueName{static_cast<std::uint32_t>(*value) & 0xFFFFu, std::string(name)});
    }
    return entries;
}

std::string value_names_error_text(const ValueNamesError& error) {
    return file_error_text(FileError::xml(error.message, error.line));
}

std::string value_names_text(const std::vector<ValueName>& entries, bool is_signed) {
    std::string out;
    for (const ValueName& e : entries) {
        const auto pattern = static_cast<std::uint16_t>(e.value);
        out += is_signed ? std::to_string(static_cast<std::int16_t>(pattern)) : std::to_string(pattern);
        out += '=';
        out += e.name;
        out += '\n';
    }
    return out;
}

std::optional<std::string> import_value_names(const std::string& path) { return read_utf8_document_file(path); }

Result<void, std::string> export_value_names(const std::string& path, std::string_view text) {
    auto written = save_file(path, text);
    if (!written) return fail("File write error: " + written.error());
    return {};
}

Result<Scale, std::string> parse_scaling(std::string_view x1, std::string_view y1, std::string_view x2,
                                         std::string_view y2, std::uint32_t decimals, bool enabled) {
    const std::string_view texts[] = {x1, y1, x2, y2};
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const auto n = decimal_number(trim_white_space(texts[i]));
        if (!n || !std::isfinite(*n)) return fail(std::string(kScalingError));
        v[i] = *n;
    }
    // Two equal raw values define no line: the slope would divide by zero.
    if (v[0] == v[2]) return fail(std::string(kScalingError));
    // The order changes here: both raw values come first, then both displayed ones.
    return Scale{v[0], v[2], v[1], v[3], decimals, enabled};
}

FontChoice read_font_choice(const std::optional<FontBytes>& font) {
    if (!font) return {};
    const FontRecord record = decode_font(*font);
    // Widened to 64 bits before abs, because the lowest 32-bit number has no positive counterpart
    // in 32 bits.
    const std::int64_t height = std::abs(std::int64_t{record.height});
    FontChoice choice;
    // The upper bound is that of the type and not kMaxFontSize, so a large stored size is shown as
    // it is.
    choice.size = static_cast<std::int32_t>(std::clamp<std::int64_t>(height, kMinFontSize,
                                                                     std::numeric_limits<std::int32_t>::max()));
    choice.bold = record.weight >= 600;
    choice.italic = record.italic != 0;
    choice.face_name = face_name_text(record);
    return choice;
}

FontBytes build_font_record(std::int32_t size, bool bold, bool italic, std::string_view face_name) {
    FontRecord record;
    // The size is stored negated, and read_font_choice drops the sign: 12 is written as -12 and
    // read as 12. The weights 700 and 400 lie on either side of its limit of 600 for bold.
    record.height = -size;
    record.weight = bold ? 700 : 400;
    record.italic = italic ? 1 : 0;
    record.char_set = 1;
    set_face_name(record, face_name);
    return encode_font(record);
}

std::int32_t clamp_font_size(std::int32_t size) { return std::clamp(size, kMinFontSize, kMaxFontSize); }

}  // namespace kestrix
