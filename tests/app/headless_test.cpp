// The built program driven as a client would: on standard input/output, on a
// Unix socket, on a TCP port and through `kestrix ctl`, against a Modbus TCP
// peer started by the test.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/json.h"
#include "core/base/sys.h"
#include "tests/support/command.h"
#include "tests/support/control_rpc.h"
#include "tests/support/kestrix_process.h"
#include "tests/support/peers.h"
#include "tests/support/resident.h"
#include "tests/support/sockets.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

using test::ControlClient;
using test::KestrixProcess;
using test::Rpc;
using test::client_rpc;
using test::event_kind;
using test::stdio_rpc;
using namespace std::chrono_literals;

std::string tcp_settings(std::uint16_t port) {
    return R"({"connection":1,"ip_address":"127.0.0.1","server_port":)" + std::to_string(port) + "}";
}

const KestrixProcess::Env kNoEnvToken{{"KESTRIX_TOKEN", std::nullopt}};

// A client on the port that has given the token and been let in; nothing when it
// could not connect or was refused.
std::optional<ControlClient> signed_in(std::uint16_t port, const std::string& token) {
    auto c = ControlClient::tcp(port);
    if (!c) return c;
    c->send("{\"token\":\"" + token + "\"}\n");
    const auto answer = c->line();
    EXPECT_EQ(answer, R"({"ok":true})");
    if (answer != R"({"ok":true})") return std::nullopt;
    return c;
}

TEST(HeadlessStdio, FirstSessionConnectPollEventsDisconnect) {
    auto peer = test::ModbusPeer::start({});
    ASSERT_TRUE(peer);
    auto p = KestrixProcess::start({"--headless", "--control-stdio"});
    ASSERT_TRUE(p);
    Rpc rpc = stdio_rpc(*p);

    EXPECT_EQ(to_json_compact(rpc.ok("app.version")), "\"0.1.2\"");
    EXPECT_EQ(to_json_compact(rpc.ok("app.capabilities")),
              R"(["conn","doc","colors","testcenter","scan","log","traffic"])");
    rpc.ok("conn.set", tcp_settings(peer->port()));
    EXPECT_EQ(rpc.ok("conn.get").find("port")->to_i64(), peer->port());
    EXPECT_EQ(to_json_compact(rpc.ok("conn.state")), "\"closed\"");
    rpc.ok("conn.open");
    EXPECT_EQ(to_json_compact(rpc.ok("conn.state")), "\"open\"");
    rpc.ok("app.subscribe");

    const Json doc = rpc.ok("doc.new_read_holding", R"({"slave":1,"address":0,"quantity":10,"scan_ms":50})");
    EXPECT_EQ(to_json_compact(doc), "1");
    auto result = rpc.wait_event([](const Json& e) { return event_kind(e) == "doc.result"; });
    ASSERT_TRUE(result);
    EXPECT_EQ(to_json_compact(*result), R"({"doc":1,"event":"doc.result","result":0,"symbol":"ok"})");
    // The peer's registers hold their own addresses: all but the first differ from 0.
    auto changed = rpc.next_event();
    ASSERT_TRUE(changed);
    EXPECT_EQ(to_json_compact(*changed), R"({"doc":1,"event":"doc.data_changed","indices":[1,2,3,4,5,6,7,8,9]})");

    const Json traffic = rpc.ok("traffic.get");
    ASSERT_TRUE(traffic.is_array());
    ASSERT_GE(traffic.as_array().size(), 2u);
    EXPECT_TRUE(traffic.as_array()[0].as_string().starts_with("Tx:")) << traffic.as_array()[0].as_string();

    rpc.ok("conn.close");
    auto closed = rpc.wait_event([](const Json& e) { return event_kind(e) == "conn.state"; });
    ASSERT_TRUE(closed);
    EXPECT_EQ(to_json_compact(*closed), R"({"event":"conn.state","state":"closed"})");
    auto no_conn = rpc.wait_event([](const Json& e) {
        return event_kind(e) == "doc.result" && to_json_compact(*e.find("result")) == "6";
    });
    ASSERT_TRUE(no_conn);
    EXPECT_EQ(to_json_compact(*no_conn), R"({"doc":1,"event":"doc.result","result":6,"symbol":"no_connection"})");

    rpc.ok("doc.close", R"({"doc":1})");
    EXPECT_EQ(rpc.error("doc.close", R"({"doc":1})"), "unknown_doc: no document 1");
    EXPECT_EQ(to_json_compact(rpc.call("app.quit")), R"({"id":14,"ok":true,"result":null})");
    EXPECT_EQ(p->out_line(), std::nullopt);  // nothing after the quit reply
    EXPECT_EQ(p->wait(), 0);
}

