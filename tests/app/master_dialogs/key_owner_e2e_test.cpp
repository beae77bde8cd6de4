// The real program under a virtual X server, driven with xdotool at a person's pace against
// a pymodbus peer on 127.0.0.1: Enter on a cell's name finishes the name and sends nothing,
// even with a write dialog open beside it, whose values reach the device only on its own
// Enter. What the screen shows is read by OCR, what the device holds by a libmodbus client.
#include <gtest/gtest.h>

#include "tests/support/xvfb_program.h"

namespace kestrix::test {
namespace {

class KeyOwnerEndToEnd : public DeviceOnXvfbTest {
protected:
    KeyOwnerEndToEnd() { typing_delay = std::chrono::milliseconds(100); }
};

// Alt+F6 with 72 typed into Address and 999 into Value, not sent; "Pump" typed on the name
// of register 102 and Enter: the name is set, register 72 keeps its value. Enter again,
// with no field holding the keyboard, sends the dialog's 999.
TEST_F(KeyOwnerEndToEnd, EnterOnANameBesideAnOpenWriteDialogSendsNothing) {
    ASSERT_TRUE(start());
    auto cell = screen->wait_for_word("102");
    ASSERT_TRUE(cell) << "the poll window never showed register 102; " << screen->last();
    ASSERT_EQ(device_register(72), 72);
    ASSERT_TRUE(key("alt+F6"));
    ASSERT_TRUE(screen->wait_until_shown({"Write Single Register"})) << screen->last();
    ASSERT_TRUE(key("Tab"));  // Slave ID
    ASSERT_TRUE(key("Tab"));  // Address
    ASSERT_TRUE(type("72"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(key("Tab"));  // Dec, Type, Value
    ASSERT_TRUE(type("999"));
    ASSERT_TRUE(screen->wait_until_words_shown({"999"})) << screen->last();
    // The name cell left of the value cell (each 78 points wide, 2 apart).
    ASSERT_TRUE(click(ScreenPoint{cell->x - 80, cell->y}));
    ASSERT_TRUE(type("Pump"));
    ASSERT_TRUE(key("Return"));
    EXPECT_TRUE(screen->wait_until_shown({"Pump", "Write Single Register"})) << screen->last();
    EXPECT_EQ(device_register(72), 72) << "Enter on the name sent the write dialog";

    ASSERT_TRUE(key("Return"));
    const auto written = wait_for([&] { return device_register(72) == 999; }, 30s);
    EXPECT_TRUE(written) << "the device holds " << device_register(72).value_or(0) << ", not 999";
}

}  // namespace
}  // namespace kestrix::test
