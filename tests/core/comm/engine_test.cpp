/*
 * Runs the engine in its own thread against a scripted slave and checks the three things it
 * produces: frames on the link, results on channels, and per-poll counters. The fixture starts an
 * engine without a connection; attach() installs a fake link, and `slave` then stalls reads, fails
 * them or lists the frames sent. A poll or one-shot given a sender answers on that channel, and
 * one given nullopt answers on the handle's own channel, read with receive_event_for. To fix the
 * order of events across threads, tests stall the slave, wait until a read has started, change the
 * engine's state, and then let the read finish. The last tests use real sockets for connecting,
 * for a close by the peer and for shutdown.
 */
#include "core/comm/engine.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <thread>

#include "tests/support/fake_slave.h"
#include "tests/support/peers.h"
#include "tests/support/sockets.h"

namespace kestrix {
namespace {

using namespace std::chrono;
using test::FakeSlave;
using R = ModbusRequest;

// A scan rate of 0 makes a cyclic poll due again as soon as its turn and the delay between polls
// allow, so tests that need a quiet engine pass a long rate or another mode.
PollSpec read_spec(std::uint8_t unit, std::uint16_t address = 0, std::uint16_t quantity = 2, std::uint32_t scan_ms = 0) {
    PollSpec s;
    s.slave_id = unit;
    s.address = address;
    s.quantity = quantity;
    s.scan_rate_ms = scan_ms;
    s.function = 3;
    return s;
}

// Byte 6 of a Modbus TCP frame is the unit id, after two bytes each for transaction, protocol and
// length. at() throws on a shorter frame, so this does not suit the one-byte raw requests some
// tests send.
std::uint8_t frame_unit(const test::SentFrame& f) { return f.bytes.at(6); }

// Uses EXPECT because ASSERT needs a function returning void. On failure it returns 0, which is no
// poll's slot, so later calls with it change nothing.
std::uint64_t added(EngineHandle& engine, const PollSpec& poll_spec, PollMode mode,
                    std::optional<EventSender> results = std::nullopt) {
    auto slot = add_poll(engine, poll_spec, mode, std::move(results));
    EXPECT_TRUE(slot.ok());
    return slot.ok() ? *slot : 0;
}

class EngineTest : public ::testing::Test {
protected:
    // `slave` is replaced at every call, so a test that attaches in a loop must use the pointer
    // only after that round's call. The timeout matters only for units told not to answer or for
    // stalled reads.
    void attach(std::uint32_t delay_ms = 0, std::uint32_t timeout_ms = 1000) {
        ConnSettings s;
        s.conn_type = ConnType::tcp;
        s.delay_between_polls_ms = delay_ms;
        s.response_timeout_ms = timeout_ms;
        auto [conn, fake] = test::fake_slave_connection(s);
        slave = fake;
        install_connection(*engine, std::move(conn));
    }

    // Returns as soon as an event is there; the five seconds only bound a failing run. A default
    // event is returned on failure so that the caller's own checks still run.
    static EngineEvent next(EventReceiver& rx) {
        auto e = rx.recv_for(seconds(5));
        if (!e) {
            ADD_FAILURE() << "no event";
            return {};
        }
        return std::move(*e);
    }

    // Must stay declared before `engine`: members are initialised in declaration order, and
    // start_engine takes this log.
    std::shared_ptr<TrafficLog> traffic = std::make_shared<TrafficLog>();
    std::shared_ptr<EngineHandle> engine = start_engine(traffic);
    // Null until attach() is called, so tests without a link must not use it.
    FakeSlave* slave = nullptr;
};

TEST_F(EngineTest, SlotsAreHandedOutOnceWithFreshGenerations) {
    auto first = add_poll(*engine, read_spec(1), PollMode::off, std::nullopt);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, 1u);
    EXPECT_EQ(poll_state(*engine, 1)->generation, 1u);
    // The asserted numbers 2, 3 and so on show that slots are given in ascending order, which
    // other tests rely on when they address a slot by a literal number.
    for (std::uint64_t i = 2; i <= kPollSlots; ++i) ASSERT_EQ(*add_poll(*engine, read_spec(1), PollMode::off, std::nullopt), i);
    auto full = add_poll(*engine, read_spec(1), PollMode::off, std::nullopt);
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error(), AddPollError::no_free_slot);

    remove_poll(*engine, 5);
    EXPECT_FALSE(poll_state(*engine, 5).has_value());
    EXPECT_EQ(*add_poll(*engine, read_spec(1), PollMode::off, std::nullopt), 5u);
    // Generations count on across all slots: filling them used 1 to kPollSlots, and the refused
    // add used none, so the poll now in slot 5 gets the next number.
    EXPECT_EQ(poll_state(*engine, 5)->generation, kPollSlots + 1);

