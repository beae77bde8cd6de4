#include "core/control/control_lines.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using namespace std::chrono_literals;

struct Item {
    ControlLine::Kind kind;
    std::string text;
    bool operator==(const Item&) const = default;
};

void PrintTo(const Item& i, std::ostream* os) {
    *os << static_cast<int>(i.kind) << ":\"" << i.text.substr(0, 40) << "\" (" << i.text.size() << " bytes)";
}

// Feeds the writes through a socket pair (or a pipe), closes the writing end
// and collects what the reader sends until it ends.
std::vector<Item> read_lines(const std::vector<std::string>& writes, bool use_pipe = false) {
    int fds[2];
    if (use_pipe) {
        EXPECT_EQ(::pipe(fds), 0);
    } else {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    }
    LineChannel ch = make_line_channel();
    std::thread reader(control_line_reader, fds[0], true, std::move(ch.sender));
    std::thread writer([&] {
        for (const auto& w : writes) EXPECT_TRUE(write_all(fds[1], w));
        ::close(fds[1]);
    });
    std::vector<Item> items;
    while (auto line = ch.receiver.recv_for(60s)) items.push_back({line->kind, line->text});
    writer.join();
    reader.join();
    return items;
}

constexpr auto T = ControlLine::Kind::text;

TEST(ControlLineReader, SplitsLinesAndStripsOneCarriageReturn) {
    const auto items = read_lines({"a\nb\r\nc\r\r\nd", "e\n\nlast"});
    const std::vector<Item> want{{T, "a"}, {T, "b"}, {T, "c\r"}, {T, "de"}, {T, ""}, {T, "last"}};
    EXPECT_EQ(items, want);
}

TEST(ControlLineReader, ReadsPipesLikeSockets) {
    EXPECT_EQ(read_lines({"x\ny"}, true), (std::vector<Item>{{T, "x"}, {T, "y"}}));
}

TEST(ControlLineReader, NothingAfterTheLastLineFeedSendsNoExtraLine) {
    EXPECT_EQ(read_lines({"one\n"}), (std::vector<Item>{{T, "one"}}));
    EXPECT_TRUE(read_lines({}).empty());
}

TEST(ControlLineReader, DeliversLongLinesWholeAcrossReads) {
    const std::string big(100000, 'q');
    const std::string limit(kMaxControlLine, 'z');
    // Written in pieces that do not line up with the reader's buffer.
    std::vector<std::string> writes;
    const std::string all = big + "\n" + limit + "\r\n";
    for (std::size_t i = 0; i < all.size(); i += 5000) writes.push_back(all.substr(i, 5000));
    const auto items = read_lines(writes);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], (Item{T, big}));
    EXPECT_EQ(items[1], (Item{T, limit}));
}

TEST(ControlLineReader, RefusesOverlongAndNonUtf8LinesAndGoesOn) {
    const std::string over(kMaxControlLine + 1, 'z');
    const auto items = read_lines({over + "\nok\n", "bad \xC3\x28\n", "caf\xC3\xA9\n", over});
    const std::vector<Item> want{{ControlLine::Kind::too_long, ""},
                                 {T, "ok"},
                                 {ControlLine::Kind::not_utf8, ""},
                                 {T, "caf\xC3\xA9"},
                                 {ControlLine::Kind::too_long, ""}};
    EXPECT_EQ(items, want);
}

// Whether the other end of the socket pair has been closed (reset, when it left
// bytes unread).
bool reader_end_closed(int fd) {
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Runs the reader on a thread of its own, which owns `fd`; the future is ready once
// the reader has ended. A reader that never ends fails the test that waits on it
// rather than holding it: its thread is left behind.
std::future<void> start_reader(int fd, LineSender sender) {
    std::packaged_task<void()> task(
        [fd, sender = std::move(sender)]() mutable { control_line_reader(fd, true, std::move(sender)); });
    std::future<void> ended = task.get_future();
    std::thread(std::move(task)).detach();
    return ended;
}

bool ends_in_time(std::future<void>& reader) { return reader.wait_for(30s) == std::future_status::ready; }

TEST(ControlLineReader, StopsWhenTheReceiverHasGone) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    LineChannel ch = make_line_channel();
    auto reader = start_reader(fds[0], std::move(ch.sender));
    ch.receiver = LineReceiver();
    // Fails when the reader has already seen that the receiver is gone and closed its end.
    (void)write_all(fds[1], "a\n");
    // Ends (at its failed send, or before reading), without the peer closing, and
    // closes its end.
    const bool ended = ends_in_time(reader);
    EXPECT_TRUE(ended);
    if (ended) {
        EXPECT_TRUE(reader_end_closed(fds[1]));
    }
    ::close(fds[1]);
}