TEST(HeadlessStdio, EveryErrorCode) {
    auto peer = test::ModbusPeer::start({});
    ASSERT_TRUE(peer);
    test::TempDir dir;
    auto p = KestrixProcess::start({"--headless", "--control-stdio"});
    ASSERT_TRUE(p);
    Rpc rpc = stdio_rpc(*p);

    EXPECT_EQ(rpc.error("doc.frobnicate"), "unsupported: unknown command doc.frobnicate");
    EXPECT_EQ(rpc.error("colors.frobnicate"), "unsupported: colors.frobnicate");
    EXPECT_EQ(rpc.error("conn.set", R"({"connection":1,"baud":0})"), "bad_argument: baud out of range");
    EXPECT_EQ(to_json_compact(*rpc.ok("conn.get").find("conn_type")), "1");
    EXPECT_EQ(rpc.error("doc.new_read_holding", R"({"slave":1,"address":65530,"quantity":7,"scan_ms":100})"),
              "bad_argument: quantity must be between 1 and 6");
    EXPECT_EQ(rpc.error("doc.new_read_coils", R"({"slave":0,"address":0,"quantity":1,"scan_ms":100})"),
              "bad_argument: slave must be between 1 and 255");
    EXPECT_EQ(to_json_compact(rpc.ok("doc.new_read_holding", R"({"slave":1,"address":0,"quantity":1,"scan_ms":1000})")), "1");
    EXPECT_EQ(rpc.error("doc.close", R"({"doc":99})"), "unknown_doc: no document 99");
    // 2^32 + 1 shares its low 32 bits with document 1 but is not document 1.
    EXPECT_EQ(rpc.error("doc.close", R"({"doc":4294967297})"), "unknown_doc: no document 4294967297");
    EXPECT_EQ(rpc.error("doc.close", R"({"doc":-1})"), "unknown_doc: no document -1");

    // conn.open failures, named by their text.
    const std::uint16_t closed_port = [] {
        test::LoopbackTcp bound(false);
        return bound.port();
    }();
    rpc.ok("conn.set", tcp_settings(closed_port));
    EXPECT_TRUE(rpc.error("conn.open").starts_with("net_connect: "));
    test::LoopbackTcp full(true, 1);
    full.fill_backlog();
    rpc.ok("conn.set", tcp_settings(full.port()).insert(1, "\"connect_timeout\":100,"));
    EXPECT_TRUE(rpc.error("conn.open").starts_with("net_timeout: "));
    rpc.ok("conn.set", R"({"ip_address":"::1","ip_version":4})");
    EXPECT_TRUE(rpc.error("conn.open").starts_with("net_address: "));
    {
        // A TLS connection whose server hangs up during the handshake.
        test::LoopbackTcp rude(true);
        std::thread hang_up([&] {
            const int fd = rude.accept_one();
            if (fd >= 0) ::close(fd);
        });
        rpc.ok("conn.set", R"({"connection":5,"ip_address":"127.0.0.1","ip_version":4,"server_port":)" +
                               std::to_string(rude.port()) + "}");
        EXPECT_TRUE(rpc.error("conn.open").starts_with("tls_error: "));
        hang_up.join();
    }
    const std::string not_a_port = dir.file("not-a-port");
    ASSERT_TRUE(test::write_file(not_a_port, ""));
    rpc.ok("conn.set", R"({"connection":0,"serial_port":")" + not_a_port + "\"}");
    EXPECT_EQ(rpc.error("conn.open"), "port_unavailable: Port " + not_a_port + " is not available.");
    rpc.ok("conn.set", R"({"serial_port":")" + dir.file("missing") + "\"}");
    EXPECT_TRUE(rpc.error("conn.open").starts_with("serial_settings: Setting port"));

    rpc.ok("conn.set", tcp_settings(peer->port()));
    rpc.ok("conn.open");
    EXPECT_EQ(rpc.error("conn.open"), "already_open: connection is already open");
    EXPECT_EQ(to_json_compact(rpc.ok("conn.state")), "\"open\"");
    p->close_stdin();
    EXPECT_EQ(p->wait(), 0);
}

