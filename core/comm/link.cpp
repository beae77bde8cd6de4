/*
 * Forwards flush, write and read to the connection's transport while recording activity and a
 * closed peer on the connection itself.
 */
#include "core/comm/link.h"

namespace kestrix {

using Clock = std::chrono::steady_clock;

FlushOutcome link_flush_input(Connection& conn) { return conn.transport->flush_input(); }

Result<void, LinkError> link_write_all(Connection& conn, ByteView frame) {
    conn.last_activity = Clock::now();
    auto result = conn.transport->write_all(frame);
    // The inter-frame silence counts from the last byte on the wire.
    conn.last_activity = Clock::now();
    return result;
}

ReadOutcome link_read_timeout(Connection& conn, std::span<std::uint8_t> buffer, std::chrono::nanoseconds timeout) {
    // A zero-length receive on a stream returns 0, which the transport would take for a closed
    // peer.
    if (buffer.empty()) return {ReadKind::failed, 0};
    timeout = std::max<std::chrono::nanoseconds>(timeout, std::chrono::milliseconds(1));
    ReadOutcome outcome = conn.transport->read(buffer, timeout);
    if (outcome.kind == ReadKind::data) conn.last_activity = Clock::now();
    // Only set here, not cleared; time-outs and failures leave both fields alone.
    if (outcome.kind == ReadKind::closed) conn.closed_by_peer = true;
    return outcome;
}

}  // namespace kestrix
