/*
 * Exercises the function dialog from typed text to displayed answer without drawing a window.
 * Request tests fill a dialog's text entries, fit its value lists to the quantity, build the
 * request and compare either the PDU bytes or the exact error text. Reply tests go the other way
 * and feed hand-written PDUs or failures into the dialog, then read its result line, reply text
 * and close flag. The sending tests join both halves, first with a host that records what it is
 * given and then over a running engine with a fake slave. Lists follow the quantity and format
 * only when sync_value_lists runs, so tests that change either one later call it again.
 */
#include "app/master_func/function_dialog.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/comm/master.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_slave.h"
#include "tests/support/tool_hosts.h"

namespace kestrix {
namespace {

using test::hex;
using test::to_hex;

// A dialog of the function code with its entries filled by `fill` and its value lists
// fitted to the quantity, as the window does before drawing them.
FunctionDialog function_dialog_of(std::uint8_t fc, const std::function<void(FunctionDialog&)>& fill = {}, bool serial = false) {
    FunctionDialog d = new_function_dialog(fc, serial);
    if (fill) fill(d);
    // Runs after `fill`, because the list length comes from the quantity and format that `fill`
    // may have changed. Quantity 3 in a two-register format, for instance, leaves one value, and
    // entries missing from the list become "0".
    sync_value_lists(d);
    return d;
}

// One dialog and its single expected outcome. A non-empty `error` makes check() expect a failure
// and ignore `pdu` and `slave`, so a case fills either the PDU or the error.
struct RequestCase {
    const char* what;
    FunctionDialog dialog;
    std::string pdu;    // expected PDU, or empty when `error` is expected
    std::string error;  // expected error text
    // Unit the built request must carry. Cases that leave the slave entry alone rely on 1 being
    // the dialog's own default.
    std::uint8_t slave = 1;
};

// The ASSERT macros return from this helper only, not from the calling test, so a failed case does
// not stop the ones after it. `what` is streamed into each message because the failure line is the
// same for every case.
void check(const RequestCase& c) {
    auto built = build_function_request(c.dialog);
    if (!c.error.empty()) {
        ASSERT_FALSE(built.ok()) << c.what;
        EXPECT_EQ(built.error(), c.error) << c.what;
        return;
    }
    ASSERT_TRUE(built.ok()) << c.what << ": " << built.error();
    // The expected text is parsed and printed again, so both sides share one format and a mismatch
    // shows up as readable hex.
    EXPECT_EQ(to_hex(encode_request_pdu(built->request)), to_hex(hex(c.pdu))) << c.what;
    EXPECT_EQ(built->unit, c.slave) << c.what;
}

// Cases set only the entries they are about, so the expected bytes also pin the defaults: address
// 0, coil on, and quantity 2 for FC 15 and 16. Case names give function codes in decimal while the
// PDUs are hex, so "16" starts with byte 10.
TEST(BuildFunctionRequest, EveryFunction) {
    // FC 06 carries one register, so wider formats must go out as FC 16: 1.5 is 0x3FC00000, sent
    // as quantity 2, byte count 4 and registers 3FC0 0000. With the default quantity of 2, address
    // 65534 just fits (65534 and 65535) and 65535 does not. When the quantity is no multiple of
    // the format's width the remainder is dropped, so 3 registers of a two-register format send
    // one value with quantity 2, and 1 register sends none.
    const RequestCase cases[] = {
        {"05 on", function_dialog_of(5, [](auto& d) { d.address_text = "10"; }), "05 00 0A FF 00", ""},
        {"05 off", function_dialog_of(5, [](auto& d) { d.coil_on = false; }), "05 00 00 00 00", ""},
        {"06 signed", function_dialog_of(6, [](auto& d) { d.address_text = " 300 "; d.value_text = "-1"; }), "06 01 2C FF FF", ""},
        {"06 hex format", function_dialog_of(6, [](auto& d) { d.data_format = 2; d.value_text = "beef"; }), "06 00 00 BE EF", ""},
        {"06 float goes out as 16", function_dialog_of(6, [](auto& d) { d.data_format = 5; d.value_text = "1.5"; }),
         "10 00 00 00 02 04 3F C0 00 00", ""},
        {"06 double goes out as 16", function_dialog_of(6, [](auto& d) { d.data_format = 7; d.value_text = "1"; }),
         "10 00 00 00 04 08 3F F0 00 00 00 00 00 00", ""},
        {"08 query data", function_dialog_of(8, [](auto& d) { d.diag_data_text = "1234"; }), "08 00 00 12 34", ""},
        {"08 restart FF00", function_dialog_of(8, [](auto& d) { d.diagnostic_row = 1; d.diag_data_text = "ff00"; }),
         "08 00 01 FF 00", ""},
        {"08 restart 0001", function_dialog_of(8, [](auto& d) { d.diagnostic_row = 1; d.diag_data_text = "0001"; }), "",
         "Valid values are 0x0000 or 0xFF00 for sub-function 01."},
        {"08 delimiter 0A00", function_dialog_of(8, [](auto& d) { d.diagnostic_row = 3; d.diag_data_text = "0A00"; }),
         "08 00 03 0A 00", ""},
        {"08 delimiter 0A0D", function_dialog_of(8, [](auto& d) { d.diagnostic_row = 3; d.diag_data_text = "0A0D"; }), "",
         "Invalid value for sub-function 03."},
        {"08 other codes send 0", function_dialog_of(8, [](auto& d) { d.diagnostic_row = 2; d.diag_data_text = "zz"; }),
         "08 00 02 00 00", ""},
        {"08 last row", function_dialog_of(8, [](auto& d) { d.diagnostic_row = 14; }), "08 00 14 00 00", ""},
        {"08 bad data", function_dialog_of(8, [](auto& d) { d.diag_data_text = "0x12"; }), "", "Enter a hex number."},
        {"11", function_dialog_of(11), "0B", ""},
        {"17", function_dialog_of(17), "11", ""},
        {"15 coils", function_dialog_of(15, [](auto& d) { d.address_text = "20"; d.quantity_text = "3"; }), "0F 00 14 00 03 01 00",
         ""},
        {"15 at 65534", function_dialog_of(15, [](auto& d) { d.address_text = "65534"; }), "0F FF FE 00 02 01 00", ""},
        {"15 at 65535", function_dialog_of(15, [](auto& d) { d.address_text = "65535"; }), "",
         "Quantity exceeds the address space."},
        {"15 quantity 1969", function_dialog_of(15, [](auto& d) { d.quantity_text = "1969"; }), "",
         "Enter an integer between 1 and 1968."},
        {"16 two registers", function_dialog_of(16, [](auto& d) { d.address_text = "5"; }), "10 00 05 00 02 04 00 00 00 00", ""},
        {"16 quantity 124", function_dialog_of(16, [](auto& d) { d.quantity_text = "124"; }), "",
         "Enter an integer between 1 and 123."},
        {"16 quantity 3, 2-register format: one value",
         function_dialog_of(16, [](auto& d) { d.data_format = 9; d.quantity_text = "3"; }), "10 00 00 00 02 04 00 00 00 00", ""},
        {"16 quantity 1, 2-register format: no registers",
         function_dialog_of(16, [](auto& d) { d.data_format = 9; d.quantity_text = "1"; }), "10 00 00 00 00 00", ""},
        {"16 bad value", function_dialog_of(16, [](auto& d) { d.value_texts = {"1", "x"}; }), "",
         "Enter an integer between -32768 and 32767."},
        {"23", function_dialog_of(23, [](auto& d) {
             // The plain address and quantity are the write side. The PDU puts the read range
             // first: 0020 0003 from 32 and 3, then 0010 0001 from 16 and 1.
             d.address_text = "16"; d.read_address_text = "32"; d.read_quantity_text = "3"; d.quantity_text = "1";
             // One text for a write quantity of 1, which gives byte count 02 and the register
             // 0007.
             d.value_texts = {"7"};
         }), "17 00 20 00 03 00 10 00 01 02 00 07", ""},
        {"23 write quantity 122", function_dialog_of(23, [](auto& d) { d.quantity_text = "122"; }), "",
         "Enter an integer between 1 and 121."},
        {"23 read quantity 126", function_dialog_of(23, [](auto& d) { d.read_quantity_text = "126"; }), "",
         "Enter an integer between 1 and 125."},
        {"22 masks", function_dialog_of(22, [](auto& d) { d.address_text = "4"; d.and_mask_text = "+ffff"; d.or_mask_text = "000FF"; }),
         "16 00 04 FF FF 00 FF", ""},
        {"43", function_dialog_of(43, [](auto& d) { d.device_id_code = 2; d.object_id_text = "3"; }), "2B 0E 02 03", ""},
        {"43 object 256", function_dialog_of(43, [](auto& d) { d.object_id_text = "256"; }), "",
         "Enter an integer between 0 and 255."},
    };
    for (const RequestCase& c : cases) check(c);
}

// A mask is a bare hex number up to FFFF. Blanks around it, a leading plus with digits and leading
// zeros are accepted; a minus, an 0x prefix, inner blanks and an empty entry are not.
TEST(BuildFunctionRequest, MaskAndHexEntries) {
    for (const char* bad : {"-1", "0x12", "", "+", "10000", "FF FF"}) {
        // Both masks get the same bad text in separate dialogs, so each entry's own check is
        // exercised.
        check({bad, function_dialog_of(22, [&](auto& d) { d.and_mask_text = bad; }), "", "Enter a hex number."});
        check({bad, function_dialog_of(22, [&](auto& d) { d.or_mask_text = bad; }), "", "Enter a hex number."});
    }
    // The limit is on the value, not on the number of digits: a long run of leading zeros still
    // gives 0xFFFF, while the five digits of "10000" are one too large.
    EXPECT_EQ(parse_hex_word("0000000000ffff"), 0xFFFF);
    EXPECT_EQ(parse_hex_word(" 1a "), 0x1A);

    // Hex mode changes how the address is read but not its range or its error text. "10000" is
    // 65536 in hex, one past the end, and the message still names the decimal bounds.
    check({"hex FFFF", function_dialog_of(5, [](auto& d) { d.hex_address = true; d.address_text = "ffff"; }), "05 FF FF FF 00", ""});
    check({"hex 10000", function_dialog_of(5, [](auto& d) { d.hex_address = true; d.address_text = "10000"; }), "",
           "Enter an integer between 0 and 65535."});
    // The same kind of digits fails once hex mode is off; the base is not guessed from the text.
    check({"decimal FF", function_dialog_of(5, [](auto& d) { d.address_text = "FF"; }), "",
           "Enter an integer between 0 and 65535."});
    check({"decimal -1", function_dialog_of(5, [](auto& d) { d.address_text = "-1"; }), "",
           "Enter an integer between 0 and 65535."});
    check({"decimal +7", function_dialog_of(5, [](auto& d) { d.address_text = "+7"; }), "05 00 07 FF 00", ""});
    // Too large even for 64 bits, so a parser that wrapped around could land on a valid address.
    // It has to be refused as out of range.
    check({"a huge number", function_dialog_of(5, [](auto& d) { d.address_text = "99999999999999999999999"; }), "",
           "Enter an integer between 0 and 65535."});
}

// The lower bound depends on the function and the upper one on the link. Slave 0 is the broadcast
// address, which no slave answers, so FC 08 starts at 1 while FC 06 accepts 0; serial links end at
// 247 and TCP at 255.
TEST(BuildFunctionRequest, SlaveIdBoundsAndCheckOrder) {
    check({"08 broadcast on TCP", function_dialog_of(8, [](auto& d) { d.slave_text = "0"; }), "",
           "Enter an integer between 1 and 255."});
    check({"08 broadcast on serial", function_dialog_of(8, [](auto& d) { d.slave_text = "0"; }, true), "",
           "Enter an integer between 1 and 247."});
    // The trailing 0 is the expected unit: a broadcast must leave with unit 0 and not fall back to
    // the default 1.
    check({"06 broadcast on serial", function_dialog_of(6, [](auto& d) { d.slave_text = "0"; }, true), "06 00 00 00 00", "", 0});
    check({"06 248 on serial", function_dialog_of(6, [](auto& d) { d.slave_text = "248"; }, true), "",
           "Enter an integer between 0 and 247."});
    check({"06 255 on TCP", function_dialog_of(6, [](auto& d) { d.slave_text = "255"; }), "06 00 00 00 00", "", 255});
    // The value of FC 06 is read before its address; the masks of FC 22 before theirs.
    check({"06 value first", function_dialog_of(6, [](auto& d) { d.value_text = "x"; d.address_text = "x"; }), "",
           "Enter an integer between -32768 and 32767."});
    // Both entries are bad and each has its own message, so the text that comes back shows which
    // one was read first. A bad address would have given the 0 to 65535 message instead.
    check({"22 masks first", function_dialog_of(22, [](auto& d) { d.or_mask_text = "x"; d.address_text = "x"; }), "",
           "Enter a hex number."});
}

// Inside the Enron ranges one address stands for a 32-bit register, so the quantity field is half
// the number of 16-bit registers entered while the byte count stays the same. The ends 4999, 5999,
// 6999 and 8000 are inside; 4998, 6000, 6998 and 8001 are outside and send the plain quantity.
TEST(BuildFunctionRequest, EnronRangesBothEnds) {
    // The default pair of values matches quantity 4 in a two-register format. Cases with 16-bit
    // values pass one text per register instead, so that fitting the lists neither adds nor drops
    // any.
    auto enron = [](const char* address, DisplayFormat format, const char* quantity,
                    std::vector<std::string> values = {"1.5", "-2"}) {
        return function_dialog_of(16, [=](auto& d) {
            d.enron_mode = true;
            d.address_text = address;
            d.data_format = format;
            d.quantity_text = quantity;
            d.value_texts = values;
        });
    };
    // Byte count 8, then 1.5 as 3FC00000 and -2 as C0000000. The data is the same inside and
    // outside the ranges; only the quantity before it changes from 2 to 4.
    const std::string floats = "08 3F C0 00 00 C0 00 00 00";
    const RequestCase cases[] = {
        {"7000", enron("7000", 5, "4"), "10 1B 58 00 02 " + floats, ""},
        {"4999", enron("4999", 5, "4"), "10 13 87 00 02 " + floats, ""},
        {"5999", enron("5999", 5, "4"), "10 17 6F 00 02 " + floats, ""},
        {"6999", enron("6999", 5, "4"), "10 1B 57 00 02 " + floats, ""},
        {"8000", enron("8000", 5, "4"), "10 1F 40 00 02 " + floats, ""},
        {"4998 plain", enron("4998", 5, "4"), "10 13 86 00 04 " + floats, ""},
        {"6000 plain", enron("6000", 5, "4"), "10 17 70 00 04 " + floats, ""},
        {"6998 plain", enron("6998", 5, "4"), "10 1B 56 00 04 " + floats, ""},
        {"8001 plain", enron("8001", 5, "4"), "10 1F 41 00 04 " + floats, ""},
        {"100 plain", enron("100", 5, "4"), "10 00 64 00 04 " + floats, ""},
        {"16-bit values, even count", enron("7000", 0, "2", {"1", "2"}), "10 1B 58 00 01 04 00 01 00 02", ""},
        // An odd number of 16-bit registers would end in half of a 32-bit value.
        {"16-bit values, odd count", enron("7000", 0, "3", {"1", "2", "3"}), "",
         "Enron/Daniel mode writes 32-bit values: enter an even number of 16-bit registers."},
        {"odd count outside the ranges", enron("100", 0, "3", {"1", "2", "3"}),
         "10 00 64 00 03 06 00 01 00 02 00 03", ""},
    };
    for (const RequestCase& c : cases) check(c);
}

TEST(SyncValueLists, FitsTheListsToTheQuantity) {
    FunctionDialog d = function_dialog_of(16, [](auto& d) { d.quantity_text = "10"; });
    EXPECT_EQ(d.value_texts, std::vector<std::string>(10, "0"));
    d.value_texts[0] = "5";
    // The list stops at 125 rows, which is a limit of its own: FC 16 refuses a quantity above 123
    // when the request is built. Growing the list keeps the entries already typed.
    d.quantity_text = "200";
    sync_value_lists(d);
    EXPECT_EQ(d.value_texts.size(), 125u);
    EXPECT_EQ(d.value_texts[0], "5");
    // A quantity that cannot be read counts as no rows, and the typed entries go with them.
    d.quantity_text = "abc";
    sync_value_lists(d);
    EXPECT_TRUE(d.value_texts.empty());

    // Five registers hold two floats; the odd register gets no row. The blanks and the plus sign
    // are accepted as in the other number entries.
    EXPECT_EQ(function_dialog_of(23, [](auto& d) { d.data_format = 5; d.quantity_text = " +5 "; }).value_texts.size(), 2u);
    EXPECT_EQ(function_dialog_of(15, [](auto& d) { d.quantity_text = "3"; }).coil_values, (std::vector<bool>{false, false, false}));
    // Coils are capped at 1968, the most FC 15 can write in one request.
    EXPECT_EQ(function_dialog_of(15, [](auto& d) { d.quantity_text = "5000"; }).coil_values.size(), 1968u);
    // FC 06 takes its value from the single value entry, so it has no list whatever the quantity
    // says.
    EXPECT_TRUE(function_dialog_of(6, [](auto& d) { d.quantity_text = "5"; }).value_texts.empty());
}

// Code 99 has no title of its own and falls through to the one for 43.
TEST(FunctionDialogTitle, PlainAndFromCell) {
    const std::pair<std::uint8_t, const char*> plain[] = {
        {5, "05: Write Single Coil"}, {6, "06: Write Single Register"}, {8, "08: Diagnostics"},
        {11, "11: Get Comm Event Counter"}, {15, "15: Write Multiple Coils"}, {16, "16: Write Multiple Registers"},
        {17, "17: Report Server ID"}, {22, "22: Mask Write Register"}, {23, "23: Read/Write Multiple Registers"},
        {43, "43/14: Read Device Identification"}, {99, "43/14: Read Device Identification"},
    };
    for (auto [fc, title] : plain) EXPECT_EQ(function_dialog_title(new_function_dialog(fc, false)), title);

    struct Cell { std::uint8_t fc; DisplayFormat format; const char* title; };
    // A dialog opened from a cell shows the code in decimal and hex. FC 06 and 16 add the name of
    // the data format; FC 05 and 15 have no format to name, and FC 08 keeps its plain title.
    const Cell cell[] = {
        {5, 0, "05 (0x05) Write Single Coil"}, {15, 0, "15 (0x0F) Write Multiple Coils"},
        {6, 0, "06 (0x06) Write Single Register Signed"}, {6, 3, "06 (0x06) Write Single Register Binary"},
        {16, 1, "16 (0x10) Write Multiple Registers Unsigned"},
        {16, 5, "16 (0x10) Write Multiple Registers float32 big-endian"}, {8, 0, "08: Diagnostics"},
    };
    for (const Cell& c : cell) {
        FunctionDialog d = new_function_dialog(c.fc, false);
        d.from_cell = true;
        d.data_format = c.format;
        EXPECT_EQ(function_dialog_title(d), c.title);
    }
}

TEST(FramePreview, RtuAndAsciiOfTheRequest) {
    // For slave 1 the RTU line is the unit, the PDU and the CRC. The ASCII line shows the
    // characters sent: 3A is the colon, each byte becomes two hex digits, and the LRC is the two's
    // complement of the sum, 01 + 06 + 01 = 08, giving F8 as 46 38 before the CR and LF.
    FunctionDialog d = function_dialog_of(6, [](auto& d) { d.value_text = "1"; });
    EXPECT_EQ(frame_preview_lines(d),
              (std::vector<std::string>{"RTU:   01 06 00 00 00 01 48 0A ",
                                        "ASCII: 3A 30 31 30 36 30 30 30 30 30 30 30 31 46 38 0D 0A ",
                                        "The CRC is not used on TCP/UDP (MBAP)."}));
    // Entries that do not build a request leave the two bare labels, and the note about the CRC
    // goes too.
    d.address_text = "x";
    EXPECT_EQ(frame_preview_lines(d), (std::vector<std::string>{"RTU:", "ASCII:"}));
}

TEST(EntryEdits, HexToggleFormatChangeAndMaskBits) {
    FunctionDialog d = function_dialog_of(6, [](auto& d) { d.address_text = "255"; d.read_address_text = "10"; });
    // The address is read in the old base and written in the new one, so 255 becomes FF and comes
    // back as 255. The read address of this FC 06 dialog is left as it was.
    toggle_hex_address(d);
    EXPECT_TRUE(d.hex_address);
    EXPECT_EQ(d.address_text, "FF");
    EXPECT_EQ(d.read_address_text, "10");
    toggle_hex_address(d);
    EXPECT_EQ(d.address_text, "255");
    // Text that is not a number is kept as typed, yet the mode still flips, so the entry is read
    // in the new base from then on.
    d.address_text = "12x";
    toggle_hex_address(d);
    EXPECT_EQ(d.address_text, "12x");
    EXPECT_TRUE(d.hex_address);

    FunctionDialog v = function_dialog_of(16, [](auto& d) { d.quantity_text = "10"; d.value_texts = {"1", "2"}; });
    set_data_format(v, 9);  // signed 16 to int32: every entry back to 0, then five rows
    sync_value_lists(v);
    EXPECT_EQ(v.value_texts, std::vector<std::string>(5, "0"));
    v.value_texts[0] = "7";
    set_data_format(v, 5);  // int32 to float32: same width, the texts stay
    EXPECT_EQ(v.value_texts[0], "7");
    // Row 4 of a two-register format starts 4 * 2 = 8 registers after the start address 0. Labels
    // are padded to three digits, and longer addresses are shown in full.
    EXPECT_EQ(value_row_label(row_start_address(v) + 4 * register_count(v.data_format)), "008 =");
    EXPECT_EQ(value_row_label(1234), "1234 =");

    // Bit 15 is the highest one: 00FF with it set is 80FF, and toggling it in 8000 clears the mask
    // to 0000.
    EXPECT_EQ(toggle_mask_bit("00FF", 15), "80FF");
    EXPECT_EQ(mask_value_label(0x80FF), "decimal 33023   hex 0x80FF");
    // An unreadable mask counts as 0 before the bit is flipped, so the typed text is replaced.
    EXPECT_EQ(toggle_mask_bit("xyz", 0), "0001");
    EXPECT_EQ(toggle_mask_bit("8000", 15), "0000");
}

// A row is a position in the list, not a sub-function code. The two agree at row 4 but not at row
// 14, which is sub-function 20.
TEST(Diagnostics, RowsAndTheirData) {
    EXPECT_EQ(diagnostic_sub_functions().size(), 15u);
    EXPECT_EQ(diagnostic_row_text(4), "04 (0x04) Force Listen Only Mode");
    EXPECT_EQ(diagnostic_row_text(14), "20 (0x14) Clear Overrun Counter and Flag");
    // Rows 0, 1 and 3 take typed data. The others send 0000 whatever the entry holds, as the "zz"
    // request case shows.
    for (std::uint64_t row = 0; row < 15; ++row) EXPECT_EQ(diagnostic_data_typed(row), row <= 1 || row == 3) << row;
    EXPECT_EQ(device_id_code_text(4), "4 individual object");
}

// Builds the event a finished request would deliver. `values` is not derived from `pdu`, so a case
// that needs decoded registers must give both and keep them in step.
EngineEvent reply(std::string pdu, std::optional<std::vector<std::uint16_t>> values = std::nullopt,
                  PollStatus status = PollStatus::ok, std::uint8_t exception = 0) {
    EngineEvent e;
    e.response_pdu = hex(pdu);
    e.values = std::move(values);
    e.status = status;
    e.exception = exception;
    return e;
}

TEST(FunctionReply, TextsByFunctionCode) {
    struct Case {
        const char* what;
        EngineEvent event;
        // Matters for the FC 23 cases, which format registers. A lone 0x3FC0 shown as a float
        // reads 1.5, as if its low half were zero.
        DisplayFormat format;
        std::string text;
    };
    // FC 17 prints the bytes in hex and then as characters, with a dot for unprintable ones. In
    // the FC 43 cases byte E9 comes out as the UTF-8 pair C3 A9; the literal is split after it
    // because the following "1" would otherwise join the hex escape. An object whose length runs
    // past the end shows the bytes that are there, and a lone object number at the end is dropped.
    // Replies too short for their fixed fields give an empty text.
    const Case cases[] = {
        {"05 on", reply("05 00 0A FF 00"), 0, "Address 10: coil On"},
        {"05 off", reply("05 00 0A 00 00"), 0, "Address 10: coil Off"},
        {"05 short", reply("05 00 0A FF"), 0, ""},
        {"06", reply("06 01 2C FF FE"), 0, "Address 300: value 65534 (0xFFFE)"},
        {"08", reply("08 00 00 12 34", std::vector<std::uint16_t>{0x1234}), 0, "1234"},
        {"08 without value", reply("08"), 0, "0000"},
        {"11", reply("0B FF FF 01 02", std::vector<std::uint16_t>{0xFFFF, 258}), 0, "Status: FFFF  Event count: 258"},
        {"15", reply("0F 00 14 00 03"), 0, "Address 20, quantity 3 written"},
        {"16", reply("10 00 00 00 7B"), 0, "Address 0, quantity 123 written"},
        {"17", reply("11 04 01 FF 41 7E"), 0, "01 FF 41 7E \n..A~"},
        {"17 without data", reply("11 00"), 0, "\n"},
        {"22", reply("16 00 04 80 FF 00 0F"), 0, "Address 4: AND mask 0x80FF (33023), OR mask 0x000F (15)"},
        {"22 short", reply("16 00 04 80 FF 00"), 0, ""},
        {"23 signed", reply("17 04 FF FF 00 05", std::vector<std::uint16_t>{0xFFFF, 5}), 0, "-1\n5"},
        {"23 float, one register each", reply("17 02 3F C0", std::vector<std::uint16_t>{0x3FC0}), 5, "1.5"},
        {"23 hex", reply("17 02 00 2A", std::vector<std::uint16_t>{0x2A}), 2, "0x002A"},
        {"43", reply("2B 0E 01 01 FF 03 02 00 04 41 63 6D 65 01 02 E9 31"), 0,
         "Conformity: 01  More follows: FF  Next object: 3\n0 (VendorName): Acme\n1 (ProductCode): \xC3\xA9" "1\n"},
        {"43 value cut at the end", reply("2B 0E 01 01 00 00 02 07 09 41 42"), 0,
         "Conformity: 01  More follows: 00  Next object: 0\n7 (private): AB\n"},
        {"43 fewer objects than stated", reply("2B 0E 01 01 00 00 03 06 01 5A 05"), 0,
         "Conformity: 01  More follows: 00  Next object: 0\n6 (UserApplicationName): Z\n"},
        {"43 short", reply("2B 0E 01 01 00 00"), 0, ""},
    };
    for (const Case& c : cases) {
        // Stands in for events without values, since function_reply_text takes a list and not an
        // optional.
        const std::vector<std::uint16_t> none;
        EXPECT_EQ(function_reply_text(c.event.response_pdu, c.event.values ? *c.event.values : none, c.format), c.text)
            << c.what;
    }
}

TEST(FunctionReply, ResultLineAndClosing) {
    FunctionDialog d = function_dialog_of(5);
    // Set by hand to stand for a request under way; the reply has to clear it so the dialog can
    // send again.
    d.pending = true;
    function_dialog_reply(d, reply("05 00 00 FF 00"));
    EXPECT_FALSE(d.pending);
    EXPECT_EQ(d.result_text, "Response ok");
    EXPECT_EQ(d.reply_text, "Address 0: coil On");
    EXPECT_TRUE(d.close_requested);

    FunctionDialog open = function_dialog_of(6, [](auto& d) { d.close_on_ok = false; });
    function_dialog_reply(open, reply("06 00 00 00 07"));
    EXPECT_FALSE(open.close_requested);
    EXPECT_EQ(open.reply_text, "Address 0: value 7 (0x0007)");

    // An FC 06 dialog whose float went out as FC 16 shows the FC 16 answer.
    FunctionDialog wide = function_dialog_of(6, [](auto& d) { d.data_format = 5; d.close_on_ok = false; });
    function_dialog_reply(wide, reply("10 00 00 00 02"));
    EXPECT_EQ(wide.reply_text, "Address 0, quantity 2 written");

    // Only FC 05 and 06 close on success.
    FunctionDialog fc16 = function_dialog_of(16);
    function_dialog_reply(fc16, reply("10 00 00 00 02"));
    EXPECT_FALSE(fc16.close_requested);

    // A failure keeps the dialog and the previous PDU is replaced; the reply text empties.
    function_dialog_reply(open, reply("86 02", std::nullopt, PollStatus::exception, 2));
    // 86 is function 06 with the top bit set, which marks an exception reply, and 2 is its code.
    EXPECT_EQ(open.result_text, "02 Illegal Data Address");
    EXPECT_EQ(open.reply_text, "");
    EXPECT_EQ(open.reply_pdu, hex("86 02"));
    EXPECT_FALSE(open.close_requested);

    // A slave put into listen only mode does not answer, so a timeout is the normal outcome on
    // this row. Only the timeout is reworded: the same row still reports a checksum error, and
    // another row still reports a timeout.
    FunctionDialog listen = function_dialog_of(8, [](auto& d) { d.diagnostic_row = kForceListenOnlyRow; });
    function_dialog_reply(listen, reply("", std::nullopt, PollStatus::timeout));
    EXPECT_EQ(listen.result_text, "No response (expected for listen only)");
    FunctionDialog other = function_dialog_of(8, [](auto& d) { d.diagnostic_row = 2; });
    function_dialog_reply(other, reply("", std::nullopt, PollStatus::timeout));
    EXPECT_EQ(other.result_text, "Timeout error");
    function_dialog_reply(listen, reply("", std::nullopt, PollStatus::checksum));
    EXPECT_EQ(listen.result_text, "Checksum error (CRC or LRC)");
}

TEST(SendFunctionRequest, ChecksInOrderThenSends) {
    test::FakeToolHost host;
    FunctionDialog d = function_dialog_of(6, [](auto& d) { d.address_text = "x"; });

    // The connection is checked before the entries.
    host.connected = false;
    // The address is bad as well, so getting only the connection message proves the order of the
    // checks. The 7 identifies the sender and comes back beside the request in `sent`.
    send_function_request(d, host, 7);
    EXPECT_EQ(host.messages, (std::vector<test::ShownMessage>{{"Function", "No connection."}}));
    host.connected = true;
    send_function_request(d, host, 7);
    EXPECT_EQ(host.messages.back(), (test::ShownMessage{"Function", "Enter an integer between 0 and 65535."}));
    EXPECT_TRUE(host.sent.empty());
    // Entry errors go to a message box and leave the result line untouched.
    EXPECT_EQ(d.result_text, "N/A");

    d.address_text = "2";
    d.value_text = "9";
    // The host now refuses a valid request. That is reported on the result line, and the dialog
    // must not become pending, because no reply would ever arrive to clear it.
    host.accept = false;
    send_function_request(d, host, 7);
    EXPECT_EQ(d.result_text, "Busy; try again.");
    EXPECT_FALSE(d.pending);
    EXPECT_TRUE(host.sent.empty());

    host.accept = true;
    send_function_request(d, host, 7);
    EXPECT_TRUE(d.pending);
    EXPECT_EQ(d.result_text, "\u2026");
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].first, 7u);
    // std::get throws if the body holds another kind of request, so this also checks that a Modbus
    // request was sent.
    const auto& sent = std::get<OneShotRequest::Modbus>(host.sent[0].second.body);
    EXPECT_EQ(sent.unit, 1);
    EXPECT_EQ(sent.request, ModbusRequest(ModbusRequest::WriteSingleRegister{2, 9}));
    // Still the two messages from the failed checks: neither the refusal nor the successful send
    // opened another.
    EXPECT_EQ(host.messages.size(), 2u);
}

