// The lines of a control connection: the channel from the reader thread to
// the session, the reader that fills it, and the writers replies go through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/channel.h"

namespace kestrix {

// Lines longer than this (without their terminator) are refused, not gathered.
inline constexpr std::size_t kMaxControlLine = std::size_t{1} << 20;

// One item of the line channel: a line of text (without its terminator), or
// the note that a line was refused.
struct ControlLine {
    enum class Kind : std::uint8_t {
        text,
        too_long,  // longer than kMaxControlLine; its bytes were dropped
        not_utf8,  // not valid UTF-8; its bytes were dropped
    };
    Kind kind = Kind::text;
    std::string text;
};

// The channel from a reader thread to the session. Dropping the receiver
// makes the reader's next send fail; dropping the sender tells the receiver
// that no more lines will come (after the ones already queued).
using LineSender = Sender<ControlLine>;
using LineReceiver = Receiver<ControlLine>;
using LineChannel = Channel<ControlLine>;
inline LineChannel make_line_channel() { return make_channel<ControlLine>(); }

// Thread body: reads bytes from `fd` and sends every line on the channel. A
// line ends at a line feed; the line feed and one carriage return before it
// are removed. Text after the last line feed is sent as a last line at the
// end of input. A line that is too long or not valid UTF-8 is sent as a
// refusal note and reading goes on. Ends at the end of input, on a read
// error or when the receiver has gone; then closes `fd` when `owns_fd` and
// drops the sender. Sockets are read with recv, anything else with read; a
// closed descriptor counts as the end of input.
void control_line_reader(int fd, bool owns_fd, LineSender sender);

// Where replies and events go.
class LineWriter {
public:
    virtual ~LineWriter() = default;
    virtual bool write(std::string_view text) = 0;
    virtual bool flush() = 0;
};

// Straight to a connected socket; flushing does nothing. A peer that has gone
// makes the write fail (no SIGPIPE).
class SocketLineWriter final : public LineWriter {
public:
    explicit SocketLineWriter(int fd) : fd_(fd) {}
    bool write(std::string_view text) override;
    bool flush() override { return true; }

private:
    int fd_;
};

// Buffered; flush writes the buffer to the descriptor (standard output).
class StreamLineWriter final : public LineWriter {
public:
    explicit StreamLineWriter(int fd) : fd_(fd) {}
    bool write(std::string_view text) override;
    bool flush() override;

private:
    int fd_;
    std::string buffer_;
};

// Writes all bytes; retries interrupted and partial writes. Sockets are
// written with MSG_NOSIGNAL.
bool write_all(int fd, std::string_view bytes);

}  // namespace kestrix
