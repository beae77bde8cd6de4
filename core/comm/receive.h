// Reading one Modbus response off an open connection, the way its framing delimits a frame:
// RTU by the length the request implies (or by silence), ASCII by colon and line end, MBAP by
// its length field. Frames that do not belong to the request are dropped where stray traffic
// is expected (RTU over UDP, MBAP frames of earlier transactions).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "core/comm/conn.h"
#include "core/comm/master.h"
#include "core/comm/status.h"

namespace kestrix {

// A response frame taken apart.
struct ReceivedResponse {
    std::uint8_t unit = 0;
    Bytes pdu;    // function code first; no unit, checksum or header
    Bytes frame;  // the frame as received
};

// A reception that ended without a frame: the status and the bytes held at that moment.
struct ReceiveFailure {
    PollStatus status = PollStatus::timeout;
    Bytes frame;
};

// Reads the response to `request` (sent to `unit`; over MBAP with `transaction_id`).
Result<ReceivedResponse, ReceiveFailure> receive_response(Connection& conn, const ModbusRequest& request,
                                                          std::uint8_t unit, std::uint16_t transaction_id);

// Unit, PDU and CRC of the RTU response the request implies; nothing for the kinds without a
// fixed length (report server ID, device identification).
std::optional<std::size_t> expected_rtu_length(const ModbusRequest& request);

// The time of 3.5 characters on the serial line the settings describe, in microseconds.
std::uint32_t char_time_3_5_us(const ConnSettings& settings);

// The silence before a serial request: 3.5 characters plus the extra inter-frame gap.
std::chrono::microseconds serial_silent_interval(const ConnSettings& settings);

// The silence that ends a frame whose end no length tells: the serial silent interval, but
// at least 30 ms (a network's own gaps are longer than a character's).
std::chrono::nanoseconds frame_end_silence(const ConnSettings& settings);

}  // namespace kestrix
