/*
 * Moves cell attributes between a poll window's table and the working copies of the cell dialogs.
 * On opening, open_cell_state resolves the selected rows, refuses a selection whose formats do not
 * suit the command, and fills the state from the first selected row. On OK, the apply functions
 * find the rows again from the range or row kept in that state, because the table may have shrunk
 * or changed formats while the dialog was open. Typed value names and scaling points are parsed
 * before the table is touched, so a rejected text leaves the document unchanged.
 */
#include "app/cell_dlgs/cell_state.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/model/format.h"
#include "core/model/messages.h"

namespace kestrix {

namespace {

constexpr DisplayFormat kBinaryFormat = 3;

bool value_name_format(DisplayFormat f) { return f == 0 || f == 1; }

// Two formats hold the same data type when they differ only in byte order.
bool same_data_type(DisplayFormat a, DisplayFormat b) { return format_info(a).family == format_info(b).family; }

// Calls fn for every row from start to end that the table still holds.
template <class Fn>
void for_rows_in_range(const ValueTable& table, std::uint64_t start, std::uint64_t end, Fn fn) {
    // The bound is worked out once, before the first call, so fn must not change the number of
    // rows.
    const auto last = last_row_in_range(table, start, end);
    if (!last) return;
    for (std::uint64_t r = start; r <= *last; ++r) fn(r);
}

Result<DialogEntry, std::string> refuse(const char* id) { return fail(message_text(id)); }

// The entry takes ownership of the state. Kind and State must belong together, since nothing here
// checks that they match.
template <class State>
DialogEntry entry_of(DialogKind kind, State state) {
    return DialogEntry(kind, std::make_unique<State>(std::move(state)));
}

ColorsDialog colors_state(const CellAttributes& cell) {
    ColorsDialog d;
    // The order must stay that of ColorSlot, with text colours at even and backgrounds at odd
    // indexes: effective_colors, low_contrast_warning and apply_colors all rely on it.
    const std::uint32_t stored[kColorSlots] = {cell.text,       cell.back,       cell.text_rule1,
                                               cell.back_rule1, cell.text_rule2, cell.back_rule2};
    for (std::size_t i = 0; i < kColorSlots; ++i) {
        const auto c = stored_color(stored[i]);
        d.color_set[i] = c.has_value();
        // An unset slot gets a default Rgb, so only color_set tells it apart from a slot really
        // set to that colour.
        d.colors[i] = c.value_or(Rgb{});
    }
    d.operators = {cell.conditional1, cell.conditional2};
    d.operand_texts = {compare_operand_text(cell.compare1, cell.conditional1),
                       compare_operand_text(cell.compare2, cell.conditional2)};
    d.cnc = cell.cnc;
    return d;
}

ScalingDialog scaling_state(const Scale& s) {
    ScalingDialog d;
    d.x1 = plain_decimal(s.x1);
    d.y1 = plain_decimal(s.y1);
    d.x2 = plain_decimal(s.x2);
    d.y2 = plain_decimal(s.y2);
    d.decimals = s.precision;
    d.enabled = s.enabled;
    return d;
}

FontDialog font_state(const CellAttributes& cell) {
    FontChoice font = read_font_choice(cell.font);
    // use_default keeps its initial false, so the dialog starts from an explicit font even when
    // the cell has no record.
    FontDialog d;
    d.face_name = std::move(font.face_name);
    d.size = font.size;
    d.bold = font.bold;
    d.italic = font.italic;
    return d;
}

// State needs start, end and window_id. Binary Names has a single row instead of a range, so it
// calls entry_of directly.
template <class State>
DialogEntry with_range(DialogKind kind, State state, const CellSelection& sel, std::uint32_t window_id) {
    state.start = sel.start;
    state.end = sel.end;
    state.window_id = window_id;
    return entry_of(kind, std::move(state));
}

}  // namespace

Result<DialogEntry, std::string> open_cell_state(Action command, const ValueTable& table, std::uint64_t anchor,
                                                 std::uint64_t cursor, std::uint32_t window_id) {
    const CellSelection sel = selected_cell_indices(table, std::min(anchor, cursor), std::max(anchor, cursor));
    const bool bits = is_bit_function(table.function);
    auto any_row = [&](auto pred) { return std::any_of(sel.rows.begin(), sel.rows.end(), pred); };
    // The 0 for an empty selection is only a filler: each case tests for emptiness before it uses
    // first as an index.
    const std::uint64_t first = sel.rows.empty() ? 0 : sel.rows.front();

    switch (command.code) {
        case Action::BinaryNames: {
            // The tests run from left to right, so the format is read only when a row exists and
            // the table is not a bit table. Only the first selected row counts here.
            if (sel.rows.empty() || bits || table.formats[first] != kBinaryFormat) return refuse("V-15");
            BinaryNamesDialog d;
            d.bit_names = table.bit_names[first].names;
            d.register_name = table.cells[first].name;
            d.row = first;
            d.window_id = window_id;
            return entry_of(DialogKind::BinaryNames, std::move(d));
        }
        case Action::Colors:
            if (sel.rows.empty()) return refuse("V-14");
            // Bit tables skip the comparison. Other rows must share a format family, since one
            // pair of operands is written to all of them; rows that differ only in byte order
            // pass.
            if (!bits && any_row([&](std::uint64_t r) { return !same_data_type(table.formats[r], table.formats[first]); }))
                return refuse("V-10");
            return with_range(DialogKind::Colors, colors_state(table.cells[first]), sel, window_id);
        case Action::Scaling:
            if (sel.rows.empty()) return refuse("V-14");
            if (bits || any_row([&](std::uint64_t r) { return !is_scalable_format(table.formats[r]); }))
                return refuse("V-8");
            return with_range(DialogKind::Scaling, scaling_state(table.scales[first]), sel, window_id);
        case Action::ValueNames: {
            if (sel.rows.empty()) return refuse("V-14");
            if (bits || any_row([&](std::uint64_t r) { return !value_name_format(table.formats[r]); }))
                return refuse("V-9");
            ValueNamesDialog d;
            // The first row decides how the whole list is shown and later parsed, even when the
            // selection mixes formats 0 and 1. A stored 0xFFFF reads -1 when signed and 65535
            // otherwise.
            d.is_signed = table.formats[first] == 0;
            d.text = value_names_text(table.value_names[first].entries, d.is_signed);
            d.enabled = table.value_names[first].enabled;
            return with_range(DialogKind::ValueNames, std::move(d), sel, window_id);
        }
        case Action::Font:
            if (sel.rows.empty()) return refuse("V-14");
            return with_range(DialogKind::Font, font_state(table.cells[first]), sel, window_id);
        default:
            return refuse("V-14");
    }
}

std::array<Rgb, kColorSlots> effective_colors(const ColorsDialog& d, Rgb theme_text, Rgb theme_back) {
    std::array<Rgb, kColorSlots> out;
    // The parity of the index picks the fallback: an unset slot 3, the background of rule 1, takes
    // theme_back.
    for (std::size_t i = 0; i < kColorSlots; ++i) out[i] = d.color_set[i] ? d.colors[i] : i % 2 == 0 ? theme_text : theme_back;
    return out;
}

bool low_contrast_warning(const ColorsDialog& d, const std::array<Rgb, kColorSlots>& c) {
    // Pair n is made of slots 2n and 2n + 1, so rule 1 is slots 2 and 3. A rule without an
    // operator is not tested, and a ratio of exactly 3 gives no warning.
    const bool pair_in_use[3] = {true, d.operators[0] != ConditionalOperator::none,
                                 d.operators[1] != ConditionalOperator::none};
    for (std::size_t pair = 0; pair < 3; ++pair)
        if (pair_in_use[pair] && contrast_ratio(c[2 * pair], c[2 * pair + 1]) < kLowContrast) return true;
    return false;
}

void apply_colors(const ColorsDialog& d, PollDocument& doc) {
    // Each text is read under the operator chosen now, which may not be the one it was shown with:
    // "10" is 16 under AND but 10 under another operator.
    const double operand1 = parse_compare_operand(d.operand_texts[0], d.operators[0]);
    const double operand2 = parse_compare_operand(d.operand_texts[1], d.operators[1]);
    std::uint32_t values[kColorSlots];
    // The colour kept in an unticked slot is not stored; the cell gets kColorUnset instead.
    for (std::size_t i = 0; i < kColorSlots; ++i) values[i] = d.color_set[i] ? color_value(d.colors[i]) : kColorUnset;
    ValueTable& table = doc.window.table;
    // Unlike the value names and the scaling, colours go to the rows of the range whatever their
    // format is now.
    for_rows_in_range(table, d.start, d.end, [&](std::uint64_t r) {
        CellAttributes& cell = table.cells[r];
        cell.text = values[0];
        cell.back = values[1];
        cell.text_rule1 = values[2];
        cell.back_rule1 = values[3];
        cell.text_rule2 = values[4];
        cell.back_rule2 = values[5];
        cell.conditional1 = d.operators[0];
        cell.conditional2 = d.operators[1];
        cell.compare1 = operand1;
        cell.compare2 = operand2;
        cell.cnc = d.cnc;
    });
    doc.modified = true;
}

bool apply_value_names(ValueNamesDialog& d, PollDocument& doc) {
    // The signedness fixed at opening sets the accepted range: 40000 is refused when signed, -1
    // when not.
    auto parsed = parse_value_names(d.text, d.is_signed);
    if (!parsed) {
        d.error_text = value_names_error_text(parsed.error());
        return false;
    }
    ValueTable& table = doc.window.table;
    for_rows_in_range(table, d.start, d.end, [&](std::uint64_t r) {
        // A row that has changed to another format since the dialog opened keeps its old names.
        if (value_name_format(table.formats[r])) table.value_names[r] = ValueNames{*parsed, d.enabled};
    });
    doc.modified = true;
    return true;
}

bool apply_scaling(ScalingDialog& d, PollDocument& doc) {
    auto scale = parse_scaling(d.x1, d.y1, d.x2, d.y2, d.decimals, d.enabled);
    if (!scale) {
        d.error_text = scale.error();
        return false;
    }
    ValueTable& table = doc.window.table;
    for_rows_in_range(table, d.start, d.end, [&](std::uint64_t r) {
        // The format is tested again for each row, because it may have stopped being scalable
        // since the dialog opened.
        if (is_scalable_format(table.formats[r])) table.scales[r] = *scale;
    });
    doc.modified = true;
    doc.formats_changed = true;
    return true;
}

void apply_font(const FontDialog& d, PollDocument& doc) {
    // Left empty, this removes the record of each row it is assigned to, which read_font_choice
    // then shows as 12 points without a face name.
    std::optional<FontBytes> font;
    if (!d.use_default) font = build_font_record(clamp_font_size(d.size), d.bold, d.italic, d.face_name);
    ValueTable& table = doc.window.table;
    const bool bits = is_bit_function(table.function);
    for_rows_in_range(table, d.start, d.end, [&](std::uint64_t r) {
        // Testing bits first keeps the formats of a bit table out of the decision. In other tables
        // continuation rows keep the font they have.
        if (bits || table.formats[r] != kContinuationFormat) table.cells[r].font = font;
    });
    doc.modified = true;
}

bool binary_row_present(const BinaryNamesDialog& d, const ValueTable& table) {
    // The row bound must be tested first, as it guards the index into formats.
    return d.row < table.rows && !is_bit_function(table.function) && table.formats[d.row] == kBinaryFormat;
}

bool apply_binary_names(const BinaryNamesDialog& d, PollDocument& doc) {
    ValueTable& table = doc.window.table;
    if (!binary_row_present(d, table)) return false;
    table.bit_names[d.row].names = d.bit_names;
    table.cells[d.row].name = d.register_name;
    doc.modified = true;
    return true;
}

}  // namespace kestrix
