/*
 * Turns poll outcomes into the numbers and JSON objects that control clients see. result_code()
 * supplies the number for both status reports and document results, so the two agree for the same
 * outcome.
 */
#include "core/control/control_results.h"

#include <algorithm>

namespace kestrix {

std::uint8_t result_code(PollStatus status, std::uint8_t exception_code) {
    switch (status) {
        case PollStatus::insufficient_bytes: return 11;
        case PollStatus::byte_count: return 16;
        case PollStatus::transaction_id: return 19;
        case PollStatus::connection_closed: return 22;
        case PollStatus::response_length: return 23;
        // Exception code 2 gives 130. The result is cut to eight bits, so codes above 127 would
        // wrap round.
        case PollStatus::exception: return static_cast<std::uint8_t>(128 + exception_code);
        case PollStatus::unknown: return exception_code;
        // The remaining statuses show their enum value, so renumbering PollStatus would change
        // what clients receive.
        default: return static_cast<std::uint8_t>(status);
    }
}

Json status_report(std::optional<PollStatus> status, std::uint8_t exception_code) {
    Json r = Json::object();
    // Without a status there is neither "code" nor "text", so a client has to look at "symbol"
    // first.
    if (!status) {
        r.set("symbol", "uninitialized");
        return r;
    }
    r.set("code", result_code(*status, exception_code));
    r.set("symbol", status_symbol(*status));
    r.set("text", status_text(*status, exception_code));
    return r;
}

Json conn_state_event(bool open) {
    Json e = Json::object();
    e.set("event", "conn.state");
    e.set("state", open ? "open" : "closed");
    return e;
}

Json doc_result_event(std::uint32_t doc, PollStatus status, std::uint8_t exception_code) {
    Json e = Json::object();
    e.set("doc", doc);
    e.set("event", "doc.result");
    e.set("result", result_code(status, exception_code));
    e.set("symbol", status_symbol(status));
    return e;
}

Json data_changed_event(std::uint32_t doc, const std::vector<std::size_t>& indices) {
    Json e = Json::object();
    e.set("doc", doc);
    e.set("event", "doc.data_changed");
    Json list = Json::array();
    for (std::size_t i : indices) list.push_back(Json(static_cast<std::uint64_t>(i)));
    e.set("indices", std::move(list));
    return e;
}

std::vector<std::size_t> changed_indices(const std::vector<std::uint16_t>& before,
                                         const std::vector<std::uint16_t>& after) {
    std::vector<std::size_t> out;
    // Entries past the shorter list are not compared: {1, 2, 3} against {1, 5} gives just index 1,
    // and an empty list gives none.
    const std::size_t n = std::min(before.size(), after.size());
    for (std::size_t i = 0; i < n; ++i)
        if (before[i] != after[i]) out.push_back(i);
    return out;
}

}  // namespace kestrix
