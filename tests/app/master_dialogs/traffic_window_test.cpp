// The Communication Traffic and Error Counters windows inside the application: opened by
// their commands, drawn by the dialog host on a headless ImGui context, and the traffic
// window's Save, Copy and Log through the desktop's file dialog and clipboard.
#include "app/master_dialogs/traffic_window.h"

#include <gtest/gtest.h>

#include "app/master_app/documents.h"
#include "app/master_dialogs/error_counters_window.h"
#include "tests/support/bytes.h"
#include "tests/support/file_limit.h"
#include "tests/support/gui_driver.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

using test::GuiDriver;
using test::GuiTestApp;
using test::hex;

class TrafficWindow : public ::testing::Test {
protected:
    TrafficLog log{[] { return TrafficEntry::LocalTime{}; }};  // midnight, UTC
    test::TempDir dir;
    GuiDriver gui;
};

TEST_F(TrafficWindow, SaveWritesEveryLineAndReportsAFileItCannotWrite) {
    traffic_record(log, kTrafficTx, hex("01 03"));
    traffic_record(log, kTrafficRx, hex("01 83 02"));
    gui.file_dialog.answers = {{dir.file("traffic.txt")}, {dir.file("missing/traffic.txt")}, {}};
    EXPECT_EQ(traffic_save_request(log, gui.platform()), std::nullopt);
    EXPECT_EQ(test::read_file(dir.file("traffic.txt")), "Tx:1-00:00:00.000-01 03 \nRx:2-00:00:00.000-01 83 02 \n");
    auto failed = traffic_save_request(log, gui.platform());
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->starts_with("File open error. ")) << *failed;
    EXPECT_EQ(traffic_save_request(log, gui.platform()), std::nullopt);  // cancelled
    ASSERT_EQ(gui.file_dialog.requests.size(), 3u);
    EXPECT_EQ(gui.file_dialog.requests[0].request.filters[0].name, "Text");
}

TEST_F(TrafficWindow, CopyPutsTheSelectedLinesOnTheClipboard) {
    traffic_record(log, kTrafficTx, hex("01"));
    traffic_record(log, kTrafficRx, hex("02"));
    EXPECT_EQ(traffic_copy_request(log, {}, gui.platform()), "No log entries selected.");
    EXPECT_EQ(gui.clipboard.content, std::nullopt);
    EXPECT_EQ(traffic_copy_request(log, {2}, gui.platform()), std::nullopt);
    EXPECT_EQ(gui.clipboard.content, "Rx:2-00:00:00.000-02 \r\n");
}

TEST_F(TrafficWindow, LogAppendsToTheChosenFileAndReportsOneItCannotOpen) {
    ASSERT_TRUE(test::write_file(dir.file("capture.txt"), "earlier\n"));
    gui.file_dialog.answers = {{dir.file("capture.txt")}, {dir.file("missing/capture.txt")}};
    EXPECT_EQ(traffic_log_request(log, gui.platform()), std::nullopt);
    traffic_record(log, kTrafficTx, hex("0A"));
    EXPECT_EQ(test::read_file(dir.file("capture.txt")), "earlier\nTx:1-00:00:00.000-0A \n");
    auto failed = traffic_log_request(log, gui.platform());
    ASSERT_TRUE(failed);
    EXPECT_TRUE(traffic_capturing(log)) << "the running capture goes on";
    EXPECT_EQ(gui.file_dialog.requests[0].request.filters[0].name, "Communication log");
}

// A capture that stops because its file takes no more lines is reported by the next
// frame, whether or not a traffic window is open.
TEST(TrafficCapture, AFailedWriteIsReportedOnce) {
    GuiTestApp t;
    GuiDriver gui;
    ASSERT_TRUE(t.app.traffic);
    test::TempDir dir;
    auto file = open_capture_file(dir.file("cap.txt"));
    ASSERT_TRUE(file.ok());
    set_capture_file(*t.app.traffic, std::move(*file));
    {
        test::FileSizeLimit full(0);  // a full disk
        ASSERT_TRUE(full.ok());
        traffic_record(*t.app.traffic, kTrafficTx, hex("01 03"));
    }
    gui.frames(t.app, 2);
    ASSERT_EQ(t.app.dialogs.size(), 1u);
    EXPECT_EQ(dialog_title(t.app.dialogs[0]), "Communication");
    EXPECT_EQ(t.app.dialogs[0].state_as<MessageBoxState>()->text, "The communication log stopped: File too large");
    EXPECT_FALSE(traffic_capturing(*t.app.traffic));
}

TEST(ToolCommands, TrafficAndErrorCountersOpenAsWindows) {
    GuiTestApp t;
    GuiDriver gui;
    t.app.action_queue.push_back(Action::ErrorCounters);  // no poll window: nothing opens
    gui.frames(t.app);
    EXPECT_TRUE(t.app.dialogs.empty());

    const AddedWindow added = new_window(t.app);
    ASSERT_TRUE(added.added);
    t.app.action_queue.push_back(Action::Traffic);
    t.app.action_queue.push_back(Action::ErrorCounters);
    t.app.action_queue.push_back(Action::ErrorCounters);
    gui.frames(t.app);
    EXPECT_EQ(gui.windows_titled("Communication Traffic").size(), 1u);
    EXPECT_EQ(gui.windows_titled("Error Counters").size(), 2u);
    ASSERT_EQ(t.app.dialogs.size(), 3u);
    EXPECT_EQ(t.app.dialogs[1].state_as<ErrorCountersDialog>()->window_id, added.window_id);

    // Closing the poll window leaves its counters windows open and empty.
    close_window(t.app, added.window_id);
    gui.frames(t.app);
    EXPECT_EQ(t.app.dialogs.size(), 3u);
}

}  // namespace
}  // namespace kestrix