// Under a file-size limit (ulimit -f) a save past it fails as on a full disk: the program
// runs on and says why, and the old file stays whole with no temporary file beside it.
TEST(HeadlessStdio, ASavePastTheFileSizeLimitFailsAndTheProgramRunsOn) {
    test::TempDir dir;
    // The limit is set by the shell, in its blocks of 512 bytes: 4 KiB. The signal a
    // write past it raises keeps its default action, which ends the process.
    std::signal(SIGXFSZ, SIG_DFL);
    auto p = KestrixProcess::start_binary(
        "/bin/sh", {"-c", R"(ulimit -f 8 && exec "$0" --headless --control-stdio)", test::kestrix_binary()});
    ASSERT_TRUE(p);
    Rpc rpc = stdio_rpc(*p);
    const std::string file = dir.file("d.mbp");
    const std::string save = R"({"path":")" + file + R"(","doc":)";
    rpc.ok("doc.new_read_holding", R"({"slave":1,"address":0,"quantity":1,"scan_ms":1000})");
    rpc.ok("doc.save", save + "1}");
    const std::string small = test::read_file(file);
    ASSERT_FALSE(small.empty());
    ASSERT_LT(small.size(), 4096u);

    rpc.ok("doc.new_read_holding", R"({"slave":1,"address":0,"quantity":1,"scan_ms":1000})");
    rpc.ok("doc.set_name", R"({"index":0,"name":")" + std::string(20000, 'n') + R"(","doc":2})");
    EXPECT_EQ(rpc.error("doc.save", save + "2}"), "io_error: File too large");
    EXPECT_EQ(to_json_compact(rpc.ok("app.version")), "\"0.1.2\"");
    EXPECT_EQ(test::read_file(file), small);
    EXPECT_EQ(test::file_names(dir.path()), std::vector<std::string>{"d.mbp"});
    p->close_stdin();
    EXPECT_EQ(p->wait(), 0);
}

TEST(HeadlessStdio, MalformedLinesAreAnsweredAndTheSessionGoesOn) {
    auto p = KestrixProcess::start({"--headless", "--control-stdio"});
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->write("x\n{\n   \n\xC3\x28\n" + std::string((1 << 20) + 1, 'a') + "\n"));
    const std::string bad = R"({"error":{"code":"bad_argument","message":")";
    EXPECT_EQ(p->out_line(), bad + R"(expected value at line 1 column 1"},"id":null,"ok":false})");
    EXPECT_EQ(p->out_line(), bad + R"(EOF while parsing an object at line 1 column 1"},"id":null,"ok":false})");
    EXPECT_EQ(p->out_line(), bad + R"(request line is not valid UTF-8"},"id":null,"ok":false})");
    EXPECT_EQ(p->out_line(), bad + R"(request line longer than 1 MiB"},"id":null,"ok":false})");
    // The last request has no line feed: the end of input completes it.
    ASSERT_TRUE(p->write(R"( {"id":[1],"cmd":"conn.state"} )"));
    p->close_stdin();
    EXPECT_EQ(p->out_line(), R"({"id":[1],"ok":true,"result":"closed"})");
    EXPECT_EQ(p->out_line(), std::nullopt);
    EXPECT_EQ(p->wait(), 0);
}

TEST(HeadlessTcp, GeneratedTokenGuardsThePortAndStateOutlivesClients) {
    auto p = KestrixProcess::start({"--headless", "--control-port", "abc"}, kNoEnvToken);
    ASSERT_TRUE(p);
    const auto token_line = p->err_line();
    ASSERT_TRUE(token_line && token_line->starts_with("control token: ")) << token_line.value_or("<none>");
    const std::string token = token_line->substr(15);
    EXPECT_EQ(token.size(), 16u);
    const auto port = test::listening_port(p->err_line().value_or(""));
    ASSERT_TRUE(port);

    for (const std::string wrong : {R"({"token":""})", R"({"token":"0000000000000000"})", "[]", ""}) {
        auto c = ControlClient::tcp(*port);
        ASSERT_TRUE(c);
        c->send(wrong + "\n");
        EXPECT_EQ(c->line(), R"({"error":{"code":"bad_argument","message":"authentication failed"},"ok":false})");
        EXPECT_EQ(c->line(), std::nullopt);  // closed
    }
    {
        auto c = ControlClient::tcp(*port);
        ASSERT_TRUE(c);
        c->send("{\"token\":\"" + token + "\"}\n" + R"({"id":1,"cmd":"conn.set","args":{"server_port":1502}})" + "\n");
        EXPECT_EQ(c->line(), R"({"ok":true})");
        EXPECT_EQ(c->line(), R"({"id":1,"ok":true,"result":null})");
    }
    auto c = signed_in(*port, token);
    ASSERT_TRUE(c);
    Rpc rpc = client_rpc(*c);
    EXPECT_EQ(to_json_compact(*rpc.ok("conn.get").find("port")), "1502");  // kept from the earlier client
    rpc.ok("app.quit");
    EXPECT_EQ(p->wait(), 0);
}

