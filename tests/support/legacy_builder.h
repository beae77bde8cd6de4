// Builders of the older binary files, field by field from the format's byte tables.
// Every field has a plain default and can be overridden; the version decides which
// fields are written, as in files of that version.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrix::test {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& out, std::uint32_t v);
void put16(Bytes& out, std::uint16_t v);
void put_double(Bytes& out, double v);
// An archive string in the single-byte form (count below 255).
void put_short_string(Bytes& out, const std::string& latin1);
// A 44-byte placement record.
Bytes placement_bytes(std::int32_t show, std::int32_t left, std::int32_t top, std::int32_t right,
                      std::int32_t bottom);

struct LegacyLog {
    std::uint32_t each_read = 0, rate = 1, delimiter = 0;
    std::uint32_t errors = 0, date = 0, changed = 0, flush = 0, auto_start = 0;
    std::string file = "log.txt";
    std::uint32_t append = 0;
};

struct LegacyCell {
    std::array<std::uint32_t, 6> colors{0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
    double compare1 = 0, compare2 = 0;
    std::uint32_t op1 = 0, op2 = 0;
    std::string name;
    std::uint32_t marker = 0x55555555;
    Bytes font;  // written after the marker 0xAAAAAAAA
};

struct LegacyScale {
    double x1 = 0, x2 = 65535, y1 = 0, y2 = 6553.5;
    std::uint32_t precision = 1, enabled = 0;
};

struct LegacyValueNames {
    std::uint32_t enabled = 0;
    std::vector<std::pair<std::uint32_t, std::string>> pairs;
    std::optional<std::uint32_t> count;  // overrides the stored count
};

// Versions 7000 to 11000.
struct LateDoc {
    std::uint32_t version = 9900;
    std::string version_text = "10.0";
    std::uint32_t dpi = 96, function = 3, address = 0, quantity = 2, enron = 0;
    std::array<std::uint32_t, 125> formats{};
    std::vector<LegacyCell> cells;         // missing rows are default cells
    std::vector<std::uint16_t> values;     // missing rows are 0
    std::vector<LegacyScale> scales;       // of 125; missing are default
    std::vector<LegacyValueNames> names;   // of 125
    std::vector<std::uint32_t> links;      // missing rows are 0xFFFFFFFF
    std::vector<std::array<std::string, 16>> bit_names;  // of 125
    std::uint32_t scan_rate = 1000, slave = 1, enable = 1, stop = 0, one_based = 0;
    Bytes placement = placement_bytes(1, 10, 10, 400, 300);
    std::uint32_t rows_mode = 0, hide = 0;
    std::vector<std::uint32_t> widths{780, 780}, heights{180};
    std::uint32_t scroll_v = 0, scroll_h = 0, addr_col = 0, focus_row = 1, focus_col = 2;
    LegacyLog log;
    std::uint32_t log_ms = 1, log_address = 1, errors_only = 0, midnight = 0, hex = 0;
    std::uint32_t t_delimiter = 0, header = 0, definition = 0;
    std::string log_name = "Log";

    std::uint64_t rows() const;
};
Bytes build(const LateDoc& d);

// One cell of the early layout's old grid.
struct OldGridCell {
    std::uint32_t back = 0xFFFFFF, text = 0;
    std::array<std::uint8_t, 28> head{};
    std::string face;
    std::optional<std::uint8_t> face_length;  // overrides the stored length
    std::string name;  // odd columns only
};

// Versions 3500 to 6402.
struct EarlyDoc {
    std::uint32_t version = 6000;
    std::uint32_t dpi = 96;  // 6401 and 6402
    std::uint32_t address = 0, function = 3, quantity = 10, scan_rate = 1000, slave = 1, format = 0;
    std::uint32_t enable = 1, stop = 0, one_based = 0;
    Bytes skipped = Bytes(3, 0x11);
    Bytes placement = placement_bytes(1, 0, 0, 300, 200);
    std::array<std::uint16_t, 128> values{};
    std::uint32_t rows_mode = 0, hide = 0;
    std::uint32_t grid_columns = 0, grid_rows = 0;
    std::vector<std::uint32_t> column_values, row_values;  // as stored (first one included below 6401); missing are 0
    // The grid cells, column by column; missing cells are default cells.
    std::vector<std::vector<OldGridCell>> grid;
    std::uint32_t scroll_v = 0, scroll_h = 0, addr_col = 0, focus_row = 1, focus_col = 2;
    LegacyLog log;
    std::array<std::uint32_t, 128> formats{};
    std::uint32_t enron = 0;
};
Bytes build(const EarlyDoc& d);

struct LegacySeries {
    std::uint32_t unused = 0, right = 0;
    double offset = 0;
    std::uint32_t color = 0;
    std::string name;
};

struct LegacyWorkspaceDoc {
    Bytes record = Bytes(560, 0);  // placement in bytes 0..43; the 3700 path from byte 300
    std::string path;              // the archive string after the record (4200 and later)
};

// Older binary workspace, versions 3700 to 10090.
struct LegacyWorkspace {
    std::uint32_t version = 9000;
    std::string version_text = "10.0.9";
    std::uint32_t dpi = 96;
    std::array<std::uint32_t, 24> words{0, 2, 1, 2, 0, 1000};  // the connection block
    std::string host = "10.0.0.5";
    std::uint32_t custom_speed = 9600, custom_on = 0;
    Bytes placement = placement_bytes(1, 0, 0, 800, 600);
    std::uint32_t chart_version = 10090, action = 0, span = 100;
    double left_min = 0, left_max = 100, right_min = 0, right_max = 100;
    std::uint32_t legend_position = 0, show_legend = 0, time_unit = 0;
    std::string title;
    std::uint32_t title_visible = 0, white = 0;
    std::array<LegacySeries, 12> series{};
    std::vector<LegacyWorkspaceDoc> documents;
    Bytes trailing;  // bytes after the last record
};
Bytes build(const LegacyWorkspace& w);

}  // namespace kestrix::test
