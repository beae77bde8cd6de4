/*
 * Checks the window placement record: how a default one is sized from the rows, column widths and
 * dpi, how it is turned into a WP element and back, and when a stored one is good enough to use.
 * The helpers decode the raw bytes with placement_field, so the tests compare plain numbers. Sizes
 * are expected to stay between a fixed minimum and a maximum that grows with the dpi.
 */
#include "core/files/placement.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace kestrix {
namespace {

const std::vector<std::uint32_t> kWidths{780, 780};
const std::vector<std::uint32_t> kHeights(10, 180);

// Reads the record as consecutive 4-byte fields. There are eleven, and the first holds the
// record's own size of 44.
std::vector<std::int32_t> fields(const WindowPlacement& p) {
    std::vector<std::int32_t> out;
    for (std::size_t off = 0; off < kPlacementSize; off += 4) out.push_back(placement_field(p, off));
    return out;
}

std::vector<std::int32_t> rect(const WindowPlacement& p) {
    return {placement_field(p, kPlLeft), placement_field(p, kPlTop), placement_field(p, kPlRight),
            placement_field(p, kPlBottom)};
}

TEST(DefaultPlacement, FollowsTheWindowShape) {
    // Ten rows give a height of 316 - 24 = 292, which is 94 + 11 * 18, half the figures used for
    // 192 dpi below. The width of 260 is the lower limit.
    EXPECT_EQ(fields(default_placement(10, 0, 0, false, 96, kWidths, kHeights)),
              (std::vector<std::int32_t>{44, 0, 1, -1, -1, -1, -1, 24, 24, 284, 316}));
    struct Case {
        std::uint64_t rows;
        std::uint32_t address, mode;
        bool hex;
        std::uint32_t dpi;
        std::vector<std::int32_t> rect;
    } cases[] = {
        {100, 0, 0, false, 96, {24, 24, 1124, 316}},    // ten blocks, clamped to the widest
        {10, 8, 0, true, 96, {24, 24, 396, 424}},       // hex blocks of 16, offset 8: two blocks
        {0, 0, 4, false, 96, {24, 24, 284, 234}},       // one row per block
        {10, 0, 0, false, 50, {18, 18, 278, 264}},      // dpi below 72 is used as 72
        {2000, 0, 3, false, 4000, {250, 250, 11708, 8166}},  // dpi above 1000 is used as 1000
    };
    // The rectangle contains the offset from the screen corner, which also scales: 24 at 96 dpi,
    // 18 at 72 and 250 at 1000. In the last case the width is 11708 - 250 = 11458, the whole part
    // of 1100 * 1000 / 96.
    for (const auto& c : cases) {
        EXPECT_EQ(rect(default_placement(c.rows, c.address, c.mode, c.hex, c.dpi, kWidths, kHeights)), c.rect)
            << c.rows << " rows, dpi " << c.dpi;
    }
    // At 192 dpi the empty lists give columns of 156.
    EXPECT_EQ(rect(default_placement(10, 0, 0, false, 192, {}, {})),
              (std::vector<std::int32_t>{48, 48, 48 + 432, 48 + 188 + 11 * 36}));
}

TEST(DefaultPlacement, ExtremeSizesStayInBounds) {
    const std::uint32_t big = std::numeric_limits<std::uint32_t>::max();
    // Two widths of 0x7FFFFFFF already add up to more than a signed 32-bit number holds, and a
    // value with all bits set is -1 when taken as signed. Neither may lead to a wrapped or
    // negative window size.
    const std::vector<std::uint32_t> huge{0x7FFFFFFF, 0x7FFFFFFF}, negative{big, big};
    for (std::uint32_t dpi : {72u, 96u, 1000u}) {
        for (const auto* sizes : {&huge, &negative}) {
            for (std::uint64_t rows : {std::uint64_t{0}, std::uint64_t{65536}, std::numeric_limits<std::uint64_t>::max()}) {
                for (std::uint32_t mode : {0u, 3u, 4u, big}) {
                    auto p = default_placement(rows, big, mode, true, dpi, *sizes, *sizes);
                    auto r = rect(p);
                    const double s = dpi / 96.0;
                    // The minimum of 260 by 210 is the same at each dpi, while the maximum scales.
                    // The extra 1 leaves room for rounding: at 72 dpi the width may reach 825 + 1.
                    EXPECT_GE(r[2] - r[0], 260);
                    EXPECT_LE(r[2] - r[0], static_cast<int>(1100 * s) + 1);
                    EXPECT_GE(r[3] - r[1], 210);
                    EXPECT_LE(r[3] - r[1], static_cast<int>(760 * s) + 1);
                }
            }
        }
    }
}

TEST(PlacementElement, WritesAndReadsNineFields) {
    WindowPlacement p = default_placement(10, 0, 0, false, 96, kWidths, kHeights);
    std::string out;
    write_xml_element(placement_element(p), 1, out);
    EXPECT_EQ(out,
              "   <WP left=\"24\" right=\"284\" top=\"24\" bottom=\"316\" ShowCmd=\"1\" MaxPosX=\"-1\" "
              "MaxPosY=\"-1\" MinPosX=\"-1\" MinPosY=\"-1\"/>\n");
    // Only nine of the eleven fields are written. The size and the field after it are not in the
    // element, so reading has to supply 44 and 0 for the records to be equal.
    EXPECT_EQ(read_placement_element(placement_element(p)), p);

    // An empty placement still gives a full element with zeros, and reading that yields a record
    // with the right size and nothing else.
    XmlNode empty = placement_element(std::span<const std::uint8_t>{});
    ASSERT_EQ(empty.attributes.size(), 9u);
    for (const auto& a : empty.attributes) EXPECT_EQ(a.second, "0");
    EXPECT_EQ(fields(read_placement_element(empty)), (std::vector<std::int32_t>{44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // A number must fill the whole attribute and fit in 32 bits. A leading blank, a decimal point
    // and 99999999999 each read as 0 without an error, while -12 is accepted.
    XmlNode odd = with_attribute(with_attribute(with_attribute(with_attribute(new_element("WP"), "left", " 5"), "top",
                                                               "5.0"),
                                                "right", "99999999999"),
                                 "bottom", "-12");
    EXPECT_EQ(rect(read_placement_element(odd)), (std::vector<std::int32_t>{0, 0, 0, -12}));
}

TEST(PlacementUsable, NeedsWholeRecordAndMinimumSize) {
    // 40 bytes are one field short of the 44-byte record.
    EXPECT_FALSE(placement_usable(std::vector<std::uint8_t>(40, 0)));
    // The limits are inclusive: 160 by 110 is accepted, and 159 wide is not. Each side is tested
    // by itself, so a width of 300 does not make up for a height of 100.
    EXPECT_TRUE(placement_usable(make_placement(1, 0, 0, 160, 110)));
    EXPECT_FALSE(placement_usable(make_placement(1, 0, 0, 159, 110)));
    EXPECT_FALSE(placement_usable(make_placement(1, 0, 0, 300, 100)));
    // Differences that overflow 32 bits are not usable by accident.
    EXPECT_FALSE(placement_usable(make_placement(1, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN)));
}

}  // namespace
}  // namespace kestrix