TEST(HeadlessTcp, TokenFromTheEnvironmentIsNotPrinted) {
    auto p = KestrixProcess::start({"--headless", "--control-port", "0"}, {{"KESTRIX_TOKEN", "env-secret"}});
    ASSERT_TRUE(p);
    const auto line = p->err_line();
    const auto port = test::listening_port(line.value_or(""));
    ASSERT_TRUE(port) << line.value_or("<none>");
    auto c = ControlClient::tcp(*port);
    ASSERT_TRUE(c);
    c->send("{\"token\":\"env-secret\"}\n{\"id\":1,\"cmd\":\"app.quit\"}\n");
    EXPECT_EQ(c->line(), R"({"ok":true})");
    EXPECT_EQ(c->line(), R"({"id":1,"ok":true,"result":null})");
    EXPECT_EQ(p->wait(), 0);
    EXPECT_EQ(p->err_line(), std::nullopt);  // nothing more on standard error
}

TEST(HeadlessSocket, PrivateSocketGivenTokenNotEchoedRemovedAfterQuit) {
    test::TempDir dir;
    const std::string path = dir.file("k.sock");
    auto p = KestrixProcess::start({"--token", "T", "--headless", "--control-socket", path, "--token", "U"});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->err_line(), "control API listening on " + path);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto c = ControlClient::unix_socket(path);
    ASSERT_TRUE(c);
    c->send("{\"token\":\"T\"}\n{\"id\":\"q\",\"cmd\":\"app.quit\"}\n");  // the first --token counts
    EXPECT_EQ(c->line(), R"({"ok":true})");
    EXPECT_EQ(c->line(), R"({"id":"q","ok":true,"result":null})");
    EXPECT_EQ(p->wait(), 0);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

TEST(HeadlessStartup, UsageAndServerFailures) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    test::TempDir dir;
    const std::string file = dir.file("plain");
    ASSERT_TRUE(test::write_file(file, "x"));
    const std::vector<Case> cases{
        {{"--headless", "--control-socket", ""}, 2, "usage: --control-socket needs a socket path"},
        {{"--headless", "--token", ""}, 2, "usage: --token must not be empty"},
        {{"--headless", "--control-socket", std::string(120, 'a'), "--token", "T"}, 1,
         "control server failed: path must be shorter than SUN_LEN"},
        {{"--headless", "--control-socket", file, "--token", "T"}, 1,
         "control server failed: Address already in use (os error 98)"},
    };
    for (const auto& c : cases) {
        auto p = KestrixProcess::start(c.args, kNoEnvToken);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->err_line(), c.err);
        EXPECT_EQ(p->wait(), c.code);
    }
    EXPECT_EQ(test::read_file(file), "x");
}

// Waits until the file has grown past `size` (or the time is up); gives its size.
std::size_t grown_past(const std::string& path, std::size_t size, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t now = test::read_file(path).size();
    while (now <= size && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        now = test::read_file(path).size();
    }
    return now;
}

// A request whose reply is 100 kB: its id is echoed.
std::string big_id_request(const std::string& tag) {
    return R"({"id":")" + tag + std::string(100000, 'i') + R"(","cmd":"conn.state"})" "\n";
}

// Results go on being applied (here: the text log grows) while nobody reads:
// with no client at all, and with a subscribed client that never reads.
TEST(HeadlessTcp, ResultsAreAppliedWhetherOrNotAClientReads) {
    auto peer = test::ModbusPeer::start({});
    ASSERT_TRUE(peer);
    test::TempDir dir;
    const std::string log = dir.file("plant.txt");
    auto p = KestrixProcess::start({"--headless", "--control-port", "0", "--token", "T"});
    ASSERT_TRUE(p);
    const auto port = test::listening_port(p->err_line().value_or(""));
    ASSERT_TRUE(port);
    {
        auto c = signed_in(*port, "T");
        ASSERT_TRUE(c);
        Rpc rpc = client_rpc(*c);
        rpc.ok("conn.set", tcp_settings(peer->port()));
        rpc.ok("conn.open");
        rpc.ok("doc.new_read_holding", R"({"slave":1,"address":0,"quantity":10,"scan_ms":0})");
        rpc.ok("log.start", R"({"doc":1,"file":")" + log + "\"}");
        rpc.ok("app.subscribe");
    }
    // The client has gone: nobody is connected.
    std::size_t size = grown_past(log, 0);
    std::this_thread::sleep_for(200ms);
    size = test::read_file(log).size();
    EXPECT_GT(grown_past(log, size), size) << "no client: the log stopped";

    // A client that asks for far more than it reads (30 MB of replies): they
    // pile up for it until its requests are no longer read (its write waits),
    // and after a few seconds over the limit it is dropped; the log grows all
    // along.
    auto lazy = ControlClient::tcp(*port);
    ASSERT_TRUE(lazy);
    std::string requests = "{\"token\":\"T\"}\n";
    for (int i = 0; i < 300; ++i) requests += big_id_request("x");
    std::thread lazy_writer([&] { (void)lazy->send(requests); });
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(1s);
        const std::size_t before = test::read_file(log).size();
        EXPECT_GT(grown_past(log, before), before) << "a client that never reads: the log stopped after " << i << " s";
    }
    lazy_writer.join();  // its write failed when it was dropped

    auto c = ControlClient::tcp(*port);
    ASSERT_TRUE(c);
    c->send("{\"token\":\"T\"}\n{\"id\":1,\"cmd\":\"app.quit\"}\n");
    // The lazy client held the server at most a few seconds more.
    EXPECT_EQ(c->line(20s), R"({"ok":true})");
    EXPECT_EQ(p->wait(), 0);
}

