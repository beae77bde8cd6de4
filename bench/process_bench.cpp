// The whole headless program beside a libmodbus client, on one loopback Modbus TCP server
// (our libmodbus server): N read-holding documents of Q registers, each polled every 1000 ms
// with no delay between polls, against a libmodbus client that reads the same N blocks on the
// same schedule.
//
// For N = 1, 8, 64, 256 and Q = 10, 125 it prints the CPU time (every thread of the process)
// over a measuring window and the resident memory at its end, of both processes, and the
// ratios. The engine serves at most 64 polls, so 256 documents are four headless processes of
// 64 (beside four clients of 64) and their sums are printed.
//
//   process_bench [window seconds, default 10] [N Q: only that case]
//
// The libmodbus client is this program again: process_bench --client PORT COUNT QUANTITY.
#include <modbus.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/resident.h"

using namespace std::chrono;

namespace {

constexpr int kImageSize = 2000;  // registers the server holds
constexpr auto kScan = milliseconds(1000);
constexpr auto kWarmUp = seconds(3);
constexpr int kPollsPerProcess = 64;

// The start address of block i: the blocks spread over the server's image.
int block_address(int i, int quantity) { return (i * quantity) % (kImageSize - quantity); }

// ---- the libmodbus client ----

int run_client(int port, int count, int quantity) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx || modbus_connect(ctx) != 0) return 1;
    modbus_set_slave(ctx, 1);
    std::printf("READY\n");
    std::fflush(stdout);
    std::uint16_t regs[125];
    auto next = steady_clock::now();
    for (;;) {
        for (int i = 0; i < count; ++i) modbus_read_registers(ctx, block_address(i, quantity), quantity, regs);
        next += kScan;
        std::this_thread::sleep_until(next);
    }
}

// ---- child processes ----

