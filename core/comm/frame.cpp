/*
 * Wraps a PDU for a serial line in either of two forms and checks what comes back. The binary form
 * puts the unit in front and a CRC behind, and a receiver recomputes that CRC over everything but
 * the last two bytes. The text form spells the same bytes as hex pairs with a one-byte checksum,
 * and parsing reverses it. The functions keep no state, and the CRC table is built at compile
 * time.
 */
#include "core/comm/frame.h"

#include <array>

#include "core/base/number_text.h"

namespace kestrix {

namespace {

constexpr std::array<std::uint16_t, 256> make_crc_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i);
        for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : static_cast<std::uint16_t>(c >> 1);
        table[i] = c;
    }
    return table;
}

constexpr auto kCrcTable = make_crc_table();
// Pins the table to the reflected, low-bit-first form: entry 1 shifts through 0xA001, 0xF001 and
// so on to 0xC0C1.
static_assert(kCrcTable[1] == 0xC0C1 && kCrcTable[2] == 0xC181 && kCrcTable[3] == 0x0140);

constexpr char kHexDigits[] = "0123456789ABCDEF";

void append_hex(Bytes& out, std::uint8_t b) {
    out.push_back(static_cast<std::uint8_t>(kHexDigits[b >> 4]));
    out.push_back(static_cast<std::uint8_t>(kHexDigits[b & 0x0F]));
}

}  // namespace

std::uint16_t crc16_modbus(ByteView bytes) {
    std::uint16_t crc = 0xFFFF;
    // The low byte of the running value picks the table entry. For the single byte 0xFC the index
    // is 0xFF ^ 0xFC = 3, so the result is 0x00FF ^ 0x0140 = 0x01BF.
    for (std::uint8_t b : bytes) crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ b) & 0xFF]);
    return crc;
}

void append_crc16(Bytes& bytes) {
    const std::uint16_t crc = crc16_modbus(bytes);
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
}

std::uint8_t lrc(ByteView bytes) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    return static_cast<std::uint8_t>(-sum);
}

Bytes rtu_frame(std::uint8_t unit, ByteView pdu) {
    Bytes frame;
    frame.reserve(pdu.size() + 3);
    frame.push_back(unit);
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    append_crc16(frame);
    return frame;
}

bool rtu_crc_valid(ByteView frame) {
    // Keeps size() - 2 from wrapping around below zero.
    if (frame.size() < 2) return false;
    std::uint16_t crc = crc16_modbus(frame.first(frame.size() - 2));
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

Bytes ascii_frame(std::uint8_t unit, ByteView pdu) {
    Bytes text;
    text.reserve(2 * (pdu.size() + 2) + 3);
    text.push_back(':');
    append_hex(text, unit);
    // Sums the raw bytes, not their hex text. Unit 0x11 with PDU 03 00 6B 00 03 sums to 0x82, so
    // the text ends in 7E.
    std::uint8_t sum = unit;
    for (std::uint8_t b : pdu) {
        append_hex(text, b);
        sum = static_cast<std::uint8_t>(sum + b);
    }
    append_hex(text, static_cast<std::uint8_t>(-sum));
    text.push_back('\r');
    text.push_back('\n');
    return text;
}

Result<AsciiFrame, AsciiFrameError> parse_ascii_frame(ByteView text) {
    if (text.empty() || text[0] != ':') return fail(AsciiFrameError::NoColon);
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
    if (end <= 1) return fail(AsciiFrameError::TooShort);
    ByteView digits = text.subspan(1, end - 1);
    if (digits.size() % 2 != 0) return fail(AsciiFrameError::BadHex);
    Bytes bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        int hi = hex_digit_value(static_cast<char>(digits[i]));
        int lo = hex_digit_value(static_cast<char>(digits[i + 1]));
        if (hi < 0 || lo < 0) return fail(AsciiFrameError::BadHex);
        bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    if (bytes.size() < 3) return fail(AsciiFrameError::TooShort);
    // The received LRC is part of this sum, so an intact frame comes to zero modulo 256: 0x82 +
    // 0x7E = 0x100.
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    if (sum != 0) return fail(AsciiFrameError::BadLrc);
    AsciiFrame frame;
    frame.unit = bytes.front();
    frame.pdu.assign(bytes.begin() + 1, bytes.end() - 1);
    return frame;
}

}  // namespace kestrix
