// An unbounded multi-producer, single-consumer channel.
//
//   auto [tx, rx] = make_channel<int>();
//   tx.send(1);                        // never blocks; false once the receiver is gone
//   auto v = rx.try_recv();            // value, or RecvError::empty / ::disconnected
//   auto w = rx.recv_for(100ms);       // waits; RecvError::timed_out when nothing came
//
// Senders are copied freely; the channel is disconnected for the receiver once every sender
// is gone and everything sent has been taken.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "core/base/result.h"

namespace kestrix {

enum class RecvError : std::uint8_t {
    empty,         // nothing waiting (non-blocking receive)
    timed_out,     // nothing arrived before the deadline
    disconnected,  // nothing waiting and every sender is gone
};

namespace detail {

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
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
    bool send(T value) const {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(value));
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
    std::deque<T> take_all() {
        std::deque<T> out;
        if (!state_) return out;
        std::lock_guard lock(state_->mutex);
        out.swap(state_->queue);
        return out;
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
        Result<T, RecvError> out(std::move(state_->queue.front()));
        state_->queue.pop_front();
        return out;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    void release() {
        if (!state_) return;
        std::deque<T> dropped;  // destroyed outside the lock
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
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

template <class T>
Channel<T> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace kestrix
