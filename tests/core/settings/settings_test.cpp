/*
 * Checks the text form of the settings in both directions: what settings_to_text writes, what
 * settings_from_text accepts or refuses, and that reading undoes writing. The written defaults are
 * pinned byte for byte, while unusual_settings supplies edge values for the round trip. A table of
 * small texts then fixes the reading rules, and the last test looks at what error messages say.
 * The tests share only constant text and a builder that returns a fresh value, so they can run in
 * any order.
 */
#include "core/settings/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace kestrix {
namespace {

// The whole file as written for default settings, byte for byte.
constexpr const char* kDefaultText = R"({
  "conn": {
    "conn_type": 0,
    "serial_port": "",
    "baud": 9600,
    "data_bits": 8,
    "parity": 2,
    "stop_bits": 1,
    "custom_baud": false,
    "custom_baud_value": 9600,
    "dsr": false,
    "cts": false,
    "dtr": false,
    "rts_toggle": false,
    "rts_delay_ms": 1,
    "remove_echo": false,
    "mode": 0,
    "response_timeout_ms": 1000,
    "delay_between_polls_ms": 20,
    "host": "127.0.0.1",
    "port": 502,
    "connect_timeout_ms": 3000,
    "ipv6": false,
    "cert_file": "",
    "key_file": "",
    "ca_file": "",
    "tls_no_verify": false,
    "extra_gap_ms": 2
  },
  "server": {
    "conn_type": 1,
    "serial_port": "",
    "baud": 9600,
    "custom_baud": false,
    "custom_baud_value": 9600,
    "data_bits": 8,
    "parity": 2,
    "stop_bits": 1,
    "mode": 0,
    "dsr": false,
    "cts": false,
    "rts_toggle": false,
    "rts_delay_ms": 0,
    "ip": "127.0.0.1",
    "any_address": true,
    "ignore_unit_id": true,
    "port": 502,
    "ipv6": false,
    "extra_gap_ms": 2,
    "max_clients": 100,
    "idle_timeout_s": 100
  },
  "auto_connect": false,
  "host_history": [],
  "recent_files": [],
  "always_on_top": false,
  "show_hints": false,
  "hints_seen": [],
  "hints_suppressed": [],
  "chart": {
    "x_axis_max": 100,
    "y_left_min": 0.0,
    "y_left_max": 100.0,
    "y_right_min": 0.0,
    "y_right_max": 100.0,
    "action": 0,
    "legend_position": 0,
    "time_unit": 0,
    "white_background": false
  },
  "default_window": {
    "slave_id": 1,
    "function": 3,
    "address": 0,
    "quantity": 10,
    "scan_rate": 1000,
    "enabled": true,
    "stop_on_error": false,
    "one_based": false,
    "hide_names": false,
    "rows_mode": 0,
    "hex_mode": false,
    "enron": false,
    "response_delay": 0
  },
  "control_port": 0,
  "csv_decimal_comma": false,
  "theme": "",
  "page_setup": {
    "paper": "A4",
    "landscape": false,
    "margins_mm": [
      15.0,
      15.0,
      15.0,
      15.0
    ],
    "font_pt": 10.0,
    "grid_lines": true,
    "show_title": true,
    "header": "",
    "footer": "",
    "page_numbers": true
  }
})";

// Adding, moving or renaming a key, or changing a default or the indentation, fails here, so
// kDefaultText has to change along with it. The expected text ends at the closing brace, with no
// line break after it.
TEST(SettingsText, DefaultsAreWrittenByteForByte) {
    EXPECT_EQ(settings_to_text(default_settings()), kDefaultText);
}

// Looks at the values in memory, before any writing. Fields not named here, such as always_on_top,
// are held by the byte-for-byte test alone.
TEST(SettingsText, DefaultsOfEveryRecord) {
    const Settings s = default_settings();
    // Compared with a default-constructed record, so this shows that default_settings() changes
    // nothing in it. The actual numbers are pinned by kDefaultText.
    EXPECT_EQ(s.conn, ConnSettings{});
    EXPECT_EQ(s.server, ServerSettings{});
    EXPECT_FALSE(s.auto_connect);
    EXPECT_TRUE(s.host_history.empty());
    EXPECT_TRUE(s.recent_files.empty());
    EXPECT_FALSE(s.show_hints);
    EXPECT_EQ(s.control_port, 0);
    EXPECT_EQ(s.theme, "");
    EXPECT_EQ(s.chart.x_axis_max, 100u);
    EXPECT_EQ(s.chart.y_left_max, 100.0);
    EXPECT_EQ(s.chart.y_right_max, 100.0);
    EXPECT_EQ(s.chart.action, ChartAction::stop);
    EXPECT_EQ(s.default_window.slave_id, 1);
    EXPECT_EQ(s.default_window.function, 3);
    EXPECT_EQ(s.default_window.quantity, 10u);
    EXPECT_EQ(s.default_window.scan_rate, 1000u);
    EXPECT_TRUE(s.default_window.enabled);
    EXPECT_EQ(s.page_setup.paper, "A4");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(s.page_setup.margins_mm, (std::array<float, 4>{15, 15, 15, 15}));
    EXPECT_EQ(s.page_setup.font_pt, 10.0f);
    EXPECT_TRUE(s.page_setup.grid_lines);
    EXPECT_TRUE(s.page_setup.show_title);
    EXPECT_TRUE(s.page_setup.page_numbers);
}

