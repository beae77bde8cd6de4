/*
 * Exercises a channel whose sender can be copied across threads while one receiver drains it.
 * Values come out in the order sent, and the receiver's errors tell apart a queue that is merely
 * empty, a wait that ran out, and a channel whose last sender is gone. Assigning a
 * default-constructed Sender or Receiver is how the tests drop an end on purpose, so the lifetime
 * of each copy decides the expected result.
 */
#include "core/base/channel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestrix {
namespace {

using namespace std::chrono;

TEST(Channel, DeliversInOrderToTheReceiver) {
    auto [tx, rx] = make_channel<std::string>();
    EXPECT_EQ(rx.try_recv().error(), RecvError::empty);
    EXPECT_TRUE(tx.send("a"));
    EXPECT_TRUE(tx.send("b"));
    Sender<std::string> copy = tx;
    EXPECT_TRUE(copy.send("c"));
    { auto gone = std::move(tx); }
    EXPECT_EQ(*rx.try_recv(), "a");
    EXPECT_EQ(*rx.recv(), "b");
    EXPECT_EQ(*rx.recv_for(milliseconds(1)), "c");
    EXPECT_EQ(rx.try_recv().error(), RecvError::empty) << "a copy of the sender is still alive";
}

TEST(Channel, EmptyWhileASenderLivesDisconnectedAfterTheLast) {
    auto [tx, rx] = make_channel<int>();
    Sender<int> copy = tx;
    tx.send(1);
    tx = Sender<int>();
    EXPECT_EQ(*rx.try_recv(), 1);
    EXPECT_EQ(rx.try_recv().error(), RecvError::empty);
    copy.send(2);
    copy = Sender<int>();
    // What was sent before the last sender went is still delivered.
    EXPECT_EQ(*rx.try_recv(), 2);
    EXPECT_EQ(rx.try_recv().error(), RecvError::disconnected);
    EXPECT_EQ(rx.recv().error(), RecvError::disconnected);
    EXPECT_EQ(rx.recv_for(milliseconds(1)).error(), RecvError::disconnected);
}

TEST(Channel, ReceiveWithDeadlineTimesOutOrWakesOnSend) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.recv_for(milliseconds(5)).error(), RecvError::timed_out);
    std::thread sender([tx = tx] {
        std::this_thread::sleep_for(milliseconds(20));
        tx.send(7);
    });
    auto got = rx.recv_for(seconds(10));
    // Joined before the ASSERT, which returns on failure: destroying a joinable std::thread would
    // terminate the process.
    sender.join();
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, 7);
}

TEST(Channel, BlockingReceiveEndsWhenTheLastSenderGoes) {
    auto [tx, rx] = make_channel<int>();
    // Moved, not copied, so the thread holds the only live sender and its reset ends the blocked
    // recv().
    std::thread dropper([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(milliseconds(20));
        tx = Sender<int>();
    });
    EXPECT_EQ(rx.recv().error(), RecvError::disconnected);
    dropper.join();
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto channel = make_channel<int>();
    Sender<int> tx = channel.sender;
    EXPECT_TRUE(tx.send(1));
    channel.receiver = Receiver<int>();
    EXPECT_FALSE(tx.send(2));
    EXPECT_FALSE(Sender<int>().send(3));
}

TEST(Channel, ManyProducersLoseNothing) {
    auto [tx, rx] = make_channel<int>();
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, tx = tx] {
            for (int i = 0; i < kEach; ++i) tx.send(t * kEach + i);
        });
    // Each thread captured its own copy; were this one kept, recv() would never report
    // disconnected and the loop would hang.
    tx = Sender<int>();
    std::set<int> got;
    std::vector<int> last(kThreads, -1);
    for (;;) {
        auto v = rx.recv();
        if (!v) break;
        // Producers send disjoint ranges, so division recovers the sender: t = 2, i = 5 gives
        // 4005, and 4005 / 2000 = 2.
        int t = *v / kEach;
        EXPECT_GT(*v, last[t]) << "each producer's values arrive in order";
        last[t] = *v;
        got.insert(*v);
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(got.size(), std::size_t{kThreads * kEach});
}

}  // namespace
}  // namespace kestrix
