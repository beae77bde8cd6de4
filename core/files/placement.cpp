/*
 * Packs window records into little-endian bytes, converts them to and from their XML element, and
 * works out a first rectangle for a window that lacks a usable one. Both XML directions walk one
 * attribute table, and reads and writes of fields go through placement_field and
 * set_placement_field, so the byte order lives in those two alone. default_placement turns row
 * count, address and cell sizes into pixels and hands the rectangle to make_placement. Nothing is
 * shared between calls.
 */
#include "core/files/placement.h"

#include <algorithm>
#include <cstring>

#include "core/files/xml_values.h"

namespace kestrix {

namespace {

// Ties an attribute name to its field offset. Writer and reader both loop over this table, so an
// entry added here takes effect in both. Length and flags have no entry: the reader sets the
// length itself and leaves the flags 0.
struct WpAttr {
    const char* name;
    std::size_t offset;
};

// Attribute order of the written element.
constexpr WpAttr kWpAttrs[] = {
    {"left", kPlLeft},       {"right", kPlRight},     {"top", kPlTop},         {"bottom", kPlBottom},
    {"ShowCmd", kPlShowCmd}, {"MaxPosX", kPlMaxX},    {"MaxPosY", kPlMaxY},    {"MinPosX", kPlMinX},
    {"MinPosY", kPlMinY},
};

// Applies the lower bound last, so lo wins if the bounds ever cross, a case std::clamp leaves
// undefined.
std::int64_t clamp64(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

// Does not check the size, so bytes must reach offset + 3; placement_usable and placement_element
// test for a whole record first.
std::int32_t placement_field(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t v = static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
                      static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
                      static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
    // The bits are assembled unsigned and reinterpreted here: FF FF FF FF gives -1, which is how
    // negative coordinates survive.
    return static_cast<std::int32_t>(v);
}

void set_placement_field(WindowPlacement& p, std::size_t offset, std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    // Lowest byte first, mirroring placement_field; the shift works on an unsigned copy, so
    // negative values split cleanly.
    for (int i = 0; i < 4; ++i) p[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

WindowPlacement make_placement(std::int32_t show_cmd, std::int32_t left, std::int32_t top, std::int32_t right,
                               std::int32_t bottom) {
    // Zeroing the record is what leaves the flags at 0, since no call below sets them.
    WindowPlacement p{};
    set_placement_field(p, kPlLength, static_cast<std::int32_t>(kPlacementSize));
    set_placement_field(p, kPlShowCmd, show_cmd);
    set_placement_field(p, kPlMinX, -1);
    set_placement_field(p, kPlMinY, -1);
    set_placement_field(p, kPlMaxX, -1);
    set_placement_field(p, kPlMaxY, -1);
    set_placement_field(p, kPlLeft, left);
    set_placement_field(p, kPlTop, top);
    set_placement_field(p, kPlRight, right);
    set_placement_field(p, kPlBottom, bottom);
    return p;
}

bool placement_usable(std::span<const std::uint8_t> bytes) {
    // Must come before the field reads, which index the bytes unchecked.
    if (bytes.size() < kPlacementSize) return false;
    // Signed 32-bit differences, as the record stores them; computed wide so that
    // extreme coordinates cannot overflow.
    std::int64_t w = std::int64_t{placement_field(bytes, kPlRight)} - placement_field(bytes, kPlLeft);
    std::int64_t h = std::int64_t{placement_field(bytes, kPlBottom)} - placement_field(bytes, kPlTop);
    return w >= 160 && h >= 110;
}

XmlNode placement_element(std::span<const std::uint8_t> bytes) {
    XmlNode wp = new_element("WP");
    bool whole = bytes.size() >= kPlacementSize;
    for (const auto& a : kWpAttrs) {
        wp = with_attribute(std::move(wp), a.name, whole ? placement_field(bytes, a.offset) : 0);
    }
    return wp;
}

WindowPlacement read_placement_element(const XmlNode& element) {
    WindowPlacement p{};
    set_placement_field(p, kPlLength, static_cast<std::int32_t>(kPlacementSize));
    for (const auto& a : kWpAttrs) {
        std::int32_t v = 0;
        // A missing attribute and an unparsable one both end as 0, so one bad value does not cost
        // the others. An element with no readable edges gives a 0 by 0 rectangle, which
        // placement_usable then rejects.
        if (auto raw = find_attribute(element, a.name)) v = parse_i32_raw(*raw).value_or(0);
        set_placement_field(p, a.offset, v);
    }
    return p;
}

WindowPlacement default_placement(std::uint64_t row_count, std::uint32_t start_address, std::uint32_t rows_mode,
                                  bool hex_mode, std::uint32_t dpi, std::span<const std::uint32_t> column_widths,
                                  std::span<const std::uint32_t> row_heights) {
    // Rows per block and the offset of the first row within its block.
    std::uint64_t per_block;
    std::uint64_t offset = 0;
    if (rows_mode <= 3) {
        static constexpr std::uint64_t kDec[] = {10, 20, 50, 100};
        static constexpr std::uint64_t kHex[] = {16, 32, 64, 128};
        per_block = hex_mode ? kHex[rows_mode] : kDec[rows_mode];
        // A start address inside a block pushes rows into a further one: start 5 with 10 rows in
        // blocks of 10 has offset 5, and 15 rows need 2 blocks.
        offset = start_address % per_block;
    } else {
        // All rows share one block; the minimum of 1 keeps the divisions below valid for a row
        // count of 0.
        per_block = std::max<std::uint64_t>(row_count, 1);
    }

    const std::int64_t d = clamp_dpi(dpi);
    const float s = static_cast<float>(d) / 96.0f;
    // Stored widths are tenths of a pixel at 96 dpi, hence the 960: 780 gives 78 pixels at 96 dpi
    // and 156 at 192. A value above the signed range turns negative here and is lifted by the
    // minimums below.
    auto scaled = [&](std::uint32_t stored) { return std::int64_t{static_cast<std::int32_t>(stored)} * d / 960; };

    const std::int64_t w1 = column_widths.empty() ? 780 * d / 960 : std::max<std::int64_t>(scaled(column_widths[0]), 40);
    const std::int64_t w2 =
        column_widths.size() < 2 ? 780 * d / 960 : std::max<std::int64_t>(scaled(column_widths[1]), 1);
    const std::int64_t h = row_heights.empty() ? 180 * d / 960 : std::max<std::int64_t>(scaled(row_heights[0]), 1);

    const auto margin = static_cast<std::int64_t>(24.0f * s);
    const auto max_w = static_cast<std::int64_t>(1100.0f * s);
    const auto max_h = static_cast<std::int64_t>(760.0f * s);

    // Number of blocks. Every block adds at least 100 pixels, so more blocks than
    // the widest window could show change nothing: the count is capped to keep the
    // products below in range.
    const std::uint64_t rows = std::min<std::uint64_t>(row_count, std::uint64_t{1} << 40);
    std::uint64_t blocks = (offset + rows) / per_block + ((offset + rows) % per_block ? 1 : 0);
    // No rows at all still count as one block.
    blocks = std::clamp<std::uint64_t>(blocks, 1, 1u << 20);

    const std::int64_t col_pair = w1 + std::max<std::int64_t>(w2, 60);
    // At 96 dpi with default widths and one block this is 60 + 156 = 216, raised to 260. Both
    // lower limits here exceed what placement_usable asks for, so the result passes that test.
    const std::int64_t width =
        clamp64(static_cast<std::int64_t>(60.0f * s) + col_pair * static_cast<std::int64_t>(blocks), 260, max_w);
    // Longer blocks stop adding height at 39 rows: blocks of 10 count as 11 rows, blocks of 100 as
    // 40.
    const std::int64_t shown_rows = static_cast<std::int64_t>(std::min<std::uint64_t>(per_block, 39)) + 1;
    const std::int64_t height =
        clamp64(static_cast<std::int64_t>(94.0f * s) + shown_rows * std::max<std::int64_t>(h, 16), 210, max_h);

    // The record stores edges, not sizes, so the margin is added to width and height.
    return make_placement(1, static_cast<std::int32_t>(margin), static_cast<std::int32_t>(margin),
                          static_cast<std::int32_t>(margin + width), static_cast<std::int32_t>(margin + height));
}

}  // namespace kestrix
