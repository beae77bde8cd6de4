/*
 * Checks how connection settings are changed from JSON arguments and shown as JSON, and how
 * failure texts turn into short codes. validate_conn_set writes into the ConnSettings it is given
 * while it checks the keys, so a refused call can leave earlier keys applied; the tests read the
 * struct afterwards to see what was touched. Settings carry over between calls on one struct,
 * which the custom baud test relies on.
 */
#include "core/control/control_conn.h"

#include <gtest/gtest.h>

#include "core/settings/settings.h"

namespace kestrix {
namespace {

Json conn_args(const char* text) { return parse_json(text).value(); }

TEST(ConnectionErrorCode, FirstMatchingWordWins) {
    // Order decides when a text holds several words: the second one has both "timed out" and
    // "address" and gives net_timeout, not net_address. A text that matches nothing ends as
    // net_connect.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"Port /dev/ttyS9 is not available.", "port_unavailable"},
        {"connection timed out to address 10.0.0.1", "net_timeout"},
        {"Setting port parameters failed", "serial_settings"},
        {"bad certificate", "tls_error"},
        {"TLS handshake failed", "tls_error"},
        {"cannot load key file", "tls_error"},
        {"could not resolve address", "net_address"},
        {"Connection refused (os error 111)", "net_connect"},
        {"Timed Out", "net_connect"},  // case-sensitive
    };
    for (const auto& [text, code] : cases) EXPECT_EQ(connection_error_code(text), code) << text;
}

TEST(ConnSet, AppliesKeysInOrderAndStopsAtTheFirstBadOne) {
    ConnSettings s;
    // connection is applied before baud 0 is refused, and nothing is rolled back; parity 0 comes
    // later, so parity keeps its default, 2.
    auto r = validate_conn_set(s, conn_args(R"({"connection":1,"baud":0,"parity":0})"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), (ControlError{"bad_argument", "baud out of range"}));
    EXPECT_EQ(code_of(s.conn_type), 1);
    EXPECT_EQ(code_of(s.parity), 2);  // after the failing key: untouched
}

TEST(ConnSet, EveryKeyAndItsChecks) {
    struct Case {
        const char* args;
        const char* error;  // nullptr: accepted
    };
    // Several refusals sit one step outside the range: 49 for 50..100000, 1001 for 0..1000. In the
    // last case both values have the wrong JSON type for a text, which is no error: they are
    // skipped.
    const std::vector<Case> cases{
        {R"({"connection":6})", "connection must be 0..5"},
        {R"({"connection":"3.0"})", "connection must be an integer"},
        {R"({"connection":3.0})", "connection must be an integer"},
        {R"({"connection":null})", "missing argument connection"},
        {R"({"data_bits":6})", "data_bits must be 7 or 8"},
        {R"({"parity":3})", "parity must be 0..2"},
        {R"({"stop_bits":0})", "stop_bits must be 1 or 2"},
        {R"({"mode":2})", "mode must be 0 or 1"},
        {R"({"response_timeout":49})", "response_timeout must be 50..100000"},
        {R"({"delay_between_polls":1001})", "delay_between_polls must be 0..1000"},
        {R"({"server_port":0})", "server_port must be 1..65535"},
        {R"({"server_port":-1})", "server_port must be 1..65535"},
        {R"({"connect_timeout":30001})", "connect_timeout must be 100..30000"},
        {R"({"remove_echo":"x"})", "remove_echo must be an integer"},
        {R"({"baud":100000001})", "baud out of range"},
        {R"({"serial_port":5,"ip_address":[1]})", nullptr},
    };
    for (const auto& c : cases) {
        // Fresh for each case, since a refused call may leave changes behind and the accepted case
        // is compared with the defaults.
        ConnSettings s;
        auto r = validate_conn_set(s, conn_args(c.args));
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.args;
            EXPECT_EQ(r.error().message, c.error) << c.args;
        } else {
            EXPECT_TRUE(r.ok()) << c.args;
            EXPECT_EQ(s, ConnSettings{}) << c.args;
        }
    }
    ConnSettings s;
    // The lower bounds themselves are accepted: 50, 0 and 100 for the three times. " 3 " is
    // trimmed to 3, and remove_echo 5 counts as true.
    ASSERT_TRUE(validate_conn_set(s, conn_args(R"({"connection":" 3 ","serial_port":"/dev/ttyUSB0","baud":19200,
        "data_bits":7,"parity":1,"stop_bits":2,"mode":1,"remove_echo":5,"response_timeout":50,
        "delay_between_polls":0,"ip_address":"10.1.2.3","server_port":1502,"connect_timeout":100,"ip_version":6})"))
                    .ok());
    EXPECT_EQ(code_of(s.conn_type), 3);
    EXPECT_EQ(s.serial_port, "/dev/ttyUSB0");
    EXPECT_EQ(s.baud, 19200u);
    EXPECT_FALSE(s.custom_baud);
    EXPECT_EQ(s.data_bits, 7);
    EXPECT_EQ(code_of(s.parity), 1);
    EXPECT_EQ(s.stop_bits, 2);
    EXPECT_EQ(code_of(s.mode), 1);
    EXPECT_TRUE(s.remove_echo);
    EXPECT_EQ(s.response_timeout_ms, 50u);
    EXPECT_EQ(s.delay_between_polls_ms, 0u);
    EXPECT_EQ(s.host, "10.1.2.3");
    EXPECT_EQ(s.port, 1502);
    EXPECT_EQ(s.connect_timeout_ms, 100u);
    EXPECT_TRUE(s.ipv6);
    ASSERT_TRUE(validate_conn_set(s, conn_args(R"({"ip_version":4})")).ok());
    EXPECT_FALSE(s.ipv6);
}

TEST(ConnSet, CustomBaudRatesKeepTheStandardOne) {
    ConnSettings s;
    // 250000 is not a standard rate, so it goes to custom_baud_value and raises custom_baud, while
    // baud stays at 9600. Setting 19200 next clears the flag but leaves 250000 stored.
    ASSERT_TRUE(validate_conn_set(s, conn_args(R"({"baud":250000})")).ok());
    EXPECT_TRUE(s.custom_baud);
    EXPECT_EQ(s.custom_baud_value, 250000u);
    EXPECT_EQ(s.baud, 9600u);
    ASSERT_TRUE(validate_conn_set(s, conn_args(R"({"baud":19200})")).ok());
    EXPECT_FALSE(s.custom_baud);
    EXPECT_EQ(s.baud, 19200u);
    EXPECT_EQ(s.custom_baud_value, 250000u);
}

TEST(ConnGet, ShowsEveryFieldUnderItsRecordName) {
    // The whole text is compared, so a field added, renamed or given another default fails here.
    // Some names differ from the arguments that set them: ip_address is shown as host, server_port
    // as port.
    EXPECT_EQ(to_json_compact(conn_settings_to_json(ConnSettings{})),
              R"({"baud":9600,"ca_file":"","cert_file":"","conn_type":0,"connect_timeout_ms":3000,"cts":false,)"
              R"("custom_baud":false,"custom_baud_value":9600,"data_bits":8,"delay_between_polls_ms":20,"dsr":false,)"
              R"("dtr":false,"extra_gap_ms":2,"host":"127.0.0.1","ipv6":false,"key_file":"","mode":0,"parity":2,)"
              R"("port":502,"remove_echo":false,"response_timeout_ms":1000,"rts_delay_ms":1,"rts_toggle":false,)"
              R"("serial_port":"","stop_bits":1,"tls_no_verify":false})");
}

}  // namespace
}  // namespace kestrix
