// One complete Modbus request on an open connection: inter-frame silence, input flush, framing,
// send, echo removal, reception and the checks that classify the outcome into a PollStatus.
// Nothing is ever retried. Also the raw send of bytes given by the user.
#pragma once

#include <cstdint>
#include <vector>

#include "core/comm/conn.h"
#include "core/comm/master.h"
#include "core/comm/status.h"

namespace kestrix {

struct TransactionResult {
    std::vector<std::uint16_t> values;  // decoded from the response; empty unless ok
    Bytes response_pdu;                 // the accepted response PDU; empty unless ok
    Bytes sent_frame;                   // the frame built for the link; empty when none was built
    Bytes received_frame;               // the bytes received, as far as the path keeps them
    PollStatus status = PollStatus::ok;
    std::uint8_t exception = 0;         // the exception code with PollStatus::exception
    bool frame_written = false;         // sent_frame went out on the link
};

// What the response checks give: ok, or the status and exception code of the failure.
struct CheckOutcome {
    PollStatus status = PollStatus::ok;
    std::uint8_t exception = 0;
};

// Checks a received response (unit and PDU) against the request sent to `unit`.
CheckOutcome check_response(const ModbusRequest& request, ByteView request_pdu, Framing framing, std::uint8_t unit,
                            std::uint8_t response_unit, ByteView response_pdu);

// True when a request to this unit is a broadcast on this connection type (unit 0 on a line
// with RTU or ASCII framing).
bool is_broadcast(ConnType conn_type, std::uint8_t unit);

// Runs one request. Only the engine thread calls this, holding the connection's mutex.
TransactionResult master_transaction(Connection& conn, std::uint8_t unit, const ModbusRequest& request);

// Sends the bytes unchanged and gives back the answer, read so that none of it is left to
// fail a later request:
//   serial line: everything until it stays silent for one response time-out;
//   Modbus TCP and TLS: the frame that the length field of its MBAP header announces, each
//     piece waiting up to the response time-out (status 8 when it stops short); an answer
//     that does not begin like an MBAP frame is read as below;
//   Modbus UDP: one datagram;
//   RTU or ASCII over TCP or UDP: everything until the link falls silent for the frame-end
//     silence (frame_end_silence).
// Reading until silence also ends once more than 522 bytes are held. Nothing received within
// the response time-out is a time-out; a peer that closes gives status 11, a failed read 5.
TransactionResult raw_transaction(Connection& conn, ByteView bytes);

}  // namespace kestrix
