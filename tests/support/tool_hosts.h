// ToolHost stand-ins for the tests of the tool windows: a scripted one that records what the
// window asks for, and one over a real engine that keeps the one-shot owner as the
// application does and hands each reply back with the id of the dialog that owned it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/master_func/tool_host.h"

namespace kestrix::test {

struct ShownMessage {
    std::string title;
    std::string text;
    bool operator==(const ShownMessage&) const = default;
};

// The link state and the one-shot place are scripted; requests and messages are recorded.
class FakeToolHost : public ToolHost {
public:
    bool connected = true;
    bool accept = true;  // the one-shot place takes the next request
    std::vector<std::pair<std::uint32_t, OneShotRequest>> sent;
    std::vector<ShownMessage> messages;

    bool is_connected() override { return connected; }
    bool submit_one_shot(std::uint32_t dialog_id, OneShotRequest request) override {
        if (!accept) return false;
        sent.emplace_back(dialog_id, std::move(request));
        return true;
    }
    void show_message(std::string_view title, std::string_view text) override {
        messages.push_back({std::string(title), std::string(text)});
    }
};

// Over a real engine: submits only while no dialog owns the one-shot place, as the
// application's one-shot owner does.
class EngineToolHost : public ToolHost {
public:
    explicit EngineToolHost(EngineHandle& engine) : engine_(engine) {}

    std::optional<std::uint32_t> owner;  // the dialog whose reply is awaited
    std::vector<ShownMessage> messages;

    bool is_connected() override { return kestrix::is_connected(engine_); }
    bool submit_one_shot(std::uint32_t dialog_id, OneShotRequest request) override {
        if (owner) return false;
        if (!kestrix::submit_one_shot(engine_, std::move(request), std::nullopt)) return false;
        owner = dialog_id;
        return true;
    }
    void show_message(std::string_view title, std::string_view text) override {
        messages.push_back({std::string(title), std::string(text)});
    }

    // The next one-shot reply of the engine's channel (poll results are skipped) and the
    // dialog that owned it; the owner becomes idle. Nothing when none came in time.
    std::optional<std::pair<std::optional<std::uint32_t>, EngineEvent>> next_reply(
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            auto event = receive_event_for(engine_, left);
            if (!event) return std::nullopt;
            if (event->slot != 0) continue;
            auto was = std::exchange(owner, std::nullopt);
            return std::pair{was, std::move(*event)};
        }
    }

private:
    EngineHandle& engine_;
};

}  // namespace kestrix::test