    // Slot 0, out-of-range slots and free slots change nothing and count nothing.
    remove_poll(*engine, 7);
    for (std::uint64_t slot : {std::uint64_t{0}, std::uint64_t{7}, std::uint64_t{100}}) {
        set_poll_mode(*engine, slot, PollMode::cyclic);
        poll_once(*engine, slot);
        set_write_data(*engine, slot, {1, 2});
        reset_poll_counters(*engine, slot);
        remove_poll(*engine, slot);
        EXPECT_FALSE(update_poll(*engine, slot, read_spec(2), true));
        EXPECT_EQ(poll_counters(*engine, slot), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
        EXPECT_FALSE(poll_state(*engine, slot).has_value());
    }
}

TEST_F(EngineTest, UnsupportedFunctionCodesAreRefused) {
    // 7 and 17 sit right after the supported codes 6 and 16, and 0 and 255 are the ends of the
    // byte range.
    for (std::uint8_t f : {0, 7, 8, 17, 22, 23, 255}) {
        PollSpec poll_spec = read_spec(1);
        poll_spec.function = f;
        auto added = add_poll(*engine, poll_spec, PollMode::cyclic, std::nullopt);
        ASSERT_FALSE(added.ok()) << int(f);
        EXPECT_EQ(added.error(), AddPollError::unsupported_function);
    }
    std::uint64_t slot = *add_poll(*engine, read_spec(1), PollMode::off, std::nullopt);
    PollSpec bad = read_spec(1);
    bad.function = 8;
    // A refused update must leave the poll with its old definition, which the next line reads back
    // as function 3.
    EXPECT_FALSE(update_poll(*engine, slot, bad, true));
    EXPECT_EQ(poll_state(*engine, slot)->poll_spec.function, 3);
}

TEST(PollRequest, BuiltFromTheDefinitionAndWriteData) {
    // The address is fixed at 100, so the cases differ only in function, quantity, Enron mode and
    // data.
    auto poll_spec = [](std::uint8_t f, std::uint16_t q, bool enron) {
        PollSpec s = read_spec(1, 100, q);
        s.function = f;
        s.enron_mode = enron;
        return s;
    };
    // Longer than any write quantity below, to show which requests cut the data and which keep it
    // whole.
    const std::vector<std::uint16_t> five{1, 2, 3, 4, 5};
    struct Case {
        PollSpec poll_spec;
        std::vector<std::uint16_t> data;
        ModbusRequest want;
    };
    // Enron mode doubles the quantity of register reads, 10 becoming 20, and stops at 0xFFFF where
    // 40000 would become 80000; coil reads ignore it. Single writes take the first word, or zero
    // without data, and any nonzero word sets a coil. Multiple writes cut the data to the
    // quantity, except the Enron write, which keeps all five words beside its quantity of 2.
    const Case cases[] = {
        {poll_spec(1, 10, true), {}, R::Read{1, 100, 10}},
        {poll_spec(3, 10, false), {}, R::Read{3, 100, 10}},
        {poll_spec(3, 10, true), {}, R::Read{3, 100, 20}},
        {poll_spec(4, 40000, true), {}, R::Read{4, 100, 0xFFFF}},
        {poll_spec(5, 1, false), {}, R::WriteSingleCoil{100, false}},
        {poll_spec(5, 1, false), {7}, R::WriteSingleCoil{100, true}},
        {poll_spec(6, 1, false), {}, R::WriteSingleRegister{100, 0}},
        {poll_spec(6, 1, false), {9, 8}, R::WriteSingleRegister{100, 9}},
        {poll_spec(15, 3, false), {1, 0}, R::WriteMultipleCoils{100, {1, 0}}},
        {poll_spec(15, 3, false), five, R::WriteMultipleCoils{100, {1, 2, 3}}},
        {poll_spec(16, 2, false), five, R::WriteMultipleRegisters{100, {1, 2}}},
        {poll_spec(16, 2, true), five, R::WriteMultipleRegistersEnron{100, 2, five}},
    };
    for (const auto& c : cases) EXPECT_EQ(build_poll_request(c.poll_spec, c.data), c.want) << int(c.poll_spec.function);
}

TEST_F(EngineTest, WritePollWaitsForItsDataThenRunsWithIt) {
    attach();
    auto [tx, rx] = make_channel<EngineEvent>();
    PollSpec poll_spec = read_spec(1, 40);
    poll_spec.function = 6;
    std::uint64_t slot = *add_poll(*engine, poll_spec, PollMode::cyclic, tx);
    // The poll has no data yet, so asking for one read changes its mode to one_read but sends
    // nothing; the request stays open until data arrives.
    poll_once(*engine, slot);
    // Time enough for the engine to send a frame if it did not hold the poll back; without the
    // pause the zero count below would prove nothing.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(slave->frame_count(), 0u);
    EXPECT_FALSE(poll_state(*engine, slot)->ready);
    EXPECT_EQ(poll_state(*engine, slot)->mode, PollMode::one_read);

    set_write_data(*engine, slot, {0x1234});  // wakes the idle engine
    EngineEvent e = next(rx);
    EXPECT_EQ(e.slot, slot);
    EXPECT_EQ(e.status, PollStatus::ok);
    EXPECT_FALSE(e.values.has_value()) << "a write carries no values";
    EXPECT_TRUE(e.response_pdu.empty() && e.sent_frame.empty() && e.received_frame.empty());
    auto frames = slave->frames();
    ASSERT_EQ(frames.size(), 1u);
    // Skips the 7-byte header and compares the PDU: function 6, address 40 as 00 28, then the
    // value 0x1234, high byte first.
    EXPECT_EQ(Bytes(frames[0].bytes.begin() + 7, frames[0].bytes.end()), Bytes({0x06, 0x00, 40, 0x12, 0x34}));
    auto state = *poll_state(*engine, slot);
    EXPECT_EQ(state.mode, PollMode::off) << "one read ends switched off";
    EXPECT_TRUE(state.last_values.empty());
    EXPECT_EQ(state.last_status, PollStatus::ok);
    // The pair is transactions first, successes second.
    EXPECT_EQ(poll_counters(*engine, slot), std::make_pair(std::uint64_t{1}, std::uint64_t{1}));
}

TEST_F(EngineTest, ReadPollDeliversValuesAndCounts) {
    attach();
    std::uint64_t slot = *add_poll(*engine, read_spec(1, 10, 3), PollMode::one_read, std::nullopt);
    auto e = receive_event_for(*engine, seconds(5));
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e->slot, slot);
    EXPECT_EQ(e->status, PollStatus::ok);
    // The fake slave answers a holding register with its own address, so three registers from 10
    // read 10, 11, 12.
    EXPECT_EQ(e->values, std::vector<std::uint16_t>({10, 11, 12}));
    EXPECT_EQ(poll_state(*engine, slot)->last_values, std::vector<std::uint16_t>({10, 11, 12}));
    auto log = traffic_snapshot(*traffic);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].dir, kTrafficTx);
    EXPECT_EQ(log[1].dir, kTrafficRx);
    EXPECT_EQ(log[0].bytes, slave->frames()[0].bytes);

    reset_poll_counters(*engine, slot);
    EXPECT_EQ(poll_counters(*engine, slot), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
    // The poll was in one_read mode, so one event is all it delivers; a second would mean it ran
    // again.
    EXPECT_EQ(try_receive_event(*engine).error(), RecvError::empty);
}

