/*
 * Builds the text of a poll window's visible rows, one line each with quoted name and quoted,
 * trimmed value, and separately escapes text for HTML.
 */
#include "core/pollwin.h"

namespace kestrix {

namespace {

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        // A quote inside the text is doubled, so a"b comes out as "a""b".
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
        // Bit tables, and rows whose enabled scaling suits their format, take cell_text; the
        // others format their registers directly.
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

}  // namespace kestrix
