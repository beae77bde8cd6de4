// Connection Setup without a window: the state at open, the checks of OK in their
// order, the rows each connection type shows and the serial-port listing.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/master_dialogs/connection_setup.h"
#include "tests/support/tempdir.h"

namespace kestrix {
namespace {

// Supplies settings whose numbers are easy to tell apart and lie within the bounds checked below.
// new_connection_state() turns them into a dialog state that holds the numbers as texts beside a
// copy of the connection; the tests then change single texts or members, and check_connection()
// gives back either the settings read or the message of the first field that fails. The connection
// type decides which texts are read, so a test that needs another family of fields changes the
// type first.
Settings stored() {
    Settings s = default_settings();
    s.conn.conn_type = ConnType::tcp;
    s.conn.response_timeout_ms = 1500;
    s.conn.delay_between_polls_ms = 30;
    s.conn.port = 1502;
    s.conn.connect_timeout_ms = 2500;
    s.conn.custom_baud_value = 250000;
    s.conn.rts_delay_ms = 7;
    s.host_history = {"10.0.0.9", "plc-1"};
    return s;
}

TEST(ConnectionSetup, OpensWithTheStoredSettingsAsTexts) {
    const ConnectionDialog d = new_connection_state(stored(), {"/dev/ttyUSB0"});
    EXPECT_EQ(d.conn, stored().conn);
    EXPECT_EQ(d.host_history, stored().host_history);
    EXPECT_EQ(d.serial_ports, std::vector<std::string>{"/dev/ttyUSB0"});
    EXPECT_EQ(d.response_timeout_text, "1500");
    EXPECT_EQ(d.delay_text, "30");
    EXPECT_EQ(d.port_text, "1502");
    EXPECT_EQ(d.connect_timeout_text, "2500");
    // The custom rate and the RTS delay are filled in too, although the stored type is TCP and
    // does not read them.
    EXPECT_EQ(d.custom_baud_text, "250000");
    EXPECT_EQ(d.rts_delay_text, "7");
    // Untouched texts pass the checks and give back the stored settings.
    auto ok = check_connection(d);
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(*ok, stored().conn);
}

using TextField = std::string ConnectionDialog::*;

// Each row starts from a state that passes and changes one text, so a refusal can come only from
// that field under that type.
TEST(ConnectionSetup, ChecksEachFieldWithItsBounds) {
    struct Row {
        // The type's number, cast to ConnType below: 0 is the serial port, 1 to 5 are the network
        // types.
        std::uint8_t conn_type;
        TextField field;
        std::string text;
        std::string message;  // empty: accepted
    };
    // The bounds named in a message are themselves accepted: the rows try 49 and 50 for the lower
    // end of this one, and 100000 for the upper.
    const std::string timeout = "Enter an integer between 50 and 100000.";
    const std::string delay = "Enter an integer between 0 and 1000.";
    const std::string port = "Enter an integer between 1 and 65535.";
    const std::string connect = "Enter an integer between 100 and 30000.";
    const std::string baud = "Enter an integer between 1 and 100000000.";
    const std::string rts = "Enter an integer between 0 and 100.";
    using D = ConnectionDialog;
    // Blanks around a number and a plus sign are accepted, but the whole text must be a plain
    // integer: "1e3" and "250ms" are refused, not read as 1 or 250.
    const Row rows[] = {
        {1, &D::response_timeout_text, " 250 ", ""},
        {1, &D::response_timeout_text, "+250", ""},
        {1, &D::response_timeout_text, "49", timeout},
        {1, &D::response_timeout_text, "50", ""},
        {1, &D::response_timeout_text, "100000", ""},
        {1, &D::response_timeout_text, "", timeout},
        {1, &D::response_timeout_text, "1e3", timeout},
        {1, &D::response_timeout_text, "250ms", timeout},
        {0, &D::delay_text, "1001", delay},
        {0, &D::delay_text, "0", ""},
        {2, &D::port_text, "0", port},
        {5, &D::port_text, "65536", port},
        {3, &D::port_text, "65535", ""},
        {4, &D::connect_timeout_text, "99", connect},
        {1, &D::connect_timeout_text, "30000", ""},
        // Fields of the other family of types are not read.
        {0, &D::port_text, "none", ""},
        {0, &D::connect_timeout_text, "0", ""},
        {1, &D::rts_delay_text, "x", ""},
        {5, &D::custom_baud_text, "0", ""},
        {0, &D::rts_delay_text, "101", rts},
        {0, &D::rts_delay_text, "0", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("type " + std::to_string(r.conn_type) + " text \"" + r.text + "\"");
        ConnectionDialog d = new_connection_state(stored(), {});
        d.conn.conn_type = static_cast<ConnType>(r.conn_type);
        d.*r.field = r.text;
        auto result = check_connection(d);
        if (r.message.empty()) {
            // The streamed error() is evaluated only when the expectation fails, so a good result
            // is never asked for its error.
            EXPECT_TRUE(result.ok()) << result.error();
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), r.message);
        }
    }

