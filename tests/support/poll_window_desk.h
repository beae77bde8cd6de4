// The program on the headless ImGui context (a GuiTestApp and its GuiDriver) with poll
// windows placed where key and dialog tests find them, and a connection to an
// in-process slave, for tests that drive the program at a person's pace.
//
//   PollWindowDesk d(100, 3);            // windows from address 100, the cursor on row 3
//   FakeSlave* slave = d.connect();
//   WindowEntry& w = d.add(3);           // FC 03
//   d.gui.type(d.t.app, "57");
#pragma once

#include <cstdint>
#include <optional>

#include "tests/support/fake_slave.h"
#include "tests/support/gui_driver.h"

namespace kestrix::test {

struct PollWindowDesk {
    // TCP as the connection type; windows of 10 rows from `first_address`, their cursor on
    // `cursor_row` unless add() says otherwise. Room is kept for 8 windows, so that the
    // references add() gives stay valid while a test adds up to that many.
    PollWindowDesk(std::uint16_t first_address, std::uint64_t cursor_row);

    GuiTestApp t;
    GuiDriver gui;

    // Adds a poll window of this function at the top left (10, 60; 760 x 560), makes it
    // the active one with its cursor on `row` (or the desk's row), and runs the loop for
    // 200 ms so that it is drawn. A window that could not be added fails the test.
    WindowEntry& add(std::uint8_t function, std::optional<std::uint64_t> row = std::nullopt);
    // Connects the engine to an in-process slave and runs the loop for 200 ms; the slave
    // lives to the end of the test program.
    FakeSlave* connect();

private:
    std::uint16_t first_address_;
    std::uint64_t cursor_row_;
};

}  // namespace kestrix::test
