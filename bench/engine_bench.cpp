// The poll engine beside libmodbus, on one loopback Modbus TCP server (our libmodbus server):
//  (a) a libmodbus client reading 1, 10 and 125 holding registers back to back;
//  (b) the engine polling the same reads, with the delay between polls and the scan rate at 0.
// Prints transactions per second of both and their ratio. Then the CPU time the engine thread
// spends over 10 s with no polls, and over 10 s with 64 polls at 1000 ms. Last, one poll at
// scan rate 0 whose results are left unread on the handle's channel for 60 s (as while the
// GUI's file dialog is open; KESTRIX_BENCH_WAIT_S changes the time): the peak memory of the
// waiting results beside their bound, the process's resident memory, and whether the
// results taken at the end add up to the engine's counters.
#include <dirent.h>
#include <modbus.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/comm/engine.h"
#include "tests/support/resident.h"

using namespace kestrix;
using namespace std::chrono;

namespace {

constexpr auto kRunTime = seconds(3);
constexpr auto kCpuWindow = seconds(10);

struct Server {
    pid_t pid = -1;
    int port = 0;
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

bool start_server(Server& server) {
    int out[2];
    if (pipe(out) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(KESTRIX_LIBMODBUS_SERVER, KESTRIX_LIBMODBUS_SERVER, "--tcp", "--units", "1", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    server.pid = pid;
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    if (line.rfind("READY ", 0) != 0) return false;
    server.port = std::stoi(line.substr(6));
    return true;
}

double seconds_of(steady_clock::duration d) { return duration<double>(d).count(); }

double libmodbus_rate(int port, int quantity) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx || modbus_connect(ctx) != 0) return 0;
    modbus_set_slave(ctx, 1);
    std::uint16_t regs[125];
    long count = 0;
    auto start = steady_clock::now();
    while (steady_clock::now() - start < kRunTime) {
        if (modbus_read_registers(ctx, 0, quantity, regs) == quantity) ++count;
    }
    double rate = count / seconds_of(steady_clock::now() - start);
    modbus_close(ctx);
    modbus_free(ctx);
    return rate;
}

ConnSettings server_settings(int port, std::uint32_t delay_ms) {
    ConnSettings s;
    s.conn_type = ConnType::tcp;
    s.host = "127.0.0.1";
    s.port = static_cast<std::uint16_t>(port);
    s.delay_between_polls_ms = delay_ms;
    return s;
}

PollSpec read_spec(std::uint16_t quantity, std::uint32_t scan_ms, std::uint16_t address = 0) {
    PollSpec poll_spec;
    poll_spec.function = 3;
    poll_spec.slave_id = 1;
    poll_spec.address = address;
    poll_spec.quantity = quantity;
    poll_spec.scan_rate_ms = scan_ms;
    return poll_spec;
}

double engine_rate(int port, int quantity) {
    auto engine = start_engine(std::make_shared<TrafficLog>());
    if (!connect(*engine, server_settings(port, 0)).ok()) return 0;
    auto [tx, rx] = make_channel<EngineEvent>();
    auto slot = add_poll(*engine, read_spec(static_cast<std::uint16_t>(quantity), 0), PollMode::off, tx);
    if (!slot.ok()) return 0;
    auto start = steady_clock::now();
    set_poll_mode(*engine, *slot, PollMode::cyclic);
    while (steady_clock::now() - start < kRunTime) {
        std::this_thread::sleep_for(milliseconds(50));
        while (rx.try_recv().ok()) {
        }
    }
    auto [transactions, ok] = poll_counters(*engine, *slot);
    double elapsed = seconds_of(steady_clock::now() - start);
    remove_poll(*engine, *slot);
    return transactions == ok ? ok / elapsed : 0;
}

double cpu_ms(clockid_t clock) {
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return 0;
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// CPU time of every thread but this one: the engine thread is the only other.
double other_threads_cpu_ms() {
    double total = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return 0;
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    while (dirent* e = readdir(dir)) {
        pid_t tid = static_cast<pid_t>(std::atoi(e->d_name));
        if (tid <= 0 || tid == self) continue;
        // The CPU clock of a thread by its id, as pthread_getcpuclockid builds it.
        clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
        total += cpu_ms(clock);
    }
    closedir(dir);
    return total;
}

// CPU time of the engine thread over the window.
double engine_cpu_ms(int port, int polls) {
    auto engine = start_engine(std::make_shared<TrafficLog>());
    if (!connect(*engine, server_settings(port, 0)).ok()) return -1;
    auto [tx, rx] = make_channel<EngineEvent>();
    for (int i = 0; i < polls; ++i)
        if (!add_poll(*engine, read_spec(10, 1000, static_cast<std::uint16_t>(10 * i)), PollMode::cyclic, tx).ok()) return -1;
    std::this_thread::sleep_for(seconds(1));  // the first round
    while (rx.try_recv().ok()) {
    }
    double before = other_threads_cpu_ms();
    auto start = steady_clock::now();
    long events = 0;
    while (steady_clock::now() - start < kCpuWindow) {
        std::this_thread::sleep_for(milliseconds(500));
        while (rx.try_recv().ok()) ++events;
    }
    double used = other_threads_cpu_ms() - before;
    if (polls > 0) std::printf("  (%ld poll results in the window)\n", events);
    return used;
}

void waiting_results(int port) {
    long wait_s = 60;
    if (const char* env = std::getenv("KESTRIX_BENCH_WAIT_S")) wait_s = std::max(1L, std::atol(env));
    auto engine = start_engine(std::make_shared<TrafficLog>());
    if (!connect(*engine, server_settings(port, 0)).ok()) return;
    const double rss_before = test::resident_mib(::getpid()).value_or(0);
    auto slot = add_poll(*engine, read_spec(10, 0), PollMode::cyclic, std::nullopt);
    if (!slot.ok()) return;
    std::printf("One poll of 10 registers at scan rate 0, results left unread for %ld s:\n", wait_s);
    double peak_rss_growth = 0;  // MiB
    const auto start = steady_clock::now();
    while (steady_clock::now() - start < seconds(wait_s)) {
        std::this_thread::sleep_for(milliseconds(500));
        peak_rss_growth = std::max(peak_rss_growth, test::resident_mib(::getpid()).value_or(0) - rss_before);
    }
    set_poll_mode(*engine, *slot, PollMode::off);
    std::this_thread::sleep_for(milliseconds(200));  // the last transaction in flight
    const ChannelUsage usage = event_channel_usage(*engine);
    std::uint64_t results = 0, events = 0;
    while (auto e = try_receive_event(*engine)) {
        ++events;
        results += 1 + e->replaced.count;
    }
    const auto [transactions, ok] = poll_counters(*engine, *slot);
    std::printf("  transactions:               %12llu (%llu ok)\n", static_cast<unsigned long long>(transactions),
                static_cast<unsigned long long>(ok));
    std::printf("  results waiting at the end: %12llu, standing for %llu results (%s the counters)\n",
                static_cast<unsigned long long>(events), static_cast<unsigned long long>(results),
                results == transactions ? "equal to" : "NOT equal to");
    std::printf("  replaced while waiting:     %12llu\n", static_cast<unsigned long long>(usage.replaced));
    std::printf("  peak of the waiting results:%12.1f MiB (bound %.0f MiB)\n", usage.peak_bytes / 1048576.0,
                kMaxWaitingEventBytes / 1048576.0);
    std::printf("  peak growth of VmRSS:       %12.1f MiB\n", peak_rss_growth);
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    Server server;
    if (!start_server(server)) {
        std::fprintf(stderr, "cannot start %s\n", KESTRIX_LIBMODBUS_SERVER);
        return 1;
    }
    std::printf("Read holding registers from a loopback libmodbus server, %lld s each\n",
                static_cast<long long>(kRunTime.count()));
    std::printf("%10s %16s %16s %8s\n", "registers", "libmodbus tx/s", "engine tx/s", "ratio");
    for (int quantity : {1, 10, 125}) {
        double reference = libmodbus_rate(server.port, quantity);
        double engine = engine_rate(server.port, quantity);
        std::printf("%10d %16.0f %16.0f %7.1f%%\n", quantity, reference, engine,
                    reference > 0 ? 100 * engine / reference : 0.0);
        std::fflush(stdout);
    }
    std::printf("Engine CPU time over %lld s:\n", static_cast<long long>(kCpuWindow.count()));
    double idle = engine_cpu_ms(server.port, 0);
    std::printf("  no polls:               %8.2f ms\n", idle);
    std::fflush(stdout);
    double busy = engine_cpu_ms(server.port, 64);
    std::printf("  64 polls at 1000 ms:    %8.2f ms\n", busy);
    std::fflush(stdout);
    waiting_results(server.port);
    return 0;
}
