/*
 * Checks the ctl client at three levels: turning argument text into JSON, parsing the argument
 * list, and whole runs against a server on the loopback address. In a run the client sends a token
 * line, waits for its answer, sends one request line and reads on until the reply to it. Most
 * tests run the client in the test's own thread, with a scripted server in a second thread as its
 * peer. The long line test starts the built program as a child process instead, so that its peak
 * memory can be measured apart from the test's. Exit code 0 means success, 1 a reply that reports
 * failure, and 2 a usage, connection, token or protocol failure.
 */
#include "app/cli.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/control/control_lines.h"
#include "tests/support/kestrix_process.h"
#include "tests/support/process.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;

// Each pair is an argument and the compact JSON expected for it. Integers lose a plus sign and
// leading zeros. Text with a point or an exponent becomes a floating-point number, so 1e3 gives
// 1000.0. NaN and infinities, including the overflowing 1e999, become null, as JSON has no number
// for them. Text that is not a number from its first character to its last stays a string, as " 1"
// and "1e" show.
TEST(CtlValue, TurnsArgumentTextIntoJson) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"1000", "1000"}, {"-5", "-5"}, {"+7", "7"}, {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        // Exact up to the unsigned 64-bit limit, past it the text, digit for digit.
        {"9223372036854775808", "9223372036854775808"}, {"18446744073709550000", "18446744073709550000"},
        {"+18446744073709551615", "18446744073709551615"}, {"18446744073709551616", "\"18446744073709551616\""},
        {"-9223372036854775809", "\"-9223372036854775809\""}, {"+0000000000000000000000000001", "1"},
        {"-170141183460469231731687303715884105729", "\"-170141183460469231731687303715884105729\""},
        {"1.5", "1.5"}, {"1e3", "1000.0"}, {".5", "0.5"}, {"-2.", "-2.0"}, {"1e999", "null"},
        {"nan", "null"}, {"-Infinity", "null"}, {"INF", "null"},
        {"", "\"\""}, {"true", "true"}, {"false", "false"}, {"True", "\"True\""},
        {"0x10", "\"0x10\""}, {"1e", "\"1e\""}, {" 1", "\" 1\""}, {"abc", "\"abc\""}, {"--b", "\"--b\""},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(to_json_compact(ctl_value(text)), want) << text;
}

TEST(CtlArgs, ReadsCommandPortTokenAndArguments) {
    // The empty argument is passed over, the first plain word is the command and the second one is
    // ignored. An option takes the next argument as its value even if that starts with dashes, so
    // --a gets "--b". --json takes no value, --flag at the end becomes true, the later --k wins,
    // and the dash in --scan-ms becomes an underscore.
    const auto o = parse_ctl_args({"--port", "5000", "--token", "T", "", "app.version", "other", "--scan-ms", "1000",
                                   "--a", "--b", "--k", "1", "--k", "2", "--json", "--flag"});
    EXPECT_EQ(o.command, "app.version");
    EXPECT_EQ(o.port, 5000);
    EXPECT_EQ(o.token, "T");
    EXPECT_TRUE(o.json);
    EXPECT_EQ(to_json_compact(o.args), R"({"a":"--b","flag":true,"k":2,"scan_ms":1000})");
}

TEST(CtlArgs, LaterPortAndTokenWinAndBadPortsGiveZero) {
    EXPECT_EQ(parse_ctl_args({"x", "--port", "1", "--port", "2"}).port, 2);
    // Zero stands for no usable port: 0 itself, a number above 65535 and text that is no number
    // all end there, and the client then prints its usage.
    for (const char* bad : {"0", "70000", "abc"}) EXPECT_EQ(parse_ctl_args({"x", "--port", bad}).port, 0) << bad;
    EXPECT_EQ(parse_ctl_args({"x", "--port"}).port, 0);
    EXPECT_EQ(parse_ctl_args({"x", "--token"}).token, "");
    // No --token at all is kept apart from an empty one, because only a missing token lets the
    // client look at the environment.
    EXPECT_EQ(parse_ctl_args({"x"}).token, std::nullopt);
    EXPECT_EQ(to_json_compact(parse_ctl_args({"x", "--", "v"}).args), R"({"":"v"})");
}

