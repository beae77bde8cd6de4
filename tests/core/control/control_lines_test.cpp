#include "core/control/control_lines.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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

TEST(ControlLineReader, StopsWhenTheReceiverHasGone) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    LineChannel ch = make_line_channel();
    std::thread reader(control_line_reader, fds[0], true, std::move(ch.sender));
    ch.receiver = LineReceiver();
    ASSERT_TRUE(write_all(fds[1], "a\n"));
    reader.join();  // ends at its failed send, without the peer closing
    char c;
    EXPECT_EQ(::read(fds[1], &c, 1), 0);  // and has closed its end
    ::close(fds[1]);
}

TEST(LineWriters, StreamWriterHoldsTextUntilFlushAndFailsOnAClosedPipe) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    StreamLineWriter w(fds[1]);
    EXPECT_TRUE(w.write("ab"));
    EXPECT_TRUE(w.write("c\n"));
    EXPECT_TRUE(w.flush());
    char buf[8] = {};
    EXPECT_EQ(::read(fds[0], buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "abc\n");
    ::close(fds[0]);
    ::signal(SIGPIPE, SIG_IGN);
    EXPECT_TRUE(w.write("x\n"));
    EXPECT_FALSE(w.flush());
    ::close(fds[1]);
}

TEST(LineWriters, SocketWriterFailsOnceThePeerHasGone) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    SocketLineWriter w(fds[0]);
    EXPECT_TRUE(w.write("hi\n"));
    ::close(fds[1]);
    EXPECT_FALSE(w.write("gone\n"));  // no SIGPIPE: the write just fails
    ::close(fds[0]);
}

}  // namespace
}  // namespace kestrix
