// How transaction results show on the control interface: result numbers,
// status reports and the events of documents and the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/json.h"
#include "core/comm/status.h"

namespace kestrix {

// The result number of a status: the status code for 0..7, 11, 16, 19, 22
// and 23 for the later ones, 128 + the exception code for an exception, and
// the code byte itself for an unknown error.
std::uint8_t result_code(PollStatus status, std::uint8_t exception_code);

// {"code":N,"symbol":S,"text":T}, or {"symbol":"uninitialized"} without a status.
Json status_report(std::optional<PollStatus> status, std::uint8_t exception_code);

// {"event":"conn.state","state":"open"|"closed"}
Json conn_state_event(bool open);
// {"doc":ID,"event":"doc.result","result":N,"symbol":S}
Json doc_result_event(std::uint32_t doc, PollStatus status, std::uint8_t exception_code);
// {"doc":ID,"event":"doc.data_changed","indices":[...]}
Json data_changed_event(std::uint32_t doc, const std::vector<std::size_t>& indices);

// The indices, ascending, at which the two lists differ, over the length
// both have.
std::vector<std::size_t> changed_indices(const std::vector<std::uint16_t>& before,
                                         const std::vector<std::uint16_t>& after);

}  // namespace kestrix
