// Moving bytes over an open connection, whatever its transport: discard the pending input,
// send a whole frame, read what arrives within a time-out. These keep the connection's
// last-activity instant and its closed-by-peer flag.
#pragma once

#include <chrono>
#include <span>

#include "core/comm/conn.h"

namespace kestrix {

// Discards what is waiting in the input (nothing on TLS; a closed stream peer is reported).
FlushOutcome link_flush_input(Connection& conn);

// Sends one whole frame. last_activity moves when the send starts and again when it ends
// (for a serial line: once the frame has drained from the port).
Result<void, LinkError> link_write_all(Connection& conn, ByteView frame);

// One read into the buffer, waiting at most the time-out (at least 1 ms) for the first byte.
// Data moves last_activity; a closed or reset peer sets closed_by_peer.
ReadOutcome link_read_timeout(Connection& conn, std::span<std::uint8_t> buffer, std::chrono::nanoseconds timeout);

}  // namespace kestrix
