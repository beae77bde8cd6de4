// Byte helpers for tests: hex text to bytes and back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix::test {

// "01 03 0A" or "01030A" to bytes; white space is skipped. Aborts the test on a bad digit.
std::vector<std::uint8_t> hex(std::string_view text);

// Bytes of a text, without a terminator.
std::vector<std::uint8_t> text_bytes(std::string_view text);

// "01 03 0A" (for failure messages).
std::string to_hex(const std::vector<std::uint8_t>& bytes);

}  // namespace kestrix::test
