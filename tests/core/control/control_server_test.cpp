/*
 * Runs the real control server on its own thread over loopback TCP or a Unix socket and talks to
 * it as a client would. A connection first sends a token line, then one JSON request per line, and
 * reads replies line by line, while a fake handler records what was run. The server takes one
 * client at a time, and the Server helper ends it by connecting once more to send a quit. A test
 * must therefore declare its Server before its Clients, so that they close first and leave the
 * server free for that last connection. Other tests cover listener set-up, socket files and
 * tokens.
 */
#include "core/control/control_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fake_control.h"
#include "tests/support/many_keys.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

using test::FakeControlHandler;
using test::TempDir;

// A client connection with line reading that gives up after a while.
class Client {
public:
    explicit Client(int fd) : fd_(fd) {}
    ~Client() {
        // The descriptor is -1 once the object has been moved from, and then there is nothing to
        // close.
        if (fd_ >= 0) ::close(fd_);
    }
    static Client tcp(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return Client(fd);
    }
    static Client unix_socket(const std::string& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // At most one byte less than the array is copied, so the zeroed structure still ends the
        // path with a null byte.
        path.copy(a.sun_path, sizeof a.sun_path - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return Client(fd);
    }
    // The source gives up its descriptor; otherwise both destructors would close the same number.
    // Text already read moves along with it.
    Client(Client&& o) noexcept : fd_(o.fd_), buf_(std::move(o.buf_)) { o.fd_ = -1; }

    void send(const std::string& s) { EXPECT_TRUE(write_all(fd_, s)); }
    // The next line, or "<closed>" / "<silent>" when the connection ends or stays quiet.
    std::string line(int timeout_ms = 30000) {
        // Buffered lines are handed out before the socket is touched, since one recv may bring
        // several replies. The timeout applies to each wait for more bytes, not to the whole call,
        // and a failed poll also counts as silent.
        for (;;) {
            if (auto nl = buf_.find('\n'); nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, timeout_ms) <= 0) return "<silent>";
            char b[4096];
            const ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) return "<closed>";
            buf_.append(b, static_cast<std::size_t>(n));
        }
    }
    // Whether anything arrives within the time (used only to show that nothing does).
    bool quiet_for(int ms) {
        // Looks only at the socket, not at lines already in buf_. A connection closed by the
        // server makes it readable, so that does not count as quiet.
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }
    // The server sees the end of input, while replies can still be read here.
    void shut_write() { ::shutdown(fd_, SHUT_WR); }

private:
    int fd_;
    std::string buf_;
};

const std::string kRefused = R"({"error":{"code":"bad_argument","message":"authentication failed"},"ok":false})";

// The server on its own thread.
class Server {
public:
    // The task captures this, so a Server must stay at its address while it runs; tcp_server hands
    // it out by pointer for that reason. listener_ is declared before done_ and so is ready when
    // the thread starts.
    Server(ControlListener l, std::string token) : listener_(std::move(l)) {
        done_ = std::async(std::launch::async, [this, token] { return run_control_server(handler, listener_, token); });
    }
    ~Server() {
        // After wait() has taken the result the future is no longer valid: the server has ended
        // and nobody would answer a new connection.
        if (done_.valid()) {
            // End it the way a client would.
            Client c = connect();
            // token_hint has to equal the token the server was started with. With another one the
            // quit would be refused and the wait below would not end.
            c.send("{\"token\":\"" + token_hint + "\"}\n{\"cmd\":\"app.quit\"}\n");
            done_.wait();
        }
    }
    Client connect() {
        return listener_.family() == AF_UNIX ? Client::unix_socket(listener_.socket_path())
                                             : Client::tcp(listener_.port());
    }
    // Can be called once, as get() empties the future; the destructor then skips its quit.
    Result<void, std::string> wait() { return done_.get(); }
    const ControlListener& listener() const { return listener_; }

