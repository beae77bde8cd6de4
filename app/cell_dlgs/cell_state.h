// The working copies of the cell dialogs (Scaling, Value Names, Colors, Binary Names,
// Font): how the selection of a poll window opens them, and what their OK writes
// into the window. No drawing here: the dialog windows call these functions.
//
// A dialog keeps the id of its poll window, never a reference, and the selected
// range as it was when it opened; OK writes only rows of that range that the table
// still holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/cell_dlgs/cell_rules.h"
#include "app/master_app/action.h"
#include "app/master_app/dialog.h"
#include "core/base/result.h"
#include "core/model/pollwin.h"

namespace kestrix {

struct ScalingDialog final : DialogState {
    std::string x1, y1, x2, y2;  // as typed
    std::string error_text;      // the last failed OK; empty when none
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint32_t window_id = 0;
    std::uint32_t decimals = 1;
    bool enabled = false;
};

struct ValueNamesDialog final : DialogState {
    std::string text;          // one "value=name" per line, as edited
    std::string error_text;    // the last failed OK
    std::string export_error;  // the last failed Export; cleared by one that succeeds
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint32_t window_id = 0;
    bool enabled = false;
    bool is_signed = false;  // the first selected row shows signed 16-bit values
};

inline constexpr std::size_t kColorSlots = 6;

// Colour slots, in the order of the dialog and of CellAttributes.
enum class ColorSlot : std::uint8_t { text, back, text_rule1, back_rule1, text_rule2, back_rule2 };

struct ColorsDialog final : DialogState {
    std::array<std::string, 2> operand_texts;  // rule 1, rule 2
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::array<ConditionalOperator, 2> operators{};
    std::uint32_t window_id = 0;
    std::array<bool, kColorSlots> color_set{};
    std::array<Rgb, kColorSlots> colors{};  // kept while a slot is unticked
    bool cnc = false;                        // change the name cell's colour too
};

struct BinaryNamesDialog final : DialogState {
    std::array<std::string, 16> bit_names;  // index = bit number
    std::string register_name;
    std::uint64_t row = 0;
    std::uint32_t window_id = 0;
};

struct FontDialog final : DialogState {
    std::string face_name;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint32_t window_id = 0;
    std::int32_t size = 12;  // points; brought into 6..48 when shown and on OK
    bool bold = false;
    bool italic = false;
    bool use_default = false;
};

// The colours the samples of the Colors dialog show, slot by slot: a slot's own colour
// when it is set, else the theme's text colour (text slots) or background colour.
std::array<Rgb, kColorSlots> effective_colors(const ColorsDialog& dialog, Rgb theme_text, Rgb theme_back);
// Whether the dialog warns about low contrast: the normal pair, or the pair of a rule
// in use, has a contrast ratio below 3.
bool low_contrast_warning(const ColorsDialog& dialog, const std::array<Rgb, kColorSlots>& effective);

// Opens the cell dialog of a command (Action::Scaling, ValueNames, Colors, BinaryNames
// or Font) for the rows between anchor and cursor (in either order) of the table,
// built from the first selected row, as an entry of its kind (17 to 21) ready to be
// pushed; or the text of the message that refuses the selection ("No value cell(s)
// selected.", "No cell with binary format selected.", ...), shown in a box titled
// "Display". Any other command is refused like an empty selection.
Result<DialogEntry, std::string> open_cell_state(Action command, const ValueTable& table, std::uint64_t anchor,
                                                 std::uint64_t cursor, std::uint32_t window_id);

// OK of each dialog on its window's document. Each marks the document modified when
// it writes (whether anything changed or not). Scaling and Value Names check their
// texts first: on an error they set the dialog's error text, write nothing and
// return false.
void apply_colors(const ColorsDialog& dialog, PollDocument& doc);
bool apply_value_names(ValueNamesDialog& dialog, PollDocument& doc);
bool apply_scaling(ScalingDialog& dialog, PollDocument& doc);
void apply_font(const FontDialog& dialog, PollDocument& doc);

// Whether the Binary Names dialog's row still exists and is still binary; the dialog
// closes without writing once it is not.
bool binary_row_present(const BinaryNamesDialog& dialog, const ValueTable& table);
// Writes the bit names and the register name into the row; false (nothing written)
// when the row is gone or no longer binary.
bool apply_binary_names(const BinaryNamesDialog& dialog, PollDocument& doc);

}  // namespace kestrix
