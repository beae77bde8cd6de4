// The real program under a virtual X server, driven with xdotool at a person's pace against
// a pymodbus peer on 127.0.0.1: digits typed on a cell reach the device whole, Escape and
// the arrow keys work in the menus, and a dialog stays in front of a clicked poll window
// and takes the Enter key. What the screen shows is read by OCR, what the device holds
// by a libmodbus client.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/files/mbp.h"
#include "tests/support/xvfb_program.h"

namespace kestrix::test {
namespace {

class KeyboardEndToEnd : public DeviceOnXvfbTest {
protected:
    // Keys typed 120 ms apart.
    KeyboardEndToEnd() { typing_delay = std::chrono::milliseconds(120); }
};

// A click on the cell of register 103 and "57" typed at a person's pace open the write
// dialog with 57; Enter sends it, past the hint the first edit shows.
TEST_F(KeyboardEndToEnd, DigitsTypedOnAReadWindowsCellAreWrittenWhole) {
    ASSERT_TRUE(start());
    auto cell = screen->wait_for_word("103");
    ASSERT_TRUE(cell) << "the poll window never showed register 103; " << screen->last();
    ASSERT_TRUE(click(*cell));
    ASSERT_TRUE(type("57"));
    EXPECT_TRUE(screen->wait_until_shown({"Write Single Register", "Value 57"})) << screen->last();
    ASSERT_TRUE(key("Return"));
    const auto written = wait_for([&] { return device_register(103) == 57; }, 30s);
    EXPECT_TRUE(written) << "the device holds " << device_register(103).value_or(0) << ", not 57";
    EXPECT_EQ(device_register(104), 104) << "the next register was left alone";
}

// A write window (function 16) of registers 200 to 209 writes its table every scan; "57"
// typed on its fourth cell opens Enter Value with 57, and Enter stores it for the next
// write.
TEST_F(KeyboardEndToEnd, DigitsTypedOnAWriteWindowsCellGoThroughEnterValueToTheDevice) {
    const std::string doc = files.file("valves.mbp");
    ASSERT_TRUE(write_file(doc, write_poll_document(new_poll_window(1, 16, 200, 10, 250))));
    ASSERT_TRUE(start({doc}));
    // The window writes its zeros once connected.
    ASSERT_TRUE(wait_for([&] { return device_register(200) == 0; }, 30s)) << "the write window never wrote";
    auto title = screen->wait_for_word("valves.mbp");
    ASSERT_TRUE(title) << screen->last();
    ASSERT_TRUE(click(*title));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(key("Down"));
    ASSERT_TRUE(type("57"));
    EXPECT_TRUE(screen->wait_until_shown({"Enter Value", "Value (signed 16) 57"})) << screen->last();
    ASSERT_TRUE(key("Return"));
    const auto written = wait_for([&] { return device_register(203) == 57; }, 30s);
    EXPECT_TRUE(written) << "the device holds " << device_register(203).value_or(0) << ", not 57";
    EXPECT_EQ(device_register(202), 0);
    EXPECT_EQ(device_register(204), 0);
}

// Alt+F8 opens the FC 16 dialog; Tab goes from Slave ID to Address (300 typed), past
// the Dec button, Quantity, Enron/Daniel and Type to the first value (1234 typed) and on
// to the second (4321 typed); Enter sends them, and the device holds both.
TEST_F(KeyboardEndToEnd, TabReachesTheFc16ValuesAndTheTypedValuesReachTheDevice) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(screen->wait_until_words_shown({"109"})) << screen->last();
    ASSERT_TRUE(key("alt+F8"));
    ASSERT_TRUE(screen->wait_until_shown({"Write Multiple Registers"})) << screen->last();
    ASSERT_TRUE(key("Tab"));  // Slave ID
    ASSERT_TRUE(key("Tab"));  // Address
    ASSERT_TRUE(type("300"));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(key("Tab"));  // Dec, Quantity, Enron/Daniel, Type, the first value
    ASSERT_TRUE(type("1234"));
    ASSERT_TRUE(key("Tab"));
    ASSERT_TRUE(type("4321"));
    EXPECT_TRUE(screen->wait_until_shown({"300 = 1234", "301 = 4321"})) << screen->last();
    ASSERT_TRUE(key("Return"));
    const auto written = wait_for([&] { return device_register(300) == 1234 && device_register(301) == 4321; }, 30s);
    EXPECT_TRUE(written) << "the device holds " << device_register(300).value_or(0) << " and "
                         << device_register(301).value_or(0);
    EXPECT_EQ(device_register(302), 302) << "the register after them was left alone";
}

// The File menu, opened with a click on its title or with Alt+F, shows its entries;
// Escape takes them off the screen.
TEST_F(KeyboardEndToEnd, EscapeClosesAnOpenFileMenu) {
    ASSERT_TRUE(start());
    auto file_title = screen->wait_for_word("File");
    ASSERT_TRUE(file_title) << screen->last();
    struct Case {
        const char* how;
        std::function<bool()> open;
    };
    const Case cases[] = {
        {"a click", [&] { return click(*file_title); }},
        {"Alt+F", [&] { return key("alt+f"); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.open()) << c.how;
        EXPECT_TRUE(screen->wait_until_shown({"Export to CSV", "Save Workspace"})) << c.how << ": " << screen->last();
        ASSERT_TRUE(key("Escape"));
        EXPECT_TRUE(screen->wait_until_gone({"Export to CSV", "Save Workspace"})) << c.how << ": " << screen->last();
        // The poll window is still there: Escape closed the menu and nothing else.
        EXPECT_TRUE(screen->wait_until_words_shown({"109"})) << c.how << ": " << screen->last();
    }
}

// Alt+F opens File with its first entry (New) held; Down moves to Open..., and Enter runs
// it: the desktop's file dialog (zenity) asks for a master file.
TEST_F(KeyboardEndToEnd, AltFDownEnterRunsTheSecondFileEntry) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(screen->wait_until_words_shown({"109"})) << screen->last();
    ASSERT_TRUE(key("alt+f"));
    ASSERT_TRUE(screen->wait_until_shown({"Export to CSV"})) << screen->last();
    ASSERT_TRUE(key("Down"));
    ASSERT_TRUE(key("Return"));
    EXPECT_TRUE(screen->wait_until_shown({"Master files"}, {.ink = Ink::dark})) << screen->last();
    // Cancel the file dialog: the program goes on.
    auto dialog = wait_for([&] { return x->run({"xdotool", "search", "--onlyvisible", "--class", "zenity"}); }, 10s);
    ASSERT_TRUE(dialog) << "no zenity window";
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(std::stoul(*dialog))}));
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(screen->wait_until_gone({"Master files"}, {.ink = Ink::dark})) << screen->last();
}

