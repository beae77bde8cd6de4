#include "core/control/control_api.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/control/control_args.h"
#include "core/control/control_results.h"
#include "core/model/grid.h"
#include "core/base/localtime.h"

namespace kestrix {

ControlApi::ControlApi(std::shared_ptr<EngineHandle> engine_handle, std::shared_ptr<TrafficLog> traffic_log)
    : engine(std::move(engine_handle)), traffic(std::move(traffic_log)) {
    auto channel = make_channel<EngineEvent>();
    result_receiver = std::move(channel.receiver);
    result_sender = std::move(channel.sender);
}

ControlApi::~ControlApi() {
    // The engine may outlive this object (beside the GUI): its documents'
    // polls must not go on writing to the device or filling a channel no one reads.
    for (const auto& [id, doc] : documents)
        if (doc.poll_id) remove_poll(*engine, *doc.poll_id);
}

std::unique_ptr<ControlApi> new_control_api(std::shared_ptr<EngineHandle> engine, std::shared_ptr<TrafficLog> traffic) {
    return std::make_unique<ControlApi>(std::move(engine), std::move(traffic));
}

Result<Json, ControlError> ControlApi::dispatch(const std::string& cmd, const Json& args) {
    pump_engine_results();
    auto outcome = dispatch_command(*this, cmd, args);
    publish_shown_documents();
    return outcome;
}

std::vector<Json> ControlApi::poll_events() {
    pump_engine_results();
    publish_shown_documents();
    std::vector<Json> out;
    out.swap(pending_events);
    return out;
}

void ControlApi::pump_engine_results() {
    const LocalTime now = local_now();
    while (auto event = result_receiver.try_recv()) {
        const auto status = static_cast<std::uint8_t>(event->status);
        if (event->slot == 0) {
            one_shot_status = status;
            one_shot_exception = event->exception;
            continue;
        }
        const auto [tx_count, ok_count] = poll_counters(*engine, event->slot);
        auto it = std::find_if(documents.begin(), documents.end(),
                               [&](const auto& entry) { return entry.second.poll_id == event->slot; });
        if (it == documents.end()) continue;  // closed meanwhile
        auto& [id, doc] = *it;
        const std::vector<std::uint16_t> before = doc.window.table.values;
        const ResultEffects effects = apply_poll_result(doc, *event, tx_count, ok_count, now);
        if (subscribed) {
            pending_events.push_back(doc_result_event(id, status, event->exception));
            const auto changed = changed_indices(before, doc.window.table.values);
            if (!changed.empty()) pending_events.push_back(data_changed_event(id, changed));
        }
        if (effects.disabled_by_error) set_poll_mode(*engine, event->slot, 0);
    }
    if (auto reply = one_shot_reply.try_recv()) {
        one_shot_status = static_cast<std::uint8_t>(reply->status);
        one_shot_exception = reply->exception;
    }
    const bool connected = is_connected(*engine);
    if (subscribed && connected != last_connected) pending_events.push_back(conn_state_event(connected));
    last_connected = connected;
    for (auto& [id, doc] : documents) doc.connected = connected;
}

void ControlApi::publish_shown_documents() {
    std::vector<ShownDocument> fresh;
    fresh.reserve(documents.size());
    for (const auto& [id, doc] : documents) {
        const PollWindow& w = doc.window;
        ShownDocument s;
        s.caption = "API document " + std::to_string(id);
        s.title = window_title_text(doc);
        s.status = window_status_text(doc);
        s.table = w.table;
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
        fresh.push_back(std::move(s));
    }
    std::lock_guard lock(shown_documents->mutex);
    shown_documents->documents.swap(fresh);
    // The old snapshots go when `fresh` does, after the lock.
}

Result<std::uint32_t, ControlError> ControlApi::create_control_doc(PollWindow window, std::uint8_t mode) {
    window.Enable = mode != 0;
    PollSpec poll_spec;
    poll_spec.scan_rate_ms = window.ScanRate;
    poll_spec.address = static_cast<std::uint16_t>(window.table.address);
    poll_spec.quantity = static_cast<std::uint16_t>(window.table.quantity);
    poll_spec.slave_id = window.SlaveID;
    poll_spec.function = window.table.function;
    poll_spec.enron_mode = window.EnronMode;
    poll_spec.stop_on_error = false;  // the document's own setting acts through the pump
    const auto slot = add_poll(*engine, poll_spec, mode, result_sender);
    if (!slot) {
        if (slot.error() == AddPollError::unsupported_function)
            return fail(ControlError{"bad_argument", "function " + std::to_string(poll_spec.function) + " cannot be polled"});
        return fail(ControlError{"unsupported", "No more resources."});
    }
    const std::uint32_t id = next_doc_id++;
    documents.emplace(id, new_poll_document(std::move(window), *slot, std::nullopt));
    return id;
}

Result<ControlApi::FoundDoc, ControlError> ControlApi::find_control_doc(const Json& args) {
    auto id = int_arg(args, "doc");
    if (!id) return fail(id.error());
    // An id outside the range of ids is no document (never one whose low bits match).
    if (*id >= 0 && *id <= 0xFFFFFFFF) {
        auto it = documents.find(static_cast<std::uint32_t>(*id));
        if (it != documents.end()) return FoundDoc{it->first, &it->second};
    }
    return fail(ControlError{"unknown_doc", "no document " + std::to_string(*id)});
}

Result<bool, ControlError> ControlApi::control_one_shot(std::uint8_t slave_id, ModbusRequest request) {
    if (!is_connected(*engine)) return fail(ControlError{"not_connected", "No connection"});
    one_shot_status = kStatusNone;
    auto channel = make_channel<EngineEvent>();
    if (!submit_one_shot(*engine, OneShotRequest{OneShotRequest::Modbus{slave_id, std::move(request)}},
                         std::move(channel.sender)))
        return fail(ControlError{"unsupported", "the one-shot slot is busy"});
    one_shot_reply = std::move(channel.receiver);
    return true;
}

void ControlApi::wait_one_shot_reply(std::int64_t wait_ms) {
    // A negative or huge time from a client must not hold the control thread for ever.
    const auto limit = std::chrono::milliseconds(std::clamp<std::int64_t>(wait_ms, 0, kMaxWaitMs));
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (std::chrono::steady_clock::now() - start >= limit) return;
        pump_engine_results();
        if (one_shot_status != kStatusNone) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ControlApi::discard_control_results() {
    while (result_receiver.try_recv()) {
    }
}

}  // namespace kestrix
