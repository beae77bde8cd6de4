// The lines of a control connection: the channel from the reader thread to
// the session, the reader that fills it, and the writers replies go through.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// How much of a client's input and output may wait, in bytes: the lines queued
// for the session and the output not yet handed to the client, together. Past
// it the reader takes no more of the client's input until the session has
// caught up, so that the client's own writes wait (as they do for any reader
// that is slower than its writer); nothing is dropped or refused. The session
// takes no further request while its output alone is past it.
inline constexpr std::size_t kMaxControlBacklog = std::size_t{8} << 20;

// The most output a socket client may leave unread at any moment before it is
// dropped (OutputLimits::hard_limit). No reply comes near it: a client takes it as the
// longest line the server sends.
inline constexpr std::size_t kMaxControlOutput = std::size_t{64} << 20;

// The memory a queued line takes.
std::size_t queued_line_bytes(const ControlLine& line);

namespace detail {
struct LineBacklog;
}

// What waits for one client (see kMaxControlBacklog).
struct LineBacklogUsage {
    std::size_t queued_bytes = 0;  // lines sent and not yet taken
    std::size_t unsent_bytes = 0;  // output not yet handed to the client, as last told
    std::size_t peak_bytes = 0;    // the most of both together so far
};

// The channel from a reader thread to the session (or the token check), with
// the client's backlog. Dropping the receiver makes the reader's next send or
// wait fail; dropping every sender tells the receiver that no more lines will
// come (after the ones already queued).
class LineSender {
public:
    LineSender() = default;
    LineSender(Sender<ControlLine> lines, std::shared_ptr<detail::LineBacklog> backlog)
        : lines_(std::move(lines)), backlog_(std::move(backlog)) {}
    // Queues the line; false (the line dropped) once the receiver has gone.
    bool send(ControlLine line) const;
    // Waits while the backlog is at its bound; false once the receiver has gone.
    bool wait_for_room() const;

private:
    Sender<ControlLine> lines_;
    std::shared_ptr<detail::LineBacklog> backlog_;
};

class LineReceiver {
public:
    using Clock = std::chrono::steady_clock;

    LineReceiver() = default;
    LineReceiver(Receiver<ControlLine> lines, std::shared_ptr<detail::LineBacklog> backlog)
        : lines_(std::move(lines)), backlog_(std::move(backlog)) {}
    LineReceiver(LineReceiver&&) noexcept = default;
    LineReceiver& operator=(LineReceiver&& other) noexcept;
    LineReceiver(const LineReceiver&) = delete;
    LineReceiver& operator=(const LineReceiver&) = delete;
    ~LineReceiver();

    // The next line, waiting at most until the deadline: RecvError::timed_out,
    // or RecvError::disconnected once every sender has gone and every line has
    // been taken.
    Result<ControlLine, RecvError> recv_until(Clock::time_point deadline);
    template <class Rep, class Period>
    Result<ControlLine, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
        return recv_until(Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout));
    }
    // Whether every sender has gone and every line has been taken; takes
    // nothing the next receive would not give.
    bool ended();
    // Tells how much output waits to be handed to the client (the session,
    // after it has written).
    void set_unsent(std::size_t bytes);
    // Whether the output told last has reached the bound: the session then
    // takes no further line.
    bool output_full() const;
    LineBacklogUsage usage() const;

private:
    void release();

    Receiver<ControlLine> lines_;
    std::shared_ptr<detail::LineBacklog> backlog_;
    std::optional<ControlLine> held_;  // taken by ended(), given by the next receive
};

struct LineChannel {
    LineSender sender;
    LineReceiver receiver;
};
LineChannel make_line_channel(std::size_t backlog_limit = kMaxControlBacklog);

// Gathers a byte stream into lines. A line ends at a line feed; the line feed
// and one carriage return before it are removed. A line longer than `max_line`
// bytes is refused: its bytes are dropped as they come and it ends as a
// too_long note. With `check_utf8`, a line that is not valid UTF-8 ends as a
// not_utf8 note.
class LineAssembler {
public:
    explicit LineAssembler(std::size_t max_line = kMaxControlLine, bool check_utf8 = true)
        : max_line_(max_line), check_utf8_(check_utf8) {}
    // Takes bytes from `p` up to and including the next line feed, advancing
    // `p`; true when a line is complete (it is then in `out`).
    bool take(const char*& p, const char* end, ControlLine& out);
    // Whether bytes of an unfinished line wait.
    bool pending() const { return !line_.empty() || overflow_; }
    // Whether the unfinished line has passed `max_line` (it will end as too_long).
    bool overflowed() const { return overflow_; }
    // Ends the unfinished line (at the end of input) into `out`.
    void finish(ControlLine& out);

private:
    void append(const char* from, const char* to);

