// The slave-simulator file: a window's table and layout for a slave simulator to
// serve, little-endian binary with UTF-16 strings. Written only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/model/pollwin.h"
#include "core/model/table.h"

namespace kestrix {

struct SlaveLayout {
    std::vector<std::uint8_t> placement;
    std::vector<std::uint32_t> column_widths;
    std::vector<std::uint32_t> row_heights;
    std::uint32_t dpi = 96;
    std::uint32_t ScrollPosV = 0;
    std::uint32_t ScrollPosH = 0;
    std::uint32_t FocusRow = 1;
    std::uint32_t FocusCol = 2;
};

struct SlaveDocument {
    ValueTable table;
    std::vector<std::int32_t> row_words;  // one per row
    SlaveLayout layout;
    std::uint32_t RowsDialog = 0;
    bool OneBased = false;
    bool HideNames = false;
    bool DisplayAddr = false;
    bool HexMode = false;
    std::uint32_t fixed_word = 0;
    std::uint8_t fixed_flag_1 = 1;
    std::uint8_t fixed_flag_2 = 0;
    std::uint8_t fixed_flag_3 = 0;
    std::uint8_t fixed_flag_4 = 0;
    std::uint8_t SlaveID = 1;
};

// The document the export builds from a window: a copy of its table and layout, one 0
// row word per row and the fixed values.
SlaveDocument make_slave_document(const PollWindow& window);

// The bytes of the whole file. Never fails.
std::vector<std::uint8_t> write_slave_file(const SlaveDocument& doc);

}  // namespace kestrix
