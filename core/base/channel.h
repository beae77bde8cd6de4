// An unbounded multi-producer, single-consumer channel.
//
//   auto [tx, rx] = make_channel<int>();
//   tx.send(1);                        // never blocks; false once the receiver is gone
//   auto v = rx.try_recv();            // value, or RecvError::empty / ::disconnected
//   auto w = rx.recv_for(100ms);       // waits; RecvError::timed_out when nothing came
//
// Senders are copied freely; the channel is disconnected for the receiver once every sender
// is gone and everything sent has been taken.
//
// A value type may bound what waits unread by specialising ChannelCoalescing (below): while
// the waiting values take more than the bound, a value with a key replaces the latest waiting
// value of the same key, which is folded into it, instead of queueing behind it. The value
// that replaces takes its own place at the end of the queue, not the place of the one it
// replaced, so values come out in the order they were sent. Values without a key always
// queue. So a receiver that stops reading for a while (a modal dialog) finds at most the bound
// plus one value per key.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/base/result.h"

namespace kestrix {

enum class RecvError : std::uint8_t {
    empty,         // nothing waiting (non-blocking receive)
    timed_out,     // nothing arrived before the deadline
    disconnected,  // nothing waiting and every sender is gone
};

// Which waiting value a value may replace: two numbers, for example a poll's slot and the
// generation of the poll that holds it.
using CoalescingKey = std::pair<std::uint64_t, std::uint64_t>;

// What a channel of T needs to bound its waiting values. The unspecialised form keeps
// everything. A specialisation that bounds gives:
//   static constexpr bool enabled = true;
//   static constexpr std::size_t default_limit;  // bytes
//   static std::size_t bytes(const T&);          // the memory a waiting value holds
//   static std::optional<CoalescingKey> key(const T&);  // none: never replaced
//   static void fold(T& next, T& replaced);  // next takes over what replaced must keep
template <class T>
struct ChannelCoalescing {
    static constexpr bool enabled = false;
};

// What the values waiting in a bounded channel take, for tests and benchmarks.
struct ChannelUsage {
    std::size_t waiting_bytes = 0;  // now
    std::size_t peak_bytes = 0;     // the most since the channel was made
    std::uint64_t replaced = 0;     // values replaced by a later one of their key
};

namespace detail {

template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t waiting_limit = 0) : limit(waiting_limit) {}
    std::mutex mutex;
    std::condition_variable ready;
    // A list, so that a value replaced in the middle leaves no hole behind.
    std::list<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
    // Bounded channels only.
    std::size_t limit = 0;
    ChannelUsage usage;
    // The latest waiting value of each key; a key leaves when that value is taken.
    std::map<CoalescingKey, typename std::list<T>::iterator> last_of_key;

    // Queues the value at the end, folding into it the latest waiting value of its key while
    // the waiting values are over the bound; the caller holds the mutex. The replaced value
    // comes back, to be freed outside the lock (an empty list when none was).
    std::list<T> push_locked(T value) {
        using Traits = ChannelCoalescing<T>;
        std::list<T> replaced;
        if constexpr (Traits::enabled) {
            const std::optional<CoalescingKey> key = Traits::key(value);
            if (key && usage.waiting_bytes > limit) {
                const auto it = last_of_key.find(*key);
                if (it != last_of_key.end()) {
                    replaced.splice(replaced.end(), queue, it->second);
                    usage.waiting_bytes -= Traits::bytes(replaced.front());
                    Traits::fold(value, replaced.front());
                    ++usage.replaced;
                }
            }
            usage.waiting_bytes += Traits::bytes(value);
            usage.peak_bytes = std::max(usage.peak_bytes, usage.waiting_bytes);
            queue.push_back(std::move(value));
            if (key) last_of_key[*key] = std::prev(queue.end());
        } else {
            queue.push_back(std::move(value));
        }
        return replaced;
    }

