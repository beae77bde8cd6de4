/*
 * Carries out one exchange with a Modbus device over an open connection. master_transaction
 * encodes a request, flushes old input, frames and sends the request, then receives, checks and
 * decodes the answer; raw_transaction sends given bytes as they are and collects what comes back.
 * Both report failure as a status in the result, along with the frames known by then. They share
 * the connection's closed_by_peer flag: once it is set, a link other than UDP is refused without
 * touching the line.
 */
#include "core/comm/transaction.h"

#include <algorithm>
#include <array>
#include <optional>
#include <thread>

#include "core/comm/link.h"
#include "core/comm/receive.h"

namespace kestrix {

namespace {

using namespace std::chrono;
using Clock = steady_clock;
using R = ModbusRequest;

constexpr std::size_t kEchoPiece = 600;
constexpr std::size_t kRawPiece = 1024;
// An answer read until silence ends once it holds more than this.
constexpr std::size_t kRawQuietLimit = 522;
constexpr std::size_t kMbapHeaderSize = 6;

// A broadcast gets no answer, so only requests that write are let through; the combined read and
// write counts as one of them.
bool broadcast_allowed(const ModbusRequest& request) {
    return request.is<R::WriteSingleCoil>() || request.is<R::WriteSingleRegister>() ||
           request.is<R::WriteMultipleCoils>() || request.is<R::WriteMultipleRegisters>() ||
           request.is<R::WriteMultipleRegistersEnron>() || request.is<R::MaskWriteRegister>() ||
           request.is<R::ReadWriteMultipleRegisters>();
}

bool same_bytes(ByteView a, ByteView b, std::size_t n) {
    return a.size() >= n && b.size() >= n && std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
}

// Waits until the line has been silent for the serial inter-frame time.
void wait_silent_interval(const Connection& conn) {
    const auto needed = serial_silent_interval(conn.settings);
    const auto now = Clock::now();
    const auto elapsed = conn.last_activity > now ? Clock::duration::zero() : now - conn.last_activity;
    if (elapsed < needed) std::this_thread::sleep_for(needed - elapsed);
}

// Reads and drops as many bytes as the frame had (the echo of a two-wire line).
void remove_echo(Connection& conn, std::size_t count) {
    std::array<std::uint8_t, kEchoPiece> buf;
    const auto timeout = milliseconds(conn.settings.response_timeout_ms);
    while (count > 0) {
        // Never asks for more than is left of the echo, or the start of the answer would be
        // swallowed with it. The bytes are not compared with what was sent, and a time-out just
        // ends the removal.
        ReadOutcome r = link_read_timeout(conn, std::span(buf.data(), std::min(count, buf.size())), timeout);
        if (r.kind != ReadKind::data) return;
        count -= std::min(count, r.size);
    }
}

// Reads the answer to a raw send. Every piece may wait the response time-out for its first
// byte, so that nothing of an answer that trickles in is left to fail the next request.
struct RawReader {
    Connection& conn;
    nanoseconds response_timeout;
    Bytes got;

    // Reads one piece and appends it.
    ReadKind piece(nanoseconds timeout) {
        std::array<std::uint8_t, kRawPiece> buf;
        ReadOutcome r = link_read_timeout(conn, buf, timeout);
        if (r.kind == ReadKind::data) got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r.size));
        return r.kind;
    }

    // The status of a read that brought no data; `on_timeout` for a time-out.
    static PollStatus no_data(ReadKind kind, PollStatus on_timeout) {
        if (kind == ReadKind::closed) return PollStatus::connection_closed;
        if (kind == ReadKind::failed) return PollStatus::read;
        return on_timeout;
    }

    // Pieces until one waits `gap` in vain (the normal end) or more than kRawQuietLimit bytes
    // are held.
    PollStatus more_until_quiet(nanoseconds gap) {
        // The limit is tested between pieces, so the total may pass it: 522 bytes held still allow
        // another read of up to 1024. It keeps a peer that goes on sending from holding the loop
        // forever.
        while (got.size() <= kRawQuietLimit) {
            const ReadKind kind = piece(gap);
            if (kind != ReadKind::data) return no_data(kind, PollStatus::ok);
        }
        return PollStatus::ok;
    }

    // The first piece waits the response time-out, the others `gap`.
    PollStatus until_quiet(nanoseconds gap) {
        const ReadKind kind = piece(response_timeout);
        if (kind != ReadKind::data) return no_data(kind, PollStatus::timeout);
        return more_until_quiet(gap);
    }

