// A Modbus server on libmodbus, the second peer of the integration tests and the reference
// server of the benchmarks. Every served unit sees the same image as the pymodbus peer:
//   holding register a = a, input register a = 10000 + a,
//   coil a = 1 when a % 3 == 0, discrete input a = 1 when a % 2 == 1, for a in 0 .. 1999.
//
//   libmodbus_server --tcp [--host 127.0.0.1] [--units 1,2] [--fail-every N]
//   libmodbus_server --rtu DEVICE [--baud 9600] [--parity N] [--bytesize 8] [--stopbits 1] [--units 1]
//
// A TCP server listens on a port the system picks and serves any number of clients. Once
// serving it prints "READY <port>" (TCP) or "READY <device>" (RTU). Requests to units it does
// not serve get no answer. With --fail-every N, every Nth request it serves (the Nth, the
// 2Nth, ...) gets exception 04 (server device failure) instead of its answer. It runs until it
// is terminated.
#include <modbus.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kImageSize = 2000;

struct Options {
    bool tcp = false;
    std::string host = "127.0.0.1";
    std::string device;
    int baud = 9600;
    char parity = 'N';
    int bytesize = 8;
    int stopbits = 1;
    std::set<int> units{1};
    long fail_every = 0;  // 0: never
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--tcp") {
            o.tcp = true;
        } else if ((a == "--host" || a == "--rtu" || a == "--baud" || a == "--parity" || a == "--bytesize" ||
                    a == "--stopbits" || a == "--units" || a == "--fail-every") &&
                   (v = value()) != nullptr) {
            if (a == "--fail-every") o.fail_every = std::atol(v);
            if (a == "--host") o.host = v;
            if (a == "--rtu") o.device = v;
            if (a == "--baud") o.baud = std::atoi(v);
            if (a == "--parity") o.parity = v[0];
            if (a == "--bytesize") o.bytesize = std::atoi(v);
            if (a == "--stopbits") o.stopbits = std::atoi(v);
            if (a == "--units") {
                o.units.clear();
                for (char* p = std::strtok(const_cast<char*>(v), ","); p; p = std::strtok(nullptr, ","))
                    o.units.insert(std::atoi(p));
            }
        } else {
            std::fprintf(stderr, "bad argument: %s\n", a.c_str());
            return false;
        }
    }
    return o.tcp != !o.device.empty();
}

modbus_mapping_t* make_image() {
    modbus_mapping_t* m = modbus_mapping_new(kImageSize, kImageSize, kImageSize, kImageSize);
    if (!m) return nullptr;
    for (int a = 0; a < kImageSize; ++a) {
        m->tab_bits[a] = a % 3 == 0;
        m->tab_input_bits[a] = a % 2 == 1;
        m->tab_registers[a] = static_cast<uint16_t>(a);
        m->tab_input_registers[a] = static_cast<uint16_t>(10000 + a);
    }
    return m;
}

// Answers one request when its unit is served; false when the link is gone. `served`
// counts the requests answered, for --fail-every.
bool serve_one(modbus_t* ctx, modbus_mapping_t* image, const Options& o, long& served) {
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    int rc = modbus_receive(ctx, query);
    if (rc < 0) return false;
    if (rc == 0) return true;  // a request for another unit (RTU)
    int unit = query[modbus_get_header_length(ctx) - 1];
    if (o.units.count(unit) == 0) return true;
    ++served;
    if (o.fail_every > 0 && served % o.fail_every == 0)
        modbus_reply_exception(ctx, query, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
    else
        modbus_reply(ctx, query, rc, image);
    return true;
}

int serve_tcp(const Options& o, modbus_mapping_t* image) {
    modbus_t* ctx = modbus_new_tcp(o.host.c_str(), 0);
    if (!ctx) return 1;
    int listener = modbus_tcp_listen(ctx, 16);
    if (listener < 0) {
        std::printf("FAILED %s\n", modbus_strerror(errno));
        return 1;
    }
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("READY %d\n", ntohs(addr.sin_port));
    std::fflush(stdout);

    std::vector<int> clients;
    long served = 0;
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(listener, &set);
        int top = listener;
        for (int c : clients) {
            FD_SET(c, &set);
            top = std::max(top, c);
        }
        if (select(top + 1, &set, nullptr, nullptr, nullptr) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (FD_ISSET(listener, &set)) {
            int c = accept(listener, nullptr, nullptr);
            if (c >= 0) clients.push_back(c);
        }
        for (std::size_t i = 0; i < clients.size();) {
            int c = clients[i];
            if (FD_ISSET(c, &set)) {
                modbus_set_socket(ctx, c);
                if (!serve_one(ctx, image, o, served)) {
                    close(c);
                    clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
            }
            ++i;
        }
    }
}

int serve_rtu(const Options& o, modbus_mapping_t* image) {
    modbus_t* ctx = modbus_new_rtu(o.device.c_str(), o.baud, o.parity, o.bytesize, o.stopbits);
    if (!ctx) return 1;
    modbus_set_slave(ctx, *o.units.begin());  // the RTU back end ignores other units itself
    if (modbus_connect(ctx) != 0) {
        std::printf("FAILED cannot open %s: %s\n", o.device.c_str(), modbus_strerror(errno));
        return 1;
    }
    std::printf("READY %s\n", o.device.c_str());
    std::fflush(stdout);
    long served = 0;
    for (;;) {
        if (!serve_one(ctx, image, o, served)) modbus_flush(ctx);  // a damaged frame: start afresh
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: %s --tcp [--host H] [--units 1,2] [--fail-every N] | --rtu DEVICE [--baud B] "
                             "[--parity N|E|O] [--bytesize 7|8] [--stopbits 1|2] [--units 1] [--fail-every N]\n",
                     argv[0]);
        return 2;
    }
    modbus_mapping_t* image = make_image();
    if (!image) return 1;
    return o.tcp ? serve_tcp(o, image) : serve_rtu(o, image);
}
