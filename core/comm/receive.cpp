#include "core/comm/receive.h"

#include <algorithm>
#include <array>

#include "core/comm/link.h"

namespace kestrix {

namespace {

using namespace std::chrono;
using Clock = steady_clock;
using Outcome = Result<ReceivedResponse, ReceiveFailure>;
using R = ModbusRequest;

constexpr std::size_t kReadPiece = 1024;
constexpr std::size_t kAsciiPiece = 50;   // pieces read from a stream carrying ASCII frames
constexpr std::size_t kAsciiMaxText = 600;
constexpr int kMaxStaleMbapFrames = 5;
constexpr auto kMinSilence = milliseconds(30);

Failure<ReceiveFailure> failure(PollStatus status, Bytes frame = {}) {
    return fail(ReceiveFailure{status, std::move(frame)});
}

// The status of a read that brought no data: `on_timeout` for a time-out.
PollStatus no_data_status(ReadKind kind, PollStatus on_timeout) {
    switch (kind) {
        case ReadKind::closed: return PollStatus::connection_closed;
        case ReadKind::failed: return PollStatus::read;
        default: return on_timeout;
    }
}

nanoseconds response_timeout(const Connection& conn) { return milliseconds(conn.settings.response_timeout_ms); }

// Reads one piece and appends it; the outcome tells what came.
ReadKind read_append(Connection& conn, Bytes& held, nanoseconds timeout, std::size_t piece = kReadPiece) {
    std::array<std::uint8_t, kReadPiece> buf;
    ReadOutcome r = link_read_timeout(conn, std::span(buf.data(), std::min(piece, buf.size())), timeout);
    if (r.kind == ReadKind::data) held.insert(held.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r.size));
    return r.kind;
}

Outcome rtu_split(Bytes frame) {
    if (frame.size() < 4) return failure(PollStatus::insufficient_bytes, std::move(frame));
    if (!rtu_crc_valid(frame)) return failure(PollStatus::checksum, std::move(frame));
    ReceivedResponse response;
    response.unit = frame[0];
    response.pdu.assign(frame.begin() + 1, frame.end() - 2);
    response.frame = std::move(frame);
    return response;
}

// RTU on a serial line or over TCP: the frame ends at the length the request implies, or,
// for the kinds without a fixed length, when the line falls silent.
Outcome receive_rtu_stream(Connection& conn, const ModbusRequest& request) {
    const nanoseconds timeout = response_timeout(conn);
    Bytes held;
    while (held.size() < 5) {
        const PollStatus on_timeout = held.empty() ? PollStatus::timeout : PollStatus::insufficient_bytes;
        ReadKind kind = read_append(conn, held, timeout);
        if (kind != ReadKind::data) return failure(no_data_status(kind, on_timeout), std::move(held));
    }
    std::optional<std::size_t> expected = (held[1] & 0x80) ? std::optional<std::size_t>(5) : expected_rtu_length(request);
    if (expected) {
        while (held.size() < *expected) {
            ReadKind kind = read_append(conn, held, timeout);
            if (kind != ReadKind::data) return failure(no_data_status(kind, PollStatus::timeout), std::move(held));
        }
        held.resize(*expected);  // what follows the frame is line noise
    } else {
        const nanoseconds silence = frame_end_silence(conn.settings);
        const auto start = Clock::now();
        while (Clock::now() - start < timeout) {
            if (read_append(conn, held, silence) != ReadKind::data) break;
        }
    }
    return rtu_split(std::move(held));
}

// RTU over UDP: one datagram is one frame. Datagrams of another unit or function are dropped,
// all within one response time-out, so a chattering peer cannot hold the reception for ever.
Outcome receive_rtu_datagram(Connection& conn, const ModbusRequest& request, std::uint8_t unit) {
    const std::uint8_t function = expected_function_code(request);
    const auto deadline = Clock::now() + response_timeout(conn);
    for (;;) {
        auto left = deadline - Clock::now();
        if (left <= nanoseconds::zero()) return failure(PollStatus::timeout);
        Bytes datagram;
        ReadKind kind = read_append(conn, datagram, left);
        if (kind != ReadKind::data) return failure(no_data_status(kind, PollStatus::timeout));
        if (datagram.size() < 4) return failure(PollStatus::insufficient_bytes, std::move(datagram));
        if (!rtu_crc_valid(datagram)) return failure(PollStatus::checksum, std::move(datagram));
        if (datagram[0] != unit || (datagram[1] & 0x7F) != function) continue;
        return rtu_split(std::move(datagram));
    }
}

// ASCII: the text runs from the last colon to CR LF. A datagram is read whole.
Outcome receive_ascii(Connection& conn) {
    const nanoseconds timeout = response_timeout(conn);
    const std::size_t piece = conn.transport_kind() == TransportKind::udp ? kReadPiece : kAsciiPiece;
    Bytes text;
    for (;;) {
        Bytes got;
        ReadKind kind = read_append(conn, got, timeout, piece);
        const PollStatus on_timeout = text.empty() ? PollStatus::timeout : PollStatus::insufficient_bytes;
        if (kind != ReadKind::data) return failure(no_data_status(kind, on_timeout), std::move(text));
        for (std::uint8_t b : got) {
            if (b == ':') text.clear();
            else if (text.empty()) continue;  // noise before the colon
            text.push_back(b);
            if (text.size() > kAsciiMaxText) return failure(PollStatus::response_length, std::move(text));
            // The frame ends at its line end, even when more bytes came in the same piece.
            if (b == '\n' && text.size() >= 3 && text[text.size() - 2] == '\r') {
                auto parsed = parse_ascii_frame(text);
                if (!parsed) {
                    PollStatus status = PollStatus::response;
                    if (parsed.error() == AsciiFrameError::TooShort) status = PollStatus::insufficient_bytes;
                    if (parsed.error() == AsciiFrameError::BadLrc) status = PollStatus::checksum;
                    return failure(status, std::move(text));
                }
                return ReceivedResponse{parsed->unit, std::move(parsed->pdu), std::move(text)};
            }
        }
    }
}

// True when the bytes can be the beginning of an MBAP frame: protocol identifier 0 and a
// plausible length, as far as they are present.
bool mbap_prefix_plausible(ByteView bytes) {
    if (bytes.size() >= 3 && bytes[2] != 0) return false;
    if (bytes.size() >= 4 && bytes[3] != 0) return false;
    if (bytes.size() >= 6) return mbap_header_plausible(bytes);
    if (bytes.size() >= 5 && bytes[4] != 0) return false;
    return true;
}

// MBAP over a stream: frames of earlier transactions are skipped, each cut at its own length
// so that a frame following in the same read is kept.
Outcome receive_mbap_stream(Connection& conn, std::uint16_t transaction_id) {
    const nanoseconds timeout = response_timeout(conn);
    Bytes held;
    for (int stale = 0;;) {
        auto read_until = [&](std::size_t size) -> std::optional<ReceiveFailure> {
            while (held.size() < size) {
                PollStatus on_timeout = !held.empty() ? PollStatus::insufficient_bytes
                                        : stale == 0  ? PollStatus::timeout
                                                      : PollStatus::transaction_id;
                ReadKind kind = read_append(conn, held, timeout);
                if (kind != ReadKind::data) return ReceiveFailure{no_data_status(kind, on_timeout), held};
            }
            return std::nullopt;
        };
        if (auto f = read_until(6)) return fail(std::move(*f));
        if (!mbap_header_plausible(held)) return failure(PollStatus::response, std::move(held));
        const std::size_t size = mbap_announced_size(held);
        if (auto f = read_until(size)) return fail(std::move(*f));
        ByteView frame(held.data(), size);
        auto adu = parse_mbap_frame(frame, transaction_id);
        if (!adu && adu.error() == MbapError::other_transaction) {
            if (++stale >= kMaxStaleMbapFrames) return failure(PollStatus::transaction_id);
            held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(size));
            continue;
        }
        if (!adu) return failure(adu.error() == MbapError::too_short ? PollStatus::insufficient_bytes : PollStatus::response,
                                 std::move(held));
        // Bytes after the frame are an error unless they begin another frame.
        if (!mbap_prefix_plausible(ByteView(held).subspan(size))) return failure(PollStatus::response, std::move(held));
        ReceivedResponse response;
        response.unit = adu->unit;
        response.pdu.assign(adu->pdu.begin(), adu->pdu.end());
        response.frame.assign(frame.begin(), frame.end());
        return response;
    }
}

