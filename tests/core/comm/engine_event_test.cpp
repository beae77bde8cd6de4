// The bound on engine results waiting unread: below it every result queues; above it a
// poll's next result replaces its waiting one, which is folded in, and one-shot replies
// always queue.
#include "core/comm/engine_event.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <vector>

namespace kestrix {
namespace {

EngineEvent result(std::uint64_t slot, PollStatus status, std::vector<std::uint16_t> values = {}, std::uint8_t exception = 0,
                   std::uint64_t generation = 1) {
    EngineEvent e;
    e.slot = slot;
    e.generation = generation;
    e.status = status;
    e.exception = exception;
    if (!values.empty()) e.values = std::move(values);
    return e;
}

std::size_t bytes_of(const EngineEvent& e) { return ChannelCoalescing<EngineEvent>::bytes(e); }

// Everything waiting, in the order it comes out.
std::vector<EngineEvent> take_waiting(Receiver<EngineEvent>& rx) {
    std::list<EngineEvent> waiting = rx.take_all();
    return {std::make_move_iterator(waiting.begin()), std::make_move_iterator(waiting.end())};
}

// Fills the channel just past its bound with successes of slot 1, counted in `sent`.
void fill_past_bound(Sender<EngineEvent>& tx, std::size_t limit, int& sent) {
    std::size_t waiting = 0;
    while (waiting <= limit) {
        EngineEvent e = result(1, PollStatus::ok, {static_cast<std::uint16_t>(sent), 0});
        waiting += bytes_of(e);
        EXPECT_TRUE(tx.send(std::move(e)));
        ++sent;
    }
}

TEST(WaitingResults, BelowTheBoundEveryResultQueuesInOrder) {
    auto [tx, rx] = make_channel<EngineEvent>(std::size_t{1} << 20);
    for (std::uint16_t i = 0; i < 100; ++i) ASSERT_TRUE(tx.send(result(1 + i % 3, PollStatus::ok, {i})));
    const std::vector<EngineEvent> got = take_waiting(rx);
    ASSERT_EQ(got.size(), 100u);
    for (std::uint16_t i = 0; i < 100; ++i) {
        EXPECT_EQ(got[i].slot, 1u + i % 3);
        EXPECT_EQ(got[i].values, std::vector<std::uint16_t>{i});
        EXPECT_EQ(got[i].replaced.count, 0u);
    }
    EXPECT_EQ(rx.usage().replaced, 0u);
    EXPECT_EQ(rx.usage().waiting_bytes, 0u);
}

// Over the bound, each poll keeps one waiting result: the latest values, and the count and
// failures of all it stands for, so that a receiver counts exactly what the engine sent.
TEST(WaitingResults, OverTheBoundAPollsNextResultFoldsInItsWaitingOneAndComesOutInTheOrderSent) {
    constexpr std::size_t kLimit = 4096;
    auto [tx, rx] = make_channel<EngineEvent>(kLimit);
    int sent = 0;
    fill_past_bound(tx, kLimit, sent);
    const int queued = sent;
    const std::size_t full = rx.usage().waiting_bytes;

    // Slot 1: a timeout, two exceptions 02, then a success; slot 2 (nothing waiting yet)
    // queues once and then coalesces; one-shot replies queue every time.
    ASSERT_TRUE(tx.send(result(1, PollStatus::timeout)));
    ASSERT_TRUE(tx.send(result(2, PollStatus::ok, {7})));
    ASSERT_TRUE(tx.send(result(0, PollStatus::ok)));
    ASSERT_TRUE(tx.send(result(1, PollStatus::exception, {}, 2)));
    ASSERT_TRUE(tx.send(result(2, PollStatus::ok, {8})));
    ASSERT_TRUE(tx.send(result(1, PollStatus::exception, {}, 2)));
    ASSERT_TRUE(tx.send(result(0, PollStatus::timeout)));
    ASSERT_TRUE(tx.send(result(1, PollStatus::ok, {500, 501})));

    const ChannelUsage usage = rx.usage();
    EXPECT_EQ(usage.replaced, 5u);
    EXPECT_LE(usage.peak_bytes, full + 3 * bytes_of(result(2, PollStatus::ok, {7})) + 64)
        << "past the bound only one result per poll and the one-shot replies are added";

    const std::vector<EngineEvent> got = take_waiting(rx);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(queued) - 1 + 1 + 2 + 1);
    // What waits comes out in the order the kept results were sent: a result that replaced
    // another stands where it was sent, after the one-shot replies sent before it.
    struct Kept {
        std::uint64_t slot;
        PollStatus status;
        std::uint64_t replaced;
    };
    const Kept tail[] = {
        {0, PollStatus::ok, 0},
        {2, PollStatus::ok, 1},
        {0, PollStatus::timeout, 0},
        {1, PollStatus::ok, 4},
    };
    for (std::size_t i = 0; i < std::size(tail); ++i) {
        const EngineEvent& e = got[static_cast<std::size_t>(queued) - 1 + i];
        EXPECT_EQ(e.slot, tail[i].slot) << i;
        EXPECT_EQ(e.status, tail[i].status) << i;
        EXPECT_EQ(e.replaced.count, tail[i].replaced) << i;
    }
    EXPECT_EQ(got[static_cast<std::size_t>(queued)].values, std::vector<std::uint16_t>{8});
    // The latest waiting result of slot 1 took the four results before it.
    const EngineEvent& last1 = got.back();
    EXPECT_EQ(last1.values, (std::vector<std::uint16_t>{500, 501}));
    EXPECT_EQ(last1.replaced.failures,
              (std::vector<FailureCount>{{PollStatus::timeout, 0, 1}, {PollStatus::exception, 2, 2}}));
    // A success the replaced one was counts one, not a failure.
    std::uint64_t results = 0;
    for (const EngineEvent& e : got) {
        if (e.slot == 1) results += 1 + e.replaced.count;
    }
    EXPECT_EQ(results, static_cast<std::uint64_t>(queued) + 4);

