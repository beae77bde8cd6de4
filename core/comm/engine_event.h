// What the engine thread sends after each transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/comm/status.h"

namespace kestrix {

struct EngineEvent {
    std::vector<std::uint8_t> response_pdu;  // one-shot reply: the accepted response PDU
    std::vector<std::uint8_t> sent_frame;    // one-shot reply: the frame sent
    std::vector<std::uint8_t> received_frame;  // one-shot reply: the bytes received
    std::optional<std::vector<std::uint16_t>> values;  // poll: only on success
    std::uint64_t slot = 0;                  // 0 for a one-shot reply
    PollStatus status = PollStatus::ok;
    std::uint8_t exception = 0;              // meaningful with PollStatus::exception
};

}  // namespace kestrix
