/*
 * Pins the numbers, symbols and exact JSON text that poll outcomes turn into for control clients.
 * Poll statuses go through result_code, doc_result_event and status_report, and the compact output
 * is compared as a whole string, so a renamed key or a changed key order fails too. The last test
 * does the same for connection events and checks how two value lists become the indices of a data
 * change event.
 */
#include "core/control/control_results.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(ResultCode, NumbersAndSymbolsOfEveryStatus) {
    struct Case {
        std::uint8_t status, exception, code;
        const char* symbol;
    };
    const std::vector<Case> cases{
        {0, 0, 0, "ok"}, {1, 0, 1, "timeout"}, {2, 0, 2, "checksum"}, {3, 0, 3, "response"}, {4, 0, 4, "write"},
        {5, 0, 5, "read"}, {6, 0, 6, "no_connection"}, {7, 0, 7, "thread"}, {8, 0, 11, "insufficient_bytes"},
        {9, 0, 16, "byte_count"}, {10, 0, 19, "transaction_id"}, {11, 0, 22, "connection_closed"},
        {12, 0, 23, "response_length"}, {13, 2, 130, "exception"}, {13, 200, 72, "exception"},
        {14, 9, 9, "unknown"},
    };
    for (const auto& c : cases) {
        const auto status = static_cast<PollStatus>(c.status);
        // For status 13 the code is 128 plus the exception number, kept to eight bits: 2 gives
        // 130, and 200 gives 328 - 256 = 72.
        EXPECT_EQ(result_code(status, c.exception), c.code) << int(c.status);
        const Json e = doc_result_event(4, status, c.exception);
        EXPECT_EQ(to_json_compact(e), R"({"doc":4,"event":"doc.result","result":)" + std::to_string(c.code) +
                                          R"(,"symbol":")" + c.symbol + "\"}");
    }
}

TEST(StatusReport, KnownAndUninitialized) {
    // With no status yet, the report has neither code nor text, only the symbol.
    EXPECT_EQ(to_json_compact(status_report(std::nullopt, 0)), R"({"symbol":"uninitialized"})");
    EXPECT_EQ(to_json_compact(status_report(PollStatus::exception, 2)), R"({"code":130,"symbol":"exception","text":"02 Illegal Data Address"})");
    EXPECT_EQ(to_json_compact(status_report(PollStatus::ok, 0)), R"({"code":0,"symbol":"ok","text":"Response ok"})");
}

TEST(ControlEvents, ConnectionStateAndChangedValues) {
    EXPECT_EQ(to_json_compact(conn_state_event(true)), R"({"event":"conn.state","state":"open"})");
    EXPECT_EQ(to_json_compact(conn_state_event(false)), R"({"event":"conn.state","state":"closed"})");
    // Positions 3 (3 against 9) and 7 (7 against 8) differ.
    EXPECT_EQ(changed_indices({0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 9, 4, 5, 6, 8}), (std::vector<std::size_t>{3, 7}));
    EXPECT_TRUE(changed_indices({1, 2}, {1, 2}).empty());
    // Lists of unequal length are compared only where both have a value: index 1 differs, while
    // index 2 has no partner and is not reported.
    EXPECT_EQ(changed_indices({1, 2, 3}, {1, 5}), (std::vector<std::size_t>{1}));
    EXPECT_EQ(to_json_compact(data_changed_event(2, {3, 7})), R"({"doc":2,"event":"doc.data_changed","indices":[3,7]})");
}

}  // namespace
}  // namespace kestrix
