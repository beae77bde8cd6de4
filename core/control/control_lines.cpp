/*
 * Carries a control client's input from a reader thread to the session, and the session's output
 * back to the client. The reader cuts bytes into lines with a LineAssembler and passes them to a
 * LineSender; the session takes them from the LineReceiver. Both ends share one LineBacklog, where
 * queued input and unsent output count against a single bound, so output reported with
 * set_unsent() can also hold back the reader. Output leaves through a SocketLineWriter, which
 * buffers what the socket does not take at once, or a StreamLineWriter, whose own thread does the
 * blocking writes.
 */
#include "core/control/control_lines.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "core/base/json.h"
#include "core/base/sys.h"

namespace kestrix {

namespace {

// Whether the descriptor reports any of `events` now, without waiting.
bool reports_now(int fd, short events) {
    pollfd p{fd, events, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, 0);
    } while (rc < 0 && errno == EINTR);
    // poll can report POLLERR, POLLHUP and POLLNVAL without being asked, so the mask limits the
    // answer to the events the caller named.
    return rc > 0 && (p.revents & events) != 0;
}

bool is_socket(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

// ---- the line channel ----

namespace detail {

// Held by both channel ends through a shared_ptr, so it outlives whichever end goes first. The
// counts and `closed` are read and changed under `mutex`.
struct LineBacklog {
    explicit LineBacklog(std::size_t bound) : limit(bound) {}
    std::mutex mutex;
    std::condition_variable room;  // the reader: under the bound again, or closed
    const std::size_t limit;
    // Covers a line from just before it enters the channel until recv_until() hands it out,
    // including one that ended() has set aside.
    std::size_t queued = 0;
    // The last figure given to set_unsent(), which replaces the one before; it is not a running
    // sum.
    std::size_t unsent = 0;
    std::size_t peak = 0;
    bool closed = false;  // the receiver has gone

    // Reaching the limit already counts as full: with a limit of 8 MiB, 5 MiB queued and 3 MiB
    // unsent stop the reader. The caller holds `mutex`.
    bool full_locked() const { return queued + unsent >= limit; }
    void note_peak_locked() { peak = std::max(peak, queued + unsent); }
    // After the backlog shrank: wakes the reader when there is room again.
    void shrank_locked() {
        if (!full_locked()) room.notify_all();
    }
};

}  // namespace detail

// send() adds this figure and recv_until() works it out again to subtract it, so a line's text
// must keep its capacity while it waits, or `queued` drifts.
std::size_t queued_line_bytes(const ControlLine& line) { return sizeof(ControlLine) + line.text.capacity(); }

LineChannel make_line_channel(std::size_t backlog_limit) {
    auto [tx, rx] = make_channel<ControlLine>();
    auto backlog = std::make_shared<detail::LineBacklog>(backlog_limit);
    return {LineSender(std::move(tx), backlog), LineReceiver(std::move(rx), backlog)};
}

// Does not wait for room itself: the bound holds because the reader calls wait_for_room() before
// it reads more.
bool LineSender::send(ControlLine line) const {
    if (!backlog_) return false;
    // Measured before the line is moved into the channel, since afterwards its text is gone from
    // here.
    const std::size_t bytes = queued_line_bytes(line);
    {
        // Counted before it can be taken, so that the count never goes below zero.
        std::lock_guard lock(backlog_->mutex);
        if (backlog_->closed) return false;
        backlog_->queued += bytes;
        backlog_->note_peak_locked();
    }
    // The mutex is not held during the channel's own send. If that fails, the bytes counted above
    // are taken off again.
    if (lines_.send(std::move(line))) return true;
    std::lock_guard lock(backlog_->mutex);
    backlog_->queued -= bytes;
    return false;
}

bool LineSender::wait_for_room() const {
    if (!backlog_) return false;
    std::unique_lock lock(backlog_->mutex);
    // Closing must end the wait too, or a reader stopped at the bound would never learn that the
    // receiver has gone.
    backlog_->room.wait(lock, [&] { return backlog_->closed || !backlog_->full_locked(); });
    return !backlog_->closed;
}

LineReceiver& LineReceiver::operator=(LineReceiver&& other) noexcept {
    if (this != &other) {
        // The old channel is closed before the new one is taken over, so a reader still feeding it
        // wakes up and stops. Assigning an empty LineReceiver is thus a way to hang up.
        release();
        lines_ = std::move(other.lines_);
        backlog_ = std::move(other.backlog_);
        held_ = std::move(other.held_);
        // A moved-from optional still holds a value; without the reset, `other` would go on
        // offering an emptied line.
        other.held_.reset();
    }
    return *this;
}

LineReceiver::~LineReceiver() { release(); }

void LineReceiver::release() {
    if (backlog_) {
        std::lock_guard lock(backlog_->mutex);
        // Set and announced while the backlog is still at hand, since the pointer is dropped just
        // below. A second release() finds it null and skips this step.
        backlog_->closed = true;
        backlog_->room.notify_all();
    }
    backlog_.reset();
    held_.reset();
    lines_ = Receiver<ControlLine>();
}

Result<ControlLine, RecvError> LineReceiver::recv_until(Clock::time_point deadline) {
    Result<ControlLine, RecvError> line = fail(RecvError::disconnected);
    // A line set aside by ended() is older than anything in the channel, so it goes first to keep
    // the order.
    if (held_) {
        line = std::move(*held_);
        held_.reset();
    } else {
        line = lines_.recv_until(deadline);
    }
    // Only now does the line stop counting, whether it came from the channel or from `held_`; this
    // may let the reader go on.
    if (line && backlog_) {
        std::lock_guard lock(backlog_->mutex);
        backlog_->queued -= queued_line_bytes(*line);
        backlog_->shrank_locked();
    }
    return line;
}

bool LineReceiver::ended() {
    if (held_) return false;
    // Looking into the channel takes the line out of it, so a line found here is kept in `held_`
    // for the next receive. An empty channel with a living sender gives a different error and
    // therefore false.
    auto line = lines_.try_recv();
    if (line) {
        held_ = std::move(*line);
        return false;
    }
    return line.error() == RecvError::disconnected;
}

void LineReceiver::set_unsent(std::size_t bytes) {
    if (!backlog_) return;
    std::lock_guard lock(backlog_->mutex);
    backlog_->unsent = bytes;
    backlog_->note_peak_locked();
    // Harmless when the figure grew: the reader is woken only if the total is below the limit.
    backlog_->shrank_locked();
}

bool LineReceiver::output_full() const {
    if (!backlog_) return false;
    std::lock_guard lock(backlog_->mutex);
    // Looks at output alone, unlike full_locked(). Queued input must not count here, or a full
    // queue would keep the session from taking the very lines that empty it.
    return backlog_->unsent >= backlog_->limit;
}

LineBacklogUsage LineReceiver::usage() const {
    if (!backlog_) return {};
    std::lock_guard lock(backlog_->mutex);
    return {backlog_->queued, backlog_->unsent, backlog_->peak};
}

// ---- reading ----

bool LineAssembler::take(const char*& p, const char* end, ControlLine& out) {
    // Given "ab\r\ncd", the first call yields "ab" and leaves `p` at "c"; the second stores "cd",
    // moves `p` to `end` and returns false, and a later call or finish() completes that line.
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* stop = nl ? nl : end;
        append(p, stop);
        p = stop;
        if (nl) {
            ++p;
            finish(out);
            return true;
        }
    }
    return false;
}

void LineAssembler::finish(ControlLine& out) {
    // Drops a single carriage return, so "ab\r\r" becomes "ab\r". It comes before the length check
    // so that the terminator does not count against the limit.
    if (!overflow_ && !line_.empty() && line_.back() == '\r') line_.pop_back();
    // With a limit of 4, "abcd\r" has shrunk to 4 bytes and passes, while "abcde" was let in by
    // append() and is refused here.
    if (overflow_ || line_.size() > max_line_) {
        out = ControlLine{ControlLine::Kind::too_long, {}};
    } else if (check_utf8_ && !is_valid_utf8(line_)) {
        out = ControlLine{ControlLine::Kind::not_utf8, {}};
    } else {
        out = ControlLine{ControlLine::Kind::text, std::move(line_)};
    }
    // A moved-from string has no promised content, so it is cleared before the next line is
    // gathered.
    line_.clear();
    overflow_ = false;
}

void LineAssembler::append(const char* from, const char* to) {
    if (overflow_) return;
    // One byte more than the limit may still be a carriage return to drop.
    const std::size_t room = max_line_ - line_.size() + 1;
    const auto n = static_cast<std::size_t>(to - from);
    if (n > room) {
        // From here until finish() the line's bytes are skipped, and the memory gathered so far is
        // given back at once.
        overflow_ = true;
        line_.clear();
        line_.shrink_to_fit();
        return;
    }
    line_.append(from, n);
}

void control_line_reader(int fd, bool owns_fd, LineSender sender) {
    const bool socket = is_socket(fd);
    char buffer[8192];
    LineAssembler assembler;
    ControlLine line;
    bool open = true;
    while (open) {
        // Nothing more is read while the client's backlog is at its bound: its
        // writes wait until the session has caught up.
        if (!sender.wait_for_room()) break;
        ssize_t n = socket ? ::recv(fd, buffer, sizeof buffer, 0) : ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // At the end of input (a closed descriptor included), what was
            // gathered since the last line feed is the last line.
            if ((n == 0 || errno == EBADF) && assembler.pending()) {
                assembler.finish(line);
                // The result does not matter, as the loop ends either way.
                sender.send(std::move(line));
            }
            break;
        }
        const char* p = buffer;
        const char* end = buffer + n;
        // One read may hold several lines. Room is not checked between them, so the backlog can
        // pass its bound by what one read completes.
        while (p < end) {
            // The unfinished rest stays in the assembler and is continued by the next read.
            if (!assembler.take(p, end, line)) break;
            if (!sender.send(std::move(line))) {
                open = false;
                break;
            }
        }
    }
    if (owns_fd) ::close(fd);
    // The sender goes with this frame.
}

