// The per-frame update: poll results, the write data of write windows, the paste queue,
// hints and the frame's request for the next one.
#include "app/master_app/update.h"

#include <gtest/gtest.h>

#include "app/master_app/documents.h"
#include "core/comm/status.h"
#include "core/model/messages.h"
#include "tests/support/gui_driver.h"

namespace kestrix {
namespace {

using test::GuiDriver;
using test::GuiTestApp;

PollWindow window_of(std::uint8_t function, std::uint32_t quantity = 4) {
    return new_poll_window(1, function, 0, quantity, 1000);
}

std::uint32_t add_window_of(MasterApp& app, PollWindow w) {
    auto added = add_window(app, std::move(w), std::nullopt);
    EXPECT_TRUE(added.added);
    return added.window_id;
}

std::uint64_t poll_of(MasterApp& app, std::uint32_t window_id) { return *find_window(app, window_id)->document.poll_id; }

// A result of the poll that holds the slot now, as the engine sends it.
EngineEvent result(MasterApp& app, std::uint64_t slot, PollStatus status,
                   std::optional<std::vector<std::uint16_t>> values = std::nullopt, std::uint8_t exception = 0) {
    EngineEvent e;
    e.slot = slot;
    if (auto state = poll_state(*app.engine, slot)) e.generation = state->generation;
    e.status = status;
    e.values = std::move(values);
    e.exception = exception;
    return e;
}

// The message boxes of the app as (title, text), in order.
std::vector<std::pair<std::string, std::string>> messages(const MasterApp& app) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const DialogEntry& d : app.dialogs) {
        if (const auto* m = d.state_as<MessageBoxState>()) out.emplace_back(m->title_text, m->text);
    }
    return out;
}

std::vector<std::string> hints(const MasterApp& app) {
    std::vector<std::string> out;
    for (const DialogEntry& d : app.dialogs) {
        if (const auto* h = d.state_as<HintState>()) out.push_back(h->hint_id);
    }
    return out;
}

TEST(PollResult, StoresTheValuesAndIgnoresResultsOfClosedWindows) {
    GuiTestApp t;
    const std::uint32_t id = add_window_of(t.app, window_of(3));
    const std::uint64_t slot = poll_of(t.app, id);
    handle_poll_result(t.app, result(t.app, slot, PollStatus::ok, std::vector<std::uint16_t>{7, 8, 9, 10}), local_now());
    EXPECT_EQ(find_window(t.app, id)->document.window.table.values, (std::vector<std::uint16_t>{7, 8, 9, 10}));

    close_window(t.app, id);
    const std::size_t dialogs_before = t.app.dialogs.size();
    handle_poll_result(t.app, result(t.app, slot, PollStatus::timeout), local_now());
    EXPECT_EQ(t.app.dialogs.size(), dialogs_before);
    EXPECT_TRUE(t.app.hints_shown.empty());
}

TEST(PollResult, StopOnErrorWithALostConnectionSwitchesThePollOffAndSaysSoOnce) {
    GuiTestApp t;
    PollWindow w = window_of(3);
    w.StopOnError = true;
    const std::uint32_t id = add_window_of(t.app, std::move(w));
    const std::uint64_t slot = poll_of(t.app, id);
    ASSERT_EQ(poll_state(*t.app.engine, slot)->mode, PollMode::cyclic);
    handle_poll_result(t.app, result(t.app, slot, PollStatus::connection_closed), local_now());
    EXPECT_EQ(poll_state(*t.app.engine, slot)->mode, PollMode::off);
    EXPECT_FALSE(find_window(t.app, id)->document.window.Enable);
    EXPECT_FALSE(is_connected(*t.app.engine));
    const auto boxes = messages(t.app);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair(std::string("Connection"), std::string("Connection closed by server.")));
}

