// A ControlApi on a running engine for tests of the control commands: run a
// command by name, make documents the engine does not poll, feed results as
// the engine would, and put an in-process slave on the connection.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/control/control_api.h"
#include "core/base/json.h"
#include "tests/support/fake_slave.h"

namespace kestrix::test {

class ControlFixture : public ::testing::Test {
protected:
    std::shared_ptr<TrafficLog> traffic = std::make_shared<TrafficLog>();
    std::shared_ptr<EngineHandle> engine = start_engine(traffic);
    // The sending end of the API's results channel, to play the engine.
    EventSender results;
    std::unique_ptr<ControlApi> api = make_api();

    // The compact JSON of the result, or "code: message" of the failure.
    std::string run(const std::string& cmd, const std::string& args = "{}") {
        auto parsed = parse_json(args);
        EXPECT_TRUE(parsed.ok()) << args;
        auto r = api->dispatch(cmd, parsed.ok() ? parsed.value() : Json(nullptr));
        return r ? to_json_compact(r.value()) : r.error().code + ": " + r.error().message;
    }

    // A document whose poll is off, so that only the test feeds it results.
    std::uint32_t quiet_doc(std::uint8_t function = 3, std::uint32_t quantity = 10) {
        auto id = api->create_control_doc(new_poll_window(1, function, 0, quantity, 1000), PollMode::off);
        EXPECT_TRUE(id.ok());
        return id.ok() ? *id : 0;
    }
    PollDocument& doc(std::uint32_t id) {
        PollDocument* found = api->document(id);
        if (!found) throw std::out_of_range("no document " + std::to_string(id));
        return *found;
    }
    std::vector<std::uint16_t>& values(std::uint32_t id) { return doc(id).window.table.values; }
    std::uint64_t slot_of(std::uint32_t id) { return *doc(id).poll_id; }

    // Sends a result as the engine would, from the poll that holds the slot now.
    void feed(std::uint64_t slot, PollStatus status, std::optional<std::vector<std::uint16_t>> vals = std::nullopt,
              std::uint8_t exception = 0) {
        EngineEvent e;
        e.slot = slot;
        if (auto state = poll_state(*engine, slot)) e.generation = state->generation;
        e.status = status;
        e.exception = exception;
        e.values = std::move(vals);
        results.send(std::move(e));
    }

    std::unique_ptr<ControlApi> make_api() {
        auto channel = make_channel<EngineEvent>();
        results = channel.sender;
        return std::make_unique<ControlApi>(engine, traffic, std::move(channel));
    }

    // Connects the engine to an in-process Modbus TCP slave.
    FakeSlave* connect_fake(std::uint32_t response_timeout_ms = 10000) {
        ConnSettings s;
        s.conn_type = ConnType::tcp;
        s.response_timeout_ms = response_timeout_ms;
        s.delay_between_polls_ms = 0;
        auto [conn, slave] = fake_slave_connection(s);
        install_connection(*engine, std::move(conn));
        return slave;
    }
};

}  // namespace kestrix::test