bool write_all(int fd, std::string_view bytes) {
    if (!is_socket(fd)) return write_fully(fd, bytes);
    // MSG_NOSIGNAL: a peer that has gone gives an error, not SIGPIPE.
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// ---- socket ----

bool SocketLineWriter::push() {
    while (sent_ < buffer_.size()) {
        // MSG_DONTWAIT applies to this call alone. O_NONBLOCK would also affect duplicates of the
        // descriptor, such as the one the reader blocks on in recv.
        const ssize_t n = ::send(fd_, buffer_.data() + sent_, buffer_.size() - sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full socket buffer is no failure: the rest stays in `buffer_` for the next push.
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return false;
        }
        sent_ += static_cast<std::size_t>(n);
    }
    if (sent_ == buffer_.size()) {
        buffer_.clear();
        // Erasing moves the unsent rest to the front, so it waits until at least 1 MiB and half
        // the buffer are sent. Of 3 MiB, 1 MiB sent stays put, while 1.5 MiB sent is erased.
        sent_ = 0;
    } else if (sent_ >= (std::size_t{1} << 20) && sent_ * 2 >= buffer_.size()) {
        buffer_.erase(0, sent_);  // the sent part goes once it is the larger one
        sent_ = 0;
    }
    return true;
}

bool SocketLineWriter::write(std::string_view text) {
    if (failed_) return false;
    buffer_.append(text);
    // True means the text was accepted; part of it may still wait in the buffer.
    return flush();
}

bool SocketLineWriter::flush() {
    if (failed_) return false;
    if (!push()) {
        failed_ = true;
        return false;
    }
    const std::size_t waiting = unread();
    if (waiting <= limits_.max_unread) {
        over_since_.reset();
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    // Starts the clock at the first flush that finds too much unread; falling back to the limit
    // stops it. Time is checked only when write() or flush() is called.
    if (!over_since_) over_since_ = now;
    // With the default limits, 5 MiB unread is tolerated for under 5 seconds, while 65 MiB fails
    // at once.
    if (waiting > limits_.hard_limit || now - *over_since_ >= limits_.max_unread_time) {
        failed_ = true;
        buffer_.clear();
        buffer_.shrink_to_fit();
        sent_ = 0;
        return false;
    }
    return true;
}

// POLLRDHUP also reports a peer that has closed just its sending side, so such a client counts as
// gone.
bool SocketLineWriter::peer_gone() { return reports_now(fd_, POLLRDHUP | POLLHUP | POLLERR); }

void SocketLineWriter::finish(std::chrono::steady_clock::time_point deadline) {
    while (!failed_ && unread() > 0) {
        // Calls push() rather than flush(), so the unread limits do not cut short this last
        // attempt.
        if (!push()) return;
        if (unread() == 0) return;
        // Worked out anew each round, so interrupted polls do not extend the deadline. The cast
        // rounds down: less than a millisecond left ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return;
    }
}

// ---- stream (standard output) ----

struct StreamLineWriter::State {
    std::mutex mutex;
    std::condition_variable wake;     // the thread: something to write, or closing
    std::condition_variable drained;  // the owner: the queue is empty
    std::deque<std::string> queue;
    // Includes the chunk being written, which is taken off only after its write returns.
    std::size_t queued_bytes = 0;
    std::size_t dropped = 0;
    // The chunk being written has already left the queue, so an empty queue alone does not mean
    // that everything is out.
    bool writing = false;
    bool failed = false;
    bool closing = false;
};

namespace {

void stream_writer_thread(int fd, std::shared_ptr<StreamLineWriter::State> state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return !state->queue.empty() || state->closing; });
        if (state->queue.empty()) return;  // closing, and everything written
        std::string chunk = std::move(state->queue.front());
        state->queue.pop_front();
        state->writing = true;
        // The write may block for as long as the reader likes; without the lock held, the session
        // can still queue text and ask for the counts.
        lock.unlock();
        const bool ok = write_all(fd, chunk);
        lock.lock();
        state->writing = false;
        state->queued_bytes -= chunk.size();
        if (!ok) {
            // After one failed write nothing more is tried: the queue is thrown away, later writes
            // return false and the thread ends.
            state->failed = true;
            state->queued_bytes = 0;
            state->queue.clear();
        }
        if (state->queue.empty()) state->drained.notify_all();
        if (state->failed) {
            state->drained.notify_all();
            return;
        }
    }
}

}  // namespace

