/*
 * Checks the binary slave file made from a poll window by reading it back in sequence.
 * make_slave_document() wraps the window, write_slave_file() turns the result into bytes, and a
 * cursor walks over them. The format carries no field names, so reads and skips must follow the
 * written order exactly, and one wrong length shifts everything after it. A register window is
 * followed to its last byte; the other tests cover what changes for coils, placements and Enron
 * mode.
 */
#include "core/files/mbs.h"

#include <gtest/gtest.h>

#include "core/files/bin.h"
#include "core/files/placement.h"

namespace kestrix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads a slave file back field by field, as the simulator does.
struct SlaveFileReader {
    explicit SlaveFileReader(const Bytes& b) : c(b) {}
    std::uint32_t u32() { return c.read_uint32().value(); }
    std::string str() { return c.read_archive_string().value(); }
    ByteCursor c;
};

TEST(SlaveFile, RegisterWindowLayout) {
    PollWindow w = new_poll_window(7, 3, 100, 2, 1000);
    w.table.values = {0x1234, 0xABCD};
    w.table.formats = {2, 0};
    w.table.cells[1].name = "Flow";
    FontBytes font{};
    font[0] = 0xF0;
    w.table.cells[1].font = font;
    w.table.chart_links[1] = 3;
    w.table.scales[0].enabled = true;
    w.table.value_names[1] = ValueNames{{{5, "five"}}, true};
    w.table.bit_names[0].names[15] = "top";
    w.RowsDialog = 9;  // written as held
    w.HexMode = w.DisplayAddr = true;
    w.ScrollPosV = 3;
    w.FocusRow = 4;
    w.FocusCol = 5;
    SlaveDocument doc = make_slave_document(w);
    doc.row_words = {-1};  // shorter than the table: the rest is 0
    Bytes b = write_slave_file(doc);

    ASSERT_GE(b.size(), 30u);
    // 10000 is 0x2710, stored low byte first. The string follows with the marker FF FE FF, its
    // length 11 and two bytes for each character, so it ends at 4 + 4 + 22 = 30.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{0x10, 0x27, 0, 0, 0xFF, 0xFE, 0xFF, 0x0B}));
    SlaveFileReader r(b);
    EXPECT_EQ(r.u32(), 10000u);
    EXPECT_EQ(r.str(), "0.1.2.0.0.0");
    EXPECT_EQ(r.c.position(), 30u);
    EXPECT_EQ(r.u32(), 96u);
    EXPECT_EQ(r.u32(), 3u);
    EXPECT_EQ(r.u32(), 100u);
    EXPECT_EQ(r.u32(), 2u);
    EXPECT_EQ(r.u32(), 2u);  // formats
    EXPECT_EQ(r.u32(), 0u);
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 6; ++i) EXPECT_EQ(r.u32(), kColorUnset);
        EXPECT_EQ(r.c.read_f64().value(), 0.0);
        EXPECT_EQ(r.c.read_f64().value(), 0.0);
        EXPECT_EQ(r.u32(), 0u);
        EXPECT_EQ(r.u32(), 0u);
        // This looks at the bytes without moving the cursor: an empty name still takes four bytes,
        // the marker and a zero length.
        if (row == 0) {
            EXPECT_EQ(Bytes(b.begin() + static_cast<long>(r.c.position()), b.begin() + static_cast<long>(r.c.position()) + 4),
                      (Bytes{0xFF, 0xFE, 0xFF, 0}));
        }
        EXPECT_EQ(r.str(), row == 0 ? "" : "Flow");
        // The word after the name tells whether a font follows: 0xAAAAAAAA is followed by 92 font
        // bytes, 0x55555555 by none.
        EXPECT_EQ(r.u32(), row == 0 ? 0x55555555u : 0xAAAAAAAAu);
        if (row == 1) {
            auto f = r.c.take(92).value();
            EXPECT_EQ(Bytes(f.begin(), f.end()), Bytes(font.begin(), font.end()));
        }
    }
    EXPECT_EQ(r.c.read_uint16().value(), 0x1234);
    EXPECT_EQ(r.c.read_uint16().value(), 0xABCD);
    for (int row = 0; row < 2; ++row) {  // scale records
        for (double v : {0.0, 65535.0, 0.0, 6553.5}) EXPECT_EQ(r.c.read_f64().value(), v);
        EXPECT_EQ(r.u32(), 1u);
        EXPECT_EQ(r.u32(), row == 0 ? 1u : 0u);
    }
    EXPECT_EQ(r.u32(), 0u);  // value names of row 0: disabled, none
    EXPECT_EQ(r.u32(), 0u);
    // Row 1 has the enabled flag, the number of entries, and then the value and text of its one
    // entry.
    EXPECT_EQ(r.u32(), 1u);
    EXPECT_EQ(r.u32(), 1u);
    EXPECT_EQ(r.u32(), 5u);
    EXPECT_EQ(r.str(), "five");
    for (int row = 0; row < 2; ++row) {
        for (int bit = 0; bit < 16; ++bit) EXPECT_EQ(r.str(), row == 0 && bit == 15 ? "top" : "");
    }
    EXPECT_EQ(r.u32(), 0xFFFFFFFFu);  // chart links
    EXPECT_EQ(r.u32(), 3u);
    EXPECT_EQ(r.u32(), 7u);  // slave ID
    EXPECT_EQ(r.u32(), 1u);  // fixed
    EXPECT_EQ(r.u32(), 0u);  // one-based
    EXPECT_EQ(r.u32(), 0xFFFFFFFFu);  // row words
    EXPECT_EQ(r.u32(), 0u);
    // The window has no placement of its own, so the default stands here. It is computed with
    // RowsDialog 9 as held, whereas the XML writer limits it to 4.
    auto wp = r.c.take(44).value();
    WindowPlacement expected = default_placement(2, 100, 9, true, 96, w.ColumnWidth, w.RowHight);
    EXPECT_EQ(Bytes(wp.begin(), wp.end()), Bytes(expected.begin(), expected.end()));
    EXPECT_EQ(r.u32(), 9u);  // rows mode
    EXPECT_EQ(r.u32(), 0u);  // hide names
    // Both counts come first, 2 columns and 10 rows, and only then the widths and heights.
    EXPECT_EQ(r.u32(), 2u);
    EXPECT_EQ(r.u32(), 10u);
    EXPECT_EQ(r.u32(), 780u);
    EXPECT_EQ(r.u32(), 780u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(r.u32(), 180u);
    for (std::uint32_t v : {0u, 0u, 0u, 3u, 0u, 1u, 4u, 5u, 0u, 1u}) EXPECT_EQ(r.u32(), v);
    EXPECT_EQ(r.c.remaining(), 0u);
}