    FakeControlHandler handler;
    std::string token_hint = "T";

private:
    ControlListener listener_;
    std::future<Result<void, std::string>> done_;
};

std::unique_ptr<Server> tcp_server(const std::string& token = "T") {
    // Port 0 lets the system choose a free port, so tests running side by side do not collide.
    auto l = listen_control_tcp(0);
    EXPECT_TRUE(l.ok());
    auto s = std::make_unique<Server>(std::move(l.value()), token);
    s->token_hint = token;
    return s;
}

TEST(ControlServer, AdmitsTheTokenAndServesQueuedRequests) {
    auto s = tcp_server("secret");
    Client c = s->connect();
    // The token and both requests go out in one write, so whatever the server reads past the token
    // line must still reach the session.
    c.send("{\"token\":\"secret\"}\n{\"id\":1,\"cmd\":\"count\"}\n{\"id\":2,\"cmd\":\"count\"}\n");
    EXPECT_EQ(c.line(), R"({"ok":true})");
    EXPECT_EQ(c.line(), R"({"id":1,"ok":true,"result":1})");
    EXPECT_EQ(c.line(), R"({"id":2,"ok":true,"result":2})");
}

TEST(ControlServer, RefusesBadFirstLinesAndClosesTheConnection) {
    auto s = tcp_server("T");
    // Among these are a blank line, a value of the wrong type, a key and a value in the wrong
    // case, a token that is too long, an empty one, and a byte that is not UTF-8.
    for (const std::string first : {"", "[]", R"({"token":5})", R"({"Token":"T"})", R"({"token":"t"})",
                                    R"({"token":"TT"})", R"({"token":""})", "not json", "\xff"}) {
        Client c = s->connect();
        // A valid request follows each bad line at once; the count of 0 at the end shows that none
        // of them was run.
        c.send(first + "\n{\"id\":1,\"cmd\":\"count\"}\n");
        EXPECT_EQ(c.line(), kRefused) << first;
        EXPECT_EQ(c.line(), "<closed>") << first;
    }
    EXPECT_EQ(s->handler.count, 0);
}

TEST(ControlServer, ATokenLineOfManyKeysIsAnsweredAtOnce) {
    // 20,000 keys that a string hash table would chain into one bucket, against a token
    // line of the same size whose padding is an array: read as one object, the keys cost
    // about what the array costs, however they were chosen.
    const std::vector<std::string> keys = test::colliding_keys(20000);
    const std::string members = test::json_members(keys);
    std::string items = members;
    // Turning each colon into a comma makes the pairs into array items without changing the
    // length. The text ends in a comma, hence the closing 0 in the array line.
    std::replace(items.begin(), items.end(), ':', ',');  // inside the strings too: any text does
    const std::string object_line = "{" + members + "\"token\":\"T\"}\n";
    const std::string array_line = "{\"pad\":[" + items + "0],\"token\":\"T\"}\n";
    // An overlong line would be refused for its size, and the comparison would say nothing about
    // reading keys.
    ASSERT_LT(object_line.size(), kMaxControlLine);
    auto s = tcp_server("T");
    const auto admitted = [&](const std::string& line) {
        Client c = s->connect();
        c.send(line);
        EXPECT_EQ(c.line(), R"({"ok":true})");
        // Ending the input and waiting for the close leaves the server free for the next round, as
        // it serves one client at a time.
        c.shut_write();
        EXPECT_EQ(c.line(), "<closed>");
    };
    EXPECT_LT(test::cost_ratio([&] { admitted(object_line); }, [&] { admitted(array_line); }, 4.0), 10.0);

    Client c = s->connect();  // the last of repeated keys counts
    // The right token comes first and the wrong one last, so admission here would mean that the
    // first key won.
    c.send("{\"token\":\"T\"," + members + "\"token\":\"t\"}\n");
    EXPECT_EQ(c.line(), kRefused);
    EXPECT_EQ(c.line(), "<closed>");
}