    // Once taken, results queue again one by one.
    ASSERT_TRUE(tx.send(result(1, PollStatus::ok, {1})));
    ASSERT_TRUE(tx.send(result(1, PollStatus::ok, {2})));
    EXPECT_EQ(rx.take_all().size(), 2u);
}

// A slot freed and taken by a new poll (a new generation) while over the bound: the new
// poll's results never take the old poll's waiting result, its counts nor its values.
TEST(WaitingResults, APollInAReusedSlotNeverTakesTheWaitingResultOfThePollBefore) {
    constexpr std::size_t kLimit = 2048;
    auto [tx, rx] = make_channel<EngineEvent>(kLimit);
    int sent = 0;
    fill_past_bound(tx, kLimit, sent);
    ASSERT_TRUE(tx.send(result(3, PollStatus::timeout, {}, 0, 5)));
    ASSERT_TRUE(tx.send(result(3, PollStatus::timeout, {}, 0, 5)));
    ASSERT_TRUE(tx.send(result(3, PollStatus::ok, {9}, 0, 6)));
    ASSERT_TRUE(tx.send(result(3, PollStatus::ok, {10}, 0, 6)));
    const std::vector<EngineEvent> got = take_waiting(rx);
    ASSERT_GE(got.size(), 2u);
    const EngineEvent& old_poll = got[got.size() - 2];
    EXPECT_EQ(old_poll.generation, 5u);
    EXPECT_EQ(old_poll.replaced, (ReplacedResults{1, {{PollStatus::timeout, 0, 1}}}));
    const EngineEvent& new_poll = got.back();
    EXPECT_EQ(new_poll.generation, 6u);
    EXPECT_EQ(new_poll.status, PollStatus::ok);
    EXPECT_EQ(new_poll.values, std::vector<std::uint16_t>{10});
    EXPECT_EQ(new_poll.replaced, (ReplacedResults{1, {}}));
}

// A failure that replaces a success carries its values, the latest the poll read; a
// chain of replacements keeps adding.
TEST(WaitingResults, AFailureKeepsTheValuesOfTheSuccessItReplaced) {
    constexpr std::size_t kLimit = 2048;
    auto [tx, rx] = make_channel<EngineEvent>(kLimit);
    int sent = 0;
    fill_past_bound(tx, kLimit, sent);
    ASSERT_TRUE(tx.send(result(1, PollStatus::ok, {42, 43})));
    ASSERT_TRUE(tx.send(result(1, PollStatus::checksum)));
    ASSERT_TRUE(tx.send(result(1, PollStatus::checksum)));
    const std::vector<EngineEvent> got = take_waiting(rx);
    const EngineEvent& last = got.back();
    EXPECT_EQ(last.status, PollStatus::checksum);
    EXPECT_EQ(last.values, (std::vector<std::uint16_t>{42, 43}));
    EXPECT_EQ(last.replaced.count, 3u);
    EXPECT_EQ(last.replaced.failures, (std::vector<FailureCount>{{PollStatus::checksum, 0, 1}}));
}

}  // namespace
}  // namespace kestrix
