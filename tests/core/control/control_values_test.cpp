/*
 * Checks how values pass between JSON, typed numbers and 16-bit registers, and how staged
 * registers go out as one-shot Modbus writes. The plain tests call the conversion helpers
 * directly; the fixture tests send commands through run and then look at staging, at a document's
 * registers or at the frames the fake slave got. Staging and the byte order outlast a command, so
 * later steps of a test build on what earlier ones left there. A one-shot write holds its slot
 * until the reply is in, which is why writes alternate with doc.write_result.
 */
#include "core/control/control_values.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <limits>

#include <gtest/gtest.h>

#include "core/control/control_args.h"
#include "tests/support/control_fixture.h"

namespace kestrix {
namespace {

using test::ControlFixture;

TEST(ValueTypes, EachTypeAndByteOrderNamesTheMatchingDisplayFormat) {
    struct Case {
        const char* name;
        unsigned registers;
        CellNumber::Kind kind;
    };
    const Case cases[] = {
        {"s16", 1, CellNumber::Kind::Int},   {"u16", 1, CellNumber::Kind::UInt},  {"i32", 2, CellNumber::Kind::Int},
        {"u32", 2, CellNumber::Kind::UInt},  {"i64", 4, CellNumber::Kind::Int},   {"u64", 4, CellNumber::Kind::UInt},
        {"f32", 2, CellNumber::Kind::Float}, {"f64", 4, CellNumber::Kind::Float},
    };
    for (const Case& c : cases) {
        auto type = value_type_named(c.name);
        ASSERT_TRUE(type) << c.name;
        for (std::uint8_t order = 0; order < 4; ++order) {
            const DisplayFormat f = value_type_format(*type, order);
            const FormatInfo& info = format_info(f);
            EXPECT_EQ(info.registers, c.registers) << c.name << " " << int(order);
            EXPECT_EQ(info.kind, c.kind) << c.name << " " << int(order);
            // A one-register type has no word order to compare; for it only the size and kind are
            // checked, under all four orders.
            if (c.registers > 1) {
                EXPECT_EQ(info.order, static_cast<ByteOrder>(order)) << c.name << " " << int(order);
            }
        }
    }
    EXPECT_TRUE(value_type_named("coil"));
    for (const char* unknown : {"U16", "float", "", "u16 "}) EXPECT_FALSE(value_type_named(unknown)) << unknown;
}

TEST(ValueTypes, RegisterValueArgument) {
    struct Case {
        const char* args;
        std::string want;  // the value's decimal digits, or the error message
    };
    // 2^127 is built in an unsigned type because the signed one cannot hold it. Less 1 it is the
    // largest __int128, for which C++ has no literal.
    const __int128 max128 = static_cast<__int128>((static_cast<unsigned __int128>(1) << 127) - 1);
    // Prints the value in decimal, digit by digit from the low end, as std::to_string has no
    // overload for __int128. Zero is handled first because the digit loop would leave its text
    // empty.
    auto text = [](__int128 v) {
        if (v == 0) return std::string("0");
        std::string s;
        const bool neg = v < 0;
        // The lowest value, -2^127, has no positive counterpart, so negating it directly would
        // overflow. Adding 1 before the sign change and again after it, in the unsigned type,
        // gives 2^127.
        unsigned __int128 u = neg ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
        for (; u; u /= 10) s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
        return neg ? "-" + s : s;
    };
    // Two sets of rules show here. JSON numbers lose their fraction toward zero and are held at
    // the 128-bit ends, as 1e60 is. Text must be a whole decimal integer, with spaces around it
    // and a plus sign allowed, and one past the end is an error. A null, a boolean or a list
    // counts as a missing argument.
    const Case cases[] = {
        {R"({"value":1234})", "1234"},
        {R"({"value":-5})", "-5"},
        {R"({"value":18446744073709551615})", "18446744073709551615"},
        {R"({"value":12.9})", "12"},
        {R"({"value":-12.9})", "-12"},
        {R"({"value":1e60})", text(max128)},
        {R"({"value":-1e60})", text(-max128 - 1)},
        {R"({"value":" +1234 "})", "1234"},
        {R"({"value":"-170141183460469231731687303715884105728"})", text(-max128 - 1)},
        {R"({"value":"170141183460469231731687303715884105728"})", "value must be an integer"},
        {R"({"value":"12.5"})", "value must be an integer"},
        {R"({"value":"0x10"})", "value must be an integer"},
        {R"({"value":null})", "missing argument value"},
        {R"({"value":true})", "missing argument value"},
        {R"({"value":[1]})", "missing argument value"},
        {R"({})", "missing argument value"},
    };
    for (const Case& c : cases) {
        auto r = register_value_arg(parse_json(c.args).value(), "value");
        EXPECT_EQ(r ? text(*r) : r.error().message, c.want) << c.args;
    }
}

TEST(ValueTypes, NumbersGoOutWithoutLosingDigits) {
    // 2^53 - 1 = 9007199254740991 is the largest magnitude that goes out as a JSON integer. From
    // 2^53 on, a reader that uses doubles can no longer tell neighbouring integers apart, so the
    // digits go out as a string.
    EXPECT_EQ(to_json_compact(cell_number_json(CellNumber::from_int(-9007199254740991))), "-9007199254740991");
    EXPECT_EQ(to_json_compact(cell_number_json(CellNumber::from_int(-9007199254740992))), "\"-9007199254740992\"");
    EXPECT_EQ(to_json_compact(cell_number_json(CellNumber::from_uint(18446744073709551615u))),
              "\"18446744073709551615\"");
    // A 32-bit float widened exactly: the digits of the double it is.
    EXPECT_EQ(to_json_compact(cell_number_json(CellNumber::from_float(1.1f))), "1.100000023841858");
    EXPECT_EQ(to_json_compact(cell_number_json(CellNumber::from_float(0.1f))), "0.10000000149011612");
    EXPECT_EQ(to_json_compact(cell_number_json(CellNumber::from_float(0.1))), "0.1");
    EXPECT_EQ(to_json_compact(cell_number_json(CellNumber::from_float(std::numeric_limits<double>::quiet_NaN()))), "null");
    EXPECT_EQ(to_json_compact(cell_number_json(CellNumber::from_float(-std::numeric_limits<double>::infinity()))), "null");
}

class ControlValues : public ControlFixture {
protected:
    // Fills staging from index 0 up, one register for each value; the registers behind keep what
    // they held. A failed ASSERT leaves only this helper, and the calling test goes on.
    void stage_u16(std::initializer_list<int> regs) {
        int i = 0;
        for (int v : regs)
            ASSERT_EQ(run("doc.stage", R"({"type":"u16","index":)" + std::to_string(i++) +
                                           R"(,"value":)" + std::to_string(v) + "}"),
                      "null");
    }
    std::string get_staged(const std::string& type, int index) {
        return run("doc.get", R"({"staging":true,"type":")" + type + R"(","index":)" + std::to_string(index) + "}");
    }
};

TEST_F(ControlValues, TypedReadsFollowTheByteOrder) {
    stage_u16({0, 1, 2});
    // Registers 1 and 2 hold 1 and 2: high word first that is 1*65536 + 2 = 65538. Order 1 swaps
    // the words, so the same registers then read 2*65536 + 1 = 131073.
    EXPECT_EQ(get_staged("i32", 1), "65538");
    EXPECT_EQ(run("doc.byte_order", R"({"value":1})"), "1");
    EXPECT_EQ(get_staged("i32", 1), "131073");
    EXPECT_EQ(run("doc.byte_order"), "1");
    EXPECT_EQ(run("doc.byte_order", R"({"value":4})"), "bad_argument: value must be between 0 and 3");
    EXPECT_EQ(run("doc.byte_order", R"({"value":0})"), "0");

    // Four registers of 0xFFFF are the largest u64 and -1 as i64. The pair at index 4 is
    // 0x7FC00000, a NaN because its exponent bits are all set and its fraction is not zero.
    stage_u16({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x7FC0, 0});
    EXPECT_EQ(get_staged("u64", 0), "\"18446744073709551615\"");
    EXPECT_EQ(get_staged("i64", 0), "-1");
    EXPECT_EQ(get_staged("f32", 4), "null");  // a NaN
    EXPECT_EQ(get_staged("coil", 0), "1");
    EXPECT_EQ(get_staged("s16", 0), "-1");
    EXPECT_EQ(run("doc.get", R"({"staging":true,"index":0})"), "65535");  // u16 when no type is given
    // An f64 takes four registers, so this one would need 253 to 256, and staging ends at 255.
    EXPECT_EQ(get_staged("f64", 253), "bad_argument: index out of range");
    EXPECT_EQ(get_staged("u16", 255), "0");
    EXPECT_EQ(get_staged("u16", 256), "bad_argument: index out of range");
    EXPECT_EQ(get_staged("u8", 0), "bad_argument: unknown type u8");
}

TEST_F(ControlValues, EveryTypeRoundTripsInEveryByteOrder) {
    struct Case {
        const char* type;
        const char* value;  // as sent
        const char* back;   // as read back
    };
    const Case cases[] = {
        {"s16", "-32768", "-32768"},
        {"u16", "65535", "65535"},
        {"i32", "-2147483648", "-2147483648"},
        {"u32", "4294967295", "4294967295"},
        {"i64", "\"-9223372036854775808\"", "\"-9223372036854775808\""},
        {"u64", "\"18446744073709551615\"", "\"18446744073709551615\""},
        {"u64", "9007199254740991", "9007199254740991"},
        {"f32", "-1.5", "-1.5"},
        {"f32", "3.4e38", "3.3999999521443642e38"},  // the 32-bit float, widened exactly
        {"f32", "0.1", "0.10000000149011612"},
        {"f64", "6.02214076e23", "6.02214076e23"},
        {"coil", "7", "1"},
        {"coil", "false", "0"},
    };
    // Storing and reading use the same order, so this loop proves only that the two agree. Which
    // register gets the high word is pinned down after it, with 1.0f = 0x3F800000 split into
    // 0x3F80 and 0.
    for (int order = 0; order < 4; ++order) {
        run("doc.byte_order", R"({"value":)" + std::to_string(order) + "}");
        for (const Case& c : cases) {
            EXPECT_EQ(run("doc.stage", std::string(R"({"type":")") + c.type + R"(","index":10,"value":)" + c.value + "}"),
                      "null")
                << c.type << " " << c.value;
            EXPECT_EQ(get_staged(c.type, 10), c.back) << c.type << " " << c.value << " order " << order;
        }
    }
    run("doc.byte_order", R"({"value":0})");
    run("doc.stage", R"({"type":"f32","index":0,"value":1})");
    EXPECT_EQ(api->staging()[0], 0x3F80);  // big-endian: high word first
    EXPECT_EQ(api->staging()[1], 0);
}

TEST_F(ControlValues, ValuesOutsideTheirTypeAreRefusedAndChangeNothing) {
    struct Case {
        const char* type;
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {"s16", "32768", "value must be between -32768 and 32767"},
        {"s16", "-32769", "value must be between -32768 and 32767"},
        {"u16", "-1", "value must be between 0 and 65535"},
        {"u16", "65536", "value must be between 0 and 65535"},
        {"u16", "1e9", "value must be between 0 and 65535"},
        {"i32", "2147483648", "value must be between -2147483648 and 2147483647"},
        {"u32", "4294967296", "value must be between 0 and 4294967295"},
        {"i64", "\"9223372036854775808\"", "value must be between -9223372036854775808 and 9223372036854775807"},
        // Integers one past the 64-bit ends, whose nearest doubles are the ends.
        {"i64", "-9223372036854775809", "value must be between -9223372036854775808 and 9223372036854775807"},
        {"i64", "9223372036854775808", "value must be between -9223372036854775808 and 9223372036854775807"},
        {"u64", "-9223372036854775809", "value must be between 0 and 18446744073709551615"},
        {"u64", "18446744073709551616", "value must be between 0 and 18446744073709551615"},
        {"u64", "-1", "value must be between 0 and 18446744073709551615"},
        {"u64", "\"18446744073709551616\"", "value must be between 0 and 18446744073709551615"},
        {"f32", "1e39", "value must be between -3.40282347e+38 and 3.40282347e+38"},
        {"f32", "-3.5e38", "value must be between -3.40282347e+38 and 3.40282347e+38"},
        {"u16", "\"twelve\"", "value must be an integer"},
        {"f64", "\"twelve\"", "value must be a number"},
        {"i32", "null", "missing argument value"},
    };
    const auto id = quiet_doc();
    for (const Case& c : cases) {
        const std::string value = std::string(R"("value":)") + c.value;
        EXPECT_EQ(run("doc.stage", std::string(R"({"type":")") + c.type + R"(","index":0,)" + value + "}"),
                  std::string("bad_argument: ") + c.error)
            << c.type << " " << c.value;
        EXPECT_EQ(run("doc.set", std::string(R"({"type":")") + c.type + R"(","index":0,"doc":1,)" + value + "}"),
                  std::string("bad_argument: ") + c.error)
            << c.type << " " << c.value;
    }
    // All 256 staging registers and the ten of the document are compared, so a refused wide value
    // that had written even one non-zero register would show.
    EXPECT_EQ(std::vector<std::uint16_t>(api->staging().begin(), api->staging().end()), std::vector<std::uint16_t>(256, 0));
    EXPECT_EQ(values(id), std::vector<std::uint16_t>(10, 0));
    // Fractions are cut toward zero, texts read as integers.
    EXPECT_EQ(run("doc.set", R"({"type":"u16","index":0,"doc":1,"value":12.9})"), "null");
    EXPECT_EQ(run("doc.set", R"({"type":"u16","index":1,"doc":1,"value":" 1234 "})"), "null");
    EXPECT_EQ(values(id)[0], 12);
    EXPECT_EQ(values(id)[1], 1234);
}

TEST_F(ControlValues, IndexesAndArgumentsAreCheckedInReadingOrder) {
    quiet_doc();
    // The ten registers are 0 to 9, so an i32 at 9 would need register 10 as well; a u16 there
    // still fits.
    EXPECT_EQ(run("doc.get", R"({"type":"i32","index":9,"doc":1})"), "bad_argument: index out of range");
    EXPECT_EQ(run("doc.get", R"({"type":"u16","index":9,"doc":1})"), "0");
    // Two checks apply to an index: a fixed upper bound on the argument, and the size of what is
    // read. The wording of the error tells which one failed.
    EXPECT_EQ(run("doc.get", R"({"index":1000001,"doc":1})"), "bad_argument: index must be between 0 and 1000000");
    EXPECT_EQ(run("doc.get", R"({"index":0,"doc":2})"), "unknown_doc: no document 2");
    EXPECT_EQ(run("doc.get", R"({"index":0,"window":true,"doc":1})"), "0");
    EXPECT_EQ(run("doc.get", R"({"index":10,"window":true,"doc":1})"), "bad_argument: index out of range");
    EXPECT_EQ(run("doc.set", R"({"type":"f64","index":7,"doc":1,"value":1})"), "bad_argument: index out of range");
    EXPECT_EQ(run("doc.set", R"({"type":"bad","index":7,"doc":1,"value":1})"), "bad_argument: unknown type bad");
    EXPECT_EQ(run("doc.set", R"({"index":7,"value":1})"), "bad_argument: missing argument doc");
    EXPECT_EQ(values(1), std::vector<std::uint16_t>(10, 0));
    // doc.stage has no type to fall back on, unlike doc.get, which reads u16, and doc.set, which
    // goes by the row's format.
    EXPECT_EQ(run("doc.stage", R"({"index":0,"value":1})"), "bad_argument: missing argument type");
    EXPECT_EQ(run("doc.stage", R"({"type":"u16","index":256,"value":1})"),
              "bad_argument: index must be between 0 and 255");
    EXPECT_EQ(run("doc.stage", R"({"type":"u16","index":0})"), "bad_argument: missing argument value");
}

TEST_F(ControlValues, RowFormatRulesUnlessATypeIsNamed) {
    const auto id = quiet_doc();
    ASSERT_EQ(run("doc.set_format", R"({"index":0,"format":5,"doc":1})"), "true");  // 32-bit float, big-endian
    // Put there so that writing the low word, which is 0, can be seen: 1.5f is 0x3FC00000.
    values(id)[1] = 0x1234;
    // Without a type the row's own format decides: two registers of a float.
    EXPECT_EQ(run("doc.set", R"({"index":0,"doc":1,"value":1.5})"), "null");
    EXPECT_EQ(values(id)[0], 0x3FC0);
    EXPECT_EQ(values(id)[1], 0x0000);
    // doc.get goes by the row's format only when window is true; without it the first register
    // comes back alone, 0x3FC0 = 16320. doc.set is the other way round and needs window false to
    // leave the format aside.
    EXPECT_EQ(run("doc.get", R"({"index":0,"doc":1,"window":true})"), "1.5");
    EXPECT_EQ(run("doc.get", R"({"index":0,"doc":1})"), "16320");  // one register as u16
    // A named type wins over the row's format: one register, the neighbour untouched.
    values(id)[1] = 0x1234;
    EXPECT_EQ(run("doc.set", R"({"type":"u16","index":0,"doc":1,"value":7})"), "null");
    EXPECT_EQ(values(id)[0], 7);
    EXPECT_EQ(values(id)[1], 0x1234);
    EXPECT_EQ(run("doc.set", R"({"type":"s16","index":0,"doc":1,"window":true,"value":-2})"), "null");
    EXPECT_EQ(values(id)[0], 0xFFFE);
    EXPECT_EQ(values(id)[1], 0x1234);
    // The row's format also sets the range: a 16-bit signed row takes no 40000.
    EXPECT_EQ(run("doc.set", R"({"index":5,"doc":1,"value":40000})"),
              "bad_argument: value must be between -32768 and 32767");
    EXPECT_EQ(run("doc.set", R"({"index":5,"doc":1,"window":false,"value":40000})"), "null");  // u16
    EXPECT_EQ(values(id)[5], 40000);
}

TEST_F(ControlValues, CoilDocumentsHoldZeroOrOne) {
    // Function 1 gives a document of eight coils. A value set there is reduced to 0 or 1, so 5 is
    // kept as 1, and no type has to be named for that.
    const auto id = quiet_doc(1, 8);
    EXPECT_EQ(run("doc.set", R"({"index":2,"doc":1,"value":5})"), "null");
    EXPECT_EQ(run("doc.set", R"({"index":3,"doc":1,"value":"0"})"), "null");
    EXPECT_EQ(run("doc.set", R"({"type":"coil","index":4,"doc":1,"value":true})"), "null");
    EXPECT_EQ(values(id), (std::vector<std::uint16_t>{0, 0, 1, 0, 1, 0, 0, 0}));
    EXPECT_EQ(run("doc.get", R"({"index":2,"doc":1,"window":true})"), "1");
    EXPECT_EQ(run("doc.get", R"({"type":"coil","index":8,"doc":1})"), "bad_argument: index out of range");
}

TEST_F(ControlValues, SetOnAWriteDocumentHandsAllItsValuesToTheEngine) {
    ASSERT_EQ(run("doc.new_write_registers", R"({"slave":1,"address":0,"quantity":3,"scan_ms":1000})"), "1");
    set_poll_mode(*engine, slot_of(1), PollMode::off);
    // 70000 = 1*65536 + 4464, so registers 1 and 2 become 1 and 4464. The engine gets all three
    // registers, with the untouched register 0 in front.
    EXPECT_EQ(run("doc.set", R"({"type":"u32","index":1,"doc":1,"value":70000})"), "null");
    EXPECT_EQ(poll_state(*engine, slot_of(1))->write_data, (std::vector<std::uint16_t>{0, 1, 4464}));
}

// The PDU of the n-th frame the slave got.
Bytes pdu_of(const test::FakeSlave& slave, std::size_t n) {
    // One copy serves both the size check and the indexing, so the two cannot disagree. A frame
    // that is not there gives an empty PDU, and the caller's comparison fails instead of reading
    // past the end.
    const auto frames = slave.frames();
    if (frames.size() <= n) return {};
    return Bytes(frames[n].bytes.begin() + kMbapHeaderSize, frames[n].bytes.end());
}

TEST_F(ControlValues, OneShotWritesSendTheStagedValues) {
    EXPECT_EQ(run("doc.write_register", R"({"slave":1,"address":5})"), "not_connected: No connection");
    test::FakeSlave* slave = connect_fake();
    EXPECT_EQ(run("doc.write_result"), R"({"symbol":"uninitialized"})");

    run("doc.stage", R"({"type":"u32","index":0,"value":305419896})");  // 0x12345678
    run("doc.stage", R"({"type":"coil","index":2,"value":1})");
    EXPECT_EQ(run("doc.write_registers", R"({"slave":7,"address":100,"quantity":3})"), "true");
    // Waiting also frees the one-shot slot for the next write and makes sure the frame has reached
    // the slave before it is looked at.
    EXPECT_EQ(run("doc.write_result", R"({"wait_ms":10000})"), R"({"code":0,"symbol":"ok","text":"Response ok"})");
    // Function 0x10, address 0x0064 = 100, three registers, six data bytes, then staging registers
    // 0 to 2.
    EXPECT_EQ(pdu_of(*slave, 0), (Bytes{0x10, 0x00, 0x64, 0x00, 0x03, 0x06, 0x12, 0x34, 0x56, 0x78, 0x00, 0x01}));
    EXPECT_EQ(slave->frames()[0].bytes[6], 7);

    // Ten coils need two bytes, and the first coil is the lowest bit, so three on give 0x07. Here
    // a register that is not zero counts as on.
    EXPECT_EQ(run("doc.write_coils", R"({"slave":1,"address":0,"quantity":10})"), "true");
    run("doc.write_result", R"({"wait_ms":10000})");
    // Staged 0x1234, 0x5678, 1: all three on, the rest off.
    EXPECT_EQ(pdu_of(*slave, 1), (Bytes{0x0F, 0x00, 0x00, 0x00, 0x0A, 0x02, 0x07, 0x00}));

    // write_coil goes by the lowest bit of staging register 0, so 0x1234, which was on for
    // write_coils, is off here.
    EXPECT_EQ(run("doc.write_coil", R"({"slave":1,"address":3})"), "true");
    run("doc.write_result", R"({"wait_ms":10000})");
    EXPECT_EQ(pdu_of(*slave, 2), (Bytes{0x05, 0x00, 0x03, 0x00, 0x00}));  // 0x1234 is even: off
    EXPECT_EQ(run("doc.write_register", R"({"slave":1,"address":3})"), "true");
    run("doc.write_result", R"({"wait_ms":10000})");
    EXPECT_EQ(pdu_of(*slave, 3), (Bytes{0x06, 0x00, 0x03, 0x12, 0x34}));

    // Coils past the 256 staging registers go out off, up to what one request carries.
    std::fill(api->staging().begin(), api->staging().end(), 1);
    EXPECT_EQ(run("doc.write_coils", R"({"slave":1,"address":0,"quantity":1969})"),
              "bad_argument: quantity must be between 1 and 1968");
    // 300 coils from address 65535 run past the last address, yet the request goes out. Only its
    // frame is compared, not the reply.
    EXPECT_EQ(run("doc.write_coils", R"({"slave":1,"address":65535,"quantity":300})"), "true");
    run("doc.write_result", R"({"wait_ms":10000})");
    // 0x012C is 300, and 300 bits take 38 bytes. The 256 staging registers fill 32 of them, and
    // the last 44 coils take the other 6.
    Bytes all_on_then_44_off{0x0F, 0xFF, 0xFF, 0x01, 0x2C, 38};
    all_on_then_44_off.insert(all_on_then_44_off.end(), 32, 0xFF);  // coils 0..255
    all_on_then_44_off.insert(all_on_then_44_off.end(), 6, 0x00);   // coils 256..299
    EXPECT_EQ(pdu_of(*slave, 4), all_on_then_44_off);
    EXPECT_EQ(run("doc.write_registers", R"({"slave":1,"address":0,"quantity":124})"),
              "bad_argument: quantity must be between 1 and 123");
    EXPECT_EQ(run("doc.write_register", R"({"slave":256,"address":0})"),
              "bad_argument: slave must be between 0 and 255");
    EXPECT_EQ(slave->frame_count(), 5u);
}

TEST_F(ControlValues, ABusySlotIsRefusedAndTheReplyComesLater) {
    test::FakeSlave* slave = connect_fake();
    slave->stall(true);
    EXPECT_EQ(run("doc.write_register", R"({"slave":1,"address":0})"), "true");
    ASSERT_TRUE(slave->wait_read_started());
    EXPECT_EQ(run("doc.write_register", R"({"slave":1,"address":1})"), "unsupported: the one-shot slot is busy");
    // A negative wait is taken as no wait, and with the reply held back there is no result yet.
    EXPECT_EQ(run("doc.write_result", R"({"wait_ms":-5})"), R"({"symbol":"uninitialized"})");
    slave->stall(false);
    EXPECT_EQ(run("doc.write_result", R"({"wait_ms":10000})"), R"({"code":0,"symbol":"ok","text":"Response ok"})");
    EXPECT_EQ(slave->frame_count(), 1u);
}

TEST_F(ControlValues, AWriteResultIsTheReplyToTheLastWriteSent) {
    test::FakeSlave* slave = connect_fake(50);
    slave->ignore_unit(9);
    // Called directly and not through run, because run pumps the events first and would take in
    // the time-out before the second write is sent.
    ASSERT_TRUE(api->control_one_shot(9, ModbusRequest::WriteSingleRegister{1, 1}).ok());  // times out
    // The second request goes in the moment the first is done, with no pump
    // in between: the first reply is then still on its way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The slot is freed on another thread, so the second write is tried until it is accepted. The
    // deadline keeps a stuck slot from hanging the test.
    while (!api->control_one_shot(1, ModbusRequest::WriteSingleRegister{2, 2}).ok() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // The late time-out of the first write must not pass for the second one's reply: it would show
    // here as code 1. The frame count then shows that the refused tries of the loop sent nothing.
    EXPECT_EQ(run("doc.write_result", R"({"wait_ms":10000})"), R"({"code":0,"symbol":"ok","text":"Response ok"})");
    EXPECT_EQ(slave->frame_count(), 2u);
}

}  // namespace
}  // namespace kestrix
