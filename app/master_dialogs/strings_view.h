// The text of the Strings view: the register values of a poll window read as
// characters, two per register.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/master_app/dialog.h"
#include "core/model/table.h"

namespace kestrix {

// The state of a Strings entry (kind 16): the window it shows.
struct StringsDialog final : DialogState {
    explicit StringsDialog(std::uint32_t w) : window_id(w) {}
    std::uint32_t window_id;
    std::string text;          // what the view shows; edits last until the next rebuild
    bool auto_update = true;   // rebuild the text every frame
};

// At most this many registers are shown (1000 characters), however long the table.
inline constexpr std::size_t kStringsMaxRegisters = 500;

// UTF-8 text of the first 500 register values, the high byte of each first: 0x20..0x7E
// as that ASCII character, 0x80..0xFF as U+0080..U+00FF, any other byte as a space;
// white space removed at both ends. Empty for a coil or discrete-input table.
std::string strings_view_text(const ValueTable& table);

}  // namespace kestrix
