#include "core/control/control_session.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fake_control.h"

namespace kestrix {
namespace {

using test::FakeControlHandler;
using namespace std::chrono_literals;

// Captures what the session writes, line by line; can be told to fail.
class CaptureWriter : public LineWriter {
public:
    bool write(std::string_view text) override {
        if (fail_after >= 0 && writes >= fail_after) return false;
        ++writes;
        pending += text;
        return true;
    }
    bool flush() override {
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            lines.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
        return true;
    }
    std::vector<std::string> lines;
    std::string pending;
    int writes = 0;
    int fail_after = -1;
};

struct SessionRun {
    bool quit = false;
    std::vector<std::string> lines;
};

// Queues the lines, ends the input and runs the session to its end.
SessionRun run_session(FakeControlHandler& h, const std::vector<ControlLine>& input, CaptureWriter* writer = nullptr) {
    LineChannel ch = make_line_channel();
    for (const auto& l : input) ch.sender.send(l);
    ch.sender = LineSender();
    CaptureWriter own;
    CaptureWriter& w = writer ? *writer : own;
    SessionRun r;
    r.quit = control_session(h, ch.receiver, w);
    r.lines = w.lines;
    return r;
}

ControlLine text(std::string s) { return {ControlLine::Kind::text, std::move(s)}; }

TEST(ControlReply, WrapsResultsFailuresAndUnreadableLines) {
    struct Case {
        std::string line;
        std::string reply;
    };
    const std::vector<Case> cases{
        {R"({"id":7,"cmd":"echo","args":{"b":1,"a":[true]}})", R"({"id":7,"ok":true,"result":{"a":[true],"b":1}})"},
        {" \t{\"id\":\"s\",\"cmd\":\"fail\"}\r", R"({"error":{"code":"bad_argument","message":"failed on purpose"},"id":"s","ok":false})"},
        // Unicode white space around the request goes too.
        {"\xC2\xA0{\"id\":3,\"cmd\":\"echo\"}\xE3\x80\x80\v", R"({"id":3,"ok":true,"result":{}})"},
        {R"({"id":{"k":[1,2]},"cmd":"echo"})", R"({"id":{"k":[1,2]},"ok":true,"result":{}})"},
        {R"({"id":[null],"cmd":"echo","args":5})", R"({"id":[null],"ok":true,"result":5})"},
        {R"({"cmd":"echo"})", R"({"id":null,"ok":true,"result":{}})"},
        {R"({"id":1,"cmd":5})", R"({"error":{"code":"unsupported","message":"unknown command "},"id":1,"ok":false})"},
        {"[1,2]", R"({"error":{"code":"unsupported","message":"unknown command "},"id":null,"ok":false})"},
        {"x", R"({"error":{"code":"bad_argument","message":"expected value at line 1 column 1"},"id":null,"ok":false})"},
        {"{", R"({"error":{"code":"bad_argument","message":"EOF while parsing an object at line 1 column 1"},"id":null,"ok":false})"},
        {R"({"id":1} x)", R"({"error":{"code":"bad_argument","message":"trailing characters at line 1 column 10"},"id":null,"ok":false})"},
        {std::string(129, '[') + std::string(129, ']'),
         R"({"error":{"code":"bad_argument","message":"recursion limit exceeded at line 1 column 129"},"id":null,"ok":false})"},
        // A repeated key: the last one counts.
        {R"({"id":1,"id":2,"cmd":"echo"})", R"({"id":2,"ok":true,"result":{}})"},
    };
    for (const auto& c : cases) {
        FakeControlHandler h;
        EXPECT_EQ(control_reply(h, text(c.line)).value_or("<none>"), c.reply) << c.line;
    }
}

TEST(ControlReply, RefusedLinesGetBadArgument) {
    FakeControlHandler h;
    EXPECT_EQ(control_reply(h, {ControlLine::Kind::not_utf8, ""}),
              R"({"error":{"code":"bad_argument","message":"request line is not valid UTF-8"},"id":null,"ok":false})");
    EXPECT_EQ(control_reply(h, {ControlLine::Kind::too_long, ""}),
              R"({"error":{"code":"bad_argument","message":"request line longer than 1 MiB"},"id":null,"ok":false})");
    EXPECT_TRUE(h.commands.empty());
}

TEST(ControlSession, AnswersInOrderWithEventsAfterEachReply) {
    FakeControlHandler h;
    const auto r = run_session(h, {text(R"({"id":1,"cmd":"emit","args":{"n":1}})"), text("   "), text(""),
                                   text(R"({"id":2,"cmd":"emit","args":{"n":2}})"), text(R"({"id":3,"cmd":"count"})")});
    EXPECT_FALSE(r.quit);
    const std::vector<std::string> want{
        R"({"id":1,"ok":true,"result":null})", R"({"event":"test","n":1})",
        R"({"id":2,"ok":true,"result":null})", R"({"event":"test","n":2})",
        R"({"id":3,"ok":true,"result":1})",
    };
    EXPECT_EQ(r.lines, want);
    // One poll after each answered line (and one whenever 100 ms have passed).
    EXPECT_GE(h.polls, 3);
}

// A client that sends nothing but blank lines, as fast as it can, still has its
// events polled: a blank line never puts off the poll that is due.
TEST(ControlSession, BlankLinesHoldNoEventPollBack) {
    FakeControlHandler h;
    LineChannel ch = make_line_channel();
    std::atomic<bool> stop{false};
    std::thread client([&stop, sender = std::move(ch.sender)] {
        while (!stop && sender.wait_for_room()) sender.send(text(""));
    });
    CaptureWriter w;
    auto session = std::async(std::launch::async, [&] { return control_session(h, ch.receiver, w); });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (h.polls.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_GE(h.polls.load(), 3) << "no event poll while blank lines came";
    stop = true;
    client.join();
    EXPECT_FALSE(session.get());
    EXPECT_TRUE(w.lines.empty());
}

TEST(ControlSession, GoesOnAfterUnreadableAndRefusedLines) {
    FakeControlHandler h;
    const auto r = run_session(h, {text("nonsense"), {ControlLine::Kind::not_utf8, ""},
                                   {ControlLine::Kind::too_long, ""}, text(R"({"id":9,"cmd":"count"})")});
    ASSERT_EQ(r.lines.size(), 4u);
    EXPECT_EQ(r.lines[3], R"({"id":9,"ok":true,"result":1})");
}

TEST(ControlSession, QuitEndsRightAfterItsReply) {
    FakeControlHandler h;
    h.events.push_back(Json("pending"));
    const auto r = run_session(h, {text(R"({"id":1,"cmd":"app.quit"})"), text(R"({"id":2,"cmd":"count"})")});
    EXPECT_TRUE(r.quit);
    EXPECT_EQ(r.lines, std::vector<std::string>{R"({"id":1,"ok":true,"result":null})"});
    EXPECT_EQ(h.count, 0);
    EXPECT_EQ(h.polls, 0);
}

TEST(ControlSession, AFailedWriteEndsTheSession) {
    FakeControlHandler h;
    CaptureWriter w;
    w.fail_after = 1;
    const auto r = run_session(h, {text(R"({"id":1,"cmd":"count"})"), text(R"({"id":2,"cmd":"count"})"),
                                   text(R"({"id":3,"cmd":"count"})")}, &w);
    EXPECT_FALSE(r.quit);
    EXPECT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(h.count, 2);  // the second was run, its reply could not be written
}

TEST(ControlSession, PollsEventsWhileIdle) {
    FakeControlHandler h;
    h.events.push_back(Json("early"));
    LineChannel ch = make_line_channel();
    CaptureWriter w;
    std::thread feeder([&, sender = std::move(ch.sender)]() mutable {
        // Wait until the idle tick has written the event, then end the input.
        while (h.polls.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sender = LineSender();
    });
    EXPECT_FALSE(control_session(h, ch.receiver, w));
    feeder.join();
    EXPECT_EQ(w.lines, std::vector<std::string>{"\"early\""});
}

// A writer whose reader takes nothing while `held` says so.
class HeldWriter : public LineWriter {
public:
    bool write(std::string_view) override {
        ++writes;
        return true;
    }
    bool flush() override { return true; }
    std::size_t unread() const override { return held; }
    std::atomic<std::size_t> held{0};
    std::atomic<int> writes{0};
};

// While the client has not taken its output, the session takes no further
// request, so that replies cannot pile up; the requests wait, none is lost.
TEST(ControlSession, TakesNoRequestWhileTheOutputIsAtTheBound) {
    FakeControlHandler h;
    LineChannel ch = make_line_channel(1024);
    for (int i = 0; i < 3; ++i) ch.sender.send(text(R"({"id":1,"cmd":"count"})"));
    HeldWriter w;
    w.held = 4096;
    auto ended = std::async(std::launch::async, [&] { return control_session(h, ch.receiver, w); });
    // The session goes on ticking (events are polled) with one request answered.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (h.polls.load() < 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_GE(h.polls.load(), 5);
    EXPECT_EQ(w.writes.load(), 1);
    // The input ends with two requests waiting: they are still answered.
    ch.sender = LineSender();
    w.held = 0;
    EXPECT_FALSE(ended.get());
    EXPECT_EQ(h.count, 3);
    EXPECT_EQ(w.writes.load(), 3);
}

// A subscribed client that never reads: every poll has a big event for it.
class FloodingHandler : public FakeControlHandler {
public:
    std::vector<Json> poll_events() override {
        std::vector<Json> out;
        Json e = Json::object();
        e.set("event", std::string(10000, 'x'));
        out.push_back(std::move(e));
        ++polls;
        return out;
    }
};

TEST(ControlSession, AClientThatNeverReadsIsDroppedAndTheSessionKeepsTicking) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    FloodingHandler h;
    LineChannel ch = make_line_channel();
    SocketLineWriter out(fds[0], OutputLimits{64 * 1024, 1s, 64 << 20});
    auto ended = std::async(std::launch::async, [&] { return control_session(h, ch.receiver, out); });
    const bool finished = ended.wait_for(20s) == std::future_status::ready;
    if (!finished) ::shutdown(fds[0], SHUT_RDWR);  // unblock a session stuck in a write
    EXPECT_TRUE(finished);
    EXPECT_FALSE(ended.get());
    // It went on polling (taking in results) well past the socket's capacity.
    EXPECT_GT(h.polls.load(), 10);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(ControlSession, TheClientGoneProbeWatchesTheWriterForTheSessionOnly) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    FakeControlHandler h;
    LineChannel ch = make_line_channel();
    SocketLineWriter out(fds[0]);
    std::thread client([&, sender = std::move(ch.sender)]() mutable {
        while (!h.has_probe) std::this_thread::sleep_for(5ms);
        EXPECT_FALSE(h.probe());
        ::shutdown(fds[1], SHUT_RDWR);
        EXPECT_TRUE(h.probe());
        sender = LineSender();
    });
    EXPECT_FALSE(control_session(h, ch.receiver, out));
    client.join();
    EXPECT_FALSE(h.probe);
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace kestrix