// A reader whose lines are not taken stops reading at the backlog's bound, so
// that the writer's writes wait; once they are taken every line arrives, in order.
TEST(ControlLineReader, StopsReadingAtTheBacklogBoundAndLosesNothing) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    constexpr std::size_t bound = 256 * 1024;
    LineChannel ch = make_line_channel(bound);
    std::thread reader(control_line_reader, fds[0], true, std::move(ch.sender));
    // 4 MB: far more than the bound and the socket's buffers.
    constexpr int count = 4000;
    const auto nth = [](int i) { return std::to_string(i) + " " + std::string(1000, 'w'); };
    std::thread writer([&] {
        for (int i = 0; i < count; ++i) EXPECT_TRUE(write_all(fds[1], nth(i) + "\n"));
        ::close(fds[1]);
    });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (ch.receiver.usage().queued_bytes < bound && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE(ch.receiver.usage().queued_bytes, bound);
    for (int i = 0; i < count; ++i) {
        auto line = ch.receiver.recv_for(60s);
        ASSERT_TRUE(line) << i;
        ASSERT_EQ(line->text, nth(i));
    }
    EXPECT_FALSE(ch.receiver.recv_for(60s));
    writer.join();
    reader.join();
    // Only the lines of the read that reached the bound went past it.
    EXPECT_LE(ch.receiver.usage().peak_bytes, bound + 64 * 1024);
    EXPECT_EQ(ch.receiver.usage().queued_bytes, 0u);
}

// A reader held at the bound ends once its receiver has gone.
TEST(ControlLineReader, AReaderHeldAtTheBoundEndsWhenTheReceiverGoes) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    LineChannel ch = make_line_channel(1);
    auto reader = start_reader(fds[0], std::move(ch.sender));
    ASSERT_TRUE(write_all(fds[1], "a\nb\n"));
    ASSERT_TRUE(ch.receiver.recv_for(60s));  // "a" (and perhaps "b") queued: the reader waits
    ch.receiver = LineReceiver();
    const bool ended = ends_in_time(reader);
    EXPECT_TRUE(ended);
    if (ended) {
        EXPECT_TRUE(reader_end_closed(fds[1]));
    }
    ::close(fds[1]);
}

// Reads from `fd` until `last` has arrived (or the time is up); gives what came.
std::string read_until(int fd, std::string_view last, std::chrono::milliseconds limit = 10s) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!got.ends_with(last) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[65536];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0, nl;
    while ((nl = text.find('\n', from)) != std::string::npos) {
        lines.push_back(text.substr(from, nl - from));
        from = nl + 1;
    }
    return lines;
}

TEST(LineWriters, StreamWriterNeverWaitsForItsReaderAndDropsEventsButNoReply) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        // Nobody reads the pipe while 4 MiB of events and two replies are written.
        StreamLineWriter w(fds[1], OutputLimits{256 * 1024, 1s, 1 << 20});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(w.write("first reply\n"));
        for (int i = 0; i < 4096; ++i) EXPECT_TRUE(w.write_event("event " + std::to_string(i) + std::string(1000, 'e') + "\n"));
        EXPECT_TRUE(w.write("last reply\n"));
        EXPECT_TRUE(w.flush());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_LE(w.unread(), std::size_t{256 * 1024 + 64 * 1024});
        EXPECT_GT(w.dropped_events(), 3000u);

        const auto lines = split_lines(read_until(fds[0], "last reply\n"));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), "first reply");
        EXPECT_EQ(lines.back(), "last reply");
        EXPECT_EQ(lines.size(), 2 + 4096 - w.dropped_events());
        for (std::size_t i = 1; i + 1 < lines.size(); ++i)  // whole event lines only
            EXPECT_TRUE(lines[i].starts_with("event ") && lines[i].ends_with(std::string(1000, 'e'))) << i;
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(LineWriters, StreamWriterFailsOnceItsReaderHasGone) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::signal(SIGPIPE, SIG_IGN);
    StreamLineWriter w(fds[1]);
    EXPECT_FALSE(w.peer_gone());
    ::close(fds[0]);
    EXPECT_TRUE(w.peer_gone());
    (void)w.write("x\n");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (w.flush() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(w.flush());
    EXPECT_FALSE(w.write("y\n"));
    ::close(fds[1]);
}