TEST(SendFunctionRequest, OneOwnerAtATimeOverTheEngine) {
    auto traffic = std::make_shared<TrafficLog>();
    auto engine = start_engine(traffic);
    ConnSettings settings;
    settings.conn_type = ConnType::tcp;
    auto [conn, slave] = test::fake_slave_connection(settings);
    // The connection moves into the engine, while the test keeps `slave` to control when answers
    // are given.
    install_connection(*engine, std::move(conn));
    test::EngineToolHost host(*engine);

    FunctionDialog first = function_dialog_of(6, [](auto& d) { d.address_text = "3"; d.value_text = "77"; });
    FunctionDialog second = function_dialog_of(6, [](auto& d) { d.value_text = "5"; });
    // Holds back the answer so that the first request is still open when the second dialog tries.
    // Otherwise the first could finish in time and the second would be accepted.
    slave->stall(true);
    send_function_request(first, host, 1);
    ASSERT_TRUE(first.pending);
    send_function_request(second, host, 2);
    EXPECT_EQ(second.result_text, "Busy; try again.");
    // Must come before waiting for the reply, which cannot arrive while the slave is stalled.
    slave->stall(false);

    auto reply = host.next_reply();
    ASSERT_TRUE(reply);
    // The reply carries the number the request was sent with, which tells the caller which dialog
    // to hand it to.
    EXPECT_EQ(reply->first, 1u);
    function_dialog_reply(first, reply->second);
    EXPECT_FALSE(first.pending);
    EXPECT_EQ(first.result_text, "Response ok");
    EXPECT_EQ(first.reply_text, "Address 3: value 77 (0x004D)");
    EXPECT_TRUE(first.close_requested);

    // With the first reply delivered the engine is free, and the refused dialog can be sent again
    // without changing its entries.
    send_function_request(second, host, 2);
    EXPECT_TRUE(second.pending);
    reply = host.next_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->first, 2u);
    function_dialog_reply(second, reply->second);
    EXPECT_EQ(second.result_text, "Response ok");
}