// With stop-on-error on, hundreds of failing results a second must not open hundreds of
// boxes: one when the capture freezes, none while it stays frozen, one again after the
// user lets it run and it stops anew.
TEST(PollResult, TrafficStopOnErrorOpensOneBoxPerFreeze) {
    GuiTestApp t;
    const std::uint64_t slot = poll_of(t.app, add_window_of(t.app, window_of(3)));
    set_traffic_stop_on_error(*t.app.traffic, true);
    handle_poll_result(t.app, result(t.app, slot, PollStatus::ok, std::vector<std::uint16_t>{0, 0, 0, 0}), local_now());
    EXPECT_FALSE(traffic_frozen(*t.app.traffic));
    for (int i = 0; i < 50; ++i) handle_poll_result(t.app, result(t.app, slot, PollStatus::timeout), local_now());
    EXPECT_TRUE(traffic_frozen(*t.app.traffic));
    auto boxes = messages(t.app);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair(std::string("Communication"), status_text(PollStatus::timeout, 0)));

    set_traffic_frozen(*t.app.traffic, false);  // the traffic window's Start
    handle_poll_result(t.app, result(t.app, slot, PollStatus::exception, std::nullopt, 2), local_now());
    boxes = messages(t.app);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].second, status_text(PollStatus::exception, 2));

    // Without stop-on-error failures neither freeze nor report.
    set_traffic_frozen(*t.app.traffic, false);
    set_traffic_stop_on_error(*t.app.traffic, false);
    handle_poll_result(t.app, result(t.app, slot, PollStatus::timeout), local_now());
    EXPECT_FALSE(traffic_frozen(*t.app.traffic));
    EXPECT_EQ(messages(t.app).size(), 2u);
}

// A result that stands for others replaced unread (the GUI could not draw for a while)
// carries their failures: they stop the capture and show their hints as if each had come
// on its own, the oldest first, even when the kept result itself succeeded.
TEST(PollResult, FailuresAmongReplacedResultsStopTheCaptureAndShowTheirHints) {
    Settings s = default_settings();
    s.show_hints = true;
    GuiTestApp t(s);
    const std::uint64_t slot = poll_of(t.app, add_window_of(t.app, window_of(3)));
    set_traffic_stop_on_error(*t.app.traffic, true);
    EngineEvent e = result(t.app, slot, PollStatus::ok, std::vector<std::uint16_t>{1, 2, 3, 4});
    e.replaced = {5, {{PollStatus::exception, 2, 1}, {PollStatus::timeout, 0, 3}}};
    handle_poll_result(t.app, e, local_now());
    EXPECT_TRUE(traffic_frozen(*t.app.traffic));
    const auto boxes = messages(t.app);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair(std::string("Communication"), status_text(PollStatus::exception, 2)));
    EXPECT_EQ(hints(t.app), (std::vector<std::string>{"H-5", "H-3"}));
}

// A slot freed by a closed window and taken by a new one: a result the old poll left in
// the channel is not the new window's, neither its values nor its failures.
TEST(PollResult, AResultOfThePollThatHeldTheSlotBeforeIsDropped) {
    GuiTestApp t;
    const std::uint32_t old_id = add_window_of(t.app, window_of(3));
    const std::uint64_t slot = poll_of(t.app, old_id);
    EngineEvent stale = result(t.app, slot, PollStatus::timeout, std::vector<std::uint16_t>{7, 7, 7, 7});
    stale.replaced = {2, {{PollStatus::timeout, 0, 2}}};
    close_window(t.app, old_id);
    const std::uint32_t id = add_window_of(t.app, window_of(3));
    ASSERT_EQ(poll_of(t.app, id), slot);

    handle_poll_result(t.app, stale, local_now());
    const PollDocument& doc = find_window(t.app, id)->document;
    EXPECT_EQ(doc.window.table.values, (std::vector<std::uint16_t>{0, 0, 0, 0}));
    EXPECT_EQ(doc.error_counters, ErrorCounters{});
    EXPECT_FALSE(doc.last_status);

    handle_poll_result(t.app, result(t.app, slot, PollStatus::ok, std::vector<std::uint16_t>{1, 2, 3, 4}), local_now());
    EXPECT_EQ(doc.window.table.values, (std::vector<std::uint16_t>{1, 2, 3, 4}));
}

