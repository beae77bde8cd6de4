// What the engine thread sends after each transaction, and the bound on what may wait
// unread in a channel of them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/channel.h"
#include "core/comm/status.h"

namespace kestrix {

// Failed results of one status and exception code, counted.
struct FailureCount {
    PollStatus status = PollStatus::ok;
    std::uint8_t exception = 0;
    std::uint64_t count = 0;
    bool operator==(const FailureCount&) const = default;
};

// Earlier results of the same poll that this one replaced while they waited unread
// (the channel was over its bound): how many, and the failures among them, one entry per
// status and exception code. Empty for a result that replaced nothing.
struct ReplacedResults {
    std::uint64_t count = 0;
    std::vector<FailureCount> failures;
    bool operator==(const ReplacedResults&) const = default;
};

struct EngineEvent {
    std::vector<std::uint8_t> response_pdu;  // one-shot reply: the accepted response PDU
    std::vector<std::uint8_t> sent_frame;    // one-shot reply: the frame sent
    std::vector<std::uint8_t> received_frame;  // one-shot reply: the bytes received
    // poll: on success; on a failure only when it replaced a success (its values, the
    // latest the poll read)
    std::optional<std::vector<std::uint16_t>> values;
    std::uint64_t slot = 0;                  // 0 for a one-shot reply
    // poll: the generation of the poll in the slot when the engine ran it, which tells its
    // results from those of a poll that takes the slot later (or of its own redefinition)
    std::uint64_t generation = 0;
    PollStatus status = PollStatus::ok;
    std::uint8_t exception = 0;              // meaningful with PollStatus::exception
    // When the engine finished the transaction (none in events made by hand): a result
    // applied late, after a modal dialog, is logged with the time it arrived.
    std::optional<std::chrono::system_clock::time_point> finished_at;
    ReplacedResults replaced;
};

// The most that the results waiting unread in a channel may take before a poll's waiting
// result is replaced by its next one: far more than a receiver that reads every frame
// ever leaves, and a small part of the memory of any machine the program runs on.
inline constexpr std::size_t kMaxWaitingEventBytes = std::size_t{64} << 20;

// Poll results coalesce per poll, that is per slot and generation: a poll that takes over a
// slot never takes the waiting result of the poll before it. One-shot replies (slot 0) always
// queue. Replacing folds the replaced result's count and failure into the next one, and
// carries its values when the next one has none, so the receiver still sees the latest values
// and can count every result.
template <>
struct ChannelCoalescing<EngineEvent> {
    static constexpr bool enabled = true;
    static constexpr std::size_t default_limit = kMaxWaitingEventBytes;
    static std::size_t bytes(const EngineEvent& event);
    static std::optional<CoalescingKey> key(const EngineEvent& event) {
        if (event.slot == 0) return std::nullopt;
        return CoalescingKey{event.slot, event.generation};
    }
    static void fold(EngineEvent& next, EngineEvent& replaced);
};

}  // namespace kestrix
