/*
 * Tests the control interface the way a client uses it: named commands with JSON arguments, reply
 * texts and queued events. Most tests make documents that the engine leaves alone, feed results
 * into their engine slots by hand and then let a call pump them, because a result reaches its
 * document only when the API is pumped. Events are collected only while subscribed and are handed
 * over once, so the order of feeding, subscribing and reading is part of each test. The last tests
 * use a live peer, a fake slave and a second thread.
 */
#include "core/control/control_api.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/control/control_commands.h"
#include "tests/support/control_fixture.h"
#include "tests/support/peers.h"

namespace kestrix {
namespace {

class ControlApiTest : public test::ControlFixture {
protected:
    // A holding-register document that the engine does not poll, so that the
    // test alone feeds it results.
    std::uint32_t quiet_doc(std::uint32_t quantity = 10, bool stop_on_error = false) {
        // Unit 1, function 03 and a scan time of 1000 ms, as the caption test further down reads
        // back from the title.
        PollWindow w = new_poll_window(1, 3, 0, quantity, 1000);
        w.StopOnError = stop_on_error;
        auto id = api->create_control_doc(std::move(w), PollMode::off);
        // A function that returns a value cannot use ASSERT, so a failure is recorded and 0 is
        // returned; document ids start at 1.
        EXPECT_TRUE(id.ok());
        return id.ok() ? *id : 0;
    }
    // Pumps waiting results and empties the event queue, so a second call without new input
    // returns nothing. Compact text makes a mismatch readable.
    std::vector<std::string> events() {
        std::vector<std::string> out;
        for (const Json& e : api->poll_events()) out.push_back(to_json_compact(e));
        return out;
    }
};

// Closing document 1 does not free its number: the next one is 3. An id given as text with blanks
// around it is accepted, a fraction is not.
TEST_F(ControlApiTest, DocumentIdsAreNeverReused) {
    EXPECT_EQ(quiet_doc(), 1u);
    EXPECT_EQ(quiet_doc(), 2u);
    EXPECT_EQ(run("doc.close", R"({"doc":1})"), "null");
    EXPECT_EQ(quiet_doc(), 3u);
    EXPECT_EQ(run("doc.close", R"({"doc":" 2 "})"), "null");
    EXPECT_EQ(run("doc.close", R"({"doc":2})"), "unknown_doc: no document 2");
    // Beyond 32 bits: never the document whose low bits match.
    EXPECT_EQ(run("doc.close", R"({"doc":4294967299})"), "unknown_doc: no document 4294967299");
    EXPECT_EQ(run("doc.close", R"({"doc":1.5})"), "bad_argument: doc must be an integer");
    // 4294967299 is 2 to the power of 32 plus 3, so cutting it to 32 bits would have closed this
    // document.
    EXPECT_NE(api->document(3), nullptr);
}

// A change event lists only the indices that differ from the stored values. The first result, fed
// before subscribing, left 5 at index 3; the next brings 6 there and 9 at index 7, hence [3,7].
// The same values again give a result event but no change event, and errors change no values.
TEST_F(ControlApiTest, ResultsReachTheirDocumentsWithEventsOnlyWhileSubscribed) {
    const auto a = quiet_doc(), b = quiet_doc(4);
    feed(slot_of(a), PollStatus::ok, std::vector<std::uint16_t>{0, 0, 0, 5, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(doc(a).window.table.values[3], 5);  // applied all the same

    EXPECT_EQ(run("app.subscribe"), "null");
    feed(slot_of(b), PollStatus::ok, std::vector<std::uint16_t>{1, 2, 3, 4});
    feed(slot_of(a), PollStatus::ok, std::vector<std::uint16_t>{0, 0, 0, 6, 0, 0, 0, 9, 0, 0});
    feed(slot_of(a), PollStatus::ok, std::vector<std::uint16_t>{0, 0, 0, 6, 0, 0, 0, 9, 0, 0});
    feed(slot_of(a), PollStatus::timeout);
    feed(slot_of(b), PollStatus::exception, std::nullopt, 2);
    const std::vector<std::string> want{
        R"({"doc":2,"event":"doc.result","result":0,"symbol":"ok"})",
        R"({"doc":2,"event":"doc.data_changed","indices":[0,1,2,3]})",
        R"({"doc":1,"event":"doc.result","result":0,"symbol":"ok"})",
        R"({"doc":1,"event":"doc.data_changed","indices":[3,7]})",
        R"({"doc":1,"event":"doc.result","result":0,"symbol":"ok"})",
        R"({"doc":1,"event":"doc.result","result":1,"symbol":"timeout"})",
        R"({"doc":2,"event":"doc.result","result":130,"symbol":"exception"})",
    };
    EXPECT_EQ(events(), want);
    EXPECT_TRUE(events().empty());  // handed over once
    EXPECT_EQ(doc(a).window.table.values[7], 9);  // the error left the values
    EXPECT_EQ(run("app.subscribe", R"({"on":false})"), "null");
    feed(slot_of(a), PollStatus::timeout);
    EXPECT_TRUE(events().empty());
    // The text "no" is not the JSON value false, so this call subscribes again.
    EXPECT_EQ(run("app.subscribe", R"({"on":"no"})"), "null");
    EXPECT_TRUE(api->subscribed());
}

TEST_F(ControlApiTest, ResultsOfClosedDocumentsAndOneShotRepliesMakeNoDocumentEvents) {
    const auto a = quiet_doc();
    // Fetched while the document is open, because it is needed to feed a result after the close.
    const auto slot = slot_of(a);
    run("app.subscribe");
    feed(slot, PollStatus::ok, std::vector<std::uint16_t>(10, 1));
    run("doc.close", R"({"doc":1})");  // the pump at its start applied the result
    feed(slot, PollStatus::ok, std::vector<std::uint16_t>(10, 2));
    // Slot 0 belongs to the one-shot request and not to a document, so its outcome is found in the
    // one-shot status.
    feed(0, PollStatus::exception, std::nullopt, 3);
    const std::vector<std::string> want{
        R"({"doc":1,"event":"doc.result","result":0,"symbol":"ok"})",
        R"({"doc":1,"event":"doc.data_changed","indices":[0,1,2,3,4,5,6,7,8,9]})",
    };
    EXPECT_EQ(events(), want);
    EXPECT_EQ(api->one_shot_status(), PollStatus::exception);
    EXPECT_EQ(api->one_shot_exception(), 3);
}

TEST_F(ControlApiTest, StopOnErrorSwitchesThePollOff) {
    const auto a = quiet_doc(10, true);
    // The document was created with polling off, so both the window and the engine are switched on
    // here; otherwise the checks at the end would hold without any error.
    doc(a).window.Enable = true;
    set_poll_mode(*engine, slot_of(a), PollMode::cyclic);
    feed(slot_of(a), PollStatus::timeout);
    api->poll_events();
    EXPECT_FALSE(doc(a).window.Enable);
    EXPECT_EQ(poll_state(*engine, slot_of(a))->mode, PollMode::off);
}

// Documents made by command start polling straight away, unlike those of quiet_doc. A write
// document must be ready with data from the start, so it gets one zero for each register.
TEST_F(ControlApiTest, NewDocumentsPollAtOnceAndWriteDocumentsStartWithZeros) {
    EXPECT_EQ(run("doc.new_read_input", R"({"slave":3,"address":10,"quantity":4,"scan_ms":250})"), "1");
    auto read = poll_state(*engine, slot_of(1));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->mode, PollMode::cyclic);
    EXPECT_EQ(read->poll_spec, (PollSpec{250, 10, 4, 3, 4, false, false}));
    EXPECT_EQ(run("doc.new_write_registers", R"({"slave":0,"address":5,"quantity":3,"scan_ms":100})"), "2");
    auto write = poll_state(*engine, slot_of(2));
    ASSERT_TRUE(write);
    EXPECT_TRUE(write->ready);
    EXPECT_EQ(write->write_data, (std::vector<std::uint16_t>{0, 0, 0}));
    EXPECT_EQ(run("doc.new_write_coil", R"({"slave":0,"address":7,"scan_ms":100})"), "3");
    EXPECT_EQ(poll_state(*engine, slot_of(3))->poll_spec.quantity, 1);
    // Six registers from 65530 end exactly at 65535. The seventh would pass the last address, so
    // the limit reported next is 65536 - 65530 = 6.
    EXPECT_EQ(run("doc.new_read_holding", R"({"slave":1,"address":65530,"quantity":6,"scan_ms":0})"), "4");
    EXPECT_EQ(run("doc.new_read_holding", R"({"slave":1,"address":65530,"quantity":7})"),
              "bad_argument: quantity must be between 1 and 6");
    // Here the limit of the function applies, 2000 coils in one read, as the address range has
    // ample room.
    EXPECT_EQ(run("doc.new_read_coils", R"({"slave":1,"address":0,"quantity":2001,"scan_ms":0})"),
              "bad_argument: quantity must be between 1 and 2000");
    EXPECT_EQ(run("doc.new_read_coils", R"({"address":0})"), "bad_argument: missing argument slave");
    EXPECT_EQ(run("doc.new_write_coils", R"({"slave":1,"address":0,"quantity":5,"scan_ms":3600001})"),
              "bad_argument: scan_ms must be between 0 and 3600000");
}

TEST_F(ControlApiTest, WaitsAreBounded) {
    api->wait_one_shot_reply(-5);  // returns at once
    api->wait_one_shot_reply(0);
    feed(0, PollStatus::ok);
    // Adding a limit this large to a clock reading would overflow, so it has to be bounded first.
    // The reply was fed before, so the call has nothing to wait for.
    api->wait_one_shot_reply(INT64_MAX);  // the reply ends the wait
    EXPECT_EQ(api->one_shot_status(), PollStatus::ok);
}

TEST_F(ControlApiTest, PublishesCopiesOfTheDocumentsForTheGui) {
    quiet_doc(3);
    quiet_doc(2);
    run("app.version");
    const auto list = api->shown_documents();
    // The list is shared with the GUI, and shown below is a reference into it, so the lock is held
    // until the last check.
    std::lock_guard lock(list->mutex);
    const auto& shown = list->documents;
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "API document 1");
    EXPECT_EQ(shown[0].id, 1u);
    EXPECT_EQ(shown[0].status, "No connection");
    EXPECT_EQ(shown[0].title, "Tx = 0: Err = 0: ID = 1: F = 03: SR = 1000ms  (DISABLED)");
    EXPECT_EQ(shown[0].table.values.size(), 3u);
    EXPECT_EQ(shown[1].table.values.size(), 2u);
}

// Names must match exactly: a capital letter, a group without a command and an empty name are all
// unknown.
TEST_F(ControlApiTest, UnknownNamesAreUnsupported) {
    for (const char* cmd : {"doc.frobnicate", "Doc.get", "log.", "scan", "testcenter.recv", ""})
        EXPECT_EQ(run(cmd), std::string("unsupported: unknown command ") + cmd);
    // Colour names go to their own group, which answers with the name alone.
    EXPECT_EQ(run("colors.frobnicate"), "unsupported: colors.frobnicate");
    EXPECT_EQ(run("traffic.get"), "[]");
    EXPECT_EQ(run("traffic.show"), "null");
    EXPECT_EQ(run("conn.close"), "null");  // nothing open: no effect
}

// The engine has room for 64 polls. The refused 65th document takes no id, so after one is closed
// the next gets 65.
TEST_F(ControlApiTest, ReleasingTheApiRemovesItsPollsFromTheEngine) {
    for (int i = 0; i < 64; ++i) quiet_doc();
    EXPECT_EQ(run("doc.new_read_holding", R"({"slave":1,"address":0,"quantity":1,"scan_ms":10})"),
              "unsupported: No more resources.");
    run("doc.close", R"({"doc":1})");
    EXPECT_EQ(quiet_doc(), 65u);  // no id used up
    api.reset();
    // The engine lives on (as it does beside the GUI) with every slot free again.
    auto again = new_control_api(engine, traffic);
    // Filling all 64 places again succeeds only if the released API gave back every one of its
    // slots.
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(again->create_control_doc(new_poll_window(1, 3, 0, 1, 1000), PollMode::off).ok());
}

// An event marks a change against the state known so far. That state is followed without a
// subscription too, or the first pump after subscribing would report an old opening as news.
TEST_F(ControlApiTest, ConnectionStateIsTrackedWhileNotSubscribed) {
    auto peer = test::ModbusPeer::start({});
    ASSERT_TRUE(peer);
    EXPECT_EQ(run("conn.set", R"({"connection":1,"server_port":)" + std::to_string(peer->port()) + "}"), "null");
    EXPECT_EQ(run("conn.open"), "null");
    EXPECT_EQ(run("conn.open"), "already_open: connection is already open");
    run("app.subscribe");
    EXPECT_TRUE(events().empty());  // no "open": it was open before the subscription
    EXPECT_EQ(run("conn.close"), "null");
    EXPECT_EQ(events(), std::vector<std::string>{R"({"event":"conn.state","state":"closed"})"});
    EXPECT_EQ(run("conn.open"), "null");
    EXPECT_EQ(events(), std::vector<std::string>{R"({"event":"conn.state","state":"open"})"});
}

// A device that drops the link: the documents see the connection closed
// once, then "no connection" at a calm pace, and the client a "closed" event.
TEST_F(ControlApiTest, APeerThatClosesTheLinkLeavesItClosed) {
    test::FakeSlave* slave = connect_fake();
    run("app.subscribe");
    // A scan time of 0 polls as fast as it can, so results without a connection would come in a
    // flood if they were not slowed down.
    EXPECT_EQ(run("doc.new_read_holding", R"({"slave":1,"address":0,"quantity":2,"scan_ms":0})"), "1");
    EXPECT_EQ(run("conn.state"), "\"open\"");
    slave->close_by_peer();
    // Gives the engine time to notice the close and to produce several of the slow results that
    // follow.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    std::vector<std::string> got;
    for (const std::string& e : events())
        if (e.find("\"doc.data_changed\"") == std::string::npos) got.push_back(e);
    EXPECT_EQ(run("conn.state"), "\"closed\"");
    ASSERT_GE(got.size(), 3u);
    // Whatever came before the close, then one closed result, a few calm
    // no-connection ones and the state change.
    const auto closed = std::find(got.begin(), got.end(), R"({"doc":1,"event":"doc.result","result":22,"symbol":"connection_closed"})");
    ASSERT_NE(closed, got.end());
    // Counts what lies behind the closed result, the state event included: with ten entries and
    // the closed result at index 6 it is 10 - 6 - 1 = 3.
    const auto after = static_cast<std::size_t>(got.end() - closed - 1);
    EXPECT_LE(after, 5u) << "results after the close: " << after;
    EXPECT_EQ(got.back(), R"({"event":"conn.state","state":"closed"})");
    // Stops before the last entry, which is the state event checked above.
    for (auto it = closed + 1; it + 1 < got.end(); ++it)
        EXPECT_EQ(*it, R"({"doc":1,"event":"doc.result","result":6,"symbol":"no_connection"})");
}

// An engine producing faster than results are applied cannot hold a pump:
// each takes only what was waiting when it began.
TEST_F(ControlApiTest, APumpEndsWhateverTheEngineProduces) {
    const auto id = quiet_doc(100);
    const std::uint64_t slot = slot_of(id);
    run("app.subscribe");
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        // Ends the flood by itself after 5 s. A pump that kept up with new results would then
        // return late and fail the time check, where otherwise the test would hang.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Each round differs from the one before in all 100 values, so every result applied also
        // means a full list of changed indices.
        for (std::uint16_t v = 0; !stop && std::chrono::steady_clock::now() < give_up; ++v)
            feed(slot, PollStatus::ok, std::vector<std::uint16_t>(100, v));
    });
    // Lets a backlog build up before the pump starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    (void)api->poll_events();
    const auto took = std::chrono::steady_clock::now() - start;
    stop = true;
    // The thread uses local variables by reference, so it must have ended before the test returns.
    flood.join();
    EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace
}  // namespace kestrix
