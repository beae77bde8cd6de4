/*
 * Builds the desk's windows and connection by acting on the program's state directly, then lets
 * the GUI loop run so that the change is on screen before the test goes on.
 */
#include "tests/support/poll_window_desk.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/comm/engine.h"

namespace kestrix::test {

using namespace std::chrono_literals;

PollWindowDesk::PollWindowDesk(std::uint16_t first_address, std::uint64_t cursor_row)
    : first_address_(first_address), cursor_row_(cursor_row) {
    t.app.settings.conn.conn_type = ConnType::tcp;
    t.app.windows.reserve(8);
}

WindowEntry& PollWindowDesk::add(std::uint8_t function, std::optional<std::uint64_t> row) {
    const AddedWindow added = add_window(t.app, new_poll_window(1, function, first_address_, 10, 1000), std::nullopt);
    EXPECT_TRUE(added.added);
    WindowEntry& w = *find_window(t.app, added.window_id);
    // Place, cursor and active window are all set before the loop runs, so the first frames drawn
    // already show them.
    w.geometry_request = GeometryRequest{GeometryRequest::Kind::position_and_size, {10, 60}, {760, 560}};
    w.cursor_row = w.anchor_row = row.value_or(cursor_row_);
    t.app.active_window = w.id;
    gui.idle(t.app, 200ms);
    return w;
}

FakeSlave* PollWindowDesk::connect() {
    // The slave's pointer stays usable after the connection has moved into the engine.
    auto [conn, slave] = fake_slave_connection(t.app.settings.conn);
    install_connection(*t.app.engine, std::move(conn));
    gui.idle(t.app, 200ms);
    return slave;
}

}  // namespace kestrix::test
