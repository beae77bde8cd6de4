// The `Font` element of a cell: the 92-byte font record (laid out as LOGFONTW) in XML.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/files/xml.h"
#include "core/model/font.h"

namespace kestrix {

inline constexpr std::size_t kFaceNameOffset = 28;

// The element of a cell's font; no font, or fewer than 92 bytes, gives `used`="false".
XmlNode font_element(std::span<const std::uint8_t> font);
// The record read from a `Font` element, or no font when it is not marked used.
// Never fails; unreadable numbers read as 0.
std::optional<FontBytes> read_font_element(const XmlNode& element);

}  // namespace kestrix
