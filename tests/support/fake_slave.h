// An in-process Modbus TCP slave behind the Transport interface, for tests of whatever drives
// a connection from another thread (the engine). It answers MBAP requests at once from the same
// image as the test peers, records every frame written with its time, and can be told to stall,
// to fail its reads, or to ignore units. All of it is safe to use while the engine runs.
//
//   auto [conn, slave] = fake_slave_connection(settings);   // settings.conn_type is TCP
//   install_connection(*engine, std::move(conn));
//   slave->stall(true);                       // reads wait until stall(false)
//
// The slave outlives its connection (it lives to the end of the test program).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "core/comm/conn.h"
#include "core/comm/transport.h"

namespace kestrix::test {

struct SentFrame {
    Bytes bytes;
    std::chrono::steady_clock::time_point time;
};

class FakeSlave final : public Transport {
public:
    TransportKind kind() const override { return TransportKind::tcp; }
    FlushOutcome flush_input() override;
    Result<void, LinkError> write_all(ByteView frame) override;
    ReadOutcome read(std::span<std::uint8_t> buffer, std::chrono::nanoseconds timeout) override;

    // While stalled, a read waits (up to its time-out) until the stall ends; started() counts
    // the reads that began waiting.
    void stall(bool on);
    // Waits until a read has begun (and, when stalled, is waiting); false after 5 s.
    bool wait_read_started(int count = 1);
    // Every later read fails (a read error).
    void fail_reads(bool on);
    // The reads for requests to this unit fail (a read error), and it gets no answer.
    void fail_reads_of(std::uint8_t unit);
    // Requests to this unit get no answer (the read times out at once).
    void ignore_unit(std::uint8_t unit);
    // The peer closes the link: flushes report it.
    void close_by_peer();

    std::vector<SentFrame> frames() const;
    std::size_t frame_count() const;
    // Waits until at least n frames were written; false after the time-out.
    bool wait_frames(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<std::uint8_t> input_;
    std::vector<SentFrame> frames_;
    std::set<std::uint8_t> ignored_;
    std::set<std::uint8_t> failing_units_;
    bool stalled_ = false;
    bool failing_ = false;
    bool failing_request_ = false;  // the last request was to a unit in failing_units_
    bool closed_ = false;
    int reads_started_ = 0;
};

// A write request the slave received: its function code (5, 6, 15 or 16), its start
// address and the values it writes from there on: the registers, or for FC 05 and 15 the
// coil states (1 on, 0 off).
struct SeenWrite {
    std::uint8_t function = 0;
    std::uint16_t address = 0;
    std::vector<std::uint16_t> values;

    // The value written at the address, when the request covers it.
    std::optional<std::uint16_t> at(std::uint16_t address) const;
};

// The write requests among the frames the slave received (MBAP, as written), in order;
// frames that are not whole writes are left out.
std::vector<SeenWrite> seen_writes(const FakeSlave& slave);

// The PDU the slave answers to a request PDU: reads from the peer image, write echoes,
// exception 01 for anything else, exception 02 for addresses past 1999.
Bytes fake_slave_answer(ByteView request_pdu);

std::pair<Connection, FakeSlave*> fake_slave_connection(const ConnSettings& settings);

}  // namespace kestrix::test