    // Books the front value as taken; the caller holds the mutex and then pops it.
    void taking_front_locked() {
        using Traits = ChannelCoalescing<T>;
        if constexpr (Traits::enabled) {
            usage.waiting_bytes -= Traits::bytes(queue.front());
            if (const std::optional<CoalescingKey> key = Traits::key(queue.front())) {
                const auto it = last_of_key.find(*key);
                if (it != last_of_key.end() && it->second == queue.begin()) last_of_key.erase(it);
            }
        }
    }
    // Books every waiting value as taken.
    void taking_all_locked() {
        if constexpr (ChannelCoalescing<T>::enabled) {
            usage.waiting_bytes = 0;
            last_of_key.clear();
        }
    }
};

}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(const Sender& o) : Sender(o.state_) {}
    Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
    Sender& operator=(const Sender& o) {
        if (this != &o) *this = Sender(o);
        return *this;
    }
    Sender& operator=(Sender&& o) noexcept {
        if (this != &o) {
            release();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~Sender() { release(); }

    explicit operator bool() const { return state_ != nullptr; }

    // Queues the value and wakes the receiver; false (the value is dropped) when the receiver
    // has gone away or this sender is empty.
    // On a bounded channel (ChannelCoalescing) the value may instead replace a waiting one.
    bool send(T value) const {
        if (!state_) return false;
        std::list<T> replaced;  // freed outside the lock
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            replaced = state_->push_locked(std::move(value));
        }
        state_->ready.notify_one();
        return true;
    }

private:
    void release() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->ready.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    using Clock = std::chrono::steady_clock;

    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            release();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // Takes the oldest value without waiting.
    Result<T, RecvError> try_recv() {
        if (!state_) return fail(RecvError::disconnected);
        std::lock_guard lock(state_->mutex);
        return take_locked();
    }

    // Waits until a value arrives or every sender is gone.
    Result<T, RecvError> recv() {
        if (!state_) return fail(RecvError::disconnected);
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take_locked();
    }

    // Waits at most until the deadline (monotonic clock).
    Result<T, RecvError> recv_until(Clock::time_point deadline) {
        if (!state_) return fail(RecvError::disconnected);
        std::unique_lock lock(state_->mutex);
        if (!state_->ready.wait_until(lock, deadline,
                                      [&] { return !state_->queue.empty() || state_->senders == 0; }))
            return fail(RecvError::timed_out);
        return take_locked();
    }

    // Takes everything waiting now, oldest first, without waiting; what is
    // sent meanwhile stays for the next receive.
    std::list<T> take_all() {
        std::list<T> out;
        if (!state_) return out;
        std::lock_guard lock(state_->mutex);
        state_->taking_all_locked();
        out.swap(state_->queue);
        return out;
    }

    // What the waiting values take (all zero for an unbounded channel).
    ChannelUsage usage() {
        if (!state_) return {};
        std::lock_guard lock(state_->mutex);
        return state_->usage;
    }

    template <class Rep, class Period>
    Result<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
        return recv_until(Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout));
    }

private:
// g++ 12 reports moving an engaged std::optional<std::vector> out of the queue as a possibly
// uninitialised read (a known false positive of its optimiser).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    Result<T, RecvError> take_locked() {
        if (state_->queue.empty())
            return fail(state_->senders == 0 ? RecvError::disconnected : RecvError::empty);
        state_->taking_front_locked();
        Result<T, RecvError> out(std::move(state_->queue.front()));
        state_->queue.pop_front();
        return out;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    void release() {
        if (!state_) return;
        std::list<T> dropped;  // destroyed outside the lock
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->taking_all_locked();
            dropped.swap(state_->queue);
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
struct Channel {
    Sender<T> sender;
    Receiver<T> receiver;
};

// A channel; for a value type with a bound (ChannelCoalescing), its default bound.
template <class T>
Channel<T> make_channel() {
    std::size_t limit = 0;
    if constexpr (ChannelCoalescing<T>::enabled) limit = ChannelCoalescing<T>::default_limit;
    auto state = std::make_shared<detail::ChannelState<T>>(limit);
    return {Sender<T>(state), Receiver<T>(state)};
}

// A channel of a value type with a bound, with another bound (tests, benchmarks).
template <class T>
Channel<T> make_channel(std::size_t waiting_limit) {
    static_assert(ChannelCoalescing<T>::enabled, "only a value type with a bound takes one");
    auto state = std::make_shared<detail::ChannelState<T>>(waiting_limit);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace kestrix
