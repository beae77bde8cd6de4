/*
 * Pins the field types, default values and enum codes of the connection and server records. The
 * type checks run at compile time, so a changed width stops the build instead of failing a test.
 * The last test shows that the connection record is a plain holder of values: it neither corrects
 * nor refuses what is put into it.
 */
#include "core/comm/conn_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

namespace kestrix {
namespace {

// Field widths decide what the settings file accepts; a wider or narrower type
// would silently change which values load.
static_assert(std::is_same_v<std::underlying_type_t<decltype(ConnSettings::conn_type)>, std::uint8_t>);
static_assert(std::is_same_v<decltype(ConnSettings::baud), std::uint32_t>);
static_assert(std::is_same_v<decltype(ConnSettings::data_bits), std::uint8_t>);
// Sixteen bits hold port numbers up to 65535 and nothing above.
static_assert(std::is_same_v<decltype(ConnSettings::port), std::uint16_t>);
static_assert(std::is_same_v<decltype(ConnSettings::extra_gap_ms), std::uint32_t>);
static_assert(std::is_same_v<decltype(ServerSettings::port), std::uint16_t>);
static_assert(std::is_same_v<decltype(ServerSettings::max_clients), std::uint64_t>);
static_assert(std::is_same_v<decltype(ServerSettings::idle_timeout_s), std::uint64_t>);

TEST(ConnSettings, Defaults) {
    const ConnSettings s;
    // Enum fields are compared by code, so this test fails if either the default or the numbering
    // changes.
    EXPECT_EQ(code_of(s.conn_type), 0);
    EXPECT_EQ(s.serial_port, "");
    EXPECT_EQ(s.baud, 9600u);
    EXPECT_EQ(s.data_bits, 8);
    EXPECT_EQ(code_of(s.parity), 2);
    EXPECT_EQ(s.stop_bits, 1);
    EXPECT_FALSE(s.custom_baud);
    EXPECT_EQ(s.custom_baud_value, 9600u);
    EXPECT_FALSE(s.dsr);
    EXPECT_FALSE(s.cts);
    EXPECT_FALSE(s.dtr);
    EXPECT_FALSE(s.rts_toggle);
    // The server record starts at 0 here, not 1.
    EXPECT_EQ(s.rts_delay_ms, 1u);
    EXPECT_FALSE(s.remove_echo);
    EXPECT_EQ(code_of(s.mode), 0);
    EXPECT_EQ(s.response_timeout_ms, 1000u);
    EXPECT_EQ(s.delay_between_polls_ms, 20u);
    EXPECT_EQ(s.host, "127.0.0.1");
    EXPECT_EQ(s.port, 502);
    EXPECT_EQ(s.connect_timeout_ms, 3000u);
    EXPECT_FALSE(s.ipv6);
    EXPECT_EQ(s.cert_file, "");
    EXPECT_EQ(s.key_file, "");
    EXPECT_EQ(s.ca_file, "");
    EXPECT_FALSE(s.tls_no_verify);
    EXPECT_EQ(s.extra_gap_ms, 2u);
}

// The server record differs from the connection record in several defaults.
TEST(ServerSettings, Defaults) {
    // What differs: the type is TCP instead of serial, and the RTS delay is 0.
    const ServerSettings s;
    EXPECT_EQ(s.conn_type, ConnType::tcp);
    EXPECT_EQ(s.serial_port, "");
    EXPECT_EQ(s.baud, 9600u);
    EXPECT_FALSE(s.custom_baud);
    EXPECT_EQ(s.custom_baud_value, 9600u);
    EXPECT_EQ(s.data_bits, 8);
    EXPECT_EQ(s.parity, Parity::even);
    EXPECT_EQ(s.stop_bits, 1);
    EXPECT_EQ(s.mode, SerialMode::rtu);
    EXPECT_FALSE(s.dsr);
    EXPECT_FALSE(s.cts);
    EXPECT_FALSE(s.rts_toggle);
    EXPECT_EQ(s.rts_delay_ms, 0u);
    EXPECT_EQ(s.ip, "127.0.0.1");
    EXPECT_TRUE(s.any_address);
    EXPECT_TRUE(s.ignore_unit_id);
    EXPECT_EQ(s.port, 502);
    EXPECT_FALSE(s.ipv6);
    EXPECT_EQ(s.extra_gap_ms, 2u);
    EXPECT_EQ(s.max_clients, 100u);
    EXPECT_EQ(s.idle_timeout_s, 100u);
}

// Fixes the number behind each enumerator, so inserting or reordering one fails here. The last
// connection type is 5, which makes the 9 used below an unknown code.
TEST(ConnSettings, Codes) {
    EXPECT_EQ(code_of(ConnType::serial), 0);
    EXPECT_EQ(code_of(ConnType::tcp), 1);
    EXPECT_EQ(code_of(ConnType::udp), 2);
    EXPECT_EQ(code_of(ConnType::rtu_over_tcp), 3);
    EXPECT_EQ(code_of(ConnType::rtu_over_udp), 4);
    EXPECT_EQ(code_of(ConnType::tls), 5);
    EXPECT_EQ(code_of(Parity::none), 0);
    EXPECT_EQ(code_of(Parity::odd), 1);
    EXPECT_EQ(code_of(Parity::even), 2);
    EXPECT_EQ(code_of(SerialMode::rtu), 0);
    EXPECT_EQ(code_of(SerialMode::ascii), 1);
}

// The record holds out-of-range codes as they are; only their users bound them.
TEST(ConnSettings, HoldsValuesUnclamped) {
    ConnSettings s;
    // The enum is stored in eight bits, so any code from 0 to 255 can be held, named or not.
    s.conn_type = static_cast<ConnType>(9);
    // Normalising would raise this to 50, but the record itself leaves it at 10.
    s.response_timeout_ms = 10;
    ConnSettings copy = s;
    EXPECT_EQ(code_of(copy.conn_type), 9);
    EXPECT_EQ(copy.response_timeout_ms, 10u);
    EXPECT_EQ(copy, s);
    // Equality covers the changed fields, which the normalising test relies on when it compares
    // whole records.
    EXPECT_NE(copy, ConnSettings{});
}

}  // namespace
}  // namespace kestrix
