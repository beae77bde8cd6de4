/*
 * Builds poll windows and the documents that hold them at run time, and sorts failed poll results
 * into counters. A document takes over its window and then sizes its list of last values from that
 * window's table. A failed status becomes a counter index, and that index selects both the number
 * to raise and its display name, so the mapping and the name table must keep the same order. The
 * logs are closed when the document is destroyed.
 */
#include "core/model/pollwin.h"

#include "core/model/textlog.h"
#include "core/model/xlsxlog.h"

namespace kestrix {

PollWindow new_poll_window(std::uint8_t slave_id, std::uint8_t function, std::uint32_t address,
                           std::uint32_t quantity, std::uint32_t scan_rate_ms) {
    // Settings not assigned below keep the defaults of the struct, EnronMode off among them, which
    // matches a table built without double rows.
    PollWindow w;
    w.table = new_value_table(function, address, quantity, false);
    w.ScanRate = scan_rate_ms;
    w.SlaveID = slave_id;
    return w;
}

std::optional<std::size_t> error_counter_index(PollStatus status, std::uint8_t exception_code) {
    switch (status) {
        case PollStatus::ok: return std::nullopt;
        case PollStatus::timeout: return 0;
        case PollStatus::checksum: return 1;
        case PollStatus::response: return 2;
        case PollStatus::byte_count: return 3;
        case PollStatus::write: return 4;
        case PollStatus::read: return 5;
        case PollStatus::thread: return 6;
        case PollStatus::insufficient_bytes: return 7;
        case PollStatus::transaction_id: return 8;
        case PollStatus::exception:
            // Codes 1 to 7 land on 9 to 15: code 2 gives 10, the place of "02 Illegal Data
            // Address". Codes 10 and 11 follow directly at 16 and 17, and a code such as 8 shares
            // 18.
            if (exception_code >= 1 && exception_code <= 7) return 8 + exception_code;
            if (exception_code == 10) return 16;
            if (exception_code == 11) return 17;
            return 18;
        case PollStatus::unknown: return 19;
        case PollStatus::connection_closed: return 20;
        case PollStatus::response_length: return 21;
        case PollStatus::no_connection: return 22;
    }
    return 19;  // a code outside the known statuses is an unknown error
}

std::string_view error_counter_name(std::size_t index) {
    // The position in this list is the index error_counter_index returns, so an entry added or
    // moved here needs the same change there.
    static constexpr std::string_view kNames[kErrorCounterCount] = {
        "Timeout error",
        "Checksum error",
        "Response error",
        "Byte count error",
        "Write error",
        "Read error",
        "Not possible to start communication thread",
        "Insufficient bytes received",
        "Transaction ID error",
        "01 Illegal Function",
        "02 Illegal Data Address",
        "03 Illegal Data Value",
        "04 Server Device Failure",
        "05 Acknowledge",
        "06 Server Device Busy",
        "07 NAK-Negative Acknowledgment",
        "0A Gateway path unavailable",
        "0B Gateway target device failed to respond",
        "Exception error (other)",
        "Unknown error",
        "Connection closed by server",
        "Response length error",
        "No connection",
    };
    return index < kErrorCounterCount ? kNames[index] : std::string_view{};
}

void ErrorCounters::count(PollStatus status, std::uint8_t exception_code) {
    // The test asks whether there is an index, not whether it is nonzero; a timeout has index 0
    // and is counted.
    if (auto i = error_counter_index(status, exception_code)) ++counts[*i];
}

// The constructors, moves and destructor are defined here because the header only forward-declares
// the log types, and unique_ptr needs the complete type to delete them.
PollDocument::PollDocument() = default;
// The list is sized from the member window, which is declared first and so is already filled; w
// has been moved from by then.
PollDocument::PollDocument(PollWindow w)
    : window(std::move(w)), previous_values(window.table.values.size(), 0) {}
PollDocument::PollDocument(PollDocument&&) noexcept = default;
PollDocument& PollDocument::operator=(PollDocument&&) noexcept = default;
PollDocument::~PollDocument() {
    text_log.reset();
    finish_xlsx_log(xlsx_log);
}

PollDocument new_poll_document(PollWindow window, std::optional<std::uint64_t> poll_id,
                               std::optional<std::string> path) {
    PollDocument doc(std::move(window));
    doc.poll_id = poll_id;
    doc.path = std::move(path);
    return doc;
}

}  // namespace kestrix