// Order matters beyond looks: the reader also takes a record as an array and fills it by position,
// so moving a key changes what such an array means.
TEST(SettingsText, RecordKeysInDeclaredOrder) {
    // Collects the keys in the order the object holds them, without sorting, so the checks on
    // front and back see the written order.
    auto keys = [](const Json& o) {
        std::vector<std::string> out;
        for (const auto& m : o.as_object()) out.push_back(m.key);
        return out;
    };
    const auto conn = keys(conn_settings_to_json(ConnSettings{}));
    // Asserted rather than expected, because front() and back() on an empty vector are undefined.
    ASSERT_EQ(conn.size(), 26u);
    EXPECT_EQ(conn.front(), "conn_type");
    EXPECT_EQ(conn.back(), "extra_gap_ms");
    const auto server = keys(server_settings_to_json(ServerSettings{}));
    ASSERT_EQ(server.size(), 21u);
    EXPECT_EQ(server.back(), "idle_timeout_s");
    EXPECT_EQ(keys(chart_settings_to_json(ChartSettingsSer{})).size(), 9u);
    EXPECT_EQ(keys(default_window_to_json(DefaultWindow{})).size(), 13u);
    EXPECT_EQ(keys(page_setup_to_json(PageSetup{})).size(), 9u);
    // Fifteen members is also the longest array the top level takes; ReadingRules has one with
    // sixteen elements, which is refused.
    EXPECT_EQ(keys(settings_to_json(Settings{})).size(), 15u);
}

// Values that a careless writer or reader would change, each of which must still come back equal.
// NaN, infinities and bytes that are not UTF-8 don't belong here, since they read back as
// something else; UnwritableValuesStillReadBack covers those.
Settings unusual_settings() {
    Settings s;
    s.conn.conn_type = static_cast<ConnType>(9);  // held unclamped
    s.conn.response_timeout_ms = 10;
    s.conn.serial_port = "/dev/ttyUSB0";
    // Mixes a quote, a backslash, a tab, a control byte and a two-byte UTF-8 character. The first
    // four need escapes in JSON, and the last is expected to be written as it is.
    s.conn.host = "plc-\"7\"\\a\tb\x01 \xC3\xA9";
    s.conn.port = 65535;
    // Above the signed 64-bit range, and beyond what a double holds exactly, so passing the number
    // through either type would alter it.
    s.server.max_clients = std::numeric_limits<std::uint64_t>::max();
    s.server.idle_timeout_s = 0;
    s.auto_connect = true;
    s.host_history = {"10.0.0.1", "plc"};
    s.recent_files = {"/home/u/a.mbp", "/home/u/B.mbp"};
    s.hints_seen = {"H-3"};
    s.hints_suppressed = {"H-1", "H-10"};
    s.chart.x_axis_max = 50000;
    s.chart.y_left_min = -0.1;
    s.chart.y_left_max = 1e300;
    // The smallest positive double; a reader that flushes tiny numbers to zero would lose it. The
    // next value, a third, has no finite decimal form, so enough digits must be written to give
    // the same double back.
    s.chart.y_right_min = 5e-324;
    s.chart.y_right_max = 1.0 / 3.0;
    s.chart.time_unit = 5;
    s.default_window.function = 16;
    s.default_window.response_delay = 250;
    s.control_port = 8502;
    s.theme = "Dark";
    s.page_setup.paper = "Letter";
    s.page_setup.margins_mm = {0.1f, 12.5f, 1e-7f, 60.0f};
    s.page_setup.font_pt = 7.3f;
    // A JSON string cannot hold a raw line break, so this one has to be escaped and restored.
    s.page_setup.header = "line1\nline2";
    return s;
}

