// The text of the Strings view: the register values of a poll window read as
// characters, two per register.
#pragma once

#include <cstddef>
#include <string>

#include "core/model/table.h"

namespace kestrix {

// At most this many registers are shown (1000 characters), however long the table.
inline constexpr std::size_t kStringsMaxRegisters = 500;

// UTF-8 text of the first 500 register values, the high byte of each first: 0x20..0x7E
// as that ASCII character, 0x80..0xFF as U+0080..U+00FF, any other byte as a space;
// white space removed at both ends. Empty for a coil or discrete-input table.
std::string strings_view_text(const ValueTable& table);

}  // namespace kestrix
