/*
 * Checks the master's half of a Modbus exchange on bytes alone, without opening a link. Requests
 * are encoded to PDUs and matched with their kind and function code, response PDUs are decoded
 * into 16-bit values in the light of the request they answer, and both directions are then wrapped
 * in the MBAP header used over TCP. Most tests are tables whose rows give the wire bytes in hex,
 * with 16-bit fields high byte first.
 */
#include "core/comm/master.h"

#include <gtest/gtest.h>

#include "tests/support/bytes.h"

namespace kestrix {
namespace {

using test::hex;
using test::to_hex;
using R = ModbusRequest;

TEST(EncodeRequestPdu, EveryKind) {
    struct Case {
        const char* name;
        ModbusRequest request;
        const char* pdu;
    };
    // Coils are packed with the first in the lowest bit: 1,0,1,1,0,0,1,1 gives CD, and the
    // remaining 1,0 gives 01 in a second byte. A single coil is sent as FF 00 or 00 00. For the
    // Enron write the quantity is taken as stated while the byte count follows the values:
    // quantity 1 with two 16-bit values still says 04. Empty value lists give a quantity and byte
    // count of zero, not an error.
    const Case cases[] = {
        {"read holding", R::Read{3, 0x006B, 3}, "03 00 6B 00 03"},
        {"read coils", R::Read{1, 0x0013, 0x0025}, "01 00 13 00 25"},
        {"read any code as given", R::Read{0x41, 1, 2}, "41 00 01 00 02"},
        {"coil on", R::WriteSingleCoil{0x00AC, true}, "05 00 AC FF 00"},
        {"coil off", R::WriteSingleCoil{0x00AC, false}, "05 00 AC 00 00"},
        {"single register", R::WriteSingleRegister{0x0001, 0x0003}, "06 00 01 00 03"},
        {"multiple coils", R::WriteMultipleCoils{0x0013, {1, 0, 1, 1, 0, 0, 1, 1, 1, 0}},
         "0F 00 13 00 0A 02 CD 01"},
        {"coils: any non-zero is on", R::WriteMultipleCoils{0, {0xFFFF, 0, 2, 0, 0, 0, 0, 0x8000, 5}},
         "0F 00 00 00 09 02 85 01"},
        {"no coils", R::WriteMultipleCoils{7, {}}, "0F 00 07 00 00 00"},
        {"multiple registers", R::WriteMultipleRegisters{0x0001, {0x000A, 0x0102}},
         "10 00 01 00 02 04 00 0A 01 02"},
        {"enron quantity stated", R::WriteMultipleRegistersEnron{0x0010, 1, {0x1234, 0x5678}},
         "10 00 10 00 01 04 12 34 56 78"},
        {"mask write", R::MaskWriteRegister{0x0004, 0x00F2, 0x0025}, "16 00 04 00 F2 00 25"},
        {"read/write", R::ReadWriteMultipleRegisters{0x0003, 6, 0x000E, {0x00FF, 0x00FF, 0x00FF}},
         "17 00 03 00 06 00 0E 00 03 06 00 FF 00 FF 00 FF"},
        {"read/write without values", R::ReadWriteMultipleRegisters{1, 2, 3, {}},
         "17 00 01 00 02 00 03 00 00 00"},
        {"diagnostics", R::Diagnostics{0x0000, 0xA537}, "08 00 00 A5 37"},
        {"comm event counter", R::GetCommEventCounter{}, "0B"},
        {"report server id", R::ReportServerId{}, "11"},
        {"device identification", R::ReadDeviceIdentification{1, 0}, "2B 0E 01 00"},
    };
    // The expected text goes through hex and back, so the spacing used in the table need not match
    // what to_hex prints.
    for (const auto& c : cases) EXPECT_EQ(to_hex(encode_request_pdu(c.request)), to_hex(hex(c.pdu))) << c.name;
}

TEST(EncodeRequestPdu, CountsKeepTheirLowBits) {
    // Callers stay within the protocol limits; beyond them the fields wrap rather than fail.
    R::WriteMultipleRegisters big{0, std::vector<std::uint16_t>(130, 1)};
    Bytes pdu = encode_request_pdu(big);
    // 130 registers take 260 data bytes, and they are written in full after the 6 leading bytes.
    // The quantity has two bytes and still fits; the byte count has one and wraps, 260 & 0xFF
    // being 4.
    ASSERT_EQ(pdu.size(), 6u + 260u);
    EXPECT_EQ(pdu[3], 0x00);
    EXPECT_EQ(pdu[4], 130);
    EXPECT_EQ(pdu[5], 260 & 0xFF);
}

TEST(RequestKind, NumbersAndExpectedFunctionCodes) {
    struct Case {
        ModbusRequest request;
        RequestKind kind;
        std::uint8_t function;
    };
    // The rows must stand in the numeric order of RequestKind, because the loop counts along with
    // them. A read reports the function code it was given, and both multiple-register writes share
    // 0x10, so the code by itself does not identify the kind.
    const Case cases[] = {
        {R::Read{4, 0, 1}, RequestKind::Read, 4},
        {R::WriteSingleCoil{}, RequestKind::WriteSingleCoil, 0x05},
        {R::WriteSingleRegister{}, RequestKind::WriteSingleRegister, 0x06},
        {R::WriteMultipleCoils{}, RequestKind::WriteMultipleCoils, 0x0F},
        {R::WriteMultipleRegisters{}, RequestKind::WriteMultipleRegisters, 0x10},
        {R::WriteMultipleRegistersEnron{}, RequestKind::WriteMultipleRegistersEnron, 0x10},
        {R::MaskWriteRegister{}, RequestKind::MaskWriteRegister, 0x16},
        {R::ReadWriteMultipleRegisters{}, RequestKind::ReadWriteMultipleRegisters, 0x17},
        {R::Diagnostics{}, RequestKind::Diagnostics, 0x08},
        {R::GetCommEventCounter{}, RequestKind::GetCommEventCounter, 0x0B},
        {R::ReportServerId{}, RequestKind::ReportServerId, 0x11},
        {R::ReadDeviceIdentification{}, RequestKind::ReadDeviceIdentification, 0x2B},
    };
    int number = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(request_kind(c.request), c.kind);
        // Pins the numbers as well as the names: inserting or reordering an enumerator fails here.
        EXPECT_EQ(static_cast<int>(c.kind), number++);
        EXPECT_EQ(expected_function_code(c.request), c.function);
    }
}

TEST(DecodeResponseData, ValuesByKind) {
    struct Case {
        const char* name;
        ModbusRequest request;
        const char* pdu;
        std::vector<std::uint16_t> values;
    };
    // The quantity in the request decides how many bits are returned: FD is 11111101, and for
    // three inputs only the low bits 1,0,1 count. Diagnostics gives the data word without the
    // subfunction before it, and the event counter gives the status word followed by the count.
    // Replies to writes merely confirm the request, so they decode to an empty list, as do the two
    // identification replies; for these, success with no values is the right result.
    const Case cases[] = {
        {"10 coils", R::Read{1, 0x13, 10}, "01 02 CD 01", {1, 0, 1, 1, 0, 0, 1, 1, 1, 0}},
        {"bits past quantity ignored", R::Read{2, 0, 3}, "02 01 FD", {1, 0, 1}},
        {"function 0 counts as bits", R::Read{0, 0, 2}, "00 01 02", {0, 1}},
        {"holding registers", R::Read{3, 0x6B, 3}, "03 06 02 2B 00 00 00 64", {0x022B, 0, 0x64}},
        {"input registers", R::Read{4, 8, 1}, "04 02 00 0A", {10}},
        {"read/write", R::ReadWriteMultipleRegisters{3, 2, 14, {1}}, "17 04 00 FE 0A CD", {0x00FE, 0x0ACD}},
        {"diagnostics", R::Diagnostics{0, 0xA537}, "08 00 00 A5 37", {0xA537}},
        {"comm event counter", R::GetCommEventCounter{}, "0B FF FF 01 08", {0xFFFF, 0x0108}},
        {"single coil", R::WriteSingleCoil{0xAC, true}, "05 00 AC FF 00", {}},
        {"single register", R::WriteSingleRegister{1, 3}, "06 00 01 00 03", {}},
        {"multiple coils", R::WriteMultipleCoils{0x13, {1}}, "0F 00 13 00 0A", {}},
        {"multiple registers", R::WriteMultipleRegisters{1, {1, 2}}, "10 00 01 00 02", {}},
        {"enron", R::WriteMultipleRegistersEnron{1, 1, {1, 2}}, "10 00 01 00 01", {}},
        {"mask write", R::MaskWriteRegister{4, 0xF2, 0x25}, "16 00 04 00 F2 00 25", {}},
        {"report server id", R::ReportServerId{}, "11 02 01 FF", {}},
        {"device identification", R::ReadDeviceIdentification{1, 0}, "2B 0E 01 01 00 00 00", {}},
    };
    for (const auto& c : cases) {
        auto r = decode_response_data(c.request, hex(c.pdu));
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(*r, c.values) << c.name;
    }
}

TEST(DecodeResponseData, ShortPduIsAnErrorNotARead) {
    struct Case {
        ModbusRequest request;
        const char* pdu;
    };
    // Most rows stop one byte early. Ten coils need two data bytes and have one, three registers
    // need six and have five, and the diagnostics and event counter replies have four bytes
    // instead of five. The others lack the byte count or are wholly empty, so even the first bytes
    // may not be read unchecked.
    const Case cases[] = {
        {R::Read{1, 0, 10}, "01 02 CD"},
        {R::Read{1, 0, 1}, ""},
        {R::Read{3, 0, 3}, "03 06 02 2B 00 00 00"},
        {R::Read{3, 0, 1}, "03"},
        {R::ReadWriteMultipleRegisters{0, 2, 0, {}}, "17 04 00 FE 0A"},
        {R::Diagnostics{}, "08 00 00 A5"},
        {R::GetCommEventCounter{}, "0B FF FF 01"},
    };
    for (const auto& c : cases) {
        auto r = decode_response_data(c.request, hex(c.pdu));
        ASSERT_FALSE(r.ok()) << c.pdu;
        EXPECT_EQ(r.error(), DecodeError::short_pdu);
    }
}

TEST(Mbap, FrameAndTransactionCounter) {
    // The length field counts the unit and the PDU, here 1 + 5 = 6, and not the six bytes up to
    // and including itself. The two zero bytes before it are the protocol id.
    EXPECT_EQ(mbap_frame(1, 0x11, hex("03 00 6B 00 03")), hex("00 01 00 00 00 06 11 03 00 6B 00 03"));
    EXPECT_EQ(mbap_frame(0xABCD, 0, hex("0B")), hex("AB CD 00 00 00 02 00 0B"));

    std::uint16_t counter = 0;
    EXPECT_EQ(next_transaction_id(counter), 1);
    EXPECT_EQ(next_transaction_id(counter), 2);
    EXPECT_EQ(counter, 2);
    // The counter is advanced in place and its new value returned, so after 0xFFFF the next id is
    // 0, which is as usable as any other.
    counter = 0xFFFF;
    EXPECT_EQ(next_transaction_id(counter), 0);
    EXPECT_EQ(counter, 0);
}

TEST(Mbap, HeaderPlausibility) {
    struct Case {
        const char* head;
        bool plausible;
        std::size_t announced;
    };
    // The announced size is 6 plus the length field, so 06 gives 12. A plausible header has
    // protocol id 0 and a length from 2, a unit and a function code, to 254, a unit and a PDU of
    // 253 bytes. The size is worked out even for an implausible header, but is 0 when fewer than
    // six bytes are there.
    const Case cases[] = {
        {"00 07 00 00 00 06", true, 12},
        {"00 07 00 00 00 02", true, 8},
        {"00 07 00 00 00 FE", true, 260},
        {"00 07 00 01 00 06", false, 12},
        {"00 07 00 00 00 00", false, 6},
        {"00 07 00 00 00 01", false, 7},
        {"00 07 00 00 00 FF", false, 261},
        {"00 07 00 00 01 00", false, 262},
        {"00 07 00 00 00", false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mbap_header_plausible(hex(c.head)), c.plausible) << c.head;
        EXPECT_EQ(mbap_announced_size(hex(c.head)), c.announced) << c.head;
    }
}

TEST(Mbap, ParseFrame) {
    struct Case {
        const char* frame;
        std::uint16_t sent;
        bool ok;
        MbapError error;
        std::uint8_t unit;
        const char* pdu;
    };
    using E = MbapError;
    // A frame needs at least a header, a unit and a function code, so seven bytes are too_short.
    // An answer to another transaction has an error of its own, apart from malformed, which covers
    // a foreign protocol id and a length that differs from the bytes present in either direction:
    // one byte too many is refused just like one too few.
    const Case cases[] = {
        {"00 07 00 00 00 06 11 03 02 00 2B FF", 7, true, {}, 0x11, "03 02 00 2B FF"},
        {"00 07 00 00 00 03 01 83 02", 7, true, {}, 1, "83 02"},
        {"00 07 00 00 00 02 01", 7, false, E::too_short, 0, ""},
        {"00 06 00 00 00 03 01 83 02", 7, false, E::other_transaction, 0, ""},
        {"00 07 00 01 00 03 01 83 02", 7, false, E::malformed, 0, ""},
        {"00 07 00 00 00 03 01 83 02 00", 7, false, E::malformed, 0, ""},
        {"00 07 00 00 00 04 01 83 02", 7, false, E::malformed, 0, ""},
    };
    for (const auto& c : cases) {
        // Held in a variable so that the bytes still exist while r->pdu is read; a temporary
        // passed to the parser would be gone by then.
        Bytes frame = hex(c.frame);
        auto r = parse_mbap_frame(frame, c.sent);
        // Has to be fatal, because the lines below reach into the frame or the error according to
        // c.ok.
        ASSERT_EQ(r.ok(), c.ok) << c.frame;
        if (c.ok) {
            EXPECT_EQ(r->unit, c.unit);
            EXPECT_EQ(r->transaction_id, c.sent);
            EXPECT_EQ(Bytes(r->pdu.begin(), r->pdu.end()), hex(c.pdu));
        } else {
            EXPECT_EQ(r.error(), c.error) << c.frame;
        }
    }
}

}  // namespace
}  // namespace kestrix
