/*
 * Plays a scripted peer from two queues: reads consume the steps in input_, and each successful
 * write moves the next entry of replies_ to the end of input_. A reply therefore can't be read
 * before the write that releases it, and input queued earlier is read first. Calls are recorded as
 * they arrive.
 */
#include "tests/support/scripted_transport.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace kestrix::test {

FlushOutcome ScriptedTransport::flush_input() {
    ++flushes_;
    if (flush_outcome_ == FlushOutcome::flushed && kind_ != TransportKind::tls) input_.clear();
    return flush_outcome_;
}

Result<void, LinkError> ScriptedTransport::write_all(ByteView frame) {
    writes_.emplace_back(frame.begin(), frame.end());
    if (write_duration_.count() > 0) std::this_thread::sleep_for(write_duration_);
    // The frame is already recorded and the delay spent, so a failed write still shows in writes()
    // but releases no reply.
    if (write_error_) return fail(LinkError{*write_error_});
    if (!replies_.empty()) {
        for (auto& step : replies_.front()) input_.push_back(std::move(step));
        replies_.pop_front();
    }
    return {};
}

ReadOutcome ScriptedTransport::read(std::span<std::uint8_t> buffer, std::chrono::nanoseconds timeout) {
    read_timeouts_.push_back(timeout);
    // An exhausted script times out at once, without waiting for the given time-out.
    if (input_.empty()) return {ReadKind::timed_out, 0};
    ScriptStep& step = input_.front();
    if (step.kind != ReadKind::data) {
        ReadKind kind = step.kind;
        input_.pop_front();
        return {kind, 0};
    }
    if (read_duration_.count() > 0) std::this_thread::sleep_for(read_duration_);
    // A five-byte step read through a two-byte buffer gives 2, 2 and 1 bytes, and is dropped after
    // the third read.
    std::size_t n = std::min(buffer.size(), step.bytes.size());
    std::memcpy(buffer.data(), step.bytes.data(), n);
    step.bytes.erase(step.bytes.begin(), step.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    if (step.bytes.empty()) input_.pop_front();
    return {ReadKind::data, n};
}

void ScriptedTransport::queue_input(std::vector<ScriptStep> steps) {
    for (auto& s : steps) input_.push_back(std::move(s));
}

void ScriptedTransport::add_reply(std::vector<ScriptStep> steps) { replies_.push_back(std::move(steps)); }

std::pair<Connection, ScriptedTransport*> scripted_connection(const ConnSettings& settings, TransportKind kind) {
    auto transport = std::make_unique<ScriptedTransport>(kind);
    ScriptedTransport* raw = transport.get();
    return {make_connection(settings, std::move(transport)), raw};
}

}  // namespace kestrix::test