TEST(HeadlessStdio, ResultsAreAppliedWhileTheParentDoesNotReadAndRepliesAreKept) {
    auto peer = test::ModbusPeer::start({});
    ASSERT_TRUE(peer);
    test::TempDir dir;
    const std::string log = dir.file("plant.txt");
    auto p = KestrixProcess::start({"--headless", "--control-stdio"});
    ASSERT_TRUE(p);
    Rpc rpc = stdio_rpc(*p);
    rpc.ok("conn.set", tcp_settings(peer->port()));
    rpc.ok("conn.open");
    rpc.ok("app.subscribe");
    rpc.ok("doc.new_read_holding", R"({"slave":1,"address":0,"quantity":10,"scan_ms":0})");
    rpc.ok("log.start", R"({"doc":1,"file":")" + log + "\"}");
    // Nothing is read from here on: the events and 40 replies (4 MB) fill the pipe.
    std::string requests;
    for (int i = 0; i < 40; ++i) requests += big_id_request("t");
    ASSERT_TRUE(p->write(requests));
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(1s);
        const std::size_t before = test::read_file(log).size();
        EXPECT_GT(grown_past(log, before), before) << "the log stopped after " << i << " s";
    }
    // Every reply is there, in order, between whatever events were kept.
    ASSERT_TRUE(p->write("{\"id\":\"last\",\"cmd\":\"conn.state\"}\n"));
    int replies = 0;
    std::optional<std::string> line;
    while ((line = p->out_line()) && !line->starts_with(R"({"id":"last")"))
        if (line->starts_with(R"({"id":"t)") && line->ends_with(R"(","ok":true,"result":"open"})")) ++replies;
    EXPECT_EQ(replies, 40);
    EXPECT_EQ(line, R"({"id":"last","ok":true,"result":"open"})");
    p->close_stdin();
    EXPECT_EQ(p->wait(), 0);
}

// Writes `unit` again and again without blocking until `most` bytes are out, the
// reader has taken nothing for `stall` (it has stopped reading) or the writes fail;
// gives the bytes written.
std::size_t write_until_held(int fd, const std::string& unit, std::size_t most, std::chrono::milliseconds stall) {
    SigpipeBlock no_sigpipe;  // a program that has ended fails the write
    struct stat st{};
    const bool socket = ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::size_t written = 0, at = 0;
    while (written < most) {
        const char* from = unit.data() + at;
        const std::size_t left = unit.size() - at;
        const ssize_t n = socket ? ::send(fd, from, left, MSG_NOSIGNAL) : ::write(fd, from, left);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            at = (at + static_cast<std::size_t>(n)) % unit.size();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;  // dropped
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(stall.count())) <= 0 || (p.revents & (POLLERR | POLLHUP))) break;
    }
    ::fcntl(fd, F_SETFL, flags);
    return written;
}

// AddressSanitizer keeps freed memory aside for a while, so there a process's
// resident memory says little about what it holds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryTells = false;
#else
constexpr bool kResidentMemoryTells = true;
#endif

