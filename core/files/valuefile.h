// The value file of the function dialogs that write registers (FC 16 and FC 23): a
// text form that holds the dialog's title, its definition and one "index=value" line
// per value entry, and an older binary form of 128 registers that is still read.
//
// Text form, one line each, ended by a line feed (a carriage return before it is
// accepted when read):
//   16: Write Multiple Registers        the dialog's title
//   File Version=1                      1 is written; 1 and 2 are read
//   Slave ID=1
//   Address=0
//   Quantity=4                          1..123 when read
//   Display format=float32 big-endian   a format name (format_name)
//   Read Address=0                      only with a read range (FC 23)
//   Read Quantity=1                     only with a read range (FC 23)
//   0=1.5                               the value texts, as typed, numbered from 0
//   1=-2
// Lines that are empty or hold only white space are skipped among the value lines.
//
// Binary form: bytes 0..3 unused, bytes 4..259 hold 128 little-endian registers,
// anything after byte 259 unused. It carries values only, no definition.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/result.h"
#include "core/files/file_error.h"
#include "core/model/format.h"

namespace kestrix {

struct ValueFileReadRange {
    std::uint32_t address = 0;
    std::uint32_t quantity = 1;
    bool operator==(const ValueFileReadRange&) const = default;
};

struct ValueFile {
    std::string title;
    std::uint32_t slave_id = 1;
    std::uint32_t address = 0;
    std::uint32_t quantity = 1;
    std::string format_name;
    std::optional<ValueFileReadRange> read_range;  // FC 23 only
    std::vector<std::string> values;
    bool operator==(const ValueFile&) const = default;
};

// The largest quantity a value file may state.
inline constexpr std::uint32_t kValueFileMaxQuantity = 123;

// The text form of the file. Never fails.
std::string value_file_text(const ValueFile& file);

// Reads the text form; `read_range` says whether the two read-range lines follow the
// format line. Any title is accepted. Fails with a Corrupted error naming the first
// line that breaks the form: a missing or misspelt key, a number that does not read
// (white space around it and a leading "+" allowed), a version other than 1 or 2, a
// quantity outside 1..123, or a value line n that does not begin with "n=".
Result<ValueFile, FileError> parse_value_file_text(std::string_view text, bool read_range);

inline constexpr std::size_t kBinaryValueFileSize = 260;
inline constexpr std::size_t kBinaryValueRegisters = 128;
using BinaryValueRegisters = std::array<std::uint16_t, kBinaryValueRegisters>;

// The texts of the values a binary file holds, as the value entries of a dialog in
// `format` with the quantity entry `quantity` show them: max(1, min(128 / r, quantity / r))
// values of r registers each (r the format's register count), each as entry_value_text.
std::vector<std::string> binary_value_texts(const BinaryValueRegisters& registers, DisplayFormat format,
                                            std::uint32_t quantity);

enum class ValueFileReadError : std::uint8_t {
    not_text,  // neither form: the bytes are not UTF-8 text
    format,    // text that breaks the text form, or the title of another dialog
};

using ValueFileContent = std::variant<ValueFile, BinaryValueRegisters>;

// Reads the bytes of a file opened in the dialog titled `title`. A valid text form
// wins; otherwise a file of at least 260 bytes that does not start with "15:", "16:" or
// "23:" is the binary form. A text file of the right form but with another title fails
// with `format`.
Result<ValueFileContent, ValueFileReadError> read_value_file(std::string_view bytes, std::string_view title,
                                                             bool read_range);

}  // namespace kestrix
