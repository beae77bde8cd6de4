/*
 * Starts the server programs that tests talk to, building each command line from the peer's
 * options, and reads a peer back through a separate libmodbus client. A starting server prints a
 * READY line, and the start functions wait for it; for socket kinds it carries the port. Serial
 * kinds first get a socat pair, with the server on one end and the client on the other. A failed
 * start is reported to GoogleTest and gives null, and dropping the half-built object stops
 * whatever it had started.
 */
#include "tests/support/peers.h"

#include <modbus.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace kestrix::test {

namespace {

using namespace std::chrono;

std::string peer_script(const char* name) { return std::string(KESTRIX_PEERS_DIR) + "/" + name; }

// Decides between a pty with line settings and a host with a port, both in the arguments and in
// how the READY word is used.
bool is_serial(PeerKind k) { return k == PeerKind::rtu_serial || k == PeerKind::ascii_serial; }

// The "READY <word>" line of a starting peer.
std::optional<std::string> ready_word(Process& p, const std::string& what) {
    // The prefix must stand at position 0, so a line that merely contains READY is refused. The
    // failure text quotes a wrong line, and adds nothing when the time ran out or the output
    // ended.
    auto line = p.read_line(seconds(20));
    if (!line || line->rfind("READY ", 0) != 0) {
        ADD_FAILURE() << what << " did not start" << (line ? ": " + *line : std::string());
        return std::nullopt;
    }
    // Skips the six characters of the prefix: "READY 5020" gives "5020".
    return line->substr(6);
}

}  // namespace

// The names are also passed to modbus_server.py as its --kind argument, so a change here must be
// matched there.
const char* peer_kind_name(PeerKind kind) {
    switch (kind) {
        case PeerKind::tcp: return "tcp";
        case PeerKind::udp: return "udp";
        case PeerKind::tls: return "tls";
        case PeerKind::rtu_tcp: return "rtu-tcp";
        case PeerKind::ascii_tcp: return "ascii-tcp";
        case PeerKind::rtu_udp: return "rtu-udp";
        case PeerKind::ascii_udp: return "ascii-udp";
        case PeerKind::rtu_serial: return "rtu-serial";
        case PeerKind::ascii_serial: return "ascii-serial";
    }
    return "?";
}

