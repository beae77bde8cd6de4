// The row elements of a poll document's `Data`: formats, values, cell attributes,
// scaling, value names, chart links and bit names.
#include <array>

#include "core/files/font_element.h"
#include "core/files/mbp.h"
#include "core/base/try.h"
#include "core/files/xml_values.h"
#include "core/model/table.h"

namespace kestrix {

namespace {

// Pairs a colour's element name with the field that holds it. `read_cell` and `cell_element` both
// walk the table below, so the names read and the names written cannot drift apart.
struct ColorSlot {
    const char* name;
    std::uint32_t CellAttributes::*field;
};

// The order here is the order in which the colours are written; reading goes by name. A further
// colour needs a row here and no change to either function.
constexpr std::array<ColorSlot, 6> kColorSlots = {{
    {"Text", &CellAttributes::text},
    {"Back", &CellAttributes::back},
    {"TextRule1", &CellAttributes::text_rule1},
    {"BackRule1", &CellAttributes::back_rule1},
    {"TextRule2", &CellAttributes::text_rule2},
    {"BackRule2", &CellAttributes::back_rule2},
}};

// Gives B0, B1 and so on, counted from 0. Reading and writing of bit names both go through it.
std::string bit_child_name(std::size_t bit) { return "B" + std::to_string(bit); }

// Starts from default attributes and overlays the children that exist. Without `Colors` the six
// default colours stay; with it, all six are overwritten by what `child_color` returns, even for a
// colour the element does not list.
Result<CellAttributes, FileError> read_cell(const XmlNode& cell) {
    CellAttributes a;
    if (const XmlNode* colors = find_child(cell, "Colors")) {
        for (const auto& slot : kColorSlots) a.*slot.field = child_color(*colors, slot.name);
    }
    // An absent attribute counts as 0 or off. The conditionals must be 0 to 6 before they are cast
    // to `ConditionalOperator`, and a bad one fails the whole cell.
    if (const XmlNode* cmp = find_child(cell, "Compare")) {
        KX_TRY(c1, attr_f64(*cmp, "compare1"));
        KX_TRY(c2, attr_f64(*cmp, "compare2"));
        KX_TRY(op1, attr_int(*cmp, "conditional1", 0, 6));
        KX_TRY(op2, attr_int(*cmp, "conditional2", 0, 6));
        KX_TRY(cnc, attr_int(*cmp, "cnc", 0, 1));
        a.compare1 = c1.value_or(0);
        a.compare2 = c2.value_or(0);
        a.conditional1 = static_cast<ConditionalOperator>(op1.value_or(0));
        a.conditional2 = static_cast<ConditionalOperator>(op2.value_or(0));
        a.cnc = cnc && *cnc != 0;
    }
    if (auto name = child_text(cell, "Name")) a.name = std::move(*name);
    if (const XmlNode* font = find_child(cell, "Font")) a.font = read_font_element(*font);
    return a;
}

// The fallbacks apply when a `Scale` element exists but lacks an attribute: x from 0 to 65535, y
// from 0 to 6553.5, ten to one, with precision 1. A row with no element at all keeps the `Scale`
// its table was built with.
Result<Scale, FileError> read_scale(const XmlNode& e) {
    Scale s;
    KX_TRY(x1, attr_f64(e, "x1"));
    KX_TRY(x2, attr_f64(e, "x2"));
    KX_TRY(y1, attr_f64(e, "y1"));
    KX_TRY(y2, attr_f64(e, "y2"));
    KX_TRY(precision, attr_int(e, "precision", 0, 5));
    KX_TRY(enabled, attr_int(e, "enabled", 0, 1));
    s.x1 = x1.value_or(0);
    s.x2 = x2.value_or(65535);
    s.y1 = y1.value_or(0);
    s.y2 = y2.value_or(6553.5);
    s.precision = static_cast<std::uint32_t>(precision.value_or(1));
    s.enabled = enabled && *enabled != 0;
    return s;
}

// Entries keep document order and duplicates are not merged. A missing value reads as 0 and a
// missing name as empty, but a value outside 0 to 65535 fails the list.
Result<ValueNames, FileError> read_names(const XmlNode& e) {
    ValueNames names;
    KX_TRY(enabled, attr_int(e, "enabled", 0, 1));
    names.enabled = enabled && *enabled != 0;
    for (auto [ordinal, n] : children_named(e, "Name")) {
        KX_TRY(value, attr_int(n, "value", 0, 65535));
        names.entries.push_back(
            ValueName{static_cast<std::uint32_t>(value.value_or(0)), std::string(find_attribute(n, "name").value_or(""))});
    }
    return names;
}

// Writes all four children even where a part equals its default, because the caller has already
// decided that the row needs a `Cell`.
XmlNode cell_element(std::uint64_t row, const CellAttributes& a) {
    XmlNode colors = new_element("Colors");
    for (const auto& slot : kColorSlots) {
        std::uint32_t c = a.*slot.field;
        // A value above 0xFFFFFF does not fit in three bytes, so its element is left out.
        // Otherwise red is the low byte: 0x0080FF gives r 255, g 128, b 0.
        if (c > 0xFFFFFF) continue;
        colors.children.push_back(with_attribute(
            with_attribute(with_attribute(new_element(slot.name), "r", c & 0xFF), "g", (c >> 8) & 0xFF), "b",
            (c >> 16) & 0xFF));
    }
    XmlNode compare = new_element("Compare");
    compare = with_attribute(std::move(compare), "compare1", a.compare1);
    compare = with_attribute(std::move(compare), "compare2", a.compare2);
    compare = with_attribute(std::move(compare), "conditional1", static_cast<std::uint32_t>(a.conditional1));
    compare = with_attribute(std::move(compare), "conditional2", static_cast<std::uint32_t>(a.conditional2));
    compare = with_attribute(std::move(compare), "cnc", a.cnc ? "1" : "0");

    XmlNode cell = with_attribute(new_element("Cell"), "idx", row);
    cell.children.reserve(4);
    cell.children.push_back(std::move(colors));
    cell.children.push_back(std::move(compare));
    cell.children.push_back(with_text(new_element("Name"), a.name));
    // A cell without a font still gets a `Font` element, built from an empty value.
    cell.children.push_back(a.font ? font_element(*a.font) : font_element({}));
    return cell;
}

// An absent attribute succeeds with no link, while a number outside 0 to 11 is a failure. The two
// must stay distinct, since only the failure ends the reading.
Result<std::optional<std::uint8_t>, FileError> read_serie(const XmlNode& e) {
    KX_TRY(serie, attr_int(e, "serie", 0, 11));
    return serie ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*serie)) : std::nullopt;
}