TEST(LineWriters, SocketWriterFailsOnceThePeerHasGone) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    SocketLineWriter w(fds[0]);
    EXPECT_TRUE(w.write("hi\n"));
    EXPECT_FALSE(w.peer_gone());
    ::close(fds[1]);
    EXPECT_TRUE(w.peer_gone());
    EXPECT_FALSE(w.write("gone\n"));  // no SIGPIPE: the write just fails
    ::close(fds[0]);
}

TEST(LineWriters, SocketWriterNeverBlocksAndDropsAPeerThatLeavesTooMuchUnread) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The grace time is far longer than the writes take even on a loaded machine under a
    // sanitizer.
    constexpr auto grace = 3s;
    SocketLineWriter w(fds[0], OutputLimits{64 * 1024, grace, 64 << 20});
    const std::string line = std::string(1023, 'x') + "\n";
    // Far more than the socket holds, written on a thread of their own while the peer reads
    // nothing. A writer that waited for the socket to take its bytes would wait for ever:
    // past a deadline that only such a writer reaches, the peer's end is shut so that the
    // writes fail and the test ends.
    std::future<int> writes = std::async(std::launch::async, [&] {
        int written = 0;
        while (written < 2048 && w.write(line)) ++written;
        return written;
    });
    const bool returned = writes.wait_for(30s) == std::future_status::ready;
    if (!returned) ::shutdown(fds[1], SHUT_RDWR);
    const int written = writes.get();
    ASSERT_TRUE(returned) << "a write waited for a peer that reads nothing";
    ASSERT_EQ(written, 2048);
    const auto over_since_at_most = std::chrono::steady_clock::now();
    // The socket is full and the rest waits in the writer.
    pollfd p{fds[0], POLLOUT, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the socket could take more";
    EXPECT_GT(w.unread(), std::size_t{64 * 1024});
    // Still over the limit when the time is up: the writer gives up.
    std::this_thread::sleep_until(over_since_at_most + grace + 100ms);
    EXPECT_FALSE(w.flush());
    EXPECT_FALSE(w.write(line));
    EXPECT_EQ(w.unread(), 0u);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(LineWriters, SocketWriterHandsEverythingInOrderToAPeerThatReads) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string expected;
    std::future<std::string> got = std::async(std::launch::async, [&] { return read_until(fds[1], "line 19999\n", 30s); });
    {
        SocketLineWriter w(fds[0], OutputLimits{1 << 20, 5s, 64 << 20});
        for (int i = 0; i < 20000; ++i) {
            const std::string l = std::string(100, 'a' + i % 26) + " line " + std::to_string(i) + "\n";
            expected += l;
            ASSERT_TRUE(w.write(l));
        }
        w.finish(std::chrono::steady_clock::now() + 30s);
        EXPECT_EQ(w.unread(), 0u);
    }
    EXPECT_EQ(got.get(), expected);
    ::close(fds[0]);
    ::close(fds[1]);
}

// A writer too slow for its reader: a hard limit drops the peer at once.
TEST(LineWriters, SocketWriterDropsAPeerPastTheHardLimitAtOnce) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    SocketLineWriter w(fds[0], OutputLimits{64 * 1024, 60s, 1 << 20});
    bool failed = false;
    for (int i = 0; i < 4096 && !failed; ++i) failed = !w.write(std::string(1023, 'y') + "\n");
    EXPECT_TRUE(failed);
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace kestrix