    // The custom rate is read only while it is ticked.
    ConnectionDialog d = new_connection_state(stored(), {});
    d.conn.conn_type = ConnType::serial;
    // 0 is below the lower bound of 1, yet it passes until the box is ticked on the lines below,
    // which shows that the tick alone decides whether the text is read.
    d.custom_baud_text = "0";
    EXPECT_TRUE(check_connection(d).ok());
    d.conn.custom_baud = true;
    ASSERT_FALSE(check_connection(d).ok());
    EXPECT_EQ(check_connection(d).error(), baud);
    d.custom_baud_text = "100000000";
    ASSERT_TRUE(check_connection(d).ok());
    EXPECT_EQ(check_connection(d)->custom_baud_value, 100000000u);
}

// Four fields are wrong at once. Mending them one at a time brings out the next message, which
// fixes the order: response timeout, delay between polls, port, host.
TEST(ConnectionSetup, ReportsOnlyTheFirstFailingFieldInCheckOrder) {
    ConnectionDialog d = new_connection_state(stored(), {});
    d.port_text = "0";
    d.delay_text = "2000";
    d.response_timeout_text = "1";
    // One byte over the limit of 990.
    d.conn.host = std::string(991, 'h');
    EXPECT_EQ(check_connection(d).error(), "Enter an integer between 50 and 100000.");
    d.response_timeout_text = "60";
    EXPECT_EQ(check_connection(d).error(), "Enter an integer between 0 and 1000.");
    d.delay_text = "10";
    EXPECT_EQ(check_connection(d).error(), "Enter an integer between 1 and 65535.");
    d.port_text = "503";
    EXPECT_EQ(check_connection(d).error(), "The address is too long.");
}

TEST(ConnectionSetup, LimitsTheHostInBytes) {
    ConnectionDialog d = new_connection_state(stored(), {});
    d.conn.host = std::string(990, 'a');
    EXPECT_TRUE(check_connection(d).ok());
    d.conn.host += "a";
    EXPECT_EQ(check_connection(d).error(), "The address is too long.");
    // 495 two-byte characters are 990 bytes; one more ASCII letter is too long.
    std::string wide;
    for (int i = 0; i < 495; ++i) wide += "\u00e9";
    d.conn.host = wide;
    EXPECT_TRUE(check_connection(d).ok());
    // This is 496 characters but 991 bytes, so a limit counted in characters would wrongly let it
    // through.
    d.conn.host = wide + "x";
    EXPECT_FALSE(check_connection(d).ok());
    // A serial port never looks at the host.
    d.conn.conn_type = ConnType::serial;
    EXPECT_TRUE(check_connection(d).ok());
}

TEST(ConnectionSetup, HandsOnTheValuesReadAndKeepsHiddenSettings) {
    ConnectionDialog d = new_connection_state(stored(), {});
    // A network type that also has a mode: the port text is read, while the serial port and the
    // certificate have no rows here and must still come through unchanged.
    d.conn.conn_type = ConnType::rtu_over_tcp;
    d.conn.mode = SerialMode::ascii;
    d.conn.serial_port = "/dev/ttyS3";
    d.conn.cert_file = "/tmp/c.pem";
    d.response_timeout_text = " +700";
    d.port_text = "10502";
    // Every text read for this type is valid, so the result is taken without asking ok() first.
    const ConnSettings c = *check_connection(d);
    EXPECT_EQ(c.response_timeout_ms, 700u);
    EXPECT_EQ(c.port, 10502);
    EXPECT_EQ(code_of(c.mode), 1);
    EXPECT_EQ(c.serial_port, "/dev/ttyS3");
    EXPECT_EQ(c.cert_file, "/tmp/c.pem");
    EXPECT_EQ(c.rts_delay_ms, 7u);  // not read for a network type, kept
}

TEST(ConnectionSetup, ShowsTheRowsAndAdviceOfEachType) {
    struct Row {
        std::uint8_t type;
        std::string_view name;
        // Which groups of rows the type shows. The mode goes with the serial port and the two
        // RTU/ASCII network types, the TLS rows with type 5 alone.
        bool network, serial, mode, tls;
    };
    // The last row is a number outside the known types: it must give the name "?" and show no
    // rows.
    const Row rows[] = {
        {0, "Serial Port", false, true, true, false},
        {1, "Modbus TCP/IP", true, false, false, false},
        {2, "Modbus UDP/IP", true, false, false, false},
        {3, "RTU/ASCII over TCP/IP", true, false, true, false},
        {4, "RTU/ASCII over UDP/IP", true, false, true, false},
        {5, "Modbus TCP Security", true, false, false, true},
        {6, "?", false, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name));
        EXPECT_EQ(conn_type_name(static_cast<ConnType>(r.type)), r.name);
        EXPECT_EQ(shows_network_rows(static_cast<ConnType>(r.type)), r.network);
        EXPECT_EQ(shows_serial_rows(static_cast<ConnType>(r.type)), r.serial);
        EXPECT_EQ(shows_mode_row(static_cast<ConnType>(r.type)), r.mode);
        EXPECT_EQ(shows_tls_rows(static_cast<ConnType>(r.type)), r.tls);
    }