TEST(PollResult, HintsFollowTheStatusTableAndShowOncePerRun) {
    struct Case {
        PollStatus status;
        std::uint8_t exception;
        std::optional<std::string_view> hint;
    };
    const Case cases[] = {
        {PollStatus::timeout, 0, "H-3"},           {PollStatus::response, 0, "H-9"},
        {PollStatus::write, 0, "H-7"},             {PollStatus::read, 0, "H-7"},
        {PollStatus::insufficient_bytes, 0, "H-8"}, {PollStatus::response_length, 0, "H-10"},
        {PollStatus::exception, 1, "H-4"},         {PollStatus::exception, 2, "H-5"},
        {PollStatus::exception, 3, "H-6"},         {PollStatus::exception, 4, std::nullopt},
        {PollStatus::checksum, 0, std::nullopt},   {PollStatus::ok, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        auto hint = poll_error_hint(c.status, c.exception);
        EXPECT_EQ(hint ? std::optional(hint->id) : std::nullopt, c.hint)
            << static_cast<int>(c.status) << "/" << static_cast<int>(c.exception);
    }

    Settings s = default_settings();
    s.show_hints = true;
    s.hints_suppressed = {"H-9"};
    GuiTestApp t(s);
    const std::uint64_t slot = poll_of(t.app, add_window_of(t.app, window_of(3)));
    handle_poll_result(t.app, result(t.app, slot, PollStatus::timeout), local_now());
    handle_poll_result(t.app, result(t.app, slot, PollStatus::timeout), local_now());
    handle_poll_result(t.app, result(t.app, slot, PollStatus::response), local_now());  // suppressed
    EXPECT_EQ(hints(t.app), std::vector<std::string>{"H-3"});
    // A hint takes a dialog number but stores no id.
    EXPECT_EQ(t.app.dialogs.back().id, 0u);

    t.app.settings.show_hints = false;
    handle_poll_result(t.app, result(t.app, slot, PollStatus::exception, std::nullopt, 1), local_now());
    EXPECT_EQ(hints(t.app), std::vector<std::string>{"H-3"});
}

TEST(PollResult, ChartPointsGoToTheirSeriesWithTheOffsetUntilTheLimitStopsRecording) {
    GuiTestApp t;
    PollWindow w = window_of(3, 3);
    w.table.chart_links = {std::uint8_t{0}, std::uint8_t{13}, std::uint8_t{2}};
    const std::uint64_t slot = poll_of(t.app, add_window_of(t.app, std::move(w)));
    t.app.chart_series.resize(13);
    t.app.chart_series[0].offset = 100;
    t.app.chart_series[2].offset = 1;

    // Not recording: nothing is kept.
    handle_poll_result(t.app, result(t.app, slot, PollStatus::ok, std::vector<std::uint16_t>{1, 2, 3}), local_now());
    EXPECT_TRUE(t.app.chart_points[0].empty());

    t.app.chart_started = std::chrono::steady_clock::now();
    handle_poll_result(t.app, result(t.app, slot, PollStatus::ok, std::vector<std::uint16_t>{1, 2, 3}), local_now());
    ASSERT_EQ(t.app.chart_points[0].size(), 1u);
    EXPECT_DOUBLE_EQ(t.app.chart_points[0][0].y, 101);
    // Series 13 lands in list 1 and gets no offset: chart_series has no entry 13.
    ASSERT_EQ(t.app.chart_points[1].size(), 1u);
    EXPECT_DOUBLE_EQ(t.app.chart_points[1][0].y, 2);
    EXPECT_DOUBLE_EQ(t.app.chart_points[2][0].y, 4);

    // A full list stops recording at that point: later points of the result are dropped,
    // earlier ones stay.
    t.app.chart_points[1].resize(kChartPointLimit);
    handle_poll_result(t.app, result(t.app, slot, PollStatus::ok, std::vector<std::uint16_t>{5, 6, 7}), local_now());
    EXPECT_EQ(t.app.chart_points[0].size(), 2u);
    EXPECT_EQ(t.app.chart_points[1].size(), kChartPointLimit);
    EXPECT_EQ(t.app.chart_points[2].size(), 1u);
    EXPECT_FALSE(t.app.chart_started);
    EXPECT_TRUE(t.app.chart_stopped_by_limit);
    ASSERT_EQ(messages(t.app).size(), 1u);
    EXPECT_EQ(messages(t.app)[0], std::make_pair(std::string("Chart"), message_text("F-17")));
}

TEST(Frame, WriteWindowValuesReachTheEngineEveryFrameEnabledOrNot) {
    GuiTestApp t;
    PollWindow w = window_of(16, 3);
    w.Enable = false;
    const std::uint32_t id = add_window_of(t.app, std::move(w));
    const std::uint64_t slot = poll_of(t.app, id);
    find_window(t.app, id)->document.window.table.values = {4, 5, 6};
    GuiDriver gui;
    gui.frames(t.app);
    EXPECT_EQ(poll_state(*t.app.engine, slot)->write_data, (std::vector<std::uint16_t>{4, 5, 6}));
    EXPECT_FALSE(find_window(t.app, id)->document.connected);
    // The update asks for its next frame within 100 ms even when nothing happens.
    ASSERT_TRUE(gui.next_frame_within());
    EXPECT_LE(*gui.next_frame_within(), std::chrono::milliseconds(100));
}

TEST(Frame, PastedValuesIntoAWriteWindowAreAllStoredInOneFrame) {
    GuiTestApp t;
    const std::uint32_t id = add_window_of(t.app, window_of(6, 3));
    for (std::uint64_t row = 0; row < 3; ++row) t.app.pending_writes.push_back({row, id, std::to_string(10 + row)});
    t.app.pending_writes.push_back({0, 999, "1"});  // a window that has gone: skipped
    write_pending_pastes(t.app);
    EXPECT_TRUE(t.app.pending_writes.empty());
    EXPECT_EQ(find_window(t.app, id)->document.window.table.values, (std::vector<std::uint16_t>{10, 11, 12}));
    EXPECT_TRUE(messages(t.app).empty());
}

TEST(Frame, AFailedPasteDropsTheRestOfTheQueueAndSaysWhy) {
    GuiTestApp t;
    const std::uint32_t id = add_window_of(t.app, window_of(3, 3));  // a read window, not connected
    t.app.pending_writes.push_back({0, id, "1"});
    t.app.pending_writes.push_back({1, id, "2"});
    write_pending_pastes(t.app);
    EXPECT_TRUE(t.app.pending_writes.empty());
    const auto boxes = messages(t.app);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair(std::string("Paste"), message_text("V-18")));
}