StreamLineWriter::StreamLineWriter(int fd, OutputLimits limits)
    : fd_(fd), state_(std::make_shared<State>()), limits_(limits) {
    // Detached because a join could wait forever on a blocked write. The thread's own shared_ptr
    // keeps the state alive after the writer is destroyed.
    std::thread(stream_writer_thread, fd, state_).detach();
}

StreamLineWriter::~StreamLineWriter() {
    std::unique_lock lock(state_->mutex);
    state_->closing = true;
    state_->wake.notify_all();
    // A reader that never reads keeps the rest: the thread holds its own
    // share of the state and ends with the process.
    state_->drained.wait_for(lock, drain_time_,
                             [&] { return state_->failed || (state_->queue.empty() && !state_->writing); });
}

bool StreamLineWriter::write(std::string_view text) {
    std::lock_guard lock(state_->mutex);
    if (state_->failed) return false;
    // Replies are queued whatever the backlog; empty text is skipped, as it would wake the thread
    // for nothing.
    if (!text.empty()) {
        state_->queue.emplace_back(text);
        state_->queued_bytes += text.size();
        state_->wake.notify_one();
    }
    return true;
}

bool StreamLineWriter::flush() {
    std::lock_guard lock(state_->mutex);
    // Nothing to push here, as the thread writes on its own; the call only tells whether it has
    // failed.
    return !state_->failed;
}

bool StreamLineWriter::write_event(std::string_view text) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->failed) return false;
        // With the default limit of 4194304 and 4194000 bytes waiting, a 304-byte event still fits
        // and a 305-byte one is dropped. A drop returns true, so the caller does not take it for a
        // broken output.
        if (state_->queued_bytes + text.size() > limits_.max_unread) {
            ++state_->dropped;
            return true;
        }
    }
    // The lock above has been released by now; write() takes the same non-recursive mutex and
    // would otherwise deadlock.
    return write(text);
}

bool StreamLineWriter::peer_gone() { return reports_now(fd_, POLLERR | POLLHUP); }

std::size_t StreamLineWriter::unread() const {
    std::lock_guard lock(state_->mutex);
    return state_->queued_bytes;
}

std::size_t StreamLineWriter::dropped_events() const {
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
}

}  // namespace kestrix