TEST(SettingsText, WriteReadWriteIsStable) {
    for (const Settings& s : {default_settings(), unusual_settings()}) {
        const std::string text = settings_to_text(s);
        auto back = settings_from_text(text);
        // Must stop the test here, since the lines below dereference the result.
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(*back, s);
        // Comparing the text as well as the value also catches a field that is lost in reading but
        // left out of the equality operator.
        EXPECT_EQ(settings_to_text(*back), text);
    }
    // 32-bit fields are written with their own shortest digits.
    const std::string text = settings_to_text(unusual_settings());
    // The comma is part of the search, so the number must end there. Written by way of a double,
    // 7.3f would come out as 7.300000190734863 and not match.
    EXPECT_NE(text.find("\"font_pt\": 7.3,"), std::string::npos);
    EXPECT_NE(text.find("      0.1,\n      12.5,\n      1e-7,\n      60.0\n"), std::string::npos);
    EXPECT_NE(text.find("\"max_clients\": 18446744073709551615,"), std::string::npos);
    // The expected text is in two literals: the raw one keeps its backslashes as written, and the
    // ordinary one turns the hex escapes into the two bytes of the last character.
    EXPECT_NE(text.find(R"("host": "plc-\"7\"\\a\tb\u0001 )" "\xC3\xA9\","), std::string::npos);
}

// Values that would make the file unreadable are written in a form that reads back.
TEST(SettingsText, UnwritableValuesStillReadBack) {
    Settings s;
    // JSON has no form for NaN or infinity. NaN comes back as 0.0, and an infinity as the largest
    // finite value of the field's own type and sign, so the float font size gives the float
    // maximum and not the double one.
    s.chart.y_left_min = std::nan("");
    s.chart.y_left_max = std::numeric_limits<double>::infinity();
    s.chart.y_right_min = -std::numeric_limits<double>::infinity();
    s.page_setup.font_pt = std::numeric_limits<float>::infinity();
    s.recent_files = {"/data/caf\xE9.mbp"};  // Latin-1 byte in a file name
    auto back = settings_from_text(settings_to_text(s));
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(back->chart.y_left_min, 0.0);
    EXPECT_EQ(back->chart.y_left_max, std::numeric_limits<double>::max());
    EXPECT_EQ(back->chart.y_right_min, -std::numeric_limits<double>::max());
    EXPECT_EQ(back->page_setup.font_pt, std::numeric_limits<float>::max());
    // Only the stray byte is replaced, by the three UTF-8 bytes of U+FFFD; the rest of the name
    // stays.
    EXPECT_EQ(back->recent_files, std::vector<std::string>{"/data/caf\xEF\xBF\xBD.mbp"});
}

// One row of the reading table. A row with ok set needs a check, because calling an empty
// std::function throws; refused rows pass nullptr, as nothing is read to look at.
struct ReadCase {
    const char* name;
    std::string text;
    bool ok;
    std::function<void(const Settings&)> check;
};