// Each bit is looked up by name, so gaps and a different order in the file do no harm; a bit
// without an element keeps its initial name.
Result<BinNames, FileError> read_bit_names(const XmlNode& e) {
    BinNames names;
    for (std::size_t bit = 0; bit < names.names.size(); ++bit) {
        if (auto text = child_text(e, bit_child_name(bit))) names.names[bit] = std::move(*text);
    }
    return names;
}

// Each `item` child of the `list` child of `data`, read by `read` and kept in `rows` at
// the row its idx attribute names (below `row_count`); the first failure ends the reading.
template <class Row>
void put_row(std::vector<Row>& rows, std::uint64_t idx, Row row) {
    // The index is not checked here. It must be below `rows.size()`, which holds when the vector
    // has at least the `row_count` elements that `attr_idx` was given as its bound.
    rows[idx] = std::move(row);
}
// The overload for sparse storage; the container type alone selects it, so `read_row_list` serves
// both kinds of rows.
template <class Row>
void put_row(SparseRows<Row>& rows, std::uint64_t idx, Row row) {
    rows.set(idx, std::move(row));
}

// A missing list is a success and leaves the rows alone. If two items name the same row, the later
// one replaces the earlier. Rows stored before a failure stay stored, so the caller has to drop
// the table on an error.
template <class Rows, class Read>
Result<void, FileError> read_row_list(const XmlNode& data, std::string_view list, std::string_view item,
                                      std::uint64_t row_count, Rows& rows, Read read) {
    const XmlNode* parent = find_child(data, list);
    if (!parent) return {};
    for (auto [ordinal, e] : children_named(*parent, item)) {
        KX_TRY(idx, attr_idx(e, row_count));
        KX_TRY(row, read(e));
        put_row(rows, idx, std::move(row));
    }
    return {};
}

// Writes all six attributes, so the fallbacks in `read_scale` are not needed for an element made
// here.
XmlNode scale_element(std::uint64_t row, const Scale& s) {
    XmlNode e = with_attribute(new_element("Scale"), "idx", row);
    e = with_attribute(std::move(e), "x1", s.x1);
    e = with_attribute(std::move(e), "x2", s.x2);
    e = with_attribute(std::move(e), "y1", s.y1);
    e = with_attribute(std::move(e), "y2", s.y2);
    e = with_attribute(std::move(e), "precision", s.precision);
    return with_attribute(std::move(e), "enabled", s.enabled ? "1" : "0");
}

}  // namespace

