// The transports a connection can run on, and the small interface every transport implements.
// The link operations (core/link.h) drive a Transport; tests can hand in one of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "core/comm/frame.h"
#include "core/base/result.h"

namespace kestrix {

enum class TransportKind : std::uint8_t { serial = 0, tcp = 1, tls = 2, udp = 3 };

enum class Framing : std::uint8_t { rtu = 0, ascii = 1, mbap = 2 };

// Result of discarding a link's pending input.
enum class FlushOutcome : std::uint8_t {
    flushed,      // the input was emptied as far as the transport allows
    peer_closed,  // a stream peer has closed its side
    failed,       // a stream receive failed with another error than would-block
};

enum class ReadKind : std::uint8_t {
    data,       // at least one byte arrived
    timed_out,  // nothing arrived within the time-out
    closed,     // the peer closed or reset the link
    failed,     // any other error
};

struct ReadOutcome {
    ReadKind kind = ReadKind::timed_out;
    std::size_t size = 0;  // bytes placed in the buffer (kind data)
};

// A failed send: the system error number (ETIMEDOUT when the send's deadline passed).
struct LinkError {
    int code = 0;
};

class Transport {
public:
    virtual ~Transport() = default;
    virtual TransportKind kind() const = 0;
    // Discards what is waiting in the input.
    virtual FlushOutcome flush_input() = 0;
    // Sends one whole frame, within the transport's own send deadline.
    virtual Result<void, LinkError> write_all(ByteView frame) = 0;
    // One read of at most buffer.size() bytes, waiting at most the time-out for the first byte.
    virtual ReadOutcome read(std::span<std::uint8_t> buffer, std::chrono::nanoseconds timeout) = 0;
    // True when this transport holds the serial device that the path names.
    virtual bool holds_device(const std::string& /*path*/) const { return false; }
};

}  // namespace kestrix
