// Serial-line framing: RTU (unit, PDU, CRC-16) and ASCII (":" hex text, LRC, CR LF).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/result.h"

namespace kestrix {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// CRC-16/MODBUS: reflected polynomial 0xA001, initial value 0xFFFF, no final XOR.
std::uint16_t crc16_modbus(ByteView bytes);

// Appends the CRC-16/MODBUS of all bytes so far, low byte first.
void append_crc16(Bytes& bytes);

// Two's complement of the 8-bit sum of the bytes.
std::uint8_t lrc(ByteView bytes);

// Unit address, PDU, then the CRC of both, low byte first.
Bytes rtu_frame(std::uint8_t unit, ByteView pdu);

// True when the frame holds at least the two CRC bytes and they match the bytes before them.
bool rtu_crc_valid(ByteView frame);

// ":" then upper-case hex of unit, PDU and LRC, then CR LF.
Bytes ascii_frame(std::uint8_t unit, ByteView pdu);

enum class AsciiFrameError : std::uint8_t { TooShort, BadLrc, BadHex, NoColon };

struct AsciiFrame {
    std::uint8_t unit = 0;
    Bytes pdu;
};

// Takes apart a received ASCII frame (colon first, CR/LF at the end optional).
Result<AsciiFrame, AsciiFrameError> parse_ascii_frame(ByteView text);

}  // namespace kestrix
