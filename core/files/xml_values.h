// Typed readers of XML element texts and attribute values, with their range checks.
// Every failure is a FileError of the kind Xml carrying the line of the element
// concerned. Where several attributes or children share a name, the first counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/file_error.h"
#include "core/files/xml.h"
#include "core/base/result.h"

namespace kestrix {

// The colour value meaning "no colour set".
inline constexpr std::uint32_t kNoColor = 0xFF000000u;

// Number texts shared by the document formats.
// Trimmed of white space; an optional sign and decimal digits within signed 64 bits.
std::optional<std::int64_t> parse_int_text(std::string_view text);
// Trimmed of white space; an optional '+' and decimal digits within unsigned 32 bits.
std::optional<std::uint32_t> parse_u32_trimmed(std::string_view text);
// Untrimmed; an optional '+' and decimal digits within unsigned 32 bits.
std::optional<std::uint32_t> parse_u32_raw(std::string_view text);
// Untrimmed; an optional sign and decimal digits within signed 32 bits.
std::optional<std::int32_t> parse_i32_raw(std::string_view text);
// Trimmed; a decimal floating-point number, or inf, infinity or nan in any case.
std::optional<double> parse_f64_text(std::string_view text);

// The attribute as an integer in min..max; nothing when absent.
Result<std::optional<std::int64_t>, FileError> attr_int(const XmlNode& element, std::string_view name,
                                                        std::int64_t min, std::int64_t max);
// The text of the first child of that name as an integer in min..max; nothing when absent.
Result<std::optional<std::int64_t>, FileError> child_int(const XmlNode& element, std::string_view name,
                                                         std::int64_t min, std::int64_t max);
// The element's own text as an integer in min..max, with the messages of child_int.
Result<std::int64_t, FileError> element_int(const XmlNode& element, std::int64_t min, std::int64_t max);
// A 0/1 flag child; `fallback` when absent.
Result<bool, FileError> child_bool(const XmlNode& element, std::string_view name, bool fallback);
// The attribute as a double; nothing when absent.
Result<std::optional<double>, FileError> attr_f64(const XmlNode& element, std::string_view name);
// The colour 0x00BBGGRR held in the attributes r, g and b of the first child of that
// name; kNoColor when there is no such child. Never fails.
std::uint32_t child_color(const XmlNode& element, std::string_view name);
// The row index in the attribute idx, below row_count.
Result<std::uint64_t, FileError> attr_idx(const XmlNode& element, std::uint64_t row_count);
// A copy of the text of the first child of that name, unchanged.
std::optional<std::string> child_text(const XmlNode& element, std::string_view name);

}  // namespace kestrix
