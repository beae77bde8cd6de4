// Enter Value without a window: the state at open, the registers of each kind of
// cell, the bit row of a binary cell, storing into the table and the one-shot request.
#include <gtest/gtest.h>

#include "app/master_dialogs/enter_value.h"
#include "core/model/entry.h"

namespace kestrix {
namespace {

using Regs = std::vector<std::uint16_t>;

// The store tests compare the whole values vector, so they rely on a new table holding 0 in every
// row.
ValueTable table(std::uint8_t function, std::uint32_t quantity) {
    return new_value_table(function, 100, quantity, false);
}

TEST(EnterValue, OpensWithTheCellTextOrTheTypedText) {
    ValueTable t = table(6, 1);
    // As signed 16, the format a new table starts with, 0xFFFF reads as "-1".
    t.values[0] = 0xFFFF;
    EnterValueDialog d = new_enter_value_state(t, 0, 4, std::nullopt);
    EXPECT_EQ(d.value_text, "-1");
    EXPECT_TRUE(d.coil_on);
    EXPECT_TRUE(d.close_on_ok);
    EXPECT_TRUE(d.error_text.empty());
    EXPECT_EQ(d.window_id, 4u);
    // A typed text takes the place of the cell's own. The register is nonzero here and coil_on
    // still comes out false, so nonzero alone does not mean on.
    t.values[0] = 2;
    d = new_enter_value_state(t, 0, 4, "12");
    EXPECT_EQ(d.value_text, "12");
    EXPECT_FALSE(d.coil_on);
}

TEST(EnterValue, ReadsTheTextInTheRowsFormat) {
    struct Row {
        DisplayFormat format;
        bool scaled;
        std::string text;
        Regs regs;           // when accepted
        std::string error;   // else
    };
    // The same 1.5 is 0x3FC00000 as a float32: format 5 puts the high word first, format 4 the low
    // word. Format 9 splits -2, 0xFFFFFFFE, high word first, and format 7 spreads a double over
    // four registers. 32768 is one past the signed limit, and spaces around a number are skipped.
    const Row rows[] = {
        {0, false, "-1", {0xFFFF}, ""},
        {0, false, "32768", {}, "Enter an integer between -32768 and 32767."},
        {0, false, "abc", {}, "Enter an integer between -32768 and 32767."},
        {1, false, " 65535 ", {0xFFFF}, ""},
        {2, false, "beef", {0xBEEF}, ""},
        {3, false, "101", {5}, ""},
        {5, false, "1.5", {0x3FC0, 0x0000}, ""},
        {4, false, "1.5", {0x0000, 0x3FC0}, ""},
        {9, false, "-2", {0xFFFF, 0xFFFE}, ""},
        {7, false, "1", {0x3FF0, 0, 0, 0}, ""},
        {16, false, "1", {}, "This cell is part of a multi-register value."},
        {1, true, "6553.5", {0xFFFF}, ""},   // default scale: 0..65535 shows as 0..6553.5
        {1, true, "10", {100}, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(display_format_name(r.format)) + " \"" + r.text + "\"");
        ValueTable t = table(16, 4);
        t.formats[0] = r.format;
        // Switching the default scale on is enough to divide the shown value by ten, so a typed 10
        // is stored as 10 * 65535 / 6553.5 = 100.
        t.scales[0].enabled = r.scaled;
        EnterValueDialog d = new_enter_value_state(t, 0, 1, r.text);
        // The false asks for the text to be parsed; the coil test passes true and gets its
        // register from coil_on instead.
        auto regs = entered_registers(d, false);
        if (r.error.empty()) {
            ASSERT_TRUE(regs.ok()) << regs.error();
            EXPECT_EQ(*regs, r.regs);
        } else {
            ASSERT_FALSE(regs.ok());
            EXPECT_EQ(regs.error(), r.error);
        }
    }
    EXPECT_EQ(enter_value_label(0, Scale{}), "Value (signed 16)");
    EXPECT_EQ(enter_value_label(16, Scale{}), "Value (continuation)");
    EXPECT_EQ(enter_value_label(1, Scale{0, 10, 0, 1, 1, true}), "Value (unsigned 16, scaled)");
    EXPECT_EQ(enter_value_label(2, Scale{0, 10, 0, 1, 1, true}), "Value (hex)") << "hex cells are never scaled";
}

TEST(EnterValue, CoilWindowsWriteOnOrOff) {
    ValueTable t = table(5, 1);
    // This text would fail to parse as a number, so a successful result shows that only coil_on
    // counts. The register is a plain 1 or 0.
    EnterValueDialog d = new_enter_value_state(t, 0, 1, "garbage is not read");
    d.coil_on = true;
    EXPECT_EQ(*entered_registers(d, true), Regs{1});
    d.coil_on = false;
    EXPECT_EQ(*entered_registers(d, true), Regs{0});
}

TEST(EnterValue, StoresEveryRegisterFromTheRowOn) {
    ValueTable t = table(16, 4);
    t.formats[1] = 5;
    // Row 2 is the second half of the float that starts in row 1. It refuses typing of its own,
    // yet storing from row 1 must fill it too.
    t.formats[2] = kContinuationFormat;
    ASSERT_TRUE(store_entered_value(t, 1, Regs{0x3FC0, 0x0001}).ok());
    EXPECT_EQ(t.values, (Regs{0, 0x3FC0, 0x0001, 0}));
    ASSERT_TRUE(store_entered_value(t, 0, Regs{0xFFFF}).ok());
    EXPECT_EQ(t.values[0], 0xFFFF);
}

// A value whose registers would run past the last row is refused whole: writing the
// registers that fit would send a torn value to the device.
TEST(EnterValue, RefusesAValueRunningPastTheTable) {
    ValueTable t = table(6, 1);
    t.formats[0] = 5;  // a float32 on a one-register window
    // A recognisable old value: a refused store must leave it in place, not overwrite it with the
    // first half of the float.
    t.values[0] = 0x1234;
    auto r = store_entered_value(t, 0, Regs{0x3FC0, 0});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "This value takes 2 registers, but the window has only 1 from this cell on.");
    EXPECT_EQ(t.values, Regs{0x1234});