// Requests the program cannot answer yet pile up no further than a bound: past it
// the program stops reading them, and the client's writes wait. A long scan holds
// the session while padded requests keep coming; a client, or the parent on
// standard input, sends requests whose replies it never reads.
TEST(HeadlessControl, RequestsThatWaitStopBeingReadPastABound) {
    const std::string padded = R"({"id":1,"cmd":"app.version","pad":")" + std::string(1000000, 'x') + "\"}\n";
    const std::string big_reply = big_id_request("f");
    // A device that takes the connection and never answers.
    test::LoopbackTcp silent(true);
    enum class Form { port_scan, port_unread, stdio_unread };
    struct Case {
        const char* name;
        Form form;
        const std::string& request;
    };
    const Case cases[] = {
        {"a scan holds the session", Form::port_scan, padded},
        {"a client that never reads", Form::port_unread, big_reply},
        {"standard output never read", Form::stdio_unread, big_reply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool stdio = c.form == Form::stdio_unread;
        auto p = stdio ? KestrixProcess::start({"--headless", "--control-stdio"})
                       : KestrixProcess::start({"--headless", "--control-port", "0", "--token", "T"});
        ASSERT_TRUE(p);
        const auto port = stdio ? std::nullopt : test::listening_port(p->err_line().value_or(""));
        ASSERT_TRUE(stdio || port);
        std::optional<ControlClient> client = stdio ? std::nullopt : signed_in(*port, "T");
        ASSERT_TRUE(stdio || client);
        if (c.form == Form::port_scan) {
            Rpc rpc = client_rpc(*client);
            rpc.ok("conn.set", tcp_settings(silent.port()).insert(1, "\"response_timeout\":50,"));
            rpc.ok("conn.open");
            ASSERT_TRUE(client->send(
                R"({"id":"scan","cmd":"scan.address","args":{"function":3,"start":0,"end":65535,"slave":1}})" "\n"));
        }
        const auto before = test::resident_mib(p->pid());
        ASSERT_TRUE(before);
        // 256 MiB unless the program stops taking them.
        const std::size_t written =
            write_until_held(stdio ? p->stdin_fd() : client->fd(), c.request, std::size_t{256} << 20, 3s);
        const auto peak = test::peak_resident_mib(p->pid());
        ASSERT_TRUE(peak);
        const double written_mib = static_cast<double>(written) / (1 << 20);
        std::printf("[ flood    ] %s: %.1f MiB written, resident %.1f MiB before, peak %.1f MiB\n", c.name,
                    written_mib, *before, *peak);
        // The bound, one line being gathered and the system's buffers of the
        // connection (at most some tens of MiB): far from the 256 MiB offered.
        EXPECT_LT(written_mib, 64.0);
        if (!kResidentMemoryTells) continue;
        EXPECT_LT(*peak - *before, 64.0) << written_mib << " MiB written";
    }
}

// A client that starts a scan of every address of a silent unit and leaves
// holds the server one step longer, not for hours.
TEST(HeadlessTcp, AScanEndsWhenItsClientLeaves) {
    test::PeerOptions options;
    options.ignore_missing_units = true;
    auto peer = test::ModbusPeer::start(options);
    ASSERT_TRUE(peer);
    auto p = KestrixProcess::start({"--headless", "--control-port", "0", "--token", "T"});
    ASSERT_TRUE(p);
    const auto port = test::listening_port(p->err_line().value_or(""));
    ASSERT_TRUE(port);
    {
        auto c = signed_in(*port, "T");
        ASSERT_TRUE(c);
        Rpc rpc = client_rpc(*c);
        rpc.ok("conn.set", tcp_settings(peer->port()).insert(1, "\"response_timeout\":200,"));
        rpc.ok("conn.open");
        c->send(R"({"id":"scan","cmd":"scan.address","args":{"function":3,"start":0,"end":65535,"slave":9}})" "\n");
        std::this_thread::sleep_for(1s);
    }
    auto next = ControlClient::tcp(*port);
    ASSERT_TRUE(next);
    next->send("{\"token\":\"T\"}\n{\"id\":1,\"cmd\":\"app.quit\"}\n");
    EXPECT_EQ(next->line(5s), R"({"ok":true})");
    EXPECT_EQ(next->line(5s), R"({"id":1,"ok":true,"result":null})");
    EXPECT_EQ(p->wait(10s), 0);
}

