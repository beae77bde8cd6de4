// Small text grammars: the key=value lines of the function dialogs' value files and
// the hexadecimal byte lists of the test center.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/file_error.h"
#include "core/base/result.h"

namespace kestrix {

// The lines of a value file: split at line feeds, a carriage return before a line feed
// removed with it; a last line without a line feed counts, the final line feed does
// not start another line.
class ValueFileLines {
public:
    explicit ValueFileLines(std::string_view text) : text_(text) {}
    // The next line, or nothing at the end.
    std::optional<std::string_view> next();

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Takes the next line and gives its value after "key="; a missing line counts as empty.
// Fails with Corrupted "Expected '{key}=' but found '{line}'".
Result<std::string, FileError> expect_key_value(ValueFileLines& lines, std::string_view key);
// The same for a line the caller holds; the slot is empty afterwards.
Result<std::string, FileError> expect_key_value_line(std::optional<std::string>& held, std::string_view key);

// An unsigned 32-bit decimal, white space around it allowed; Corrupted "'{}' is not a
// number" otherwise.
Result<std::uint32_t, FileError> parse_u32_text(std::string_view text);

// Hexadecimal byte pairs, optionally separated by one space, comma or full stop; text
// after "//" is a comment. Fails with the character position of the first pair that
// does not read, counted from the first character that is not white space.
Result<std::vector<std::uint8_t>, std::size_t> parse_byte_list(std::string_view text);

}  // namespace kestrix