TEST(SlaveFile, CoilWindowHasNoRegisterRecords) {
    PollWindow w = new_poll_window(1, 1, 0, 3, 1000);
    w.table.values = {0, 9, 1};
    Bytes b = write_slave_file(make_slave_document(w));
    SlaveFileReader r(b);
    // Skips the 30 bytes of number and version string, then four words that end with the quantity.
    // Coils have no format words, so the cell records start right here.
    ASSERT_TRUE(r.c.skip(30 + 16).ok());
    for (int row = 0; row < 3; ++row) {
        ASSERT_TRUE(r.c.skip(6 * 4 + 16 + 8 + 4).ok());
        EXPECT_EQ(r.u32(), 0x55555555u);
    }
    EXPECT_EQ(r.c.read_uint8().value(), 0);
    // A coil takes one byte, and any nonzero value is written as 1, here the 9.
    EXPECT_EQ(r.c.read_uint8().value(), 1);
    EXPECT_EQ(r.c.read_uint8().value(), 1);
    for (int row = 0; row < 3; ++row) EXPECT_EQ(r.u32(), 0xFFFFFFFFu);  // chart links follow the values
    EXPECT_EQ(r.u32(), 1u);  // slave ID
}

TEST(SlaveFile, PlacementKeptOnlyWhenUsable) {
    auto written = [](std::vector<std::uint8_t> placement) {
        PollWindow w = new_poll_window(1, 1, 0, 1, 1000);
        w.placement = placement;
        Bytes b = write_slave_file(make_slave_document(w));
        // Coil window of one row: the placement stands right after the row word.
        std::size_t at = 30 + 16 + (6 * 4 + 16 + 8 + 4 + 4) + 1 + 4 + 12 + 4;
        // The offset adds up to 123: 46 bytes of header, 56 for the cell record with its empty
        // name, 1 value byte, 4 for the chart link, 12 for three words and 4 for the row word.
        return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + 44));
    };
    const WindowPlacement fallback = default_placement(1, 0, 0, false, 96, std::vector<std::uint32_t>{780, 780},
                                                       std::vector<std::uint32_t>(10, 180));
    const Bytes fallback_bytes(fallback.begin(), fallback.end());
    // 160 by 110 is the smallest size that is kept. One less in either direction, or 40 bytes
    // instead of 44, brings in the default.
    WindowPlacement exact = make_placement(1, 0, 0, 160, 110);
    EXPECT_EQ(written(Bytes(exact.begin(), exact.end())), Bytes(exact.begin(), exact.end()));
    EXPECT_EQ(written(Bytes(40, 0)), fallback_bytes);
    WindowPlacement narrow = make_placement(1, 0, 0, 159, 110);
    EXPECT_EQ(written(Bytes(narrow.begin(), narrow.end())), fallback_bytes);
    WindowPlacement low = make_placement(1, 0, 0, 160, 109);
    EXPECT_EQ(written(Bytes(low.begin(), low.end())), fallback_bytes);
}

TEST(SlaveFile, EnronWindowWritesEveryRow) {
    PollWindow w = new_poll_window(1, 3, 0, 2, 1000);
    w.EnronMode = true;
    resize_table(w.table, 3, 0, 2, true);
    Bytes b = write_slave_file(make_slave_document(w));
    SlaveFileReader r(b);
    ASSERT_TRUE(r.c.skip(30 + 16).ok());
    // Quantity 2 gives four rows in Enron mode. The unset colour right after the four zeros shows
    // that the format list ends there.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.u32(), 0u);  // four formats
    EXPECT_EQ(r.u32(), kColorUnset);  // then the first cell record
}

}  // namespace
}  // namespace kestrix
