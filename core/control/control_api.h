// The object behind the control interface: its documents, the connection
// settings it connects with, its subscription and events, and the snapshot of
// its documents that the GUI shows.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/comm/conn_settings.h"
#include "core/control/control.h"
#include "core/comm/engine.h"
#include "core/comm/master.h"
#include "core/model/pollwin.h"
#include "core/comm/traffic.h"

namespace kestrix {

// A copy of one control document for the GUI, which shows it read-only.
struct ShownDocument {
    std::string caption;  // "API document {id}"
    std::string title;
    std::string status;
    ValueTable table;
    std::vector<std::uint8_t> placement;
    std::vector<std::uint32_t> column_widths;
    std::vector<std::uint32_t> row_heights;
    std::uint32_t dpi = 0;
    std::uint32_t scroll_v = 0, scroll_h = 0, focus_row = 0, focus_col = 0;
    std::uint32_t rows_mode = 0;
    bool one_based = false, hide_names = false, hex_mode = false, display_addr = false;
    std::uint32_t id = 0;
};

// The list the control thread publishes and the GUI reads, each under the mutex.
struct SharedShownDocuments {
    std::mutex mutex;
    std::vector<ShownDocument> documents;
};

// Colours and rules staged by the colors. commands for one cell at a time.
struct StagedColors {
    std::array<std::optional<std::uint32_t>, 6> colors{};  // 0x00BBGGRR
    double compare1 = 0;
    double compare2 = 0;
    std::uint8_t rule1 = 0;
    std::uint8_t rule2 = 0;
};

class ControlApi final : public ControlHandler {
public:
    ControlApi(std::shared_ptr<EngineHandle> engine, std::shared_ptr<TrafficLog> traffic);
    // Removes the polls of the documents from the engine, then releases the
    // documents (their logs close).
    ~ControlApi() override;
    ControlApi(const ControlApi&) = delete;
    ControlApi& operator=(const ControlApi&) = delete;

    // ControlHandler
    Result<Json, ControlError> dispatch(const std::string& cmd, const Json& args) override;
    std::vector<Json> poll_events() override;
    bool should_quit() override { return quit; }

    // Applies every result waiting on the channel to its document, queues the
    // events while subscribed, and notes the connection state.
    void pump_engine_results();
    // Replaces the GUI's snapshot with a fresh copy of every document.
    void publish_shown_documents();

    // Registers a document for the window; mode 0 (off) or 1 (cyclic).
    Result<std::uint32_t, ControlError> create_control_doc(PollWindow window, std::uint8_t mode);
    // The document named by the `doc` argument.
    struct FoundDoc {
        std::uint32_t id;
        PollDocument* doc;
    };
    Result<FoundDoc, ControlError> find_control_doc(const Json& args);
    // Submits a one-shot request; the reply is recorded by a later pump.
    Result<bool, ControlError> control_one_shot(std::uint8_t slave_id, ModbusRequest request);
    // Pumps until the one-shot reply is recorded or the time (clamped to
    // 0..kMaxWaitMs) is up.
    void wait_one_shot_reply(std::int64_t wait_ms);
    static constexpr std::int64_t kMaxWaitMs = 120000;
    // Drops whatever waits on the channel, unapplied.
    void discard_control_results();

    // State; touched only on the control thread, except the shown list, which
    // is locked.
    std::shared_ptr<EngineHandle> engine;
    std::shared_ptr<TrafficLog> traffic;
    // Every document's poll and every one-shot reply of this object reports
    // on this channel; only this object receives from it.
    EventReceiver result_receiver;
    EventSender result_sender;
    ConnSettings conn_settings;
    std::vector<std::uint16_t> staging = std::vector<std::uint16_t>(256, 0);
    std::vector<Json> pending_events;
    StagedColors staged_colors;
    std::shared_ptr<SharedShownDocuments> shown_documents = std::make_shared<SharedShownDocuments>();
    std::map<std::uint32_t, PollDocument> documents;
    std::uint32_t next_doc_id = 1;
    std::uint8_t one_shot_status = kStatusNone;
    std::uint8_t one_shot_exception = 0;
    // The reply channel of the last accepted one-shot request of
    // control_one_shot: each request has its own, so a reply still on its way
    // is never taken for that of a later request.
    EventReceiver one_shot_reply;
    bool quit = false;
    bool subscribed = false;
    bool last_connected = false;
    std::uint8_t byte_order = 0;
};

std::unique_ptr<ControlApi> new_control_api(std::shared_ptr<EngineHandle> engine, std::shared_ptr<TrafficLog> traffic);

// The command switch: routes a command name to its group.
Result<Json, ControlError> dispatch_command(ControlApi& api, const std::string& cmd, const Json& args);

}  // namespace kestrix