    ValueTable four = table(16, 5);
    // Five rows less two leaves three for four registers. From row 1, below, exactly four remain,
    // and the value that ends on the last row is accepted.
    r = store_entered_value(four, 2, Regs{1, 2, 3, 4});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "This value takes 4 registers, but the window has only 3 from this cell on.");
    EXPECT_EQ(four.values, Regs(5, 0));
    EXPECT_TRUE(store_entered_value(four, 1, Regs{1, 2, 3, 4}).ok());
    EXPECT_EQ(four.values, (Regs{0, 1, 2, 3, 4}));
}

TEST(EnterValue, BinaryRowFollowsTheText) {
    EXPECT_EQ(binary_entry_bits("0000000000000000"), 0);
    EXPECT_EQ(binary_entry_bits("101"), 5);
    EXPECT_EQ(binary_entry_bits("12"), 0);  // does not read: no box ticked
    // Ticking the lowest box: the text becomes bits, the bit is set, and the text comes back
    // padded to 16 digits, highest bit first.
    EXPECT_EQ(binary_entry_text(binary_entry_bits("0000000000000000") | 1u), "0000000000000001");
    EXPECT_EQ(binary_entry_text(0x8000), "1000000000000000");
    EXPECT_EQ(binary_entry_text(0xA5A5), "1010010110100101");
}

TEST(EnterValue, OneShotRequestOfEachKind) {
    // std::get throws when the body holds another alternative, so each call also checks that the
    // request is a Modbus one.
    auto modbus = [](const OneShotRequest& r) { return std::get<OneShotRequest::Modbus>(r.body); };
    // The address is the start plus the row, 100 + 3 = 103.
    auto coil = modbus(entered_value_request(9, 100, 3, true, true, Regs{1}));
    EXPECT_EQ(coil.unit, 9);
    EXPECT_EQ(coil.request, ModbusRequest(ModbusRequest::WriteSingleCoil{103, true}));
    // The number of registers picks the request: one goes out as a single write, two or four as a
    // multiple write.
    auto one = modbus(entered_value_request(2, 100, 0, false, false, Regs{0xFFFF}));
    EXPECT_EQ(one.request, ModbusRequest(ModbusRequest::WriteSingleRegister{100, 0xFFFF}));
    // 65535 + 2 = 65537, which is 1 in 16 bits.
    auto two = modbus(entered_value_request(2, 65535, 2, false, false, Regs{1, 2}));
    EXPECT_EQ(two.request, ModbusRequest(ModbusRequest::WriteMultipleRegisters{1, {1, 2}}));  // wraps
    auto four = modbus(entered_value_request(2, 0, 0, false, false, Regs{1, 2, 3, 4}));
    EXPECT_EQ(four.request, ModbusRequest(ModbusRequest::WriteMultipleRegisters{0, {1, 2, 3, 4}}));
}

}  // namespace
}  // namespace kestrix