// A scripted server: accepts one connection and answers each line it reads
// with what the script gives for it (possibly several lines, possibly none).
class ScriptedServer {
public:
    using Script = std::function<std::string(const std::string& line, int index)>;
    // With `close_after`, the connection closes once the line of that index is answered.
    explicit ScriptedServer(Script script, std::optional<int> close_after = std::nullopt) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port is left at zero, so the system picks a free one; getsockname then tells which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // The socket listens before the constructor returns, so a client can connect at once, even
        // if the thread has not reached accept yet.
        EXPECT_EQ(::listen(fd_, 4), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // The script and close_after are captured by value because the thread outlives the
        // constructor call.
        thread_ = std::thread([this, script, close_after] {
            const int c = ::accept(fd_, nullptr, nullptr);
            // accept fails when the destructor shuts the listener down before a client has come.
            if (c < 0) return;
            std::string buf;
            int index = 0;
            // With close_after 0, the first answer raises index to 1 and the loop ends. Without
            // it, the loop runs until the client closes or stays silent for 30 seconds.
            while (!close_after || index <= *close_after) {
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 30000) <= 0) break;
                char b[4096];
                const ssize_t n = ::recv(c, b, sizeof b, 0);
                if (n <= 0) break;
                // TCP keeps no line boundaries: one read may bring part of a line or several
                // lines, so the bytes are collected and cut at each newline.
                buf.append(b, static_cast<std::size_t>(n));
                std::size_t nl;
                // The index is tested here as well, or a second line already in the buffer would
                // still be answered after the last one allowed.
                while ((nl = buf.find('\n')) != std::string::npos && (!close_after || index <= *close_after)) {
                    const std::string line = buf.substr(0, nl);
                    buf.erase(0, nl + 1);
                    // Stored before the answer goes out, so a test whose client has seen the
                    // answer finds the line here.
                    received.push_back(line);
                    (void)write_all(c, script(line, index++));
                }
            }
            ::close(c);
        });
    }
    // The shutdown wakes a thread still waiting in accept. The listener is closed only after the
    // join, so the thread cannot use a descriptor number that has been given away again. An
    // accepted connection is not touched: the join waits until its client closes it or the poll
    // runs out.
    ~ScriptedServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port = 0;
    // The lines without their newlines, in order of arrival: the token line first, then the
    // request.
    std::vector<std::string> received;

private:
    int fd_ = -1;
    std::thread thread_;
};

struct CtlRun {
    int code;
    std::string out, err;
};

// Calls the client within this process. The arguments start after the word ctl, and both output
// texts come back as strings.
CtlRun run_ctl(std::vector<std::string> args, CtlTimeouts t = {}) {
    CtlRun r;
    r.code = ctl_client(args, r.out, r.err, t);
    return r;
}

// Accepts the token, then answers the request with the given lines.
ScriptedServer::Script answer(std::string reply) {
    // The reply must bring its own newline; an empty one sends nothing and leaves the client
    // waiting. It is given for every line after the token's.
    return [reply](const std::string&, int index) { return index == 0 ? std::string("{\"ok\":true}\n") : reply; };
}

TEST(CtlClient, SendsTokenThenRequestAndPrintsTheResult) {
    ScriptedServer s(answer("{\"id\":1,\"ok\":true,\"result\":{\"b\":1,\"a\":\"x\"}}\n"));
    const auto r = run_ctl({"app.version", "--port", std::to_string(s.port), "--token", "T", "--n", "3"});
    EXPECT_EQ(r.code, 0);
    // Keys come out in sorted order, whatever their order in the reply.
    EXPECT_EQ(r.out, "{\"a\":\"x\",\"b\":1}\n");
    EXPECT_EQ(r.err, "");
    // An ASSERT, since the lines below index into the list.
    ASSERT_EQ(s.received.size(), 2u);
    EXPECT_EQ(s.received[0], R"({"token":"T"})");
    EXPECT_EQ(s.received[1], R"({"args":{"n":3},"cmd":"app.version","id":1})");
}