// The engine sleeps until the next poll is due; whatever makes a poll due earlier wakes it.
TEST_F(EngineTest, SwitchingOnFromOffOrPollingOnceRunsAtOnce) {
    attach();
    auto [tx, rx] = make_channel<EngineEvent>();
    // With a scan rate of a minute, any result after the first must come from a mode change and
    // not from the timer.
    std::uint64_t slot = added(*engine, read_spec(1, 0, 1, 60000), PollMode::cyclic, tx);
    next(rx);
    set_poll_mode(*engine, slot, PollMode::cyclic);  // on to on: the timing stays
    EXPECT_EQ(rx.recv_for(milliseconds(100)).error(), RecvError::timed_out);
    set_poll_mode(*engine, slot, PollMode::off);
    // Going through off drops the remaining wait, so the poll is due at once, unlike setting
    // cyclic on a poll that is already on.
    set_poll_mode(*engine, slot, PollMode::cyclic);
    next(rx);
    // Works on a cyclic poll that is still waiting for its minute, and replaces the cyclic mode:
    // after this read the poll is off.
    poll_once(*engine, slot);
    next(rx);
    EXPECT_EQ(rx.recv_for(milliseconds(100)).error(), RecvError::timed_out) << "one read, then off";
    EXPECT_EQ(poll_state(*engine, slot)->mode, PollMode::off);
    EXPECT_EQ(slave->frame_count(), 3u);
}

TEST_F(EngineTest, PollsTakeTurnsSeparatedByTheDelay) {
    attach(20);
    added(*engine, read_spec(1), PollMode::cyclic, std::nullopt);
    added(*engine, read_spec(2), PollMode::cyclic, std::nullopt);
    ASSERT_TRUE(slave->wait_frames(6));
    auto frames = slave->frames();
    // Units alternate: index 0 is unit 1, index 1 is unit 2, index 2 is unit 1 again.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(frame_unit(frames[i]), i % 2 + 1) << i;
    for (std::size_t i = 1; i < 6; ++i) EXPECT_GE(frames[i].time - frames[i - 1].time, milliseconds(20)) << i;
}

