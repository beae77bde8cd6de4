/*
 * Turns hex text into bytes and back for tests, reporting malformed text as a test failure rather
 * than throwing.
 */
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

#include "core/base/number_text.h"

namespace kestrix::test {

std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    // High digit waiting for its partner, or -1 between bytes. White space leaves it alone, so "0
    // 1" still reads as 01.
    int hi = -1;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t') continue;
        int d = hex_digit_value(c);
        if (d < 0) {
            ADD_FAILURE() << "bad hex digit in test data: " << text;
            return {};
        }
        if (hi < 0) {
            hi = d;
        } else {
            // For "3A", hi is 3 and d is 10, which gives 0x3A.
            out.push_back(static_cast<std::uint8_t>(hi << 4 | d));
            hi = -1;
        }
    }
    // A lone last digit is reported and dropped; the bytes before it are still returned.
    if (hi >= 0) ADD_FAILURE() << "odd number of hex digits in test data: " << text;
    return out;
}

std::vector<std::uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) s.push_back(' ');
        s.push_back(kDigits[bytes[i] >> 4]);
        s.push_back(kDigits[bytes[i] & 15]);
    }
    return s;
}

}  // namespace kestrix::test
