// The object behind the control interface: its documents, the connection
// settings it connects with, its subscription and events, its one-shot
// requests, and the snapshot of its documents that the GUI shows.
//
// Its state is private; the commands (control_commands.h) work through the
// operations below. Everything runs on the control thread, except the shown
// list, which the GUI reads under its mutex.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/comm/conn_settings.h"
#include "core/comm/engine.h"
#include "core/comm/master.h"
#include "core/comm/traffic.h"
#include "core/control/control.h"
#include "core/model/pollwin.h"

namespace kestrix {

// A copy of one control document for the GUI, which shows it read-only. Once
// published it never changes: a new one replaces it when its document changed.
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

// The shown documents in ascending id order. A published list is never changed;
// an unchanged document's snapshot is shared by the lists that follow.
using ShownDocumentList = std::vector<std::shared_ptr<const ShownDocument>>;

// The list the control thread publishes and the GUI reads. A reader takes a
// reference to the whole list, which stays as it was for as long as it is held.
class SharedShownDocuments {
public:
    std::shared_ptr<const ShownDocumentList> snapshot() const {
        std::lock_guard lock(mutex_);
        return list_;
    }
    // Replaces the list; the old one goes when its last reader drops it.
    void publish(std::shared_ptr<const ShownDocumentList> list) {
        std::lock_guard lock(mutex_);
        list_.swap(list);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const ShownDocumentList> list_ = std::make_shared<const ShownDocumentList>();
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
    using Clock = std::chrono::steady_clock;

    // `results` is the channel on which the documents' polls report; only this
    // object receives from it (a test keeps a sender to play the engine).
    ControlApi(std::shared_ptr<EngineHandle> engine, std::shared_ptr<TrafficLog> traffic,
               Channel<EngineEvent> results = make_channel<EngineEvent>());
    // Removes the polls of the documents from the engine, then releases the
    // documents (their logs close).
    ~ControlApi() override;
    ControlApi(const ControlApi&) = delete;
    ControlApi& operator=(const ControlApi&) = delete;

    // ControlHandler. dispatch and poll_events apply the waiting results first
    // and publish the shown list after.
    Result<Json, ControlError> dispatch(const std::string& cmd, const Json& args) override;
    std::vector<Json> poll_events() override;
    bool should_quit() override { return quit_; }
    // Applies the waiting results and publishes the shown list; events stay
    // queued (at most kMaxPendingEvents, the oldest go first).
    void idle() override;
    void set_client_gone_probe(std::function<bool()> probe) override { client_gone_probe_ = std::move(probe); }
    std::optional<std::string> take_reply_warning() override { return std::exchange(reply_warning_, std::nullopt); }
    // Leaves a warning for the reply of the command that runs (take_reply_warning).
    void set_reply_warning(std::string text) { reply_warning_ = std::move(text); }
    // Whether the client of the running session has gone (false between
    // sessions): a scan or test-center send then stops at its next step.
    bool client_gone() const { return client_gone_probe_ && client_gone_probe_(); }
    static inline const ControlError kClientGone{"io_error", "the client has gone"};
    static constexpr std::size_t kMaxPendingEvents = 10000;

    // ---- session ----
    // should_quit is true from now on.
    void request_quit() { quit_ = true; }
    // Document and connection events are queued only while subscribed.
    void subscribe(bool on) { subscribed_ = on; }
    bool subscribed() const { return subscribed_; }

    // ---- engine, traffic and connection settings ----
    EngineHandle& engine() { return *engine_; }
    const TrafficLog& traffic() const { return *traffic_; }
    // Fails with not_connected "No connection" unless a connection is open.
    Result<void, ControlError> require_connection();
    // The settings conn.set edits and conn.open connects with.
    ConnSettings& conn_settings() { return conn_settings_; }

    // ---- documents ----
    // Registers a poll for the window, off or cyclic, and
    // keeps the window as a document under the next id. Fails with
    // bad_argument for a function no poll can use and unsupported "No more
    // resources." when the engine has no free slot; no id is used up then.
    Result<std::uint32_t, ControlError> create_control_doc(PollWindow window, PollMode mode);
    struct FoundDoc {
        std::uint32_t id;
        PollDocument* doc;
    };
    // The document named by the `doc` argument; unknown_doc when there is none.
    Result<FoundDoc, ControlError> find_control_doc(const Json& args);
    // The document with that id, or nullptr. The caller may change it: its
    // snapshot is looked at again by the next publishing.
    PollDocument* document(std::uint32_t id);
    std::size_t document_count() const { return documents_.size(); }
    // Removes the document's poll and releases the document (its logs close);
    // results still queued for the poll are dropped by the next pump. False
    // for an unknown id.
    bool close_control_doc(std::uint32_t id);
    // Applies every result waiting on the channel to its document, queues the
    // events while subscribed, and notes the connection state.
    void pump_engine_results();
    // The list the GUI shows; replaced by every dispatch and poll_events.
    std::shared_ptr<SharedShownDocuments> shown_documents() const { return shown_documents_; }

    // ---- one-shot requests ----
    // Submits a request with a reply channel of its own and gives its
    // receiving end, so that a reply still on its way for an earlier request
    // is never taken for this one. Fails with unsupported "the one-shot slot is
    // busy" while another one-shot request is pending or running.
    Result<EventReceiver, ControlError> submit_one_shot_request(OneShotRequest request);
    // Waits for the reply on `reply` until the deadline, applying the
    // documents' results meanwhile. Nothing when the deadline passed, the
    // engine dropped the request or the client has gone.
    std::optional<EngineEvent> await_reply(EventReceiver& reply, Clock::time_point deadline);
    // Submits a request (the one-shot writes) whose reply becomes the
    // one-shot status; the status is none until it comes. Fails with
    // not_connected without a connection, and as submit_one_shot_request.
    Result<void, ControlError> control_one_shot(std::uint8_t slave_id, ModbusRequest request);
    // Waits at most wait_ms (clamped to 0..kMaxWaitMs; 0 returns at once) for
    // the reply to the last control_one_shot, applying the documents' results
    // meanwhile; returns as soon as a one-shot status is recorded.
    void wait_one_shot_reply(std::int64_t wait_ms);
    static constexpr std::int64_t kMaxWaitMs = 120000;
    // The reply to the last one-shot write or test-center send: its status
    // (none while it is outstanding, or when none was ever sent) and the code
    // byte that came with it.
    std::optional<PollStatus> one_shot_status() const { return one_shot_status_; }
    std::uint8_t one_shot_exception() const { return one_shot_exception_; }
    void set_one_shot_result(std::optional<PollStatus> status, std::uint8_t exception) {
        one_shot_status_ = status;
        one_shot_exception_ = exception;
    }

    // ---- staged values ----
    // The 256 registers the one-shot writes send from.
    std::span<std::uint16_t> staging() { return staging_; }
    std::span<const std::uint16_t> staging() const { return staging_; }
    // The byte order (0..3) of the typed values of doc.get, doc.set and doc.stage.
    std::uint8_t byte_order() const { return byte_order_; }
    void set_byte_order(std::uint8_t order) { byte_order_ = order; }
    StagedColors& staged_colors() { return staged_colors_; }
    const StagedColors& staged_colors() const { return staged_colors_; }

private:
    // Publishes the shown list: a document that may have changed since the
    // last publishing gets a new snapshot when it did; the others keep theirs,
    // and the list itself is replaced only when one of them changed.
    void publish_shown_documents();
    // A one-shot reply: the last write's, or one the engine sent on the results channel.
    void record_one_shot(const EngineEvent& reply);
    // Queues an event; beyond kMaxPendingEvents the oldest are dropped.
    void queue_event(Json event);

    std::shared_ptr<EngineHandle> engine_;
    std::shared_ptr<TrafficLog> traffic_;
    // Every document's poll reports on this channel.
    EventReceiver result_receiver_;
    EventSender result_sender_;
    ConnSettings conn_settings_;
    std::array<std::uint16_t, 256> staging_{};
    std::vector<Json> pending_events_;
    StagedColors staged_colors_;
    std::shared_ptr<SharedShownDocuments> shown_documents_ = std::make_shared<SharedShownDocuments>();
    // The list last published, and what may have changed since: the documents
    // a result or a caller touched, or (after a command) all of them.
    std::shared_ptr<const ShownDocumentList> published_ = std::make_shared<const ShownDocumentList>();
    std::set<std::uint32_t> touched_;
    bool recheck_all_ = false;
    std::map<std::uint32_t, PollDocument> documents_;
    std::uint32_t next_doc_id_ = 1;
    std::optional<PollStatus> one_shot_status_;
    std::uint8_t one_shot_exception_ = 0;
    // The reply channel of the last accepted control_one_shot.
    EventReceiver write_reply_;
    std::function<bool()> client_gone_probe_;
    std::optional<std::string> reply_warning_;
    bool quit_ = false;
    bool subscribed_ = false;
    bool last_connected_ = false;
    std::uint8_t byte_order_ = 0;
};

std::unique_ptr<ControlApi> new_control_api(std::shared_ptr<EngineHandle> engine, std::shared_ptr<TrafficLog> traffic);

// The command switch: routes a command name to its group.
Result<Json, ControlError> dispatch_command(ControlApi& api, const std::string& cmd, const Json& args);

}  // namespace kestrix