TEST(SettingsText, ReadingRules) {
    const auto defaults = [](const Settings& s) { EXPECT_EQ(s, default_settings()); };
    // Integer fields go by the written form: 9600.0, 96e2 and -0 are refused although their values
    // are whole, while float fields take a plain 5. Ranges follow the field's width, so 256 fails
    // for data_bits and 70000 for port. A repeated key is refused at the top level, even an
    // unknown one, and inside conn; yet the skipped "future" value holds "x" twice and its row
    // still reads.
    const ReadCase cases[] = {
        {"empty object", "{}", true, defaults},
        {"white space around", " \t\r\n{}\n\n", true, defaults},
        {"only port in conn", R"({"conn":{"port":1502}})", true,
         [](const Settings& s) {
             ConnSettings want;
             want.port = 1502;
             EXPECT_EQ(s.conn, want);
             EXPECT_EQ(s.server, ServerSettings{});
         }},
        {"top-level array of two records", R"([{"host":"a"},{"ip":"b"}])", true,
         [](const Settings& s) {
             EXPECT_EQ(s.conn.host, "a");
             EXPECT_EQ(s.server.ip, "b");
             // Elements go to conn and server by position. Members not given keep their own
             // record's default, which for the server's conn_type is 1, not 0.
             EXPECT_EQ(code_of(s.server.conn_type), 1);
             EXPECT_EQ(s.chart, ChartSettingsSer{});
         }},
        {"record in array form", R"({"conn":[1,"/dev/ttyS1",19200]})", true,
         [](const Settings& s) {
             EXPECT_EQ(code_of(s.conn.conn_type), 1);
             EXPECT_EQ(s.conn.serial_port, "/dev/ttyS1");
             EXPECT_EQ(s.conn.baud, 19200u);
             // Three elements fill conn_type, serial_port and baud; data_bits comes fourth and
             // keeps its default.
             EXPECT_EQ(s.conn.data_bits, 8);
         }},
        {"members in any order, unknown ones skipped",
         R"({"theme":"dark","future":{"x":[1,{"y":null}],"x":2},"conn":{"extra":null,"conn_type":9,"response_timeout_ms":10}})",
         true,
         [](const Settings& s) {
             EXPECT_EQ(s.theme, "dark");
             // Neither 9 nor a timeout of 10 is clamped or refused on reading. The unknown "extra"
             // may be null, whereas null for the known theme is an error.
             EXPECT_EQ(code_of(s.conn.conn_type), 9);
             EXPECT_EQ(s.conn.response_timeout_ms, 10u);
         }},
        {"escaped keys match", R"({"the\u006de":"light"})", true,
         [](const Settings& s) { EXPECT_EQ(s.theme, "light"); }},
        {"integer margins read as floats", R"({"page_setup":{"margins_mm":[10,0,2.5,60]}})", true,
         [](const Settings& s) { EXPECT_EQ(s.page_setup.margins_mm, (std::array<float, 4>{10, 0, 2.5f, 60})); }},
        {"floats take integers", R"({"chart":{"y_left_max":5,"y_left_min":-3}})", true,
         [](const Settings& s) {
             EXPECT_EQ(s.chart.y_left_max, 5.0);
             EXPECT_EQ(s.chart.y_left_min, -3.0);
         }},
        {"full 64-bit range", R"({"server":{"max_clients":18446744073709551615}})", true,
         [](const Settings& s) { EXPECT_EQ(s.server.max_clients, std::numeric_limits<std::uint64_t>::max()); }},
        {"fifteen recent files kept", R"({"recent_files":["1","2","3","4","5","6","7","8","9","10","11","12","13","14","15"]})",
         true, [](const Settings& s) { EXPECT_EQ(s.recent_files.size(), 15u); }},
        {"empty text", "", false, nullptr},
        {"white space only", "  \n ", false, nullptr},
        {"sixteen elements", "[{},{},false,[],[],false,false,[],[],{},{},0,false,\"\",{},1]", false, nullptr},
        {"baud with a fraction", R"({"recent_files":["a"],"conn":{"baud":9600.0}})", false, nullptr},
        {"baud with an exponent", R"({"conn":{"baud":96e2}})", false, nullptr},
        {"negative baud", R"({"conn":{"baud":-1}})", false, nullptr},
        {"negative zero", R"({"conn":{"baud":-0}})", false, nullptr},
        {"port beyond 16 bits", R"({"conn":{"port":70000}})", false, nullptr},
        {"8-bit field beyond range", R"({"conn":{"data_bits":256}})", false, nullptr},
        {"64-bit field beyond range", R"({"server":{"max_clients":18446744073709551616}})", false, nullptr},
        {"flag as number", R"({"auto_connect":1})", false, nullptr},
        {"null value", R"({"theme":null})", false, nullptr},
        {"number as text", R"({"theme":5})", false, nullptr},
        {"list with a number", R"({"recent_files":["a",1]})", false, nullptr},
        {"three margins", R"({"page_setup":{"margins_mm":[1,2,3]}})", false, nullptr},
        {"five margins", R"({"page_setup":{"margins_mm":[1,2,3,4,5]}})", false, nullptr},
        {"record as number", R"({"chart":5})", false, nullptr},
        {"top level as string", R"("settings")", false, nullptr},
        {"duplicate key", R"({"theme":"a","theme":"b"})", false, nullptr},
        {"duplicate unknown key", R"({"x":1,"x":1})", false, nullptr},
        {"duplicate nested key", R"({"conn":{"port":1,"port":2}})", false, nullptr},
        {"nested array too long", R"({"chart":[1,2,3,4,5,6,7,8,false,0]})", false, nullptr},
        {"trailing comma", R"({"theme":"a",})", false, nullptr},
        {"text after the value", R"({"theme":"a"} x)", false, nullptr},
        {"byte-order mark", "\xEF\xBB\xBF{}", false, nullptr},
        {"comment", "{/* c */}", false, nullptr},
        {"unquoted key", "{theme:\"a\"}", false, nullptr},
        {"single quotes", "{'theme':'a'}", false, nullptr},
        {"not UTF-8", "{\"theme\":\"\xC3\x28\"}", false, nullptr},
        {"not UTF-8 outside a string", "{} \xFF", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = settings_from_text(c.text);
        // A mismatch ends the whole test, so the rows after it do not run; the trace gives the
        // name of the row that failed.
        ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error().message);
        if (c.ok) c.check(*r);
    }
}

TEST(SettingsText, ReadErrorsNameTheRecord) {
    // Calls the record's reader directly, while the page_setup case below goes through the whole
    // text and must name the nested record that failed. Only the record's name is matched, leaving
    // the rest of the wording free.
    auto r = conn_settings_from_json(Json(5));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("struct ConnSettings"), std::string::npos);
    auto p = settings_from_text(R"({"page_setup":"A4"})");
    ASSERT_FALSE(p.ok());
    EXPECT_NE(p.error().message.find("struct PageSetup"), std::string::npos);
}

}  // namespace
}  // namespace kestrix