    // The advice functions return an empty optional when there is nothing to say, which the
    // EXPECT_FALSE lines rely on.
    ConnSettings c;
    c.mode = SerialMode::rtu;
    c.data_bits = 7;
    EXPECT_EQ(rtu_data_bits_advice(c), "RTU requires 8 data bits; 7 data bits apply to ASCII only.");
    c.mode = SerialMode::ascii;
    EXPECT_FALSE(rtu_data_bits_advice(c));
    // The mode is still ASCII from above, so the stop-bit advice is shown to hold outside RTU as
    // well.
    c.parity = Parity::none;
    c.stop_bits = 1;
    EXPECT_EQ(stop_bits_advice(c),
              "8N1 is not conformant to the Modbus serial specification (2 stop bits required without "
              "parity).");
    c.stop_bits = 2;
    EXPECT_FALSE(stop_bits_advice(c));
    // With parity on, one stop bit is enough: the parity bit takes the place of the second stop
    // bit, so the character keeps its length.
    c.parity = Parity::even;
    c.stop_bits = 1;
    EXPECT_FALSE(stop_bits_advice(c));
}

TEST(SerialPorts, ListsTtyEntriesWithADeviceInFolderOrder) {
    test::TempDir dir;
    namespace fs = std::filesystem;
    // The folder to list is an argument, so a made-up tree can be used and the machine's own ports
    // do not matter.
    const fs::path root = dir.path();
    const fs::path tty = root / "tty";
    fs::create_directories(tty / "console");              // no device: a virtual terminal
    // The three ports cover the forms a device entry can take: a real folder here, then a link to
    // a folder, then a link whose target is gone.
    fs::create_directories(tty / "ttyUSB0" / "device");
    fs::create_directories(tty / "ttyS0");
    fs::create_directory_symlink(tty / "ttyUSB0" / "device", tty / "ttyS0" / "device");
    fs::create_directories(tty / "ttyACM1");
    // A check that follows links would find nothing here and drop ttyACM1; the entry counts
    // because the link itself exists.
    fs::create_directory_symlink(root / "gone", tty / "ttyACM1" / "device");  // dangling

    std::vector<std::string> expected;
    // The order of a directory iterator is unspecified, so the expected list is built by walking
    // the same unchanged folder. The comparison therefore also fails if the listing sorts its
    // names.
    for (const auto& e : fs::directory_iterator(tty))
        if (e.path().filename() != "console") expected.push_back("/dev/" + e.path().filename().string());
    EXPECT_EQ(list_serial_ports(tty), expected);
    // Makes sure that the walk found ttyUSB0, ttyS0 and ttyACM1, so the comparison above was not
    // between two empty lists.
    EXPECT_EQ(expected.size(), 3u);

    // A folder that does not exist gives an empty list and no exception.
    EXPECT_TRUE(list_serial_ports(root / "missing").empty());
}

}  // namespace
}  // namespace kestrix