// The constructor is private, so std::make_unique cannot be used here. Every early return drops
// the pair, whose destructor ends socat.
std::unique_ptr<PtyPair> PtyPair::start() {
    std::unique_ptr<PtyPair> pair(new PtyPair);
    pair->a_ = pair->dir_.file("a");
    pair->b_ = pair->dir_.file("b");
    // Raw mode without echo passes binary frames through unchanged; with echo on, a sender would
    // read its own request back.
    auto p = Process::start({"/usr/bin/socat", "pty,raw,echo=0,link=" + pair->a_, "pty,raw,echo=0,link=" + pair->b_},
                            true);
    if (!p) {
        ADD_FAILURE() << "cannot start socat";
        return nullptr;
    }
    pair->socat_ = std::move(*p);
    auto deadline = steady_clock::now() + seconds(10);
    // The links appear some time after socat has started. stat() follows a link, so success means
    // that both the link and its terminal exist.
    struct stat st{};
    while (::stat(pair->a_.c_str(), &st) != 0 || ::stat(pair->b_.c_str(), &st) != 0) {
        if (steady_clock::now() > deadline) {
            ADD_FAILURE() << "socat made no pty pair";
            return nullptr;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return pair;
}

PtyPair::~PtyPair() { socat_.stop(); }

// Checks the options, builds the arguments, starts the server and waits for its READY line, so a
// returned peer can be used at once.
std::unique_ptr<ModbusPeer> ModbusPeer::start(const PeerOptions& options) {
    std::unique_ptr<ModbusPeer> peer(new ModbusPeer);
    peer->options_ = options;
    std::string units;
    // Joins the units with commas: {1, 2, 5} becomes "1,2,5".
    for (int u : options.units) units += (units.empty() ? "" : ",") + std::to_string(u);
    const bool libmodbus = options.backend == PeerBackend::libmodbus;
    if (libmodbus && options.kind != PeerKind::tcp && options.kind != PeerKind::rtu_serial) {
        ADD_FAILURE() << "the libmodbus peer serves tcp and rtu-serial only";
        return nullptr;
    }
    std::vector<std::string> argv;
    if (libmodbus) argv = {KESTRIX_LIBMODBUS_SERVER, "--units", units};
    else argv = {kPython, peer_script("modbus_server.py"), "--kind", peer_kind_name(options.kind), "--units", units};
    // No port is passed; the server reports the one it got in its READY line.
    if (!is_serial(options.kind)) {
        if (libmodbus) argv.push_back("--tcp");
        argv.insert(argv.end(), {"--host", options.host});
    }
    if (options.ignore_missing_units && !libmodbus) argv.push_back("--ignore-missing-units");
    if (options.fail_every > 0) {
        if (!libmodbus) {
            ADD_FAILURE() << "only the libmodbus peer fails a share of requests";
            return nullptr;
        }
        argv.insert(argv.end(), {"--fail-every", std::to_string(options.fail_every)});
    }
    if (is_serial(options.kind)) {
        // The pair has to exist before the server starts, because the server is given the path of
        // end b. The peer owns the pair, which therefore outlasts the server.
        peer->pty_ = PtyPair::start();
        if (!peer->pty_) return nullptr;
        peer->device_ = peer->pty_->end_a();
        argv.insert(argv.end(), {libmodbus ? "--rtu" : "--device", peer->pty_->end_b(), "--baud",
                                 std::to_string(options.baud), "--bytesize", std::to_string(options.data_bits),
                                 "--parity", std::string(1, options.parity), "--stopbits",
                                 std::to_string(options.stop_bits)});
    }
    if (options.kind == PeerKind::tls) {
        argv.insert(argv.end(), {"--cert", options.cert_file, "--key", options.key_file});
        if (!options.client_ca_file.empty()) argv.insert(argv.end(), {"--client-ca", options.client_ca_file});
    }
    auto p = Process::start(argv);
    if (!p) {
        ADD_FAILURE() << "cannot start the peer";
        return nullptr;
    }
    peer->server_ = std::move(*p);
    auto word = ready_word(peer->server_, std::string("peer ") + peer_kind_name(options.kind));
    if (!word) return nullptr;
    // A serial peer's word is not parsed, and its port stays 0.
    if (!is_serial(options.kind)) peer->port_ = static_cast<std::uint16_t>(std::stoi(*word));
    return peer;
}

ModbusPeer::~ModbusPeer() { stop(); }

// May be called again, as the destructor does: a stopped process has no child left to signal. The
// options and port are kept, so settings() still describes the address afterwards.
void ModbusPeer::stop() { server_.stop(); }

ConnSettings ModbusPeer::settings() const {
    ConnSettings s;
    s.host = options_.host;
    s.ipv6 = options_.host.find(':') != std::string::npos;
    s.port = port_;
    s.response_timeout_ms = 1000;
    // ASCII kinds share the connection type of their RTU twins and differ only in the mode; the
    // other kinds leave the mode at its default.
    switch (options_.kind) {
        case PeerKind::tcp: s.conn_type = ConnType::tcp; break;
        case PeerKind::udp: s.conn_type = ConnType::udp; break;
        case PeerKind::tls: s.conn_type = ConnType::tls; break;
        case PeerKind::rtu_tcp: s.conn_type = ConnType::rtu_over_tcp; break;
        case PeerKind::ascii_tcp: s.conn_type = ConnType::rtu_over_tcp; s.mode = SerialMode::ascii; break;
        case PeerKind::rtu_udp: s.conn_type = ConnType::rtu_over_udp; break;
        case PeerKind::ascii_udp: s.conn_type = ConnType::rtu_over_udp; s.mode = SerialMode::ascii; break;
        case PeerKind::rtu_serial: s.conn_type = ConnType::serial; break;
        case PeerKind::ascii_serial: s.conn_type = ConnType::serial; s.mode = SerialMode::ascii; break;
    }
    s.serial_port = device_;
    s.baud = options_.baud;
    s.data_bits = options_.data_bits;
    // Any letter other than E or O gives no parity.
    s.parity = options_.parity == 'E' ? Parity::even : options_.parity == 'O' ? Parity::odd : Parity::none;
    s.stop_bits = options_.stop_bits;
    return s;
}

namespace {

// Runs one read of a libmodbus client connected to a socket peer of kind tcp; false when
// the connection or the read failed.
template <class Read>
bool libmodbus_read(const ModbusPeer& peer, int unit, Read read) {
    if (peer.options().kind != PeerKind::tcp) return false;
    modbus_t* ctx = modbus_new_tcp(peer.options().host.c_str(), peer.port());
    if (!ctx) return false;
    bool ok = false;
    // The unit and the 2 s response time-out are set before connecting. The chain stops at the
    // first failure, so only a context that connected is closed, while the context is freed on
    // either path.
    if (modbus_set_slave(ctx, unit) == 0 && modbus_set_response_timeout(ctx, 2, 0) == 0 && modbus_connect(ctx) == 0) {
        ok = read(ctx);
        modbus_close(ctx);
    }
    modbus_free(ctx);
    return ok;
}

}  // namespace

// The buffer is sized up front because libmodbus writes through the bare pointer. Fewer registers
// than asked for count as a failure, so a result holds exactly `count` values.
std::optional<std::vector<std::uint16_t>> read_holding_registers(const ModbusPeer& peer, int unit,
                                                                 std::uint16_t address, int count) {
    std::vector<std::uint16_t> values(static_cast<std::size_t>(count));
    const auto read = [&](modbus_t* ctx) { return modbus_read_registers(ctx, address, count, values.data()) == count; };
    if (!libmodbus_read(peer, unit, read)) return std::nullopt;
    return values;
}

std::optional<std::vector<bool>> read_coils(const ModbusPeer& peer, int unit, std::uint16_t address, int count) {
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(count));
    // libmodbus stores one byte per coil, and std::vector<bool> has no such array to offer, hence
    // the byte buffer that is converted afterwards.
    const auto read = [&](modbus_t* ctx) { return modbus_read_bits(ctx, address, count, bits.data()) == count; };
    if (!libmodbus_read(peer, unit, read)) return std::nullopt;
    return std::vector<bool>(bits.begin(), bits.end());
}

std::unique_ptr<StallPeer> StallPeer::start(const std::string& mode, const std::string& cert_file,
                                            const std::string& key_file) {
    std::unique_ptr<StallPeer> peer(new StallPeer);
    std::vector<std::string> argv = {kPython, peer_script("stall_server.py"), "--mode", mode};
    // The key is passed only along with a certificate; a key given alone is ignored.
    if (!cert_file.empty()) argv.insert(argv.end(), {"--cert", cert_file, "--key", key_file});
    auto p = Process::start(argv);
    if (!p) {
        ADD_FAILURE() << "cannot start the stall peer";
        return nullptr;
    }
    peer->server_ = std::move(*p);
    auto word = ready_word(peer->server_, "stall peer " + mode);
    if (!word) return nullptr;
    peer->port_ = static_cast<std::uint16_t>(std::stoi(*word));
    return peer;
}

StallPeer::~StallPeer() { server_.stop(); }

}  // namespace kestrix::test