TEST_F(EngineTest, RoundRobinStartsAfterTheSlotPolledLast) {
    attach();
    for (int i = 1; i <= 10; ++i) added(*engine, read_spec(static_cast<std::uint8_t>(i)), PollMode::off, std::nullopt);
    // Slots 3 and 10 remain, and since each unit id equals its slot number, the unit in a frame
    // tells which slot was polled.
    for (std::uint64_t s : {1, 2, 4, 5, 6, 7, 8, 9}) remove_poll(*engine, s);
    poll_once(*engine, 3);
    ASSERT_TRUE(slave->wait_frames(1));
    ASSERT_TRUE(receive_event_for(*engine, seconds(5)).ok());

    // Hold the engine in a one-shot while both polls fall due.
    slave->stall(true);
    ASSERT_TRUE(submit_one_shot(*engine, {OneShotRequest::Modbus{20, R::Read{3, 0, 1}}}, std::nullopt));
    // The first read belonged to slot 3 and the second is the one-shot's, so from here the engine
    // is busy and both polls below become due before it can choose between them.
    ASSERT_TRUE(slave->wait_read_started(2));
    poll_once(*engine, 3);
    poll_once(*engine, 10);
    slave->stall(false);
    ASSERT_TRUE(slave->wait_frames(4));
    auto frames = slave->frames();
    EXPECT_EQ(frame_unit(frames[1]), 20);
    // The search starts at slot 4 and wraps round, so it meets 10 before 3. The one-shot in
    // between does not move the starting point.
    EXPECT_EQ(frame_unit(frames[2]), 10) << "slot 10 comes before slot 3 after slot 3 was polled";
    EXPECT_EQ(frame_unit(frames[3]), 3);
}

TEST_F(EngineTest, OneShotGoesFirstAndTheMailboxHoldsOne) {
    attach();
    auto [tx, rx] = make_channel<EngineEvent>();
    slave->stall(true);
    added(*engine, read_spec(1), PollMode::cyclic, std::nullopt);
    ASSERT_TRUE(slave->wait_read_started());  // a poll transaction is running
    ASSERT_TRUE(submit_one_shot(*engine, {OneShotRequest::Modbus{7, R::Read{4, 5, 2}}}, tx));
    // The first request is still in the mailbox, as the engine is held in the poll's read; a
    // second is refused and not queued.
    EXPECT_FALSE(submit_one_shot(*engine, {OneShotRequest::Raw{{1, 2}}}, tx)) << "pending";
    slave->stall(false);

    // The cyclic poll was added without a sender, so its results go to the handle's channel and
    // `rx` carries one-shot replies alone.
    EngineEvent reply = next(rx);
    EXPECT_EQ(reply.slot, 0u);
    EXPECT_EQ(reply.status, PollStatus::ok);
    EXPECT_EQ(reply.values, std::vector<std::uint16_t>({10005, 10006}));
    // Function 4, a byte count of 4, then 10005 as 27 15 and 10006 as 27 16. The fake slave
    // answers input registers with 10000 plus the address, which tells them from holding
    // registers.
    EXPECT_EQ(reply.response_pdu, Bytes({0x04, 0x04, 0x27, 0x15, 0x27, 0x16}));
    auto frames = slave->frames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frame_unit(frames[1]), 7) << "served before the due poll";
    EXPECT_EQ(reply.sent_frame, frames[1].bytes);
    // A 7-byte header and the 6-byte PDU above.
    EXPECT_EQ(reply.received_frame.size(), 7u + 6u);
    EXPECT_TRUE(submit_one_shot(*engine, {OneShotRequest::Modbus{7, R::Read{4, 5, 2}}}, tx)) << "free again";
    EXPECT_EQ(next(rx).slot, 0u);
}

TEST_F(EngineTest, OneShotWithoutChannelRepliesOnTheHandleChannel) {
    attach();
    ASSERT_TRUE(submit_one_shot(*engine, {OneShotRequest::Modbus{1, R::WriteSingleRegister{3, 9}}}, std::nullopt));
    auto e = receive_event_for(*engine, seconds(5));
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e->slot, 0u);
    EXPECT_EQ(e->status, PollStatus::ok);
    // A one-shot write reports an empty list, whereas a write poll leaves `values` unset; callers
    // can tell the two apart.
    EXPECT_EQ(e->values, std::vector<std::uint16_t>{}) << "present, empty";
}

TEST_F(EngineTest, ResultOfARemovedPollIsDropped) {
    attach();
    slave->stall(true);
    std::uint64_t old_slot = *add_poll(*engine, read_spec(1), PollMode::one_read, std::nullopt);
    ASSERT_TRUE(slave->wait_read_started());
    remove_poll(*engine, old_slot);
    // The new poll takes the same slot while the old one's read is still running, so the slot
    // number alone cannot tell whose result arrives. It is off, so it adds no event or count of
    // its own.
    std::uint64_t new_slot = *add_poll(*engine, read_spec(2), PollMode::off, std::nullopt);
    ASSERT_EQ(new_slot, old_slot);
    // And a redefined poll does not take the old definition's result either.
    slave->stall(false);
    // Serves as a marker: it runs after the stalled poll and replies on the same channel, so a
    // poll result wrongly delivered would come out before it.
    ASSERT_TRUE(submit_one_shot(*engine, {OneShotRequest::Raw{{0}}}, std::nullopt));
    auto e = receive_event_for(*engine, seconds(5));
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e->slot, 0u) << "the first event is the one-shot's: the poll's result was dropped";
    EXPECT_EQ(poll_counters(*engine, new_slot), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
    EXPECT_EQ(poll_state(*engine, new_slot)->last_status, std::nullopt);
}

