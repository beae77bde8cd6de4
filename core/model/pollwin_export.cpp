/*
 * Turns a value table into text for use elsewhere: quoted lines of name and value, or one
 * printable HTML page. Both build a single string and leave the table as it is. The line export
 * walks the visible rows, while the page walks every grid position, so continuation rows show
 * there as "--". The page takes its geometry from grid_columns and hands the same figures to the
 * address labels, which keeps headings and cells in line.
 */
#include "core/model/pollwin.h"

#include "core/model/entry.h"
#include "core/base/utf8.h"

#include <algorithm>

namespace kestrix {

namespace {

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        // A quote inside the text is written twice, so a"b comes out as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string export_csv_text(const ValueTable& table, char delimiter) {
    std::string out;
    const bool bits = is_bit_function(table.function);
    for (std::uint64_t r : visible_rows(table)) {
        std::string value;
        const DisplayFormat f = table.formats[r];
        // Bit rows and scaled rows export what the grid shows. Other rows are formatted straight
        // from their registers, because cell_text could return a value name in place of the
        // number.
        if (bits || (table.scales[r].enabled && is_scalable_format(f)))
            value = cell_text(table, r, false);
        else
            value = format_registers(f, row_registers(table, r), false);
        append_quoted(out, table.cells[r].name);
        out += delimiter;
        append_quoted(out, trim_white_space(value));
        out += '\n';
    }
    return out;
}

// Goes through the text once, character by character, so the ampersand of an inserted entity is
// not escaped again. As quotes stay, the result suits element content, not attribute values.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

PageLayout page_layout(const PollWindow& w) { return {w.RowsDialog, w.OneBased, w.HideNames, w.HexMode}; }

std::string print_html_page(std::string_view title, const ValueTable& table, const PageLayout& layout,
                            std::string_view definition, const PageSetup& page, bool print_on_load) {
    std::string out = "<!doctype html><html><head><meta charset=\"utf-8\"><title>";
    out += html_escape(title);
    out += "</title><style>";
    // CSS reads the four margins in the order top, right, bottom, left, so margins_mm must hold
    // them that way.
    out += "@page{size:" + html_escape(page.paper) + " " + (page.landscape ? "landscape" : "portrait") +
           ";margin:" + plain_decimal(page.margins_mm[0]) + "mm " + plain_decimal(page.margins_mm[1]) + "mm " +
           plain_decimal(page.margins_mm[2]) + "mm " + plain_decimal(page.margins_mm[3]) + "mm;" +
           (page.page_numbers ? "@bottom-center{content:counter(page) \" / \" counter(pages)}" : "") + "}";
    // The header group repeats the column headings on each printed page, and break-inside keeps a
    // row from being split between two pages.
    out += "body{font-family:sans-serif;font-size:" + plain_decimal(page.font_pt) +
           "pt;margin:0}table{border-collapse:collapse}thead{display:table-header-group}"
           "tr{break-inside:avoid}td,th{border:" +
           std::string(page.grid_lines ? "1px solid #888" : "none") +
           ";padding:2px 8px}td.v{text-align:right;font-family:monospace}"
           "th.n{text-align:left;color:#666;font-weight:normal}.hd,.ft{color:#555;font-size:0.85em}"
           ".ft{margin-top:12px}";
    // On screen the @page margins do not apply, so the body gets its own. This rule must come
    // after the body rule above, whose zero margin would otherwise win.
    out += "@media screen{body{margin:24px}}</style>";
    if (print_on_load)
        out += "<script>window.addEventListener('load',()=>setTimeout(()=>window.print(),200));</script>";
    out += "</head><body>";
    if (!page.header.empty()) out += "<div class=\"hd\">" + html_escape(page.header) + "</div>";
    if (page.show_title) out += "<h2>" + html_escape(title) + "</h2>";
    out += "<p>" + html_escape(definition) + "</p>";

    // The grid's column layout: columns begin at multiples of r of the start address.
    const std::uint64_t rows = table.rows;
    const GridColumns columns_of = grid_columns(table, layout.RowsDialog, layout.HexMode);
    const std::uint64_t r = columns_of.rows_per_column;
    const std::uint64_t o = columns_of.offset;
    const std::uint64_t columns = columns_of.columns;
    // Describes the same grid to grid_address_label; its rows per column must equal the r used for
    // the cells, or the labels would drift from the rows.
    ColumnLayout grid;
    grid.rows = rows;
    grid.start_address = table.address;
    grid.rows_per_column = static_cast<std::uint32_t>(r);
    grid.one_column = !rows_per_column(layout.RowsDialog, layout.HexMode);

    out += "<table><thead><tr>";
    for (std::uint64_t c = 0; c < columns; ++c) {
        if (!layout.HideNames) out += "<th class=\"n\">Name</th>";
        const AddressLabels labels = grid_address_label(grid, static_cast<std::uint32_t>(c), table.function,
                                                        table.quantity, layout.OneBased, layout.HexMode);
        out += "<th>" + html_escape(labels.column) + "</th>";
    }
    out += "</tr></thead><tbody>";
    for (std::uint64_t k = 1; k <= r; ++k) {
        out += "<tr>";
        for (std::uint64_t c = 0; c < columns; ++c) {
            const std::uint64_t pos = k - 1 + c * r;  // the row index plus o
            // Leading and trailing gaps still get empty cells so that columns stay aligned. With r
            // 10, o 3 and 12 rows, the first three cells of column 0 are blank, k 4 shows row 0,
            // and column 1 runs from row 7 to row 11 before blanks follow. The test against o
            // comes first because the unsigned subtraction would wrap.
            if (pos < o || pos - o >= rows) {
                if (!layout.HideNames) out += "<td></td>";
                out += "<td></td>";
                continue;
            }
            const std::uint64_t i = pos - o;
            if (!layout.HideNames) out += "<td>" + html_escape(table.cells[i].name) + "</td>";
            // Uses cell_text without padding, so scaled values and value names print as text here,
            // unlike in the line export.
            out += "<td class=\"v\">" + html_escape(trim_white_space(cell_text(table, i, false))) + "</td>";
        }
        out += "</tr>";
    }
    out += "</tbody></table>";
    if (!page.footer.empty()) out += "<div class=\"ft\">" + html_escape(page.footer) + "</div>";
    out += "</body></html>";
    return out;
}

}  // namespace kestrix
