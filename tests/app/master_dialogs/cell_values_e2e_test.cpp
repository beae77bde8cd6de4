// The real program under a virtual X server, typed at a person's pace (xdotool type
// --delay 100) against a pymodbus peer on 127.0.0.1, read back with libmodbus: the digit
// typed on a coil is the state the device gets, both ways, from a read window and from a
// write-coil window; a value typed on a scaled cell reaches the device as its raw value.
#include <gtest/gtest.h>

#include "core/files/mbp.h"
#include "tests/support/xvfb_program.h"

namespace kestrix::test {
namespace {

class CellValuesEndToEnd : public DeviceOnXvfbTest {
protected:
    void SetUp() override {
        DeviceOnXvfbTest::SetUp();
        settings.hints_seen = {"H-1", "H-2"};
        settings.show_hints = false;  // no first-edit hint beside the dialog
    }

    // Starts the program on a document of the window, waits until its title shows and
    // clicks it, so that its keys go to that window (the cursor on row 0).
    ::testing::AssertionResult start_on(const PollWindow& window, const std::string& name) {
        const std::string doc = files.file(name);
        if (!write_file(doc, write_poll_document(window))) return ::testing::AssertionFailure() << "no document";
        if (auto started = start({doc}); !started) return started;
        auto title = screen->wait_for_word(name);
        if (!title) return ::testing::AssertionFailure() << "no window titled " << name << "; " << screen->last();
        if (!click(*title)) return ::testing::AssertionFailure() << "the title took no click";
        return ::testing::AssertionSuccess();
    }
};

// A read window of coils 100 to 115 (coil 100 off, 102 on): 1 typed on coil 100 opens
// the FC 05 write with On and Enter sets it; 0 typed on coil 102 clears it.
TEST_F(CellValuesEndToEnd, TheDigitTypedOnACoilOfAReadWindowIsWhatTheDeviceGets) {
    ASSERT_TRUE(start_on(new_poll_window(1, 1, 100, 16, 250), "coils.mbp"));
    ASSERT_EQ(device_coil(100), false);
    ASSERT_EQ(device_coil(102), true);
    ASSERT_TRUE(type("1"));
    EXPECT_TRUE(screen->wait_until_shown({"Write Single Coil"})) << screen->last();
    ASSERT_TRUE(key("Return"));
    EXPECT_TRUE(wait_for([&] { return device_coil(100) == true; }, 30s)) << "coil 100 is still off";
    ASSERT_TRUE(screen->wait_until_gone({"Write Single Coil"})) << screen->last();

    for (int i = 0; i < 2; ++i) ASSERT_TRUE(key("Down"));
    ASSERT_TRUE(type("0"));
    EXPECT_TRUE(screen->wait_until_shown({"Write Single Coil"})) << screen->last();
    ASSERT_TRUE(key("Return"));
    EXPECT_TRUE(wait_for([&] { return device_coil(102) == false; }, 30s)) << "coil 102 is still on";
    EXPECT_EQ(device_coil(101), false) << "the coil between was left alone";
}

// A write window of coils 200 to 207 (FC 15, all off): 1 typed on coil 203 opens Enter
// Value with On, and the window's next write sets it; 0 typed on it then clears it.
TEST_F(CellValuesEndToEnd, TheDigitTypedOnACoilOfAWriteWindowIsWhatTheDeviceGets) {
    ASSERT_TRUE(start_on(new_poll_window(1, 15, 200, 8, 250), "outputs.mbp"));
    ASSERT_TRUE(wait_for([&] { return device_coil(201) == false; }, 30s)) << "the write window never wrote";
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(key("Down"));
    for (const auto& [typed, on] : {std::pair{"1", true}, std::pair{"0", false}}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(type(typed));
        EXPECT_TRUE(screen->wait_until_shown({"Enter Value"})) << screen->last();
        ASSERT_TRUE(key("Return"));
        EXPECT_TRUE(wait_for([&] { return device_coil(203) == on; }, 30s)) << "coil 203 is not " << typed;
        ASSERT_TRUE(screen->wait_until_gone({"Enter Value"})) << screen->last();
    }
    EXPECT_EQ(device_coil(204), false) << "the next coil was left alone";
}

// Register 103 (raw 103) scaled with raw 0 shown as -10 and raw 1000 as 90 (it shows
// 0.3): 25 typed on it opens the FC 06 write with 25, and the device gets raw 350.
TEST_F(CellValuesEndToEnd, AValueTypedOnAScaledCellReachesTheDeviceAsItsRawValue) {
    PollWindow window = new_poll_window(1, 3, 100, 10, 250);
    window.table.scales[3] = Scale{0, 1000, -10, 90, 1, true};
    ASSERT_TRUE(start_on(window, "scaled.mbp"));
    ASSERT_TRUE(screen->wait_until_words_shown({"0.3"})) << "register 103 does not show scaled; " << screen->last();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(key("Down"));
    ASSERT_TRUE(type("25"));
    EXPECT_TRUE(screen->wait_until_shown({"Write Single Register", "25"})) << screen->last();
    ASSERT_TRUE(key("Return"));
    const auto written = wait_for([&] { return device_register(103) == 350; }, 30s);
    EXPECT_TRUE(written) << "the device holds " << device_register(103).value_or(0) << ", not 350";
    EXPECT_TRUE(screen->wait_until_words_shown({"25.0"})) << "the cell does not show 25.0; " << screen->last();
    EXPECT_EQ(device_register(104), 104) << "the next register was left alone";
}

}  // namespace
}  // namespace kestrix::test
