// Conversions between the text encodings of the document files and UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/utf8.h"

namespace kestrix {

// The bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);
std::string utf8_lossy(std::string_view bytes);

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::span<const char16_t> units);
// UTF-8 text to UTF-16 code units; an invalid sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// Single-byte text: each byte is the character with the same code (ISO 8859-1).
std::string latin1_to_utf8(std::span<const std::uint8_t> bytes);

// The first `max_units` units, one fewer when the cut would separate a surrogate pair.
std::u16string_view cut_utf16(std::u16string_view units, std::size_t max_units);

}  // namespace kestrix
