/*
 * Turns the outcome of a transaction into the words shown to a user and into its symbol. Both
 * lookups go through one table indexed by the numeric status value. A Modbus exception is the
 * special case: its text comes from the exception code instead.
 */
#include "core/comm/status.h"

#include <array>

namespace kestrix {

namespace {

struct StatusInfo {
    std::string_view symbol;
    std::string_view text;
};

// The order must match the values of PollStatus, since the value is the index. The exception row
// has no text because status_text answers that status before it looks here.
constexpr std::array<StatusInfo, 15> kStatuses{{
    {"ok", "Response ok"},
    {"timeout", "Timeout error"},
    {"checksum", "Checksum error (CRC or LRC)"},
    {"response", "Response error"},
    {"write", "Write error"},
    {"read", "Read error"},
    {"no_connection", "No connection"},
    {"thread", "Not possible to start the communication thread"},
    {"insufficient_bytes", "Insufficient bytes received"},
    {"byte_count", "Byte count error"},
    {"transaction_id", "Transaction ID error"},
    {"connection_closed", "Connection closed by server"},
    {"response_length", "Response length error"},
    {"exception", ""},
    {"unknown", "Unknown error"},
}};

const StatusInfo& info(PollStatus status) {
    auto i = static_cast<std::size_t>(status);
    // A value beyond the table, such as 200, falls back to the last row, so "unknown" must stay
    // last.
    return kStatuses[i < kStatuses.size() ? i : kStatuses.size() - 1];
}

}  // namespace

std::string exception_text(std::uint8_t code) {
    switch (code) {
        case 1: return "01 Illegal Function";
        case 2: return "02 Illegal Data Address";
        case 3: return "03 Illegal Data Value";
        case 4: return "04 Server Device Failure";
        case 5: return "05 Acknowledge";
        case 6: return "06 Server Device Busy";
        case 7: return "07 NAK-Negative Acknowledgment";
        case 10: return "0A Gateway path unavailable";
        case 11: return "0B Gateway target device failed to respond";
        default: return "Exception error " + std::to_string(code);
    }
}

std::string status_text(PollStatus status, std::uint8_t exception_code) {
    if (status == PollStatus::exception) return exception_text(exception_code);
    return std::string(info(status).text);
}

std::string_view status_symbol(PollStatus status) { return info(status).symbol; }

}  // namespace kestrix
