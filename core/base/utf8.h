// UTF-8 text: code points to bytes and back, well-formedness, and the Unicode
// white space at the ends of a text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrix {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// One character read from UTF-8 text. Well-formed means no overlong forms, no
// surrogates and nothing above U+10FFFF.
struct Utf8Char {
    char32_t code_point = kReplacementChar;  // U+FFFD when not well-formed
    // Bytes read: the whole sequence, or for a malformed one the longest start of a
    // well-formed sequence found there (at least one byte), the part that one U+FFFD
    // stands for.
    std::size_t size = 1;
    bool valid = false;
};

// The character that starts at text[at]. Requires at < text.size().
Utf8Char decode_utf8(std::string_view text, std::size_t at);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// How many characters the text holds, each malformed sequence counting as the one
// U+FFFD it is read as.
std::size_t utf8_character_count(std::string_view text);

// Length of the well-formed UTF-8 sequence that starts at text[at] (1 for
// ASCII), or 0 when none starts there. Requires at < text.size().
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// Length in bytes of the Unicode white-space character that starts at `pos` of a
// UTF-8 text, or 0 when none starts there.
std::size_t white_space_at(std::string_view text, std::size_t pos);

// The text without the Unicode white space at both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace kestrix