    // One datagram is one frame.
    PollStatus one_datagram() {
        const ReadKind kind = piece(response_timeout);
        return kind == ReadKind::data ? PollStatus::ok : no_data(kind, PollStatus::timeout);
    }

    // Pieces until the frame that the header's length field announces is whole. What does
    // not begin like an MBAP frame is read until the link falls silent for `gap`.
    PollStatus mbap_frame(nanoseconds gap) {
        // Gives a status only on failure; an empty optional means enough bytes are held. A read
        // may bring more than is needed, and the surplus stays in got. Silence before the first
        // byte is a time-out, silence after it a frame cut short.
        auto read_until = [&](std::size_t size) -> std::optional<PollStatus> {
            while (got.size() < size) {
                const ReadKind kind = piece(response_timeout);
                if (kind != ReadKind::data)
                    return no_data(kind, got.empty() ? PollStatus::timeout : PollStatus::insufficient_bytes);
            }
            return std::nullopt;
        };
        if (auto failed = read_until(kMbapHeaderSize)) return *failed;
        // The length field means something only if the header looks like MBAP; otherwise a random
        // length could make the reader wait for bytes that never come.
        if (!mbap_header_plausible(got)) return more_until_quiet(gap);
        return read_until(mbap_announced_size(got)).value_or(PollStatus::ok);
    }
};

TransactionResult with_status(PollStatus status, Bytes sent = {}, Bytes received = {}) {
    TransactionResult result;
    result.status = status;
    result.sent_frame = std::move(sent);
    result.received_frame = std::move(received);
    return result;
}

}  // namespace

// Unit 0 addresses all devices only on a serial line; over other connections it is an ordinary
// unit whose answer is awaited.
bool is_broadcast(ConnType conn_type, std::uint8_t unit) { return unit == 0 && is_serial_line(conn_type); }

// Checks go from general to specific: unit, function or exception, length, then content. The order
// matters, since the content checks index bytes that the length check has shown to exist.
CheckOutcome check_response(const ModbusRequest& request, ByteView request_pdu, Framing framing, std::uint8_t unit,
                            std::uint8_t response_unit, ByteView pdu) {
    const CheckOutcome response_error{PollStatus::response, 0};
    // Over MBAP, a request to unit 255 accepts an answer from any unit; otherwise the units must
    // agree.
    if (!(framing == Framing::mbap && unit == 255) && response_unit != unit) return response_error;
    if (pdu.empty()) return {PollStatus::insufficient_bytes, 0};
    const std::uint8_t function = expected_function_code(request);
    // An exception answer is the function code with its top bit set, then the exception code. For
    // a request with function 03, 83 02 gives exception 2, while 84 02 is a response error.
    if (pdu[0] & 0x80) {
        if ((pdu[0] & 0x7F) != function || pdu.size() < 2) return response_error;
        return {PollStatus::exception, pdu[1]};
    }
    if (pdu[0] != function) return response_error;
    if (request.is<R::ReportServerId>()) return {};
    if (request.is<R::ReadDeviceIdentification>())
        return pdu.size() >= 3 && pdu[1] == 0x0E ? CheckOutcome{} : response_error;

    // Dereferenced without a test, so a request type whose answer has no fixed length must be
    // handled above this line.
    const std::size_t expected = *expected_response_pdu_length(request);
    if (pdu.size() != expected) {
        // Only ASCII reports a wrong length as such. With the other framings, 5 bytes where 7 are
        // expected is insufficient bytes, and 9 is a response error.
        if (framing == Framing::ascii) return {PollStatus::response_length, 0};
        return pdu.size() < expected ? CheckOutcome{PollStatus::insufficient_bytes, 0} : response_error;
    }
    if (const auto count = expected_byte_count(request))
        return pdu[1] == *count ? CheckOutcome{} : CheckOutcome{PollStatus::byte_count, 0};
    if (request.is<R::WriteSingleCoil>() || request.is<R::WriteSingleRegister>() || request.is<R::MaskWriteRegister>())
        return pdu.size() == request_pdu.size() && same_bytes(pdu, request_pdu, pdu.size()) ? CheckOutcome{}
                                                                                          : response_error;
    // The answer repeats only function, address and quantity, 5 bytes: 10 00 01 00 02 for two
    // registers written from address 1. The data is not sent back.
    if (request.is<R::WriteMultipleCoils>() || request.is<R::WriteMultipleRegisters>() ||
        request.is<R::WriteMultipleRegistersEnron>())
        return same_bytes(pdu, request_pdu, 5) ? CheckOutcome{} : response_error;
    if (const auto* r = request.get_if<R::Diagnostics>()) {
        // Sub-function 0 echoes its data, so two data bytes are compared as well; for the others
        // only the sub-function must match.
        bool ok = same_bytes(pdu.subspan(1), request_pdu.subspan(1), 2) &&
                  (r->subfunction != 0 || same_bytes(pdu.subspan(3), request_pdu.subspan(3), 2));
        return ok ? CheckOutcome{} : response_error;
    }
    return {};  // GetCommEventCounter: nothing further
}