TEST_F(EngineTest, RedefinedPollDropsTheOldResult) {
    attach();
    slave->stall(true);
    std::uint64_t slot = *add_poll(*engine, read_spec(1), PollMode::one_read, std::nullopt);
    ASSERT_TRUE(slave->wait_read_started());
    // The definition changes in the middle of the transaction. Switching the poll off afterwards
    // keeps the new definition from running and adding a count of its own.
    ASSERT_TRUE(update_poll(*engine, slot, read_spec(2), true));
    set_poll_mode(*engine, slot, PollMode::off);
    slave->stall(false);
    ASSERT_TRUE(submit_one_shot(*engine, {OneShotRequest::Raw{{0}}}, std::nullopt));
    auto e = receive_event_for(*engine, seconds(5));
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e->slot, 0u);
    // The dropped transaction is not counted either, although its frame went out.
    EXPECT_EQ(poll_counters(*engine, slot).first, 0u);
}

TEST_F(EngineTest, StopOnErrorSwitchesThePollOff) {
    // The unit ignored below never answers, so the short timeout is what ends its transaction.
    attach(0, 50);
    slave->ignore_unit(9);
    auto [tx, rx] = make_channel<EngineEvent>();
    PollSpec poll_spec = read_spec(9);
    poll_spec.stop_on_error = true;
    std::uint64_t slot = *add_poll(*engine, poll_spec, PollMode::cyclic, tx);
    EngineEvent e = next(rx);
    EXPECT_EQ(e.status, PollStatus::timeout);
    EXPECT_FALSE(e.values.has_value());
    auto state = *poll_state(*engine, slot);
    EXPECT_EQ(e.generation, state.generation) << "a result names the poll it belongs to";
    EXPECT_EQ(state.mode, PollMode::off);
    EXPECT_EQ(state.last_status, PollStatus::timeout);
    // A timeout counts as a transaction but not as a success.
    EXPECT_EQ(poll_counters(*engine, slot), std::make_pair(std::uint64_t{1}, std::uint64_t{0}));
}

