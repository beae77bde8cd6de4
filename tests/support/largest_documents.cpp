/*
 * Fills a new poll window up to the document limits, giving each row an entry in every per-row
 * table, then swaps row 0's names for the full set.
 */
#include "tests/support/largest_documents.h"

#include <string>

#include "core/files/doc_limits.h"
#include "core/model/table.h"

namespace kestrix::test {

PollWindow largest_poll_window() {
    PollWindow w = new_poll_window(1, 1, 0, kMaxWindowRows, 1000);
    w.ColumnWidth.assign(kMaxColCount, 780);
    w.RowHight.assign(kMaxRowCount, 180);
    ValueTable& t = w.table;
    for (std::uint64_t i = 0; i < t.rows; ++i) {
        CellAttributes c;
        c.name = "Pump station " + std::to_string(i);
        c.text = c.back = c.text_rule1 = c.back_rule1 = c.text_rule2 = c.back_rule2 = 0x00336699;
        c.font = FontBytes{};
        t.cells.set(i, c);
        t.scales.set(i, Scale{0, 1000, 0, 100, 2, true});
        t.value_names.set(i, ValueNames{{{0, "Off"}}, true});
        // The link stays within 0 to 11: row 11 gets 11 and row 12 starts again at 0.
        t.chart_links[i] = static_cast<std::uint8_t>(i % 12);
        BinNames b;
        b.names.fill("bit");
        t.bit_names.set(i, b);
    }
    ValueNames all{{}, true};
    for (std::uint32_t v = 0; v < kRegisterValues; ++v) all.entries.push_back({v, "State " + std::to_string(v)});
    // Must come after the loop, which would otherwise overwrite it with the single "Off" entry.
    t.value_names.set(0, all);
    return w;
}

}  // namespace kestrix::test