TEST(CtlClient, PrintsAccordingToTheReply) {
    struct Case {
        std::string reply;
        bool json;
        int code;
        std::string out, err;
    };
    // Without --json only the result is printed, and nothing for a null or missing one. An "ok"
    // that is the string "true" does not count as success, and the missing error code and message
    // show as null. With --json the whole reply goes to standard output, errors too, without the
    // surrounding spaces and carriage return.
    const std::vector<Case> cases{
        {R"({"id":1,"ok":true,"result":null})", false, 0, "", ""},
        {R"({"id":1,"ok":true})", false, 0, "", ""},
        // A warning beside the result goes to the user on standard error.
        {R"({"id":1,"ok":true,"result":3,"warning":"Open: rows were left out."})", false, 0, "3\n",
         "Open: rows were left out.\n"},
        {R"({"id":1,"ok":"true","result":1})", false, 1, "", "null: null\n"},
        {R"({"error":{"code":"unsupported","message":"unknown command x"},"id":1,"ok":false})", false, 1, "",
         "\"unsupported\": \"unknown command x\"\n"},
        {R"({"error":{"code":"unsupported","message":"m"},"id":1,"ok":false})", true, 1,
         R"({"error":{"code":"unsupported","message":"m"},"id":1,"ok":false})" "\n", ""},
        {"  {\"id\":1,\"ok\":true,\"result\":[1]}\r", true, 0, "{\"id\":1,\"ok\":true,\"result\":[1]}\n", ""},
    };
    for (const auto& c : cases) {
        // A server takes a single connection, so each case needs its own.
        ScriptedServer s(answer(c.reply + "\n"));
        std::vector<std::string> args{"cmd", "--port", std::to_string(s.port)};
        if (c.json) args.push_back("--json");
        const auto r = run_ctl(args);
        EXPECT_EQ(r.code, c.code) << c.reply;
        EXPECT_EQ(r.out, c.out) << c.reply;
        EXPECT_EQ(r.err, c.err) << c.reply;
    }
}

TEST(CtlClient, SkipsEventLinesBeforeItsReply) {
    // The first event has a "result" of its own. A client that took it for the reply would print 0
    // and not "open".
    ScriptedServer s(answer("{\"event\":\"doc.result\",\"doc\":1,\"result\":0,\"symbol\":\"ok\"}\n"
                            "{\"event\":\"conn.state\",\"state\":\"closed\"}\n"
                            "{\"id\":1,\"ok\":true,\"result\":\"open\"}\n"));
    const auto r = run_ctl({"conn.state", "--port", std::to_string(s.port)});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "\"open\"\n");
}

TEST(CtlClient, UsageConnectionAndTokenFailuresExitWithTwo) {
    const std::string usage = "usage: ctl <cmd> --port N --token T [--arg value ...] [--json]\n";
    // There is no command here, no port in the next call and a port out of range in the third; all
    // of them end before any connection is made.
    EXPECT_EQ(run_ctl({"--port", "5000"}).err, usage);
    EXPECT_EQ(run_ctl({"app.version"}).code, 2);
    EXPECT_EQ(run_ctl({"app.version", "--port", "70000"}).err, usage);

    std::uint16_t closed_port;
    {
        // Started and destroyed only to learn a port number on which nothing listens any more.
        ScriptedServer s(answer(""));
        closed_port = s.port;
    }
    const auto refused = run_ctl({"app.version", "--port", std::to_string(closed_port)});
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.err, "cannot connect to 127.0.0.1:" + std::to_string(closed_port) + "\n");

    ScriptedServer s([](const std::string&, int) {
        return std::string(R"({"error":{"code":"bad_argument","message":"authentication failed"},"ok":false})" "\n");
    });
    const auto denied = run_ctl({"app.version", "--port", std::to_string(s.port), "--token", "nope"});
    EXPECT_EQ(denied.code, 2);
    // The server's message is printed bare, without the code and quotes that a failed command
    // gets.
    EXPECT_EQ(denied.err, "authentication failed\n");
    EXPECT_EQ(s.received.size(), 1u);  // no request after a refused token
}

