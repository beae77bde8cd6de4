// The outcome of one Modbus transaction and its texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrix {

// One value per kind of transaction outcome; stored as an unsigned 8-bit value.
enum class PollStatus : std::uint8_t {
    ok = 0,
    timeout = 1,
    checksum = 2,
    response = 3,
    write = 4,
    read = 5,
    no_connection = 6,
    thread = 7,
    insufficient_bytes = 8,
    byte_count = 9,
    transaction_id = 10,
    connection_closed = 11,
    response_length = 12,
    exception = 13,
    unknown = 14,
};

// Display text of a status; the exception code is consulted only for PollStatus::exception.
std::string status_text(PollStatus status, std::uint8_t exception_code);

// Text of a Modbus exception code ("02 Illegal Data Address", "Exception error 8", ...).
std::string exception_text(std::uint8_t exception_code);

// The status's name, which is also its symbol on the control interface ("ok", "timeout", ...).
std::string_view status_symbol(PollStatus status);

}  // namespace kestrix