// A client that leaves while a long scan holds its session and more of its requests
// wait than the program reads (it has stopped reading them) frees the program at
// once: the scan stops, and the next client is served, or the program ends on
// standard input/output.
TEST(HeadlessControl, AClientThatLeavesWhileItsRequestsWaitFreesTheProgram) {
    const std::string padded = R"({"id":1,"cmd":"app.version","pad":")" + std::string(1000000, 'x') + "\"}\n";
    test::LoopbackTcp silent(true);  // a device that takes the connection and never answers
    test::TempDir dir;
    const std::string path = dir.file("control.sock");
    enum class Form { tcp, unix_socket, stdio };
    struct Case {
        const char* name;
        Form form;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"a TCP client reset (killed with replies unread)", Form::tcp,
         {"--headless", "--control-port", "0", "--token", "T"}},
        {"a Unix-socket client closing", Form::unix_socket, {"--headless", "--control-socket", path, "--token", "T"}},
        {"the parent closing both pipes", Form::stdio, {"--headless", "--control-stdio"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Form form = c.form;
        auto p = KestrixProcess::start(c.args);
        ASSERT_TRUE(p);
        const auto port = form == Form::tcp ? test::listening_port(p->err_line().value_or("")) : std::nullopt;
        ASSERT_TRUE(form != Form::tcp || port);
        if (form == Form::unix_socket) {
            ASSERT_EQ(p->err_line(), "control API listening on " + path);
        }
        const auto connect = [&] {
            return form == Form::tcp ? ControlClient::tcp(*port) : ControlClient::unix_socket(path);
        };
        std::optional<ControlClient> client = form == Form::stdio ? std::nullopt : connect();
        ASSERT_TRUE(form == Form::stdio || client);
        Rpc rpc = form == Form::stdio ? stdio_rpc(*p) : client_rpc(*client);
        if (client) {
            client->send("{\"token\":\"T\"}\n");
            ASSERT_EQ(client->line(), R"({"ok":true})");
        }
        rpc.ok("conn.set", tcp_settings(silent.port()).insert(1, "\"response_timeout\":1000,"));
        rpc.ok("conn.open");
        const int fd = client ? client->fd() : p->stdin_fd();
        const std::string scan =
            R"({"id":"scan","cmd":"scan.address","args":{"function":3,"start":0,"end":65535,"slave":1}})" "\n";
        ASSERT_TRUE(client ? client->send(scan) : p->write(scan));
        // Until the program stops reading them (256 MiB otherwise).
        ASSERT_LT(write_until_held(fd, padded, std::size_t{256} << 20, 1s), std::size_t{256} << 20);

        if (form == Form::tcp) {
            const linger reset{1, 0};
            ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        }
        if (form == Form::stdio) {
            p->close_stdin();
            p->close_stdout();
            EXPECT_EQ(p->wait(20s), 0);
            continue;
        }
        client.reset();
        auto next = connect();
        ASSERT_TRUE(next);
        next->send("{\"token\":\"T\"}\n{\"id\":1,\"cmd\":\"app.quit\"}\n");
        EXPECT_EQ(next->line(20s), R"({"ok":true})");
        EXPECT_EQ(next->line(20s), R"({"id":1,"ok":true,"result":null})");
        EXPECT_EQ(p->wait(20s), 0);
    }
}