TEST(ControlServer, AnEmptyTokenIsComparedLikeAnyOther) {
    auto s = tcp_server("");
    Client c = s->connect();
    c.send("{\"token\":\"\"}\n");
    EXPECT_EQ(c.line(), R"({"ok":true})");
}

TEST(ControlServer, AnOverlongFirstLineIsRefusedAndClosed) {
    auto s = tcp_server();
    // Two threads share this client: the writer only sends and this one only reads, so buf_ has a
    // single user. The writer must be joined before the client is destroyed.
    Client c = s->connect();
    // More than the limit without a line feed: refused as soon as the limit
    // is passed, whatever else the client still has to send.
    std::thread writer([&] { c.send(std::string(kMaxControlLine + 10, 'a') + "\n"); });
    EXPECT_EQ(c.line(), kRefused);
    writer.join();
    EXPECT_EQ(c.line(), "<closed>");
}

TEST(ControlServer, ServesOneClientAtATimeAndKeepsStateBetweenThem) {
    auto s = tcp_server();
    Client first = s->connect();
    first.send("{\"token\":\"T\"}\n{\"id\":1,\"cmd\":\"count\"}\n");
    EXPECT_EQ(first.line(), R"({"ok":true})");
    EXPECT_EQ(first.line(), R"({"id":1,"ok":true,"result":1})");

    Client second = s->connect();
    second.send("{\"token\":\"T\"}\n{\"id\":2,\"cmd\":\"count\"}\n");
    EXPECT_TRUE(second.quiet_for(200));  // waits in the listen queue

    first.shut_write();  // the first session ends at its end of input
    EXPECT_EQ(first.line(), "<closed>");
    EXPECT_EQ(second.line(), R"({"ok":true})");
    // The result is 2, not 1, because the handler and its counter outlive the first session.
    EXPECT_EQ(second.line(), R"({"id":2,"ok":true,"result":2})");
}

TEST(ControlServer, TakesInResultsWhileNoClientIsServedOrAClientHasNotSentItsToken) {
    auto s = tcp_server();
    // Counts the handler's idle calls from now on and returns how many came, giving up after ten
    // seconds so that a server that never idles fails the test instead of hanging it.
    const auto waited_for = [&](int at_least) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const int from = s->handler.idles.load();
        while (s->handler.idles.load() < from + at_least && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return s->handler.idles.load() - from;
    };
    EXPECT_GE(waited_for(3), 3);  // no client at all
    Client silent = s->connect();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // accepted, token awaited
    EXPECT_GE(waited_for(3), 3);
    silent.send("{\"token\":\"T\"}\n");
    EXPECT_EQ(silent.line(), R"({"ok":true})");
}

TEST(ControlServer, QuitEndsTheServerWithSuccess) {
    auto s = tcp_server();
    Client c = s->connect();
    // The request behind the quit is already sent when the quit is handled, and it must be neither
    // run nor answered.
    c.send("{\"token\":\"T\"}\n{\"id\":1,\"cmd\":\"app.quit\"}\n{\"id\":2,\"cmd\":\"count\"}\n");
    EXPECT_EQ(c.line(), R"({"ok":true})");
    EXPECT_EQ(c.line(), R"({"id":1,"ok":true,"result":null})");
    EXPECT_EQ(c.line(), "<closed>");
    EXPECT_TRUE(s->wait().ok());
    EXPECT_EQ(s->handler.count, 0);
}

TEST(ControlServer, AnswersARequestSentJustBeforeTheClientCloses) {
    auto s = tcp_server();
    Client c = s->connect();
    // The last request has no line feed; the end of input completes it.
    c.send("{\"token\":\"T\"}\n{\"id\":1,\"cmd\":\"count\"}");
    c.shut_write();
    EXPECT_EQ(c.line(), R"({"ok":true})");
    EXPECT_EQ(c.line(), R"({"id":1,"ok":true,"result":1})");
    EXPECT_EQ(c.line(), "<closed>");
}