// The token's answer is read as JSON, not searched for a text.
TEST(CtlClient, ReadsTheTokenAnswerAsJson) {
    struct Case {
        std::string answer;
        int code;
    };
    // Spaces inside the object do no harm. The second answer has "ok":true only inside its message
    // text, and the third has a string in place of the boolean, so both count as refusals.
    const Case cases[] = {
        {"{ \"ok\" : true }\n", 0},
        {R"({"ok":false,"error":{"code":"bad_argument","message":"\"ok\":true"}})" "\n", 2},
        {R"({"ok":"true"})" "\n", 2},
    };
    for (const Case& c : cases) {
        ScriptedServer s([&c](const std::string&, int index) {
            return index == 0 ? c.answer : std::string("{\"id\":1,\"ok\":true}\n");
        });
        EXPECT_EQ(run_ctl({"x", "--port", std::to_string(s.port)}).code, c.code) << c.answer;
    }
}

TEST(CtlClient, GivesUpWhenTheServerStaysSilent) {
    // Short limits in place of the defaults, far below the 30 seconds the scripted server itself
    // waits.
    CtlTimeouts quick{200ms, 200ms};
    // An empty answer sends nothing but keeps the connection open, so the client meets silence and
    // not a closed connection.
    ScriptedServer silent([](const std::string&, int) { return std::string(); });
    const auto r = run_ctl({"app.version", "--port", std::to_string(silent.port)}, quick);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "no answer from 127.0.0.1:" + std::to_string(silent.port) +
                         ": the server may be serving another client (one client at a time)\n");

    // Here the token is accepted and only the request stays unanswered. The error text differs, as
    // a server busy with another client would not have answered the token.
    ScriptedServer mute_after_token(answer(""));
    const auto r2 = run_ctl({"app.version", "--port", std::to_string(mute_after_token.port)}, quick);
    EXPECT_EQ(r2.code, 2);
    EXPECT_EQ(r2.err, "no reply from 127.0.0.1:" + std::to_string(mute_after_token.port) + "\n");
}

// An answer that is no reply of the protocol fails as a lost connection does, saying what
// came: the raw line is still printed with --json.
TEST(CtlClient, AnAnswerThatIsNoReplyIsAConnectionFailure) {
    struct Case {
        const char* name;
        std::string reply;  // after the token's answer
        bool closes;        // the server closes right after the token's answer
        bool json;
        std::string out, err;  // "P" stands for the port
    };
    const Case cases[] = {
        {"not JSON", "garbage\n", false, false, "", "the reply from 127.0.0.1:P is not a JSON object\n"},
        {"not JSON, --json", "garbage\n", false, true, "garbage\n", "the reply from 127.0.0.1:P is not a JSON object\n"},
        {"not an object", "[1]\n", false, false, "", "the reply from 127.0.0.1:P is not a JSON object\n"},
        {"closed after the token", "", true, false, "", "127.0.0.1:P closed the connection without a reply\n"},
        {"closed after the token, --json", "", true, true, "",
         "127.0.0.1:P closed the connection without a reply\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Index 0 is the token line, so the server closes without reading the request.
        ScriptedServer s(answer(c.reply), c.closes ? std::optional<int>(0) : std::nullopt);
        const std::string port = std::to_string(s.port);
        std::vector<std::string> args{"app.version", "--port", port};
        if (c.json) args.push_back("--json");
        const auto r = run_ctl(args);
        auto with_port = [&](std::string text) {
            if (auto at = text.find(":P"); at != std::string::npos) text.replace(at + 1, 1, port);
            return text;
        };
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, with_port(c.err));
    }
}