TEST(CellWriteDialog, FilledFromTheCell) {
    // A holding-register window at 100 in hex address mode, row 5 of format signed 16 holding 42.
    FunctionDialog d = cell_function_dialog(7, 105, true, 0, Scale{}, "42", false, false);
    EXPECT_EQ(function_dialog_title(d), "06 (0x06) Write Single Register Signed");
    EXPECT_EQ(d.slave_text, "7");
    // The address arrives as the number 105 and is written in the window's base, hence 69.
    EXPECT_EQ(d.address_text, "69");
    EXPECT_TRUE(d.hex_address);
    EXPECT_EQ(d.value_text, "42");
    EXPECT_EQ(d.quantity_text, "1");
    EXPECT_TRUE(d.close_on_ok);
    check({"cell 06", d, "06 00 69 00 2A", "", 7});

    // A coil window, row 3 holding 1: FC 05 On; to 15 and back.
    FunctionDialog coil = cell_function_dialog(1, 3, false, 0, Scale{}, "1", true, true);
    EXPECT_EQ(coil.function_code, 5);
    EXPECT_EQ(coil.address_text, "3");
    EXPECT_TRUE(coil.coil_on);
    EXPECT_EQ(write_function_choices(coil.function_code)[1].label, "15 Write Multiple Coils");
    change_write_function(coil, 15);
    EXPECT_EQ(coil.quantity_text, "1");
    // Going from 05 to 15 turns the single coil state into a one-entry list; going back takes the
    // first entry.
    EXPECT_EQ(coil.coil_values, std::vector<bool>{true});
    EXPECT_EQ(function_dialog_title(coil), "15 (0x0F) Write Multiple Coils");
    coil.coil_values = {false};
    change_write_function(coil, 5);
    EXPECT_FALSE(coil.coil_on);
    // An empty list must read as Off. The code is set by hand here because
    // change_write_function(coil, 15) would fill the list again.
    coil.coil_values.clear();
    coil.function_code = 15;
    change_write_function(coil, 5);
    EXPECT_FALSE(coil.coil_on);

    // A float row: 06 writes both registers as FC 16; to 16 gives quantity 2 and one value.
    FunctionDialog real = cell_function_dialog(1, 10, false, 5, Scale{}, "1.5", false, false);
    check({"cell float", real, "10 00 0A 00 02 04 3F C0 00 00", ""});
    // Quantity counts registers, not values, so one float gives quantity 2 with a single text.
    change_write_function(real, 16);
    EXPECT_EQ(real.quantity_text, "2");
    EXPECT_EQ(real.value_texts, std::vector<std::string>{"1.5"});
    EXPECT_EQ(function_dialog_title(real), "16 (0x10) Write Multiple Registers float32 big-endian");
    // Fitting the list to quantity 2 keeps the one float, so the bytes match those sent when the
    // dialog was still FC 06.
    sync_value_lists(real);
    check({"cell float as 16", real, "10 00 0A 00 02 04 3F C0 00 00", ""});
    real.value_texts = {"2"};
    change_write_function(real, 6);
    EXPECT_EQ(real.value_text, "2");
    // Same check for registers: with no entry to carry back, the value becomes "0" and the earlier
    // "2" does not linger.
    real.value_texts.clear();
    real.function_code = 16;
    change_write_function(real, 6);
    EXPECT_EQ(real.value_text, "0");
}

}  // namespace
}  // namespace kestrix
