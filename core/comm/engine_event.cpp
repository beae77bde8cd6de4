/*
 * Measures the memory an event holds and merges a waiting poll result into the one replacing it,
 * so counts, failures and the latest values outlive the dropped event.
 */
#include "core/comm/engine_event.h"

#include <algorithm>
#include <utility>

namespace kestrix {

namespace {

// A heap block's bookkeeping beside its bytes.
constexpr std::size_t kBlockOverhead = 16;

template <class V>
std::size_t heap_bytes(const V& v) {
    // Capacity, not size, because reserved room is held too: ten 16-bit values give 20 + 16 = 36
    // bytes.
    return v.capacity() == 0 ? 0 : v.capacity() * sizeof(typename V::value_type) + kBlockOverhead;
}

void add_failure(std::vector<FailureCount>& failures, PollStatus status, std::uint8_t exception, std::uint64_t count) {
    auto it = std::ranges::find_if(failures, [&](const FailureCount& f) { return f.status == status && f.exception == exception; });
    if (it != failures.end()) it->count += count;
    else failures.push_back({status, exception, count});
}

}  // namespace

std::size_t ChannelCoalescing<EngineEvent>::bytes(const EngineEvent& e) {
    return sizeof(EngineEvent) + heap_bytes(e.response_pdu) + heap_bytes(e.sent_frame) + heap_bytes(e.received_frame) +
           (e.values ? heap_bytes(*e.values) : 0) + heap_bytes(e.replaced.failures);
}

void ChannelCoalescing<EngineEvent>::fold(EngineEvent& next, EngineEvent& replaced) {
    // The extra 1 is the replaced result itself: if it had already absorbed 2, next gains 3.
    next.replaced.count += replaced.replaced.count + 1;
    for (const FailureCount& f : replaced.replaced.failures) add_failure(next.replaced.failures, f.status, f.exception, f.count);
    if (replaced.status != PollStatus::ok) add_failure(next.replaced.failures, replaced.status, replaced.exception, 1);
    // Values next read itself are newer, so they stay.
    if (!next.values && replaced.values) next.values = std::move(replaced.values);
}

}  // namespace kestrix