struct Child {
    pid_t pid = -1;
    int in = -1;   // its standard input, or -1
    int out = -1;  // its standard output
    std::string buffered;

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& o) noexcept : pid(o.pid), in(o.in), out(o.out), buffered(std::move(o.buffered)) { o.pid = o.in = o.out = -1; }
    ~Child() {
        if (in >= 0) close(in);
        if (out >= 0) close(out);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    // The next line of its standard output, without the line feed; empty at its end.
    std::string line() {
        for (;;) {
            auto nl = buffered.find('\n');
            if (nl != std::string::npos) {
                std::string l = buffered.substr(0, nl);
                buffered.erase(0, nl + 1);
                return l;
            }
            char chunk[4096];
            ssize_t n = read(out, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffered.append(chunk, static_cast<std::size_t>(n));
        }
    }

    bool send(const std::string& text) {
        std::string l = text + "\n";
        return write(in, l.data(), l.size()) == static_cast<ssize_t>(l.size());
    }
};

// Starts the program with the arguments; with `stdin_pipe` its standard input is a pipe.
bool spawn(Child& child, const std::vector<std::string>& args, bool stdin_pipe) {
    int out[2], in[2] = {-1, -1};
    if (pipe(out) != 0) return false;
    if (stdin_pipe && pipe(in) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(out[1], 1);
        if (stdin_pipe) dup2(in[0], 0);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        for (int fd : {out[0], out[1], in[0], in[1]})
            if (fd > 2) close(fd);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    child.out = out[0];
    if (stdin_pipe) {
        close(in[0]);
        child.in = in[1];
    }
    child.pid = pid;
    return true;
}

double cpu_ms(pid_t pid) {
    clockid_t clock;
    timespec ts{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A headless program polling `count` documents; false when a command failed.
bool start_headless(Child& child, int port, int count, int quantity) {
    if (!spawn(child, {KESTRIX_PROGRAM, "--headless", "--control-stdio"}, true)) return false;
    auto request = [&](const std::string& cmd, const std::string& args) {
        if (!child.send(R"({"id":1,"cmd":")" + cmd + R"(","args":)" + args + "}")) return false;
        std::string reply = child.line();
        if (reply.find(R"("ok":true)") != std::string::npos) return true;
        std::fprintf(stderr, "%s: %s\n", cmd.c_str(), reply.c_str());
        return false;
    };
    // No delay between polls: the client reads its blocks back to back too.
    if (!request("conn.set", R"({"connection":1,"delay_between_polls":0,"server_port":)" + std::to_string(port) + "}"))
        return false;
    if (!request("conn.open", "{}")) return false;
    for (int i = 0; i < count; ++i) {
        const std::string args = R"({"slave":1,"address":)" + std::to_string(block_address(i, quantity)) +
                                 R"(,"quantity":)" + std::to_string(quantity) + R"(,"scan_ms":1000})";
        if (!request("doc.new_read_holding", args)) return false;
    }
    return true;
}

bool start_client(Child& child, const char* self, int port, int count, int quantity) {
    if (!spawn(child, {self, "--client", std::to_string(port), std::to_string(count), std::to_string(quantity)}, false))
        return false;
    return child.line() == "READY";
}

struct Cost {
    double cpu_ms = 0;
    double rss_mb = 0;
};

// CPU over the window and RSS at its end, summed over the processes.
std::vector<Cost> measure(const std::vector<std::vector<pid_t>>& groups, seconds window) {
    std::vector<double> before;
    for (const auto& g : groups) {
        double sum = 0;
        for (pid_t p : g) sum += cpu_ms(p);
        before.push_back(sum);
    }
    std::this_thread::sleep_for(window);
    std::vector<Cost> costs;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        Cost c;
        for (pid_t p : groups[i]) {
            c.cpu_ms += cpu_ms(p);
            c.rss_mb += kestrix::test::resident_mib(p).value_or(0);
        }
        c.cpu_ms -= before[i];
        costs.push_back(c);
    }
    return costs;
}

// The server's port, or 0.
int start_server(Child& server) {
    if (!spawn(server, {KESTRIX_LIBMODBUS_SERVER, "--tcp", "--units", "1"}, false)) return 0;
    std::string line = server.line();
    return line.rfind("READY ", 0) == 0 ? std::atoi(line.c_str() + 6) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    if (argc == 5 && std::strcmp(argv[1], "--client") == 0)
        return run_client(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    const seconds window(argc > 1 ? std::max(1, std::atoi(argv[1])) : 10);
    std::vector<int> quantities{10, 125}, document_counts{1, 8, 64, 256};
    if (argc == 4) {
        document_counts = {std::clamp(std::atoi(argv[2]), 1, 1024)};
        quantities = {std::clamp(std::atoi(argv[3]), 1, 125)};
    }

    Child server;
    const int port = start_server(server);
    if (port <= 0) {
        std::fprintf(stderr, "cannot start %s\n", KESTRIX_LIBMODBUS_SERVER);
        return 1;
    }
    std::printf("N read documents of Q holding registers at %lld ms against a loopback libmodbus server,\n"
                "the headless program beside a libmodbus client on the same schedule; CPU of the whole\n"
                "process over %lld s, RSS at its end (256 documents: four processes of 64 each side)\n",
                static_cast<long long>(kScan.count()), static_cast<long long>(window.count()));
    std::printf("%5s %4s | %12s %12s %7s | %10s %12s %7s\n", "N", "Q", "kestrix ms", "libmodbus ms", "ratio",
                "kestrix MB", "libmodbus MB", "ratio");
    for (int quantity : quantities) {
        for (int documents : document_counts) {
            std::vector<Child> headless, clients;
            std::vector<pid_t> ours, theirs;
            for (int left = documents; left > 0; left -= kPollsPerProcess) {
                const int count = std::min(left, kPollsPerProcess);
                headless.emplace_back();
                clients.emplace_back();
                if (!start_headless(headless.back(), port, count, quantity) ||
                    !start_client(clients.back(), argv[0], port, count, quantity)) {
                    std::fprintf(stderr, "cannot start the processes for %d documents\n", documents);
                    return 1;
                }
                ours.push_back(headless.back().pid);
                theirs.push_back(clients.back().pid);
            }
            std::this_thread::sleep_for(kWarmUp);
            const auto costs = measure({ours, theirs}, window);
            const Cost& k = costs[0];
            const Cost& l = costs[1];
            std::printf("%5d %4d | %12.1f %12.1f %6.1fx | %10.1f %12.1f %6.1fx\n", documents, quantity, k.cpu_ms,
                        l.cpu_ms, l.cpu_ms > 0 ? k.cpu_ms / l.cpu_ms : 0.0, k.rss_mb, l.rss_mb,
                        l.rss_mb > 0 ? k.rss_mb / l.rss_mb : 0.0);
            std::fflush(stdout);
        }
    }
    return 0;
}
