// A transport without sockets whose reads follow a script, for tests of the link operations
// and of whatever drives them (transactions, raw sends).
//
//   auto [conn, link] = scripted_connection(settings, TransportKind::tcp);
//   link->queue_input({bytes("stale")});           // waiting now; a flush discards it
//   link->add_reply({data(hex("..")), timed_out()});  // released by the next write
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "core/comm/conn.h"
#include "core/comm/transport.h"

namespace kestrix::test {

struct ScriptStep {
    ReadKind kind = ReadKind::timed_out;
    Bytes bytes;  // for data: handed out over as many reads as the buffer sizes need
};

inline ScriptStep data(Bytes b) { return {ReadKind::data, std::move(b)}; }
inline ScriptStep timed_out() { return {ReadKind::timed_out, {}}; }
inline ScriptStep closed() { return {ReadKind::closed, {}}; }
inline ScriptStep failed() { return {ReadKind::failed, {}}; }

class ScriptedTransport final : public Transport {
public:
    explicit ScriptedTransport(TransportKind kind) : kind_(kind) {}

    TransportKind kind() const override { return kind_; }
    FlushOutcome flush_input() override;
    Result<void, LinkError> write_all(ByteView frame) override;
    ReadOutcome read(std::span<std::uint8_t> buffer, std::chrono::nanoseconds timeout) override;

    // Input already waiting (before the next write).
    void queue_input(std::vector<ScriptStep> steps);
    // The answer to one future write: each write releases the next reply into the input.
    void add_reply(std::vector<ScriptStep> steps);
    // What flush_input reports (flushed by default). A flushed outcome discards the waiting
    // input, except on TLS, where nothing is discarded.
    void set_flush_outcome(FlushOutcome outcome) { flush_outcome_ = outcome; }
    // Every later write fails with this error number.
    void fail_writes(int code) { write_error_ = code; }
    // Every write takes this long (as a frame that drains slowly would).
    void set_write_duration(std::chrono::milliseconds d) { write_duration_ = d; }
    // Every read that hands out data takes this long (a peer that trickles).
    void set_read_duration(std::chrono::milliseconds d) { read_duration_ = d; }

    const std::vector<Bytes>& writes() const { return writes_; }
    // The time-out of every read, in order.
    const std::vector<std::chrono::nanoseconds>& read_timeouts() const { return read_timeouts_; }
    int flushes() const { return flushes_; }
    int reads() const { return static_cast<int>(read_timeouts_.size()); }
    bool input_empty() const { return input_.empty(); }

private:
    TransportKind kind_;
    std::deque<ScriptStep> input_;
    std::deque<std::vector<ScriptStep>> replies_;
    FlushOutcome flush_outcome_ = FlushOutcome::flushed;
    std::optional<int> write_error_;
    std::chrono::milliseconds write_duration_{0};
    std::chrono::milliseconds read_duration_{0};
    std::vector<Bytes> writes_;
    std::vector<std::chrono::nanoseconds> read_timeouts_;
    int flushes_ = 0;
};

// A connection on a scripted transport, with the settings normalised as an opened link's are.
// The pointer stays valid as long as the connection holds the transport.
std::pair<Connection, ScriptedTransport*> scripted_connection(const ConnSettings& settings, TransportKind kind);

}  // namespace kestrix::test