TEST(Frame, PastesWaitWhileTheOneShotSlotIsBusy) {
    GuiTestApp t;
    const std::uint32_t id = add_window_of(t.app, window_of(6, 3));
    t.app.one_shot = OneShotOwner::for_dialog(5);
    t.app.pending_writes.push_back({0, id, "1"});
    GuiDriver gui;
    gui.frames(t.app);
    EXPECT_EQ(t.app.pending_writes.size(), 1u);
    t.app.one_shot = OneShotOwner::none();
    gui.frames(t.app);
    EXPECT_TRUE(t.app.pending_writes.empty());
}

TEST(Frame, QueuedActionsAndPathsRunOnceAndTheStatusHintLivesOneFrame) {
    GuiTestApp t;
    add_window_of(t.app, window_of(3));
    t.app.paths_to_open.push_back(t.config.path() + "/missing.mbp");
    t.app.status_hint = "hint";
    GuiDriver gui;
    gui.frames(t.app);
    EXPECT_TRUE(t.app.paths_to_open.empty());
    EXPECT_TRUE(t.app.action_queue.empty());
    EXPECT_FALSE(t.app.status_hint);
    // The missing file is reported under "Open".
    const auto boxes = messages(t.app);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "Open");
}

}  // namespace
}  // namespace kestrix
