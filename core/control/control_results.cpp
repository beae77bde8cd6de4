#include "core/control/control_results.h"

#include <algorithm>

namespace kestrix {

std::uint8_t result_code(std::uint8_t status, std::uint8_t exception_code) {
    switch (status) {
        case 8: return 11;
        case 9: return 16;
        case 10: return 19;
        case 11: return 22;
        case 12: return 23;
        case 13: return static_cast<std::uint8_t>(128 + exception_code);
        case 14: return exception_code;
        default: return status;
    }
}

namespace {

std::string_view symbol_of(std::uint8_t status) {
    return status_symbol(static_cast<PollStatus>(std::min<std::uint8_t>(status, 14)));
}

}  // namespace

Json status_report(std::uint8_t status, std::uint8_t exception_code) {
    Json r = Json::object();
    if (status == kStatusNone) {
        r.set("symbol", "uninitialized");
        return r;
    }
    r.set("code", result_code(status, exception_code));
    r.set("symbol", symbol_of(status));
    r.set("text", status_text(static_cast<PollStatus>(status), exception_code));
    return r;
}

Json conn_state_event(bool open) {
    Json e = Json::object();
    e.set("event", "conn.state");
    e.set("state", open ? "open" : "closed");
    return e;
}

Json doc_result_event(std::uint32_t doc, std::uint8_t status, std::uint8_t exception_code) {
    Json e = Json::object();
    e.set("doc", doc);
    e.set("event", "doc.result");
    e.set("result", result_code(status, exception_code));
    e.set("symbol", symbol_of(status));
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
    const std::size_t n = std::min(before.size(), after.size());
    for (std::size_t i = 0; i < n; ++i)
        if (before[i] != after[i]) out.push_back(i);
    return out;
}

}  // namespace kestrix
