// The texts and checks of the cell dialogs: colour-rule operands and contrast, the
// value-names list and its text file, scaling points and cell font records. Plain
// functions without a window; the dialogs and their tests call them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/model/rgb.h"
#include "core/model/font.h"
#include "core/model/table.h"

namespace kestrix {

// ---- Colors ----

// A stored cell colour: 0x00BBGGRR, or nothing for a colour that is not set
// (0x01000000 and above).
std::optional<Rgb> stored_color(std::uint32_t value);
// The stored form of a set colour.
std::uint32_t color_value(Rgb color);

// The WCAG 2.0 contrast ratio of two colours: 1 for equal luminance, 21 for black
// on white.
float contrast_ratio(Rgb a, Rgb b);
// Below this ratio the Colors dialog warns that text may be hard to read.
inline constexpr float kLowContrast = 3.0f;

// The operand of a colour rule as typed. For AND (a bit mask): every leading "0x"
// removed, then a signed hexadecimal integer; otherwise a decimal number. White space
// at both ends is ignored; a text that does not read gives 0.
double parse_compare_operand(std::string_view text, ConditionalOperator op);
// The text a stored operand is shown with, which parse_compare_operand reads back:
// for AND the whole part of the mask in upper-case hexadecimal (a minus sign before
// the digits of a negative one), otherwise the shortest decimal without exponent.
std::string compare_operand_text(double value, ConditionalOperator op);

// ---- Value Names ----

// A failure of the value-names list: the line (from 1) and the message.
struct ValueNamesError {
    std::size_t line = 0;
    std::string message;

    bool operator==(const ValueNamesError&) const = default;
};

inline constexpr std::size_t kMaxValueNameChars = 100;

// Reads the list: one "value=name" per line (LF, or CR LF), blank lines skipped,
// the value a decimal integer in -32768..32767 (signed) or 0..65535, the name
// everything after the first "=" (at most 100 characters). Stops at the first bad
// line. Values are stored as their low 16 bits.
Result<std::vector<ValueName>, ValueNamesError> parse_value_names(std::string_view text, bool is_signed);
// "File error at line {}: {}".
std::string value_names_error_text(const ValueNamesError& error);
// One "value=name" line per entry, each ended by a line feed; the value as a signed
// or an unsigned 16-bit number.
std::string value_names_text(const std::vector<ValueName>& entries, bool is_signed);

// The whole file as text; nothing when it cannot be read or is not UTF-8.
std::optional<std::string> import_value_names(const std::string& path);
// Writes the text as it stands through the atomic writer, so a failed export leaves
// the file as it was. The failure is "File write error: {}" with the system's text.
Result<void, std::string> export_value_names(const std::string& path, std::string_view text);

// ---- Scaling ----

inline constexpr const char* kScalingError = "Enter a number. X1 and X2 must differ.";

// The scale that X1, Y1, X2 and Y2 give (each a finite decimal number, X1 and X2
// different numbers) with the decimals and the enabled flag; or kScalingError.
Result<Scale, std::string> parse_scaling(std::string_view x1, std::string_view y1, std::string_view x2,
                                         std::string_view y2, std::uint32_t decimals, bool enabled);

// ---- Font ----

inline constexpr std::int32_t kMinFontSize = 6;
inline constexpr std::int32_t kMaxFontSize = 48;

struct FontChoice {
    std::int32_t size = 12;  // points
    bool bold = false;
    bool italic = false;
    std::string face_name;

    bool operator==(const FontChoice&) const = default;
};

// What a cell's font record shows: 12 points, upright, normal weight and no face name
// without a record; otherwise the absolute height (at least 6), bold from weight
// 600, italic when set, and the face name.
FontChoice read_font_choice(const std::optional<FontBytes>& font);
// The 92-byte record: height minus the size, weight 700 or 400, character set 1, the
// face name cut to 31 UTF-16 units; every other field 0.
FontBytes build_font_record(std::int32_t size, bool bold, bool italic, std::string_view face_name);
// A size brought into 6..48.
std::int32_t clamp_font_size(std::int32_t size);

}  // namespace kestrix
