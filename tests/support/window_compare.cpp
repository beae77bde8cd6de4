/*
 * Looks for the first difference between two poll windows and names it, so a failed round trip
 * shows where to look. The value table is compared first, then the window's own fields in the
 * order listed, then the unknown elements. The search stops at the first mismatch, so later ones
 * stay unreported.
 */
#include "tests/support/window_compare.h"

#include <bit>

#include "core/files/xml.h"

namespace kestrix::test {

namespace {

// Compares bit patterns, so a NaN matches a NaN with the same payload, while 0.0 and -0.0 count as
// different although == calls them equal.
bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

bool same_cell(const CellAttributes& a, const CellAttributes& b) {
    return a.name == b.name && a.font == b.font && same(a.compare1, b.compare1) && same(a.compare2, b.compare2) &&
           a.text == b.text && a.back == b.back && a.text_rule1 == b.text_rule1 && a.back_rule1 == b.back_rule1 &&
           a.text_rule2 == b.text_rule2 && a.back_rule2 == b.back_rule2 && a.conditional1 == b.conditional1 &&
           a.conditional2 == b.conditional2 && a.cnc == b.cnc;
}

bool same_scale(const Scale& a, const Scale& b) {
    return same(a.x1, b.x1) && same(a.x2, b.x2) && same(a.y1, b.y1) && same(a.y2, b.y2) &&
           a.precision == b.precision && a.enabled == b.enabled;
}

std::string table_difference(const ValueTable& a, const ValueTable& b) {
    if (a.function != b.function) return "table.function";
    if (a.address != b.address) return "table.address";
    if (a.quantity != b.quantity) return "table.quantity";
    if (a.rows != b.rows) return "table.rows";
    if (a.formats != b.formats) return "table.formats";
    if (a.values != b.values) return "table.values";
    if (a.value_names != b.value_names) return "table.value_names";
    if (a.bit_names != b.bit_names) return "table.bit_names";
    if (a.chart_links != b.chart_links) return "table.chart_links";
    // Equal lengths are settled here because the loops below index both lists up to the size of
    // a's.
    if (a.cells.size() != b.cells.size() || a.scales.size() != b.scales.size()) return "table list sizes";
    for (std::size_t i = 0; i < a.cells.size(); ++i) {
        if (!same_cell(a.cells[i], b.cells[i])) return "table.cells[" + std::to_string(i) + "]";
    }
    for (std::size_t i = 0; i < a.scales.size(); ++i) {
        if (!same_scale(a.scales[i], b.scales[i])) return "table.scales[" + std::to_string(i) + "]";
    }
    return {};
}

}  // namespace

std::string window_difference(const PollWindow& a, const PollWindow& b) {
    if (auto t = table_difference(a.table, b.table); !t.empty()) return t;
// The member's name becomes the result: KX_FIELD(dpi) returns "dpi" on a mismatch. A member
// without a check in this function goes unnoticed, so a new one needs its own line.
#define KX_FIELD(f) \
    if (!(a.f == b.f)) return #f
    KX_FIELD(placement);
    KX_FIELD(ColumnWidth);
    KX_FIELD(RowHight);
    KX_FIELD(dpi);
    KX_FIELD(ScrollPosV);
    KX_FIELD(ScrollPosH);
    KX_FIELD(FocusRow);
    KX_FIELD(FocusCol);
    KX_FIELD(log_text);
    KX_FIELD(log_excel);
    KX_FIELD(version_text);
    KX_FIELD(RowsDialog);
    KX_FIELD(OneBased);
    KX_FIELD(HideNames);
    KX_FIELD(DisplayAddr);
    KX_FIELD(HexMode);
    KX_FIELD(ScanRate);
    KX_FIELD(Enable);
    KX_FIELD(StopOnError);
    KX_FIELD(EnronMode);
    KX_FIELD(SlaveID);
#undef KX_FIELD
    if (a.unknown_elements.size() != b.unknown_elements.size()) return "unknown_elements";
    for (std::size_t i = 0; i < a.unknown_elements.size(); ++i) {
        // Lines change when a document is written again; compare the rest.
        XmlNode cx = a.unknown_elements[i], cy = b.unknown_elements[i];
        // An explicit stack replaces recursion. The pointers stay valid because the walk changes
        // no children list.
        std::vector<XmlNode*> work{&cx, &cy};
        while (!work.empty()) {
            XmlNode* n = work.back();
            work.pop_back();
            n->line = 0;
            // Text beside child elements is dropped on both sides, so indentation between tags
            // makes no difference; a leaf keeps its text for the comparison.
            if (!n->children.empty()) n->text.clear();
            for (auto& c : n->children) work.push_back(&c);
        }
        if (!(cx == cy)) return "unknown_elements[" + std::to_string(i) + "]";
    }
    return {};
}

}  // namespace kestrix::test