    std::size_t max_line_;
    bool check_utf8_;
    std::string line_;
    bool overflow_ = false;
};

// Thread body: reads bytes from `fd` and sends every line on the channel. A
// line ends at a line feed; the line feed and one carriage return before it
// are removed. Text after the last line feed is sent as a last line at the
// end of input. A line that is too long or not valid UTF-8 is sent as a
// refusal note and reading goes on. While the channel's backlog is at its
// bound nothing is read. Ends at the end of input, on a read error or when
// the receiver has gone; then closes `fd` when `owns_fd` and drops the
// sender. Sockets are read with recv, anything else with read; a closed
// descriptor counts as the end of input.
void control_line_reader(int fd, bool owns_fd, LineSender sender);

// Where replies and events go.
class LineWriter {
public:
    virtual ~LineWriter() = default;
    // Text of a reply (or the token answer): never dropped.
    virtual bool write(std::string_view text) = 0;
    virtual bool flush() = 0;
    // An event line: a writer whose reader lags far behind may drop it.
    virtual bool write_event(std::string_view text) { return write(text) && flush(); }
    // Whether the other end has gone (the connection closed, the output's
    // reader gone); asked while a long command runs.
    virtual bool peer_gone() { return false; }
    // Bytes written and not yet handed on to the other end.
    virtual std::size_t unread() const { return 0; }
};

// How much output a reader may leave unread. A socket client that leaves
// more than `max_unread` bytes unread for `max_unread_time`, or more than
// `hard_limit` at any moment, is dropped; on standard output, events beyond
// `max_unread` are dropped (replies never).
struct OutputLimits {
    std::size_t max_unread = std::size_t{4} << 20;
    std::chrono::milliseconds max_unread_time{5000};
    std::size_t hard_limit = kMaxControlOutput;
};

// To a connected socket, never blocking: what the socket does not take at
// once waits in a buffer that every write and flush pushes on. Writes fail
// once the peer has gone or left too much unread (OutputLimits). A peer that
// has gone makes the write fail (no SIGPIPE).
class SocketLineWriter final : public LineWriter {
public:
    explicit SocketLineWriter(int fd, OutputLimits limits = {}) : fd_(fd), limits_(limits) {}
    bool write(std::string_view text) override;
    bool flush() override;
    // The connection's input has ended or it was reset.
    bool peer_gone() override;
    // Tries to hand the rest of the buffer to the socket until the deadline
    // (before the connection is closed after the last reply).
    void finish(std::chrono::steady_clock::time_point deadline);
    std::size_t unread() const override { return buffer_.size() - sent_; }

private:
    bool push();

    int fd_;
    OutputLimits limits_;
    std::string buffer_;
    std::size_t sent_ = 0;  // bytes of buffer_ already handed to the socket
    std::optional<std::chrono::steady_clock::time_point> over_since_;
    bool failed_ = false;
};

// To standard output (or any descriptor) through a writer thread of its own,
// so that a reader who stops reading never holds up the session: replies
// queue (the session takes no further request while kMaxControlBacklog bytes
// wait), events are dropped while `max_unread` bytes wait.
// Writes fail once a write to the descriptor has failed.
class StreamLineWriter final : public LineWriter {
public:
    explicit StreamLineWriter(int fd, OutputLimits limits = {});
    // Waits up to `drain_time` for the queue to be written, then leaves the
    // rest to the thread.
    ~StreamLineWriter() override;
    StreamLineWriter(const StreamLineWriter&) = delete;
    StreamLineWriter& operator=(const StreamLineWriter&) = delete;
    bool write(std::string_view text) override;
    bool flush() override;
    bool write_event(std::string_view text) override;
    // The descriptor reports an error (a pipe whose reader has gone).
    bool peer_gone() override;
    // Bytes waiting for the thread.
    std::size_t unread() const override;
    // How many event lines were dropped so far.
    std::size_t dropped_events() const;

    struct State;

private:
    int fd_;
    std::shared_ptr<State> state_;
    OutputLimits limits_;
    std::chrono::milliseconds drain_time_{5000};
};

// Writes all bytes; retries interrupted and partial writes. Sockets are
// written with MSG_NOSIGNAL.
bool write_all(int fd, std::string_view bytes);

}  // namespace kestrix