// Shift+F8 with 9 typed, then a click on a cell of the poll window: the dialog stays in
// front, and Enter gives every window slave ID 9.
TEST_F(KeyboardEndToEnd, TheSetSlaveIdDialogStaysInFrontOfAClickedPollWindowAndTakesEnter) {
    ASSERT_TRUE(start());
    auto cell = screen->wait_for_word("107");
    ASSERT_TRUE(cell) << screen->last();
    EXPECT_TRUE(ocr_has(screen->last(), "ID = 1:")) << screen->last();
    ASSERT_TRUE(key("shift+F8"));
    ASSERT_TRUE(screen->wait_until_shown({"Set Slave ID for all windows"})) << screen->last();
    ASSERT_TRUE(type("9"));
    ASSERT_TRUE(click(*cell));
    // Every reading for two seconds after the click, and at least two, shows it.
    const auto until = std::chrono::steady_clock::now() + 2s;
    for (int reads = 0; reads < 2 || std::chrono::steady_clock::now() < until; ++reads) {
        auto text = screen->read();
        ASSERT_TRUE(text) << screen->last();
        ASSERT_TRUE(ocr_has(*text, "Set Slave ID for all windows")) << "the dialog went behind: " << screen->last();
    }
    ASSERT_TRUE(key("Return"));
    EXPECT_TRUE(screen->wait_until_gone({"Set Slave ID for all windows"})) << screen->last();
    EXPECT_TRUE(screen->wait_until_shown({"ID = 9:"})) << screen->last();
}

}  // namespace
}  // namespace kestrix::test