TransactionResult master_transaction(Connection& conn, std::uint8_t unit, const ModbusRequest& request) {
    const Bytes pdu = encode_request_pdu(request);
    const bool broadcast = is_broadcast(conn.settings.conn_type, unit);
    if (broadcast && !broadcast_allowed(request)) return with_status(PollStatus::response);
    // UDP has no connection to lose, so neither the flag nor a flush that reports a closed peer
    // stops it.
    const bool udp = conn.transport_kind() == TransportKind::udp;
    if (!udp && conn.closed_by_peer) return with_status(PollStatus::connection_closed);

    if (conn.transport_kind() == TransportKind::serial) wait_silent_interval(conn);
    // Where the transport discards old input, this must come before the send, or a late answer to
    // the previous request could be taken for this one's.
    if (link_flush_input(conn) == FlushOutcome::peer_closed && !udp) {
        conn.closed_by_peer = true;
        return with_status(PollStatus::connection_closed);
    }

    std::uint16_t transaction_id = 0;
    Bytes frame;
    switch (conn.framing) {
        case Framing::mbap:
            transaction_id = next_transaction_id(conn.transaction_id);
            frame = mbap_frame(transaction_id, unit, pdu);
            break;
        case Framing::ascii: frame = ascii_frame(unit, pdu); break;
        case Framing::rtu: frame = rtu_frame(unit, pdu); break;
    }
    if (!link_write_all(conn, frame)) return with_status(PollStatus::write, std::move(frame));

    TransactionResult result;
    result.frame_written = true;
    // Comes before the broadcast return, because a broadcast is echoed as well and its echo would
    // otherwise be left for the next exchange.
    if (conn.settings.conn_type == ConnType::serial && conn.settings.remove_echo) remove_echo(conn, frame.size());
    result.sent_frame = std::move(frame);
    if (broadcast) return result;

    auto received = receive_response(conn, request, unit, transaction_id);
    if (!received) {
        result.status = received.error().status;
        result.received_frame = std::move(received.error().frame);
        return result;
    }
    // Stored before the checks so that a rejected answer still reaches the caller.
    result.received_frame = std::move(received->frame);
    CheckOutcome check = check_response(request, pdu, conn.framing, unit, received->unit, received->pdu);
    if (check.status != PollStatus::ok) {
        result.status = check.status;
        result.exception = check.exception;
        return result;
    }
    auto values = decode_response_data(request, received->pdu);
    if (!values) {
        result.status = PollStatus::insufficient_bytes;
        return result;
    }
    result.values = std::move(*values);
    result.response_pdu = std::move(received->pdu);
    return result;
}

TransactionResult raw_transaction(Connection& conn, ByteView bytes) {
    Bytes sent(bytes.begin(), bytes.end());
    const bool udp = conn.transport_kind() == TransportKind::udp;
    if (!udp && conn.closed_by_peer) return with_status(PollStatus::connection_closed, std::move(sent));
    FlushOutcome flushed = link_flush_input(conn);
    if (flushed != FlushOutcome::flushed && !udp) {
        conn.closed_by_peer = true;
        return with_status(PollStatus::connection_closed, std::move(sent));
    }
    if (!link_write_all(conn, sent)) return with_status(PollStatus::write, std::move(sent));

    TransactionResult result;
    result.sent_frame = std::move(sent);
    result.frame_written = true;
    RawReader reader{conn, milliseconds(conn.settings.response_timeout_ms), {}};
    if (conn.transport_kind() == TransportKind::serial) {
        // Everything until the line stays silent for a time-out.
        result.status = reader.until_quiet(reader.response_timeout);
    } else if (conn.framing == Framing::mbap && udp) {
        result.status = reader.one_datagram();
    } else if (conn.framing == Framing::mbap) {
        result.status = reader.mbap_frame(frame_end_silence(conn.settings));
    } else {
        // RTU or ASCII over a network: no length tells where the answer ends.
        result.status = reader.until_quiet(frame_end_silence(conn.settings));
    }
    // Copied first, since the next line moves the bytes out.
    result.response_pdu = reader.got;
    result.received_frame = std::move(reader.got);
    return result;
}

}  // namespace kestrix
