// Read/Write Definition without a window: the state copied from a window, the checks
// of OK/Apply in their order with their messages, the quantity limits, the address
// texts and hints, and the frame preview.
#include <gtest/gtest.h>

#include "app/master_dialogs/definition.h"
#include "app/master_dialogs/slave_id.h"

namespace kestrix {
namespace {

// Serial and RTU over UDP share the stricter slave ID rule, which refuses 248, while TCP takes 0
// to 255, so a row's transport decides which message it must expect.
constexpr ConnType kSerial = ConnType::serial, kTcp = ConnType::tcp, kRtuOverUdp = ConnType::rtu_over_udp;

// Builds the state through new_definition_state, as for a real window, with valid texts: slave 1,
// address 0, quantity 10, 1000 ms. Tests overwrite only what they are about, but a test that
// validates function 5 or 6 has to set the quantity too, because 10 is over their limit of 1.
DefinitionDialog dialog(std::uint8_t function = 3) {
    PollWindow w = new_poll_window(1, function, 0, 10, 1000);
    return new_definition_state(7, w);
}

TEST(Definition, CopiesTheWindow) {
    // The five numbers all differ, so two fields copied the wrong way round would show up below.
    PollWindow w = new_poll_window(17, 4, 99, 12, 250);
    w.OneBased = true;
    w.HexMode = true;
    // Enable has the opposite sense to the dialog's disabled flag: false here must become disabled
    // in the state and enabled == false again in the validated definition.
    w.Enable = false;
    w.StopOnError = true;
    w.EnronMode = true;
    w.HideNames = true;
    w.DisplayAddr = true;
    w.RowsDialog = 2;
    const DefinitionDialog d = new_definition_state(5, w);
    EXPECT_EQ(d.window_id, 5u);
    EXPECT_EQ(d.slave_text, "17");
    EXPECT_EQ(d.address_text, "64");  // 99 + 1 in hex
    EXPECT_EQ(d.quantity_text, "12");
    EXPECT_EQ(d.scan_rate_text, "250");
    EXPECT_EQ(d.function, 4);
    EXPECT_EQ(d.rows_mode, 2);
    EXPECT_TRUE(d.hex_mode && d.one_based && d.enron && d.disabled && d.stop_on_error && d.hide_names &&
                d.address_in_cell);

    // Valid as copied: the definition goes back unchanged, the view flags too.
    auto def = validate_definition(d, kTcp);
    // ASSERT rather than EXPECT, because the lines below read the definition through def and need
    // it to hold one.
    ASSERT_TRUE(def.ok()) << def.error();
    EXPECT_EQ(def->slave_id, 17);
    EXPECT_EQ(def->function, 4);
    // The way back of the copied text: "64" read as hex is 100, less 1 for base one gives 99.
    EXPECT_EQ(def->address, 99);
    EXPECT_EQ(def->quantity, 12);
    EXPECT_EQ(def->scan_rate_ms, 250u);
    EXPECT_FALSE(def->enabled);
    EXPECT_TRUE(def->stop_on_error && def->enron);
    // A dialog's result travels in two parts: validate_definition returns what is polled,
    // apply_view_flags writes how it is shown. A new flag has to go into one of them, or it is
    // lost on OK.
    PollWindow back = new_poll_window(1, 3, 0, 10, 1000);
    apply_view_flags(d, back);
    EXPECT_TRUE(back.HexMode && back.OneBased && back.HideNames && back.DisplayAddr);
    EXPECT_EQ(back.RowsDialog, 2u);
}

TEST(Definition, ChecksEachFieldWithItsMessage) {
    const std::string serial(kSerialSlaveIdMessage);
    struct Row {
        ConnType conn_type;
        std::uint8_t function;
        bool one_based;
        std::string slave, address, quantity, scan_rate;
        std::string message;  // empty: accepted
    };
    // The upper bound in the quantity message is the smaller of the function's limit and the
    // addresses left: from 65530 six remain (65530 to 65535), so 7 is refused with "1 and 6".
    // Slave 0 on a serial line passes for functions 6 and 16 but not for 3. Text that is no number
    // gives "Enter a number." for the address, but the range message for the slave ID and the scan
    // rate.
    const Row rows[] = {
        {kSerial, 3, false, "0", "0", "10", "1000", serial},
        {kSerial, 6, false, "0", "0", "1", "1000", ""},
        {kSerial, 16, false, "0", "0", "2", "1000", ""},
        {kSerial, 6, false, "248", "0", "1", "1000", serial},
        {kRtuOverUdp, 3, false, "248", "0", "1", "1000", serial},
        {kTcp, 3, false, "255", "0", "1", "1000", ""},
        {kTcp, 3, false, "256", "0", "1", "1000", "Enter an integer between 0 and 255."},
        {kSerial, 3, false, "one", "0", "1", "1000", "Enter an integer between 0 and 255."},
        {kTcp, 3, false, "1", "12a", "1", "1000", "Enter a number."},
        {kTcp, 3, false, "1", "", "1", "1000", "Enter a number."},
        {kTcp, 3, false, "1", "65536", "1", "1000", "Enter an integer between 0 and 65535."},
        {kTcp, 3, false, "1", "-1", "1", "1000", "Enter an integer between 0 and 65535."},
        {kTcp, 3, true, "1", "0", "1", "1000", "Enter an integer between 1 and 65536."},
        {kTcp, 3, true, "1", "65536", "1", "1000", ""},
        {kTcp, 3, false, "1", "0", "126", "1000", "Enter an integer between 1 and 125."},
        {kTcp, 3, false, "1", "0", "0", "1000", "Enter an integer between 1 and 125."},
        {kTcp, 3, false, "1", "65530", "7", "1000", "Enter an integer between 1 and 6."},
        {kTcp, 3, false, "1", "65530", "6", "1000", ""},
        {kTcp, 6, false, "1", "0", "2", "1000", "Enter an integer between 1 and 1."},
        {kTcp, 1, false, "1", "0", "2000", "1000", ""},
        {kTcp, 15, false, "1", "0", "1969", "1000", "Enter an integer between 1 and 1968."},
        {kTcp, 3, false, "1", "0", "1", "3600001", "Enter an integer between 0 and 3600000."},
        {kTcp, 3, false, "1", "0", "1", "", "Enter an integer between 0 and 3600000."},
        {kTcp, 3, false, "1", "0", "1", "0", ""},
        // Only the first failure is reported.
        {kTcp, 3, false, "300", "x", "0", "-1", "Enter an integer between 0 and 255."},
        {kTcp, 3, false, "3", "x", "0", "-1", "Enter a number."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("type " + std::to_string(code_of(r.conn_type)) + " fc " + std::to_string(r.function) + " slave " +
                     r.slave + " address " + r.address + " quantity " + r.quantity);
        // A fresh state for each row, so that nothing typed for one row reaches the next.
        DefinitionDialog d = dialog(r.function);
        d.one_based = r.one_based;
        d.slave_text = r.slave;
        d.address_text = r.address;
        d.quantity_text = r.quantity;
        d.scan_rate_text = r.scan_rate;
        auto def = validate_definition(d, r.conn_type);
        if (r.message.empty()) {
            EXPECT_TRUE(def.ok()) << def.error();
        } else {
            // ASSERT keeps error() from being read on an accepted result. It also leaves the whole
            // test, so the rows after a wrongly accepted one do not run.
            ASSERT_FALSE(def.ok());
            EXPECT_EQ(def.error(), r.message);
        }
    }
}

TEST(Definition, BaseOneAddressesAreStoredZeroBased) {
    DefinitionDialog d = dialog();
    d.one_based = true;
    d.address_text = "65536";
    // At the last address only one register is left. With the helper's quantity of 10 the check
    // would fail, and the next line reads the result without asking ok() first.
    d.quantity_text = "1";
    EXPECT_EQ(validate_definition(d, kTcp)->address, 65535);
    d.address_text = "1";
    EXPECT_EQ(validate_definition(d, kTcp)->address, 0);
}

TEST(Definition, QuantityLimits) {
    struct Row {
        std::uint8_t function;
        bool enron;
        std::uint32_t address;
        std::uint32_t limit;
    };
    // Enron mode halves the register limits, rounded down (125 to 62, 123 to 61), in two separate
    // bands: 4999 and 5999 are inside the first, 4998 and 6000 outside; 6999 and 7999 are inside
    // the second, 8000 outside. Coil limits stay as they are. Near the end of the address space
    // the remainder wins: 65536 - 65500 = 36. A function without a quantity limit here, such as 7,
    // gives 0.
    const Row rows[] = {
        {3, true, 4998, 125}, {3, true, 4999, 62}, {3, true, 5999, 62}, {3, true, 6000, 125},
        {4, true, 6999, 62},  {3, true, 7999, 62}, {3, true, 8000, 125}, {3, false, 5000, 125},
        {16, true, 5000, 61}, {16, false, 5000, 123}, {1, true, 5000, 2000}, {15, true, 5000, 1968},
        {5, false, 0, 1},     {6, true, 5000, 1},  {3, false, 65530, 6}, {1, false, 65535, 1},
        {16, false, 65500, 36}, {7, false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("fc " + std::to_string(r.function) + " at " + std::to_string(r.address));
        EXPECT_EQ(quantity_limit(r.function, r.enron, r.address), r.limit);
    }
}

TEST(Definition, ReadsAddressTextsInBothBases) {
    struct Row {
        std::string text;
        bool hex;
        std::optional<std::int64_t> value;
    };
    // Blanks around the text are dropped and a lower-case 0x may be repeated, but 0X is refused,
    // and so is a prefix with no digits after it. A negative number still reads as a value, which
    // lets validate_definition answer -1 with the range message instead of "Enter a number."
    const Row rows[] = {
        {"10", true, 16},      {"0x10", true, 16},   {"0x0x10", true, 16}, {" ff ", true, 255},
        {"FF", true, 255},     {"0X10", true, {}},   {"0x", true, {}},     {"g", true, {}},
        {"-1", true, -1},      {"+a", true, 10},     {"10", false, 10},    {"0x10", false, {}},
        {"12a", false, {}},    {" +7 ", false, 7},   {"", false, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text + (r.hex ? " hex" : " dec"));
        EXPECT_EQ(parse_address_text(r.text, r.hex), r.value);
    }
}

TEST(Definition, SwitchesTheAddressBaseKeepingTheNumber) {
    DefinitionDialog d = dialog();
    d.hex_mode = true;
    d.address_text = "0x0x10";
    set_address_mode(d, false);
    EXPECT_EQ(d.address_text, "16");
    EXPECT_FALSE(d.hex_mode);
    // The text is written anew from the number 16, so the prefixes typed at first do not come
    // back.
    set_address_mode(d, true);
    EXPECT_EQ(d.address_text, "10");
    d.address_text = "7z";  // does not read: left as typed
    // The mode changes even when the text cannot be converted, so the caller must not take
    // unchanged text as a sign that the switch failed.
    set_address_mode(d, false);
    EXPECT_EQ(d.address_text, "7z");
    EXPECT_FALSE(d.hex_mode);
    // The base-1 offset is not touched.
    d.one_based = true;
    d.address_text = "255";
    set_address_mode(d, true);
    // With the offset mixed in, the text would be 100 or FE instead.
    EXPECT_EQ(d.address_text, "FF");
}

TEST(Definition, PlcAddressHint) {
    struct Row {
        std::uint8_t function;
        bool one_based, hex;
        std::string text;
        std::optional<std::string> hint;
    };
    // The leading digit comes from the function, then the address counted from 1, padded to at
    // least four digits: 0 in base zero becomes 1 and "40001", 9999 becomes 10000 and "410000".
    // With base one the typed number is used as it is. A number out of range still gives a hint,
    // with "?"; text that does not read gives none.
    const Row rows[] = {
        {3, false, false, "0", "PLC address = 40001"},
        {3, false, false, "9999", "PLC address = 410000"},
        {1, true, false, "1", "PLC address = 00001"},
        {2, false, false, "5", "PLC address = 10006"},
        {4, false, true, "FFFF", "PLC address = 365536"},
        {16, true, false, "65536", "PLC address = 465536"},
        {99, false, false, "0", "PLC address = 30001"},
        {3, false, false, "65536", "PLC address = ?"},
        {3, true, false, "0", "PLC address = ?"},
        {3, false, false, "1x", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        DefinitionDialog d = dialog(r.function);
        d.one_based = r.one_based;
        d.hex_mode = r.hex;
        d.address_text = r.text;
        EXPECT_EQ(plc_address_hint(d), r.hint);
    }
    // An unknown function has no name, although its address hint above falls back to the digit 3.
    EXPECT_EQ(definition_function_name(99), "?");
    EXPECT_EQ(definition_function_name(15), "15 Write Multiple Coils");
}

TEST(Definition, PreviewsReadRequestsInBothFramings) {
    DefinitionDialog d = dialog(3);
    d.slave_text = "1";
    d.address_text = "0";
    d.quantity_text = "10";
    auto p = frame_preview(d);
    ASSERT_TRUE(p);
    // Slave 01, function 03, address 00 00, quantity 00 0A, then the CRC with its low byte first.
    // The blank after the last byte belongs to the text.
    EXPECT_EQ(p->rtu, "RTU:   01 03 00 00 00 0A C5 CD ");
    // ":010300000000AF2" ... as character codes: ':' 0x3A, '0' 0x30, '1' 0x31, ...
    EXPECT_EQ(p->ascii, "ASCII: 3A 30 31 30 33 30 30 30 30 30 30 30 41 46 32 0D 0A ");

    d.one_based = true;  // base 1: address 0 would be -1, shown as 0
    // The preview is more lenient than the check of OK: validate_definition refuses address 0 in
    // base one.
    EXPECT_EQ(frame_preview(d)->rtu, "RTU:   01 03 00 00 00 0A C5 CD ");
    // 70000 does not fit the two bytes of the quantity, as 256 below does not fit the single byte
    // of the slave ID.
    d.quantity_text = "70000";
    EXPECT_FALSE(frame_preview(d));
    d.quantity_text = "10";
    d.slave_text = "256";
    EXPECT_FALSE(frame_preview(d));
    // Replaces the whole state, so the bad slave ID above is gone and the write function alone is
    // the reason for no preview.
    d = dialog(15);
    EXPECT_FALSE(frame_preview(d));
}

TEST(Definition, LabelsFollowTheAddressBase) {
    EXPECT_EQ(rows_label(0, false), "10");
    EXPECT_EQ(rows_label(3, true), "128");
    EXPECT_EQ(rows_label(4, true), "Fit to quantity");
    EXPECT_EQ(slave_id_hint(kTcp), "(0…255)");
    // The hint has to agree with validate_definition, which takes slave 0 on a serial line for
    // functions 6 and 16 and refuses it for 3.
    EXPECT_EQ(slave_id_hint(kSerial), "(1…247; 0 = broadcast, write functions only)");
}

}  // namespace
}  // namespace kestrix