// A subscribed client that sends nothing but blank lines, as fast as it can, still
// gets its document's results as they come, on either form.
TEST(HeadlessControl, BlankLinesHoldNoResultsBack) {
    auto peer = test::ModbusPeer::start({});
    ASSERT_TRUE(peer);
    for (const bool stdio : {true, false}) {
        SCOPED_TRACE(stdio ? "standard input/output" : "TCP port");
        auto p = stdio ? KestrixProcess::start({"--headless", "--control-stdio"})
                       : KestrixProcess::start({"--headless", "--control-port", "0", "--token", "T"});
        ASSERT_TRUE(p);
        const auto port = stdio ? std::nullopt : test::listening_port(p->err_line().value_or(""));
        ASSERT_TRUE(stdio || port);
        std::optional<ControlClient> client = stdio ? std::nullopt : signed_in(*port, "T");
        ASSERT_TRUE(stdio || client);
        Rpc rpc = stdio ? stdio_rpc(*p) : client_rpc(*client);
        rpc.ok("conn.set", tcp_settings(peer->port()));
        rpc.ok("conn.open");
        rpc.ok("app.subscribe");
        rpc.ok("doc.new_read_holding", R"({"slave":1,"address":0,"quantity":1,"scan_ms":50})");
        rpc.events.clear();

        const int fd = stdio ? p->stdin_fd() : client->fd();
        // Lines wait in the pipe or socket whenever this thread is slow to write,
        // so that the program never runs out of blank lines.
        if (stdio) {
            (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
        } else {
            const int size = 4 << 20;
            (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        }
        std::atomic<bool> stop{false};
        std::thread blank_lines([&] {
            SigpipeBlock no_sigpipe;
            const std::string blank(65536, '\n');
            while (!stop && write_fully(fd, blank)) {
            }
        });
        int results = 0;
        while (results < 10 && rpc.wait_event([](const Json& e) { return event_kind(e) == "doc.result"; })) ++results;
        stop = true;
        blank_lines.join();
        EXPECT_EQ(results, 10) << "results held back while blank lines came";
        rpc.ok("app.quit");
        EXPECT_EQ(p->wait(), 0);
    }
}

TEST(Ctl, DrivesTheServerFromTheShell) {
    auto peer = test::ModbusPeer::start({});
    ASSERT_TRUE(peer);
    auto server = KestrixProcess::start({"--headless", "--control-port", "0", "--token", "T"});
    ASSERT_TRUE(server);
    const auto port = test::listening_port(server->err_line().value_or(""));
    ASSERT_TRUE(port);
    const std::string ctl = test::kestrix_binary() + " ctl --port " + std::to_string(*port);
    struct Run {
        int code;
        std::string out;
    };
    auto run = [&](const std::string& args) {
        auto r = test::run_command(ctl + " " + args);
        return Run{r.exit_code, r.out};
    };

    EXPECT_EQ(run("app.version --token T").out, "\"0.1.2\"\n");
    EXPECT_EQ(run("app.version --token T").code, 0);
    const auto denied = run("app.version --token wrong");
    EXPECT_EQ(denied.code, 2);
    EXPECT_EQ(denied.out, "authentication failed\n");
    const auto unknown = run("no.such --token T");
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.out, "\"unsupported\": \"unknown command no.such\"\n");
    EXPECT_EQ(run("no.such --token T --json").out,
              R"({"error":{"code":"unsupported","message":"unknown command no.such"},"id":1,"ok":false})" "\n");

    // The README's first session.
    EXPECT_EQ(run("conn.set --token T --connection 1 --ip-address 127.0.0.1 --server-port " +
                  std::to_string(peer->port()))
                  .code,
              0);
    EXPECT_EQ(run("conn.open --token T").code, 0);
    EXPECT_EQ(run("app.subscribe --token T").code, 0);
    EXPECT_EQ(run("doc.new_read_holding --token T --slave 1 --address 0 --quantity 4 --scan-ms 20").out, "1\n");
    // Events are pending for whoever connects next; ctl takes only its reply.
    const auto state = test::run_command("KESTRIX_TOKEN=T " + ctl + " conn.state");
    EXPECT_EQ(state.out, "\"open\"\n");
    EXPECT_EQ(state.exit_code, 0);
    EXPECT_EQ(run("app.quit --token T").code, 0);
    EXPECT_EQ(server->wait(), 0);
    EXPECT_EQ(run("app.version --token T").code, 2);  // nothing listens any more
}

TEST(Ctl, IntegerArgumentsReachTheServerDigitForDigit) {
    auto server = KestrixProcess::start({"--headless", "--control-port", "0", "--token", "T"});
    ASSERT_TRUE(server);
    const auto port = test::listening_port(server->err_line().value_or(""));
    ASSERT_TRUE(port);
    const std::string ctl = test::kestrix_binary() + " ctl --token T --port " + std::to_string(*port) + " ";
    struct Case {
        std::string args;
        int code;
        std::string out;  // standard output and error
    };
    const Case cases[] = {
        {"doc.stage --type i64 --index 0 --value 5", 0, ""},
        // One past each 64-bit range: refused, not rounded onto the limit.
        {"doc.stage --type i64 --index 0 --value -9223372036854775809", 1,
         "\"bad_argument\": \"value must be between -9223372036854775808 and 9223372036854775807\"\n"},
        {"doc.stage --type u64 --index 0 --value 18446744073709551616", 1,
         "\"bad_argument\": \"value must be between 0 and 18446744073709551615\"\n"},
        {"doc.stage --type i64 --index 0 --value -170141183460469231731687303715884105729", 1,
         "\"bad_argument\": \"value must be an integer\"\n"},
        {"doc.stage --type u16 --index 18446744073709551617 --value 1", 1,
         "\"bad_argument\": \"index must be an integer\"\n"},
        {"doc.get --type i64 --index 0 --staging", 0, "5\n"},  // the refusals wrote nothing
        // The limits themselves are taken, and read back exactly.
        {"doc.stage --type i64 --index 0 --value -9223372036854775808", 0, ""},
        {"doc.get --type i64 --index 0 --staging", 0, "\"-9223372036854775808\"\n"},
        {"doc.stage --type u64 --index 4 --value +18446744073709551615", 0, ""},
        {"doc.get --type u64 --index 4 --staging", 0, "\"18446744073709551615\"\n"},
    };
    for (const Case& c : cases) {
        const auto r = test::run_command(ctl + c.args);
        EXPECT_EQ(r.exit_code, c.code) << c.args;
        EXPECT_EQ(r.out, c.out) << c.args;
    }
    EXPECT_EQ(test::run_command(ctl + "app.quit").exit_code, 0);
    EXPECT_EQ(server->wait(), 0);
}

}  // namespace
}  // namespace kestrix