// Results left unread past the bound: each poll keeps one waiting result whose counts add
// up to exactly the transactions the engine made, its failures among them; one-shot
// replies are all kept; what waits stays within the bound and one result per poll.
TEST_F(EngineTest, UnreadResultsPastTheBoundAddUpToTheCountersAndKeepEveryOneShotReply) {
    constexpr std::size_t kLimit = 32 * 1024;
    // With a timeout of 1 ms the silent unit fails quickly, so both polls pile up results fast
    // enough to pass the bound.
    attach(0, 1);
    slave->ignore_unit(9);
    auto [tx, rx] = make_channel<EngineEvent>(kLimit);
    const std::uint64_t good = added(*engine, read_spec(1, 10, 3, 0), PollMode::cyclic, tx);
    const std::uint64_t silent = added(*engine, read_spec(9, 0, 3, 0), PollMode::cyclic, tx);
    // Waits until the channel has replaced that many results in total. The count grows because
    // nothing reads `rx` until the polls are off.
    auto passed = [&](std::uint64_t replaced) {
        const auto end = steady_clock::now() + seconds(30);
        while (rx.usage().replaced < replaced && steady_clock::now() < end) std::this_thread::sleep_for(milliseconds(1));
        return rx.usage().replaced >= replaced;
    };
    ASSERT_TRUE(passed(500));
    // Three one-shot requests while the results coalesce, each after the last was served.
    int one_shots = 0;
    for (const auto end = steady_clock::now() + seconds(30); one_shots < 3 && steady_clock::now() < end;) {
        // A refusal means the previous request is still waiting in the mailbox, so it is tried
        // again after a pause and not counted.
        if (submit_one_shot(*engine, {OneShotRequest::Modbus{1, R::Read{3, 0, 1}}}, tx)) ++one_shots;
        else std::this_thread::sleep_for(milliseconds(1));
    }
    ASSERT_EQ(one_shots, 3);
    // Another 500 replacements after the requests, so that the replies have to survive coalescing
    // both before and after them.
    ASSERT_TRUE(passed(rx.usage().replaced + 500));
    set_poll_mode(*engine, good, PollMode::off);
    set_poll_mode(*engine, silent, PollMode::off);
    const ChannelUsage usage = rx.usage();
    EXPECT_LE(usage.peak_bytes, kLimit + 2 * 1024) << "the bound, one result per poll and the replies";

    // Every transaction is accounted for once the last ones have arrived.
    std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> seen;  // slot -> (results, failures)
    std::optional<std::vector<std::uint16_t>> last_values;
    int replies = 0;
    // Reads the counters afresh every time, because a transaction already running when the polls
    // were switched off may still finish and raise them.
    auto all_seen = [&] {
        return seen[good].first == poll_counters(*engine, good).first &&
               seen[silent].first == poll_counters(*engine, silent).first && replies == 3;
    };
    for (const auto end = steady_clock::now() + seconds(10); !all_seen() && steady_clock::now() < end;) {
        for (const EngineEvent& e : rx.take_all()) {
            if (e.slot == 0) {
                ++replies;
                continue;
            }
            auto& [results, failures] = seen[e.slot];
            // An event stands for itself and for those it replaced: with a replaced count of 4 it
            // adds 5 results.
            results += 1 + e.replaced.count;
            failures += (e.status != PollStatus::ok ? 1 : 0);
            // The failures listed here are those of replaced results; the event's own status was
            // counted just above, so nothing is counted twice.
            for (const FailureCount& f : e.replaced.failures) failures += f.count;
            // Events come out in the order sent, so the last assignment holds the newest values.
            if (e.slot == good) last_values = e.values;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_TRUE(all_seen());
    EXPECT_EQ(seen[good].second, 0u);
    const auto [silent_tx, silent_ok] = poll_counters(*engine, silent);
    EXPECT_EQ(silent_ok, 0u);
    // Every transaction with the silent unit failed, so its failures must equal its transactions
    // exactly, with none lost in the folding.
    EXPECT_EQ(seen[silent].second, silent_tx);
    EXPECT_EQ(last_values, (std::vector<std::uint16_t>{10, 11, 12}));
}

TEST_F(EngineTest, WithoutConnectionPollsReportNoConnectionUncounted) {
    EXPECT_FALSE(is_connected(*engine));
    auto [tx, rx] = make_channel<EngineEvent>();
    std::uint64_t slot = *add_poll(*engine, read_spec(1, 0, 2, 10), PollMode::cyclic, tx);
    EXPECT_EQ(next(rx).status, PollStatus::no_connection);
    EXPECT_EQ(next(rx).status, PollStatus::no_connection);
    // Both reports were made without a transaction, so neither shows in the counters or in the
    // traffic.
    EXPECT_EQ(poll_counters(*engine, slot).first, 0u);
    EXPECT_TRUE(traffic_snapshot(*traffic).empty());
}

// A client that wakes the engine all the time must not shorten the delay between polls nor
// the back-off after a read error.
TEST_F(EngineTest, DelaysRunToTheirEndDespiteWakeUps) {
    struct Case {
        std::uint32_t delay_ms;
        bool read_errors;
        milliseconds min_gap;
    };
    // In the first case the back-off of 250 ms must win over the 20 ms delay; in the second no
    // read fails and the delay alone sets the gap.
    for (const Case& c : {Case{20, true, milliseconds(250)}, Case{150, false, milliseconds(150)}}) {
        SCOPED_TRACE(c.delay_ms);
        attach(c.delay_ms);
        slave->fail_reads(c.read_errors);
        std::uint64_t slot = *add_poll(*engine, read_spec(1), PollMode::cyclic, std::nullopt);
        std::atomic<bool> done{false};
        std::thread waker([&] {
            while (!done) {
                // Setting a cyclic poll to cyclic leaves its timing alone, so all it can do is
                // wake the engine, here dozens of times within one delay.
                set_poll_mode(*engine, slot, PollMode::cyclic);
                std::this_thread::sleep_for(milliseconds(2));
            }
        });
        // Kept in a variable and asserted after the join: a failing ASSERT returns from the test,
        // and destroying a std::thread that is still joinable terminates the program.
        bool got = slave->wait_frames(3);
        done = true;
        waker.join();
        remove_poll(*engine, slot);
        ASSERT_TRUE(got);
        auto frames = slave->frames();
        for (std::size_t i = 1; i < 3; ++i) EXPECT_GE(frames[i].time - frames[i - 1].time, c.min_gap) << i;
    }
}

// A poll that fails on the link backs off alone: its next turn comes no sooner than 250 ms
// after the failure, nor sooner than its scan rate says, while the other polls take theirs;
// every exchange, failed or not, is followed by the delay between polls.
TEST_F(EngineTest, AFailingPollBacksOffAloneWhileTheOthersTakeTheirTurns) {
    struct Case {
        std::uint32_t scan_ms;
        milliseconds min_gap;
    };
    // The gap is the longer of back-off and scan rate: 250 ms against a rate of 0, but 400 ms
    // against a rate of 400.
    for (const Case& c : {Case{0, milliseconds(250)}, Case{400, milliseconds(400)}}) {
        SCOPED_TRACE(c.scan_ms);
        attach(20);
        slave->fail_reads_of(9);
        const std::uint64_t failing = added(*engine, read_spec(9, 0, 2, c.scan_ms), PollMode::cyclic);
        const std::uint64_t good = added(*engine, read_spec(1), PollMode::cyclic);
        // Returns positions in the frame list, not times, so that the frames of the good poll
        // between two attempts can be counted.
        auto failed_attempts = [&] {
            std::vector<std::size_t> at;
            auto frames = slave->frames();
            for (std::size_t i = 0; i < frames.size(); ++i)
                if (frame_unit(frames[i]) == 9) at.push_back(i);
            return at;
        };
        for (const auto end = steady_clock::now() + seconds(10); failed_attempts().size() < 3 && steady_clock::now() < end;)
            slave->wait_frames(slave->frame_count() + 1, seconds(1));
        remove_poll(*engine, failing);
        remove_poll(*engine, good);
        const auto at = failed_attempts();
        ASSERT_GE(at.size(), 3u);
        const auto frames = slave->frames();
        for (std::size_t k = 1; k < 3; ++k) {
            EXPECT_GE(frames[at[k]].time - frames[at[k - 1]].time, c.min_gap) << k;
            // With attempts at positions 0 and 12, 11 frames lie between. At a 20 ms delay about
            // that many fit into 250 ms; asking for 3 leaves room for a slow machine.
            EXPECT_GE(at[k] - at[k - 1] - 1, 3u) << "the good poll goes on polling meanwhile";
        }
        // Includes the frames right after a failed exchange, so a failure that skipped the delay
        // would show here.
        for (std::size_t i = 1; i <= at[2]; ++i)
            EXPECT_GE(frames[i].time - frames[i - 1].time, milliseconds(20)) << "the delay between polls, " << i;
    }
}

// When the link dies, every poll reports it in its first turn, not one after another at the
// pace of the back-off; and while it stays down none is asked again sooner than 250 ms after
// its failure, so nothing spins.
TEST_F(EngineTest, ADeadLinkReachesEveryPollAtOnceAndNoneIsAskedMoreOftenThanEvery250Ms) {
    struct Case {
        const char* name;
        bool link;  // a link whose every read fails (a serial adapter pulled out), or none
        PollStatus status;
    };
    for (const Case& c : {Case{"no link", false, PollStatus::no_connection}, Case{"failing reads", true, PollStatus::read}}) {
        SCOPED_TRACE(c.name);
        // Every case needs an engine without a connection and without polls; assigning also drops
        // the previous handle, which stops that engine's thread.
        engine = start_engine(traffic);
        if (c.link) {
            attach(0);
            slave->fail_reads(true);
        }
        auto [tx, rx] = make_channel<EngineEvent>();
        const auto start = steady_clock::now();
        for (int i = 0; i < 20; ++i) added(*engine, read_spec(1, 0, 2, 0), PollMode::cyclic, tx);
        std::map<std::uint64_t, int> reports;
        // `reports` keeps its counts between calls, so `times` is a total since the start: the
        // second call below asks for three in all, not three more.
        auto each_reported = [&](int times, steady_clock::duration limit) {
            auto done = [&] {
                return reports.size() == 20 && std::ranges::all_of(reports, [&](const auto& r) { return r.second >= times; });
            };
            for (const auto end = steady_clock::now() + limit; !done();) {
                if (steady_clock::now() >= end) return false;
                // Waits in short steps so that the time limit is checked even when no event comes.
                auto e = rx.recv_for(milliseconds(50));
                if (!e) continue;
                EXPECT_EQ(e->status, c.status);
                ++reports[e->slot];
            }
            return true;
        };
        // One report per 250 ms would take about 5 seconds for 20 polls, so the limit of 2 seconds
        // passes only if they do not wait for one another.
        ASSERT_TRUE(each_reported(1, seconds(2))) << reports.size() << " of 20 polls reported";
        ASSERT_TRUE(each_reported(3, seconds(10)));
        // One report at once and one more for every full 250 ms: after 600 ms that is 1 + 2 = 3.
        // The clock started before the polls were added, so the bound errs on the generous side.
        const int most = 1 + static_cast<int>((steady_clock::now() - start) / milliseconds(250));
        for (const auto& [slot, n] : reports) EXPECT_LE(n, most) << "poll " << slot;
    }
}

TEST_F(EngineTest, IsConnectedDoesNotWaitForARunningTransaction) {
    attach(0, 10000);
    slave->stall(true);
    added(*engine, read_spec(1), PollMode::one_read, std::nullopt);
    ASSERT_TRUE(slave->wait_read_started());
    EXPECT_TRUE(is_connected(*engine));
    // Proves the order: is_connected has already returned while the stalled read has delivered
    // nothing yet.
    EXPECT_EQ(try_receive_event(*engine).error(), RecvError::empty) << "the transaction is still running";
    slave->stall(false);
    ASSERT_TRUE(receive_event_for(*engine, seconds(5)).ok());

    disconnect(*engine);
    EXPECT_FALSE(is_connected(*engine));
}

TEST_F(EngineTest, PeerCloseIsSeenAndRawBytesNotSentStayOutOfTheTraffic) {
    attach();
    EXPECT_TRUE(is_connected(*engine));
    slave->close_by_peer();
    auto [tx, rx] = make_channel<EngineEvent>();
    ASSERT_TRUE(submit_one_shot(*engine, {OneShotRequest::Raw{{0xAA, 0xBB}}}, tx));
    EngineEvent e = next(rx);
    EXPECT_EQ(e.status, PollStatus::connection_closed);
    EXPECT_EQ(e.sent_frame, Bytes({0xAA, 0xBB})) << "the reply still shows what was to be sent";
    EXPECT_TRUE(traffic_snapshot(*traffic).empty()) << "nothing went out on the link";
    EXPECT_EQ(slave->frame_count(), 0u);
    EXPECT_FALSE(is_connected(*engine));
}

// A device that closes its TCP link (a reboot, an idle time-out): the socket is
// closed at once, the link counts as gone, and polls report no connection at a
// calm pace instead of failing on the closed link as fast as they can.
TEST_F(EngineTest, APeerClosedLinkIsClosedAndTreatedAsDisconnected) {
    test::LoopbackTcp device(true);
    ConnSettings s;
    s.conn_type = ConnType::tcp;
    s.host = "127.0.0.1";
    s.port = device.port();
    s.delay_between_polls_ms = 0;
    ASSERT_TRUE(connect(*engine, s).ok());
    const int server = device.accept_one();
    ASSERT_GE(server, 0);
    ::shutdown(server, SHUT_WR);  // the device closes its side

    auto [tx, rx] = make_channel<EngineEvent>();
    added(*engine, read_spec(1, 0, 1, 0), PollMode::cyclic, tx);
    // The first poll finds the closed link and reports it as such; the engine then drops the link,
    // so the later results are no_connection.
    EXPECT_EQ(next(rx).status, PollStatus::connection_closed);
    EXPECT_FALSE(is_connected(*engine));
    // Our side is closed too: the device reads the end of the stream.
    pollfd p{server, POLLIN, 0};
    // The descriptor becomes readable when the engine's side closes; recv returning 0 then marks
    // the end of the stream and not data.
    ASSERT_EQ(::poll(&p, 1, 2000), 1) << "the socket stays open (CLOSE-WAIT)";
    char byte;
    EXPECT_EQ(::recv(server, &byte, 1, 0), 0);
    ::close(server);

    std::this_thread::sleep_for(milliseconds(600));
    int results = 0;
    while (auto e = rx.try_recv()) {
        EXPECT_EQ(e->status, PollStatus::no_connection);
        ++results;
    }
    // At one report per 250 ms, two or three fit into the 600 ms; a poll with scan rate 0 and no
    // back-off would give far more than four.
    EXPECT_LE(results, 4);
}

TEST_F(EngineTest, ConnectOpensTheLinkAndTakesItsDelay) {
    test::PeerOptions options;
    options.kind = test::PeerKind::tcp;
    auto peer = test::ModbusPeer::start(options);
    ASSERT_TRUE(peer);
    ConnSettings settings = peer->settings();
    // Above the limit on purpose: the engine works with 1000 ms, while the settings it hands back
    // still say 5000.
    settings.delay_between_polls_ms = 5000;
    ASSERT_TRUE(connect(*engine, settings).ok());
    EXPECT_TRUE(is_connected(*engine));
    EXPECT_EQ(engine_conn_settings(*engine), settings) << "the caller's record, as given";
    EXPECT_EQ(delay_between_polls(*engine), 1000u) << "at most one second";

    std::uint64_t slot = *add_poll(*engine, read_spec(1, 100, 4), PollMode::one_read, std::nullopt);
    auto e = receive_event_for(*engine, seconds(5));
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e->slot, slot);
    EXPECT_EQ(e->values, std::vector<std::uint16_t>({100, 101, 102, 103}));

    // A failed connect leaves the open link and the settings as they were.
    test::LoopbackTcp refusing(false);
    ConnSettings bad = settings;
    bad.port = refusing.port();
    // Differs from the delay in force, so the last check would reveal a failed connect that had
    // already taken over its settings.
    bad.delay_between_polls_ms = 7;
    auto failed = connect(*engine, bad);
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("Connection failed"), std::string::npos) << failed.error();
    EXPECT_TRUE(is_connected(*engine));
    EXPECT_EQ(engine_conn_settings(*engine), settings);
    EXPECT_EQ(delay_between_polls(*engine), 1000u);
}

TEST(EngineLifetime, DroppingTheHandleStopsTheThreadAndDisconnectsTheChannel) {
    auto traffic = std::make_shared<TrafficLog>();
    auto engine = start_engine(traffic);
    auto [tx, rx] = make_channel<EngineEvent>();
    added(*engine, read_spec(1, 0, 1, 0), PollMode::cyclic, tx);  // no connection: events at once
    // Gives up the test's own sender, so the engine's copy is the last one and the channel can
    // disconnect only when the engine lets go of it.
    tx = EventSender();
    ASSERT_TRUE(rx.recv_for(seconds(5)).ok());
    engine.reset();
    // Results sent before the engine stopped are still waiting and come out first; the disconnect
    // is seen once they are drained. A thread that kept running would end in timed_out or go on
    // delivering.
    for (;;) {
        auto e = rx.recv_for(seconds(5));
        if (!e) {
            EXPECT_EQ(e.error(), RecvError::disconnected);
            break;
        }
    }
}

}  // namespace
}  // namespace kestrix