// A server that answers the token, then sends a line without end: the client stops at the
// longest line the server ever sends and fails, its memory bounded by that line. The line
// is cut off well past the bound and the connection held open, so that a client without
// the bound would wait there for ever, or until its own time-out.
TEST(CtlClient, ALineLongerThanTheServerEverSendsEndsTheClient) {
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    // With the 64 MiB that the error text names, this comes to 512 MiB.
    constexpr std::size_t kSent = 8 * kMaxControlOutput;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    // Written by the server thread and read by the test only after the join, so it needs no lock.
    std::size_t sent = 0;
    std::thread server([&] {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0) return;
        // Reads byte by byte up to the newline; a closed connection ends it too.
        auto read_line = [c] {
            char ch;
            while (::recv(c, &ch, 1, 0) == 1 && ch != '\n') {
            }
        };
        read_line();
        (void)write_all(c, "{\"ok\":true}\n");
        read_line();
        const std::string block(kBlock, 'x');
        while (sent < kSent) {
            // The client is expected to leave in the middle of this. MSG_NOSIGNAL turns that into
            // an error return; without it SIGPIPE could end the whole test program. send may also
            // take only part of a block, so its result is what is counted.
            const ssize_t n = ::send(c, block.data(), block.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        // Held open until the client goes (or the test gives up on it).
        pollfd p{c, POLLIN, 0};
        (void)::poll(&p, 1, 60000);
        ::close(c);
    });

    const std::string port = std::to_string(ntohs(a.sin_port));
    auto child = test::start_child({test::kestrix_binary(), "ctl", "app.version", "--port", port}, test::ChildStderr::pipe);
    ASSERT_TRUE(child);
    int status = 0;
    struct rusage usage {};
    pid_t ended = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + 60s;
         ended == 0 && std::chrono::steady_clock::now() < deadline;) {
        // wait4 also reports the resources this one child used, which gives its peak memory. It
        // has no time-out, so it is polled with WNOHANG, which returns 0 while the child still
        // runs.
        ended = ::wait4(child->pid, &status, WNOHANG, &usage);
        if (ended == 0) std::this_thread::sleep_for(20ms);
    }
    // A child that outlasts the deadline is killed and reaped, but ended stays 0, so the assertion
    // after the clean-up still reports it.
    if (ended == 0) {
        ::kill(child->pid, SIGKILL);
        ::waitpid(child->pid, &status, 0);
    }
    std::string err;
    char buf[4096];
    // The child has ended, so this reads what is left in the pipe until end of file.
    for (ssize_t n; (n = ::read(child->err, buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
    ::close(child->err);
    ::close(child->in);
    ::close(child->out);
    ::shutdown(listener, SHUT_RDWR);
    // Joined before the assertions below: a failed ASSERT returns at once, and destroying a
    // std::thread that is still joinable ends the process.
    server.join();
    ::close(listener);

    ASSERT_NE(ended, 0) << "the client was still reading after " << sent << " bytes";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(err, "a line from 127.0.0.1:" + port + " is longer than 64 MiB\n");
    // Its memory held the line up to the bound at most: well below what was sent (the
    // margin is for AddressSanitizer's own memory).
    const std::size_t peak = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
    // Linux gives ru_maxrss in KiB, hence the factor 1024. The limit is 384 MiB, while a client
    // that kept the whole line would hold up to 512.
    EXPECT_LT(peak, 6 * kMaxControlOutput) << sent << " bytes sent";
    std::cerr << "ctl ended after " << sent << " bytes sent, peak memory " << (peak >> 20) << " MiB: " << err;
}

TEST(CtlClient, TakesTheTokenFromTheEnvironmentWhenNotGiven) {
    ::setenv("KESTRIX_TOKEN", "from-env", 1);
    {
        // The variable stays set through this block and the next, so the next one shows that the
        // option wins over it.
        ScriptedServer s(answer("{\"id\":1,\"ok\":true,\"result\":null}\n"));
        EXPECT_EQ(run_ctl({"x", "--port", std::to_string(s.port)}).code, 0);
        EXPECT_EQ(s.received.at(0), R"({"token":"from-env"})");
    }
    {
        ScriptedServer s(answer("{\"id\":1,\"ok\":true,\"result\":null}\n"));
        EXPECT_EQ(run_ctl({"x", "--port", std::to_string(s.port), "--token", "cli"}).code, 0);
        EXPECT_EQ(s.received.at(0), R"({"token":"cli"})");
    }
    ::unsetenv("KESTRIX_TOKEN");
    ScriptedServer s(answer("{\"id\":1,\"ok\":true,\"result\":null}\n"));
    EXPECT_EQ(run_ctl({"x", "--port", std::to_string(s.port)}).code, 0);
    // With neither option nor variable the token line is still sent, with an empty token.
    EXPECT_EQ(s.received.at(0), R"({"token":""})");
}

}  // namespace
}  // namespace kestrix
