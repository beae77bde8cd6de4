/*
 * Pins the number, symbol and text of the poll statuses. The first test casts plain integers to
 * PollStatus, so renumbering an enumerator fails here even when its text is unchanged. The second
 * covers the one status whose text depends on a further argument, the exception code.
 */
#include "core/comm/status.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(StatusText, EveryStatusHasItsTextAndSymbol) {
    struct Case {
        int status;
        const char* symbol;
        const char* text;
    };
    // 13 is absent because it is the exception status: its symbol is checked after the loop and
    // its texts in the next test.
    const Case cases[] = {
        {0, "ok", "Response ok"},
        {1, "timeout", "Timeout error"},
        {2, "checksum", "Checksum error (CRC or LRC)"},
        {3, "response", "Response error"},
        {4, "write", "Write error"},
        {5, "read", "Read error"},
        {6, "no_connection", "No connection"},
        {7, "thread", "Not possible to start the communication thread"},
        {8, "insufficient_bytes", "Insufficient bytes received"},
        {9, "byte_count", "Byte count error"},
        {10, "transaction_id", "Transaction ID error"},
        {11, "connection_closed", "Connection closed by server"},
        {12, "response_length", "Response length error"},
        {14, "unknown", "Unknown error"},
    };
    for (const auto& c : cases) {
        auto s = static_cast<PollStatus>(c.status);
        EXPECT_EQ(status_symbol(s), c.symbol) << c.status;
        // The exception code is ignored for every status but 13.
        EXPECT_EQ(status_text(s, 0x02), c.text) << c.status;
        // 0xFF has no text of its own and 0x02 has one, so both paths of the code lookup are shown
        // to be bypassed.
        EXPECT_EQ(status_text(s, 0xFF), c.text) << c.status;
    }
    EXPECT_EQ(status_symbol(PollStatus::exception), "exception");
}

TEST(StatusText, ExceptionCodes) {
    struct Case {
        int code;
        const char* text;
    };
    // Named codes start with two hex digits, so 10 reads 0A. Codes without a name fall back to
    // plain decimal, including 8 and 9 inside the named range; 255 is the largest the argument can
    // hold.
    const Case cases[] = {
        {1, "01 Illegal Function"},
        {2, "02 Illegal Data Address"},
        {3, "03 Illegal Data Value"},
        {4, "04 Server Device Failure"},
        {5, "05 Acknowledge"},
        {6, "06 Server Device Busy"},
        {7, "07 NAK-Negative Acknowledgment"},
        {10, "0A Gateway path unavailable"},
        {11, "0B Gateway target device failed to respond"},
        {0, "Exception error 0"},
        {8, "Exception error 8"},
        {9, "Exception error 9"},
        {12, "Exception error 12"},
        {255, "Exception error 255"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(status_text(PollStatus::exception, static_cast<std::uint8_t>(c.code)), c.text);
}

}  // namespace
}  // namespace kestrix