// MBAP over UDP: one datagram is one frame.
Outcome receive_mbap_datagram(Connection& conn, std::uint16_t transaction_id) {
    for (int stale = 0;;) {
        Bytes datagram;
        ReadKind kind = read_append(conn, datagram, response_timeout(conn));
        if (kind != ReadKind::data)
            return failure(no_data_status(kind, stale == 0 ? PollStatus::timeout : PollStatus::transaction_id));
        auto adu = parse_mbap_frame(datagram, transaction_id);
        if (!adu) {
            switch (adu.error()) {
                case MbapError::too_short: return failure(PollStatus::insufficient_bytes, std::move(datagram));
                case MbapError::malformed: return failure(PollStatus::response, std::move(datagram));
                case MbapError::other_transaction:
                    if (++stale >= kMaxStaleMbapFrames) return failure(PollStatus::transaction_id);
                    continue;
            }
        }
        ReceivedResponse response;
        response.unit = adu->unit;
        response.pdu.assign(adu->pdu.begin(), adu->pdu.end());
        response.frame = std::move(datagram);
        return response;
    }
}

}  // namespace

std::optional<std::size_t> expected_rtu_length(const ModbusRequest& request) {
    // The unit before the PDU, the CRC after it.
    if (const auto pdu = expected_response_pdu_length(request)) return 1 + *pdu + 2;
    return std::nullopt;
}

std::uint32_t char_time_3_5_us(const ConnSettings& s) {
    std::uint32_t baud = effective_baud(s);
    if (baud > 19200) return 1750;
    if (baud == 0) baud = 1;
    std::uint32_t parity_bits = s.parity != Parity::none ? 1 : 0;
    std::uint32_t bits = 1u + s.data_bits + parity_bits + s.stop_bits;
    std::uint32_t c = bits * 1'000'000u / baud;
    return 7 * c / 2;
}

std::chrono::microseconds serial_silent_interval(const ConnSettings& s) {
    return microseconds(char_time_3_5_us(s)) + milliseconds(s.extra_gap_ms);
}

std::chrono::nanoseconds frame_end_silence(const ConnSettings& s) {
    return std::max<nanoseconds>(serial_silent_interval(s), kMinSilence);
}

Result<ReceivedResponse, ReceiveFailure> receive_response(Connection& conn, const ModbusRequest& request,
                                                          std::uint8_t unit, std::uint16_t transaction_id) {
    const bool udp = conn.transport_kind() == TransportKind::udp;
    switch (conn.framing) {
        case Framing::rtu:
            return udp ? receive_rtu_datagram(conn, request, unit) : receive_rtu_stream(conn, request);
        case Framing::ascii:
            return receive_ascii(conn);
        case Framing::mbap:
            return udp ? receive_mbap_datagram(conn, transaction_id) : receive_mbap_stream(conn, transaction_id);
    }
    return failure(PollStatus::unknown);
}

}  // namespace kestrix