// The table must already have its function, row count and row storage, because these decide how
// the elements are understood and nothing here resizes the table. Every section is optional.
Result<void, FileError> read_table_elements(const XmlNode& data, ValueTable& t) {
    const bool bits = is_bit_function(t.function);
    // Formats are matched by position, since `F` carries no index. Elements past the last row are
    // ignored before their code is checked, and bit functions skip the section altogether.
    if (const XmlNode* formats = find_child(data, "Formats"); formats && !bits) {
        for (auto [ordinal, f] : children_named(*formats, "F")) {
            if (ordinal >= t.rows) break;
            KX_TRY(code, attr_int(f, "f", 0, 29));
            t.formats[ordinal] = static_cast<DisplayFormat>(code.value_or(0));
        }
    }
    // Text that is no number reads as 0 instead of failing, and a larger number keeps its low
    // byte, so 300 becomes 44.
    if (const XmlNode* bytes_el = find_child(data, "Bytes")) {
        std::vector<std::uint8_t> bytes;
        for (auto [ordinal, b] : children_named(*bytes_el, "B")) {
            bytes.push_back(static_cast<std::uint8_t>(parse_u32_trimmed(b.text).value_or(0) & 0xFF));
        }
        if (bits) {
            for (std::size_t i = 0; i < t.rows && i < bytes.size(); ++i) t.values[i] = bytes[i] != 0 ? 1 : 0;
        } else {
            // Registers take two bytes, low byte first: 52 and 18 give 18 * 256 + 52 = 4660. A
            // lone last byte is dropped, and rows without a full pair keep their value.
            for (std::size_t i = 0; i < t.rows && 2 * i + 1 < bytes.size(); ++i) {
                t.values[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            }
        }
    }
    KX_CHECK(read_row_list(data, "CellData", "Cell", t.rows, t.cells, read_cell));
    KX_CHECK(read_row_list(data, "Scales", "Scale", t.rows, t.scales, read_scale));
    KX_CHECK(read_row_list(data, "ValueNames", "Names", t.rows, t.value_names, read_names));
    KX_CHECK(read_row_list(data, "ChartSeries", "Serie", t.rows, t.chart_links, read_serie));
    KX_CHECK(read_row_list(data, "BinNames", "BinName", t.rows, t.bit_names, read_bit_names));
    return {};
}

void append_table_elements(XmlNode& data, const ValueTable& t) {
    const bool bits = is_bit_function(t.function);
    if (!bits) {
        XmlNode formats = new_element("Formats");
        formats.children.reserve(t.rows);
        // The `v` attribute holds the displayed text only. `read_table_elements` does not look at
        // it and takes values from `Bytes`.
        for (std::uint64_t i = 0; i < t.rows; ++i) {
            formats.children.push_back(with_attribute(
                with_attribute(new_element("F"), "f", static_cast<std::uint32_t>(t.formats[i])), "v",
                cell_text(t, i, false)));
        }
        data.children.push_back(std::move(formats));
    }

    XmlNode bytes = new_element("Bytes");
    // One element per row for bits, two for registers.
    bytes.children.reserve(bits ? t.rows : 2 * t.rows);
    for (std::uint64_t i = 0; i < t.rows; ++i) {
        const std::uint16_t v = t.values[i];
        if (bits) {
            bytes.children.push_back(with_text(new_element("B"), v != 0 ? "1" : "0"));
        } else {
            // Low byte before high byte, as the reader pairs them: 4660 is written as 52, then 18.
            bytes.children.push_back(with_text(new_element("B"), static_cast<std::uint32_t>(v & 0xFF)));
            bytes.children.push_back(with_text(new_element("B"), static_cast<std::uint32_t>(v >> 8)));
        }
    }
    data.children.push_back(std::move(bytes));

    // The five lists are filled in a single pass over the rows and attached afterwards, each one
    // even when it is empty.
    XmlNode cells = new_element("CellData");
    XmlNode scales = new_element("Scales");
    XmlNode value_names = new_element("ValueNames");
    XmlNode series = new_element("ChartSeries");
    XmlNode bin_names = new_element("BinNames");
    const CellAttributes default_cell;
    const Scale default_scale;
    for (std::uint64_t i = 0; i < t.rows; ++i) {
        // Rows equal to the default are left out to keep the file short. This works because
        // reading fills a fresh table, where a row not mentioned stays as built.
        if (!(t.cells[i] == default_cell)) cells.children.push_back(cell_element(i, t.cells[i]));
        if (!(t.scales[i] == default_scale)) scales.children.push_back(scale_element(i, t.scales[i]));
        const ValueNames& vn = t.value_names[i];
        // Names that are switched off are still written if there are entries, so switching them
        // off does not lose them.
        if (vn.enabled || !vn.entries.empty()) {
            XmlNode names = with_attribute(with_attribute(new_element("Names"), "idx", i), "enabled",
                                           vn.enabled ? "1" : "0");
            for (const auto& entry : vn.entries) {
                names.children.push_back(
                    with_attribute(with_attribute(new_element("Name"), "value", entry.value), "name", entry.name));
            }
            value_names.children.push_back(std::move(names));
        }
        if (t.chart_links[i]) {
            series.children.push_back(with_attribute(with_attribute(new_element("Serie"), "idx", i), "serie",
                                                     static_cast<std::uint32_t>(*t.chart_links[i])));
        }
        const BinNames& bn = t.bit_names[i];
        // One named bit is enough to write the row, and then every bit gets an element, the
        // unnamed ones with empty text.
        bool any = false;
        for (const auto& n : bn.names) any = any || !n.empty();
        if (any) {
            XmlNode e = with_attribute(new_element("BinName"), "idx", i);
            for (std::size_t bit = 0; bit < bn.names.size(); ++bit) {
                e.children.push_back(with_text(new_element(bit_child_name(bit)), bn.names[bit]));
            }
            bin_names.children.push_back(std::move(e));
        }
    }
    data.children.push_back(std::move(cells));
    data.children.push_back(std::move(scales));
    data.children.push_back(std::move(value_names));
    data.children.push_back(std::move(series));
    data.children.push_back(std::move(bin_names));
}

}  // namespace kestrix
