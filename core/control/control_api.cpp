/*
 * Keeps a set of polled documents in step with the engine and turns what changes into events for a
 * client and snapshots for the GUI. Results enter through a pump, which applies them to the
 * documents and marks the ones it touched; publishing then compares the marked documents with
 * their last snapshots and replaces those that differ. dispatch, poll_events and idle pump first
 * and publish last, so one round shows what it has just received. One-shot requests get reply
 * channels of their own, and waiting for such a reply keeps the pump running.
 */
#include "core/control/control_api.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "core/base/localtime.h"
#include "core/control/control_args.h"
#include "core/control/control_results.h"
#include "core/model/grid.h"

namespace kestrix {

ControlApi::ControlApi(std::shared_ptr<EngineHandle> engine, std::shared_ptr<TrafficLog> traffic,
                       Channel<EngineEvent> results)
    : engine_(std::move(engine)),
      traffic_(std::move(traffic)),
      result_receiver_(std::move(results.receiver)),
      result_sender_(std::move(results.sender)) {}

ControlApi::~ControlApi() {
    // The engine may outlive this object (beside the GUI): its documents'
    // polls must not go on writing to the device or filling a channel no one reads.
    for (const auto& [id, doc] : documents_)
        if (doc.poll_id) remove_poll(*engine_, *doc.poll_id);
}

std::unique_ptr<ControlApi> new_control_api(std::shared_ptr<EngineHandle> engine, std::shared_ptr<TrafficLog> traffic) {
    return std::make_unique<ControlApi>(std::move(engine), std::move(traffic));
}

Result<Json, ControlError> ControlApi::dispatch(const std::string& cmd, const Json& args) {
    pump_engine_results();
    auto outcome = dispatch_command(*this, cmd, args);
    // Set whether the command succeeded or failed, since the outcome is not looked at here.
    recheck_all_ = true;  // a command may have changed any document
    publish_shown_documents();
    return outcome;
}

std::vector<Json> ControlApi::poll_events() {
    pump_engine_results();
    publish_shown_documents();
    std::vector<Json> out;
    // The swap leaves the queue empty, so an event is handed over once.
    out.swap(pending_events_);
    return out;
}

void ControlApi::idle() {
    pump_engine_results();
    publish_shown_documents();
}

void ControlApi::queue_event(Json event) {
    // With 10000 events waiting, 2500 are erased and the new one makes 7501. Erasing from the
    // front of a vector moves all the rest, so dropping a block keeps that cost from falling on
    // each further event.
    if (pending_events_.size() >= kMaxPendingEvents) {
        // Nobody has taken them for long: the oldest quarter goes at once.
        pending_events_.erase(pending_events_.begin(),
                              pending_events_.begin() + static_cast<std::ptrdiff_t>(kMaxPendingEvents / 4));
    }
    pending_events_.push_back(std::move(event));
}

void ControlApi::record_one_shot(const EngineEvent& reply) { set_one_shot_result(reply.status, reply.exception); }

void ControlApi::pump_engine_results() {
    // One time serves the whole batch, so results applied by the same pump carry the same time.
    const LocalTime now = local_now();
    // Only what waits now: however fast the engine produces, a pump ends.
    for (const EngineEvent& event : result_receiver_.take_all()) {
        if (event.slot == 0) {
            record_one_shot(event);
            continue;
        }
        auto it = std::find_if(documents_.begin(), documents_.end(),
                               [&](const auto& entry) { return entry.second.poll_id == event.slot; });
        if (it == documents_.end()) continue;  // closed meanwhile
        const auto counters = poll_counters_of(*engine_, event.slot, event.generation);
        if (!counters) continue;  // a result of the poll that held the slot before
        const auto [tx_count, ok_count] = *counters;
        auto& [id, doc] = *it;
        // Copied before the result is applied, because applying it may overwrite the values that
        // changed_indices compares with.
        const std::vector<std::uint16_t> before = doc.window.table.values;
        const ResultEffects effects = apply_poll_result(doc, event, tx_count, ok_count, now);
        touched_.insert(id);
        if (subscribed_) {
            queue_event(doc_result_event(id, event.status, event.exception));
            const auto changed = changed_indices(before, doc.window.table.values);
            if (!changed.empty()) queue_event(data_changed_event(id, changed));
        }
        // The poll keeps its slot and is merely switched off, so the document's poll_id stays
        // valid.
        if (effects.disabled_by_error) set_poll_mode(*engine_, event.slot, PollMode::off);
    }
    if (auto reply = write_reply_.try_recv()) record_one_shot(*reply);
    const bool connected = is_connected(*engine_);
    // Just a change of state gives an event. The state is noted even without a subscription, so a
    // later subscriber is not told of an earlier change.
    if (subscribed_ && connected != last_connected_) queue_event(conn_state_event(connected));
    last_connected_ = connected;
    for (auto& [id, doc] : documents_) {
        if (doc.connected == connected) continue;
        doc.connected = connected;
        touched_.insert(id);
    }
}

namespace {

// Everything a snapshot holds but the table.
auto view_of(const ShownDocument& s) {
    // The tuple holds references, so both snapshots must outlive the comparison. A field added to
    // ShownDocument has to be added here and in shown_view, or a change in it alone would never be
    // published.
    return std::tie(s.caption, s.title, s.status, s.placement, s.column_widths, s.row_heights, s.dpi, s.scroll_v,
                    s.scroll_h, s.focus_row, s.focus_col, s.rows_mode, s.one_based, s.hide_names, s.hex_mode,
                    s.display_addr, s.id);
}

// A snapshot of the document without its table.
ShownDocument shown_view(std::uint32_t id, const PollDocument& doc) {
    // The table stays empty here; the caller copies it in once it knows that a new snapshot is
    // needed.
    const PollWindow& w = doc.window;
    ShownDocument s;
    s.caption = "API document " + std::to_string(id);
    s.title = window_title_text(doc);
    s.status = window_status_text(doc);
    s.placement = w.placement;
    s.column_widths = w.ColumnWidth;
    s.row_heights = w.RowHight;
    s.dpi = w.dpi;
    s.scroll_v = w.ScrollPosV;
    s.scroll_h = w.ScrollPosH;
    s.focus_row = w.FocusRow;
    s.focus_col = w.FocusCol;
    s.rows_mode = w.RowsDialog;
    s.one_based = w.OneBased;
    s.hide_names = w.HideNames;
    s.hex_mode = w.HexMode;
    s.display_addr = w.DisplayAddr;
    s.id = id;
    return s;
}

}  // namespace

void ControlApi::publish_shown_documents() {
    const bool all = std::exchange(recheck_all_, false);
    const std::set<std::uint32_t> touched = std::exchange(touched_, {});
    // This reference and the iterators into it are good only until published_ is replaced below.
    const ShownDocumentList& old = *published_;
    // Creating or closing a document sets no mark, so the ids are compared as well before
    // returning early.
    auto same_ids = [&] {
        return old.size() == documents_.size() &&
               std::equal(old.begin(), old.end(), documents_.begin(),
                          [](const auto& shown, const auto& entry) { return shown->id == entry.first; });
    };
    if (!all && touched.empty() && same_ids()) return;

    auto fresh = std::make_shared<ShownDocumentList>();
    fresh->reserve(documents_.size());
    // A closed document has no turn in the loop below, so the size has to reveal it. If one was
    // closed and another opened, the sizes match, but the new one has no earlier snapshot and sets
    // the flag there.
    bool changed = old.size() != documents_.size();
    // Both sides ascend by id, so one pass pairs them. With old ids 1, 3, 4 and documents 1, 4, 5,
    // document 4 skips 3 and finds its snapshot, while 5 reaches the end and gets a new one.
    auto prev = old.begin();
    for (const auto& [id, doc] : documents_) {
        while (prev != old.end() && (*prev)->id < id) ++prev;
        std::shared_ptr<const ShownDocument> kept;
        if (prev != old.end() && (*prev)->id == id) kept = *prev;
        if (!kept || all || touched.contains(id)) {
            ShownDocument view = shown_view(id, doc);
            // The table is compared last, and in place, so an unchanged document costs no table
            // copy.
            if (!kept || view_of(view) != view_of(*kept) || !(kept->table == doc.window.table)) {
                view.table = doc.window.table;
                kept = std::make_shared<const ShownDocument>(std::move(view));
                changed = true;
            }
        }
        fresh->push_back(std::move(kept));
    }
    if (!changed) return;
    published_ = fresh;
    shown_documents_->publish(std::move(fresh));
}

Result<std::uint32_t, ControlError> ControlApi::create_control_doc(PollWindow window, PollMode mode) {
    // Set before the poll is derived, so that the window kept in the document agrees with the mode
    // it was registered with.
    window.Enable = mode != PollMode::off;
    const PollSpec poll_spec = window_poll(window);  // the document's StopOnError acts through the pump
    const auto slot = add_poll(*engine_, poll_spec, mode, result_sender_);
    if (!slot) {
        if (slot.error() == AddPollError::unsupported_function)
            return fail(ControlError{"bad_argument", "function " + std::to_string(poll_spec.function) + " cannot be polled"});
        return fail(ControlError{"unsupported", "No more resources."});
    }
    const std::uint32_t id = next_doc_id_++;
    documents_.emplace(id, new_poll_document(std::move(window), *slot, std::nullopt));
    return id;
}

Result<ControlApi::FoundDoc, ControlError> ControlApi::find_control_doc(const Json& args) {
    auto id = int_arg(args, "doc");
    if (!id) return fail(id.error());
    // An id outside the range of ids is no document (never one whose low bits match).
    if (*id >= 0 && *id <= 0xFFFFFFFF) {
        // Without the range check, 4294967297 would be cut down to 1 and name another document.
        const auto doc_id = static_cast<std::uint32_t>(*id);
        if (PollDocument* doc = document(doc_id)) return FoundDoc{doc_id, doc};
    }
    return fail(ControlError{"unknown_doc", "no document " + std::to_string(*id)});
}

// Marks the document before the caller changes it; an unneeded mark costs one comparison. The
// pointer stays valid while other documents come and go, as map entries do not move, but ends when
// this one is closed.
PollDocument* ControlApi::document(std::uint32_t id) {
    auto it = documents_.find(id);
    if (it == documents_.end()) return nullptr;
    touched_.insert(id);
    return &it->second;
}

bool ControlApi::close_control_doc(std::uint32_t id) {
    // The extracted node keeps the document alive until the function returns, so its poll is
    // removed before it is released.
    auto node = documents_.extract(id);
    if (node.empty()) return false;
    if (node.mapped().poll_id) remove_poll(*engine_, *node.mapped().poll_id);
    return true;
}

Result<void, ControlError> ControlApi::require_connection() {
    if (!is_connected(*engine_)) return fail(ControlError{"not_connected", "No connection"});
    return {};
}

Result<EventReceiver, ControlError> ControlApi::submit_one_shot_request(OneShotRequest request) {
    auto channel = make_channel<EngineEvent>();
    if (!submit_one_shot(*engine_, std::move(request), std::move(channel.sender)))
        return fail(ControlError{"unsupported", "the one-shot slot is busy"});
    return std::move(channel.receiver);
}

std::optional<EngineEvent> ControlApi::await_reply(EventReceiver& reply, Clock::time_point deadline) {
    // In steps, so that the documents' results are applied while the reply is awaited.
    constexpr auto kStep = std::chrono::milliseconds(20);
    for (;;) {
        // The last step is shortened to the deadline: 50 ms are waited as 20, 20 and 10. A
        // deadline already past still gets one look at the channel.
        auto event = reply.recv_until(std::min(deadline, Clock::now() + kStep));
        if (event) return std::move(*event);
        if (event.error() == RecvError::disconnected) return std::nullopt;  // the engine dropped it
        pump_engine_results();
        if (Clock::now() >= deadline || client_gone()) return std::nullopt;
    }
}

Result<void, ControlError> ControlApi::control_one_shot(std::uint8_t slave_id, ModbusRequest request) {
    if (auto connected = require_connection(); !connected) return connected;
    // Cleared before submitting, so that an earlier request's status cannot end the wait for this
    // one.
    set_one_shot_result(std::nullopt, 0);
    auto reply = submit_one_shot_request(OneShotRequest{OneShotRequest::Modbus{slave_id, std::move(request)}});
    if (!reply) return fail(reply.error());
    // Replaced only after acceptance, so a refused request leaves the earlier one's channel in
    // place.
    write_reply_ = std::move(*reply);
    return {};
}

void ControlApi::wait_one_shot_reply(std::int64_t wait_ms) {
    // A negative or huge time from a client must not hold the control thread for ever.
    const auto limit = std::chrono::milliseconds(std::clamp<std::int64_t>(wait_ms, 0, kMaxWaitMs));
    if (limit.count() == 0) return;
    const auto deadline = Clock::now() + limit;
    pump_engine_results();
    // The pump itself may have just taken the reply off write_reply_, and waiting there for it
    // again would be in vain.
    if (one_shot_status_) return;
    if (auto reply = await_reply(write_reply_, deadline)) record_one_shot(*reply);
}

}  // namespace kestrix
