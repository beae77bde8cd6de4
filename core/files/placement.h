// Window placement: the 44-byte record (eleven little-endian 32-bit fields) that poll
// documents and workspaces keep for a window, its XML element `WP`, and the placement
// computed for a poll window that has no usable one.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/files/xml.h"

namespace kestrix {

inline constexpr std::size_t kPlacementSize = 44;

// The dots per inch a document or workspace is laid out for: 72 to 1000.
inline constexpr std::uint32_t kMinDpi = 72;
inline constexpr std::uint32_t kMaxDpi = 1000;
inline std::uint32_t clamp_dpi(std::uint32_t dpi) { return std::clamp(dpi, kMinDpi, kMaxDpi); }

using WindowPlacement = std::array<std::uint8_t, kPlacementSize>;

// Field offsets inside the record.
enum PlacementField : std::size_t {
    kPlLength = 0,
    kPlFlags = 4,
    kPlShowCmd = 8,
    kPlMinX = 12,
    kPlMinY = 16,
    kPlMaxX = 20,
    kPlMaxY = 24,
    kPlLeft = 28,
    kPlTop = 32,
    kPlRight = 36,
    kPlBottom = 40,
};

// The signed 32-bit field at `offset` of a record of at least 44 bytes.
std::int32_t placement_field(std::span<const std::uint8_t> bytes, std::size_t offset);
void set_placement_field(WindowPlacement& p, std::size_t offset, std::int32_t value);

// A record of length 44, flags 0, the given show command, minimised and maximised
// positions (-1, -1) and the normal rectangle.
WindowPlacement make_placement(std::int32_t show_cmd, std::int32_t left, std::int32_t top, std::int32_t right,
                               std::int32_t bottom);

// True when the bytes hold a whole record whose normal rectangle is at least 160 wide
// and 110 high.
bool placement_usable(std::span<const std::uint8_t> bytes);

// The `WP` element of a placement; fewer than 44 bytes write every value as 0.
XmlNode placement_element(std::span<const std::uint8_t> bytes);
// The record read from a `WP` element; unreadable values are 0. Never fails.
WindowPlacement read_placement_element(const XmlNode& element);

// The placement of a poll window without a usable one, computed from its shape: row
// count, start address, rows mode (RowsDialog), hex addresses, dpi and the stored column
// widths and row heights (tenths of a pixel at 96 dpi, taken as signed 32-bit values).
// The arithmetic is 64-bit and clamped, so no stored size can overflow it.
WindowPlacement default_placement(std::uint64_t row_count, std::uint32_t start_address, std::uint32_t rows_mode,
                                  bool hex_mode, std::uint32_t dpi, std::span<const std::uint32_t> column_widths,
                                  std::span<const std::uint32_t> row_heights);

}  // namespace kestrix