TEST(ControlServer, AClientThatClosesBeforeItsTokenIsDropped) {
    auto s = tcp_server();
    {
        Client c = s->connect();
        c.shut_write();
        EXPECT_EQ(c.line(), "<closed>");
    }
    // The server is still accepting, so the early close ended only that one connection.
    Client next = s->connect();
    next.send("{\"token\":\"T\"}\n");
    EXPECT_EQ(next.line(), R"({"ok":true})");
}

// Connects to the server while the process has only `spare` descriptors
// left, and gives the server 100 ms at that limit before lifting it.
int connect_with_descriptors_left(Server& s, int spare) {
    // The socket is opened before the limit drops, because the client's own descriptor must not
    // use up the spare ones.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    rlimit old{};
    if (::getrlimit(RLIMIT_NOFILE, &old) != 0) return -1;
    // dup returns the lowest free number, and the limit is one above the highest number allowed.
    // If 9 is free, a limit of 9 + 0 allows no new descriptor and 9 + 1 allows just number 9.
    const int lowest_free = ::dup(fd);
    if (lowest_free < 0) return -1;
    ::close(lowest_free);
    rlimit low = old;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise it again. The
    // limit holds for the whole process, the server thread included.
    low.rlim_cur = static_cast<rlim_t>(lowest_free + spare);
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(s.listener().port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // This can succeed even when the server cannot accept, since the kernel completes the
    // connection into the listen queue.
    const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the server works at the limit
    // The limit is restored first, whether or not the connection succeeded; left low, it would
    // break the tests that follow.
    if (::setrlimit(RLIMIT_NOFILE, &old) != 0 || connected != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(ControlServer, GoesOnServingWhenItRunsOutOfDescriptors) {
#if defined(__SANITIZE_THREAD__)
    // The sanitizer's own thread opens and closes descriptors, so the limit
    // cannot be kept exact.
    GTEST_SKIP();
#endif
    auto s = tcp_server();
    {
        // None left: accept fails with EMFILE, the connection stays queued
        // and is served once descriptors are free again.
        const int fd = connect_with_descriptors_left(*s, 0);
        ASSERT_GE(fd, 0);
        Client c(fd);
        c.send("{\"token\":\"T\"}\n{\"id\":1,\"cmd\":\"count\"}\n");
        EXPECT_EQ(c.line(), R"({"ok":true})");
        EXPECT_EQ(c.line(), R"({"id":1,"ok":true,"result":1})");
        c.shut_write();
        EXPECT_EQ(c.line(), "<closed>");
    }
    {
        // One left: accepted, but its reader gets no descriptor; this client
        // is dropped and the server goes on.
        const int fd = connect_with_descriptors_left(*s, 1);
        ASSERT_GE(fd, 0);
        Client c(fd);
        // The client has sent nothing, so the close comes from the server alone.
        EXPECT_EQ(c.line(), "<closed>");
    }
    Client next = s->connect();
    next.send("{\"token\":\"T\"}\n{\"id\":2,\"cmd\":\"count\"}\n");
    EXPECT_EQ(next.line(), R"({"ok":true})");
    EXPECT_EQ(next.line(), R"({"id":2,"ok":true,"result":2})");
}

TEST(ControlSocketServer, PrivateSocketRemovedAfterQuit) {
    TempDir dir;
    const std::string path = dir.file("ctl.sock");
    auto l = listen_control_socket(path);
    ASSERT_TRUE(l.ok()) << l.error();
    struct stat st{};
    // lstat looks at the path itself and would not follow a symbolic link.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Only the owner may read or write the socket.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(l->listening_text(), "control API listening on " + path);

    Server s(std::move(l.value()), "T");
    Client c = s.connect();
    c.send("{\"token\":\"T\"}\n{\"id\":1,\"cmd\":\"app.quit\"}\n");
    EXPECT_EQ(c.line(), R"({"ok":true})");
    EXPECT_EQ(c.line(), R"({"id":1,"ok":true,"result":null})");
    EXPECT_TRUE(s.wait().ok());
    // Checked while s still holds its listener, so the file has to be gone when the server's run
    // ends, not just when the listener is destroyed.
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

TEST(ControlSocketServer, ReplacesAStaleSocketButNotALiveOneOrAnotherFile) {
    TempDir dir;
    const std::string path = dir.file("ctl.sock");
    {
        // A socket file nothing listens on any more.
        auto stale = listen_control_socket(path);
        ASSERT_TRUE(stale.ok());
    }
    // Dropping a listener that never served leaves its file behind, which is the stale state the
    // next call has to replace.
    ASSERT_EQ(::access(path.c_str(), F_OK), 0);
    auto live = listen_control_socket(path);
    ASSERT_TRUE(live.ok()) << live.error();

    auto second = listen_control_socket(path);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "Address already in use (os error 98)");
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);  // the live server keeps its socket

    const std::string file = dir.file("plain");
    ASSERT_TRUE(test::write_file(file, "keep me"));
    auto on_file = listen_control_socket(file);
    ASSERT_FALSE(on_file.ok());
    // An ordinary file gives the same error as a live socket and keeps its contents.
    EXPECT_EQ(on_file.error(), "Address already in use (os error 98)");
    EXPECT_EQ(test::read_file(file), "keep me");
}

TEST(ControlSocketServer, RefusesUnusablePaths) {
    // A Unix socket path has room for 108 bytes on Linux, including the closing null, so 107
    // characters is the most that fits.
    EXPECT_EQ(listen_control_socket(std::string(108, 'a')).error(), "path must be shorter than SUN_LEN");
    // The explicit length keeps the null byte in the string; built from the literal alone, it
    // would end after the first letter.
    EXPECT_EQ(listen_control_socket(std::string("a\0b", 3)).error(), "paths must not contain interior null bytes");
    EXPECT_EQ(listen_control_socket("").error(), "socket path must not be empty");
    EXPECT_EQ(listen_control_socket("/nonexistent-dir/x.sock").error(), "No such file or directory (os error 2)");
}

TEST(ControlTcpServer, ReportsTheChosenPort) {
    auto l = listen_control_tcp(0);
    ASSERT_TRUE(l.ok());
    EXPECT_NE(l->port(), 0);
    EXPECT_EQ(l->listening_text(), "control API listening on 127.0.0.1:" + std::to_string(l->port()));
    // The first listener is still open, so its port is taken.
    auto again = listen_control_tcp(l->port());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "Address already in use (os error 98)");
}

TEST(ControlToken, GeneratedTokensAreSixteenHexDigitsAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        auto t = make_control_token();
        ASSERT_TRUE(t.ok());
        ASSERT_EQ(t->size(), 16u);
        // No character outside the set is found, which also rules out upper-case digits.
        EXPECT_EQ(t->find_first_not_of("0123456789abcdef"), std::string::npos) << *t;
        seen.insert(*t);
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(ControlToken, EqualityIsExact) {
    EXPECT_TRUE(token_equal("abc", "abc"));
    EXPECT_TRUE(token_equal("", ""));
    EXPECT_FALSE(token_equal("abd", "abc"));
    EXPECT_FALSE(token_equal("ab", "abc"));
    EXPECT_FALSE(token_equal("abcd", "abc"));
    EXPECT_FALSE(token_equal("", "abc"));
    EXPECT_FALSE(token_equal("abc", ""));
    // Three bytes against two: a comparison that stopped at the null byte would wrongly call them
    // equal.
    EXPECT_FALSE(token_equal(std::string("ab\0", 3), "ab"));
}

}  // namespace
}  // namespace kestrix
