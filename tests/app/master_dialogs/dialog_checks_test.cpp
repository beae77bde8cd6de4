// The numeric fields, the slave-ID rule, the set-all dialog and the Strings text.
#include <gtest/gtest.h>

#include "app/master_dialogs/fields.h"
#include "app/master_dialogs/placement.h"
#include "app/master_dialogs/set_all.h"
#include "app/master_dialogs/slave_id.h"
#include "app/master_dialogs/strings_view.h"

namespace kestrix {
namespace {

// An accepted value, or the exact message.
struct Case {
    std::string text;
    // Wide enough for every result compared here, from a slave ID to INT64_MIN. In a refused case
    // it is not looked at, so rows may hold 0 or the typed number there.
    std::int64_t value;        // when accepted
    std::string message;       // empty when accepted
};

// Takes any result with ok(), error() and *, and widens the value so that differing integer types
// compare alike. A failed ASSERT leaves only this helper, so the caller's loop goes on with its
// next case.
template <class R>
void expect_case(const R& r, const Case& c) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    if (c.message.empty()) {
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(static_cast<std::int64_t>(*r), c.value);
    } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.message);
    }
}

TEST(IntField, ReadsTrimmedSignedDecimalWithinBounds) {
    const std::string m = "Enter an integer between 50 and 100000.";
    // Both bounds are inclusive: 50 and 100000 pass, 49 and 100001 do not. Text that is no
    // integer, and a number too long for 64 bits, get the same message as one out of range. The
    // no-break space counts as a blank and is trimmed.
    const Case cases[] = {
        {" 77\t", 77, ""},      {"+50", 50, ""},    {"100000", 100000, ""}, {"49", 0, m},
        {"100001", 0, m},       {"", 0, m},         {"+", 0, m},            {"-", 0, m},
        {"1e3", 0, m},          {"5 0", 0, m},      {"60ms", 0, m},         {"0x40", 0, m},
        {"99999999999999999999", 0, m},            {"\u00a0" "60", 60, ""},
    };
    for (const Case& c : cases) expect_case(read_int_field(c.text, 50, 100000), c);
    // Negative bounds and the full 64-bit range.
    expect_case(read_int_field("-5", -10, 10), {"-5", -5, ""});
    // The digits alone are one more than INT64_MAX, so a reader that took them as a positive
    // number and negated it afterwards would overflow.
    expect_case(read_int_field("-9223372036854775808", INT64_MIN, INT64_MAX), {"", INT64_MIN, ""});
}

TEST(SlaveIdField, FollowsTheTransport) {
    const std::string range = "Enter an integer between 0 and 255.";
    const std::string serial(kSerialSlaveIdMessage);
    struct Row {
        ConnType conn_type;
        bool broadcast_allowed;
        Case c;
    };
    // On a serial line a number that reads gets the serial message, even -1, while "abc" gets the
    // plain range message. Slave 0 there depends on broadcast_allowed; TCP takes it without the
    // flag.
    const Row rows[] = {
        {ConnType::tcp, false, {"0", 0, ""}},          {ConnType::tcp, false, {"255", 255, ""}},
        {ConnType::tls, false, {"256", 0, range}},     {ConnType::tcp, false, {"x", 0, range}},
        {ConnType::serial, false, {"0", 0, serial}},   {ConnType::serial, true, {"0", 0, ""}},
        {ConnType::serial, true, {"247", 247, ""}},    {ConnType::serial, true, {"248", 0, serial}},
        {ConnType::rtu_over_tcp, false, {"1", 1, ""}},   {ConnType::rtu_over_udp, false, {"255", 0, serial}},
        {ConnType::serial, false, {"-1", 0, serial}},  {ConnType::serial, false, {"abc", 0, range}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("conn_type " + std::to_string(code_of(r.conn_type)));
        expect_case(read_slave_id_field(r.c.text, r.conn_type, r.broadcast_allowed), r.c);
    }
}

TEST(SetAll, ChecksTheTextByMode) {
    const std::string ids = "Enter an integer between 0 and 255.";
    const std::string rates = "Enter an integer between 0 and 3600000.";
    // The first argument picks the field: true checks a slave ID, false a scan rate in
    // milliseconds.
    for (const Case& c : std::initializer_list<Case>{
             {" 17 ", 17, ""}, {"+5", 5, ""}, {"0", 0, ""}, {"255", 255, ""},
             {"256", 0, ids}, {"-1", 0, ids}, {"1a", 0, ids}, {"", 0, ids}})
        expect_case(check_set_all(true, c.text, ConnType::tcp), c);
    for (const Case& c : std::initializer_list<Case>{
             {"3600000", 3600000, ""}, {"0", 0, ""}, {"3600001", 0, rates}, {"500 ms", 0, rates}})
        expect_case(check_set_all(false, c.text, ConnType::serial), c);
    EXPECT_EQ(set_all_title(true), "Set Slave ID for all windows");
    EXPECT_EQ(set_all_title(false), "Set Scan Rate for all windows");
    // The text the dialog opens with must pass as it stands, also under the stricter serial rule,
    // so that OK works without typing.
    EXPECT_TRUE(check_set_all(true, set_all_initial_text(true), ConnType::serial).ok());
    EXPECT_TRUE(check_set_all(false, set_all_initial_text(false), ConnType::serial).ok());
}

// Set on every window of a serial line, the broadcast ID would turn every write window
// into a write to every device, and 248..255 are never answered: both are refused there.
TEST(SetAll, RefusesBroadcastAndReservedIdsOnSerialLines) {
    const std::string serial(kSerialSlaveIdMessage);
    // The transports that carry RTU frames follow the serial rule, whether over a wire, TCP or
    // UDP.
    for (ConnType t : {ConnType::serial, ConnType::rtu_over_tcp, ConnType::rtu_over_udp}) {
        SCOPED_TRACE("conn_type " + std::to_string(code_of(t)));
        expect_case(check_set_all(true, "0", t), {"0", 0, serial});
        expect_case(check_set_all(true, "248", t), {"248", 0, serial});
        expect_case(check_set_all(true, "255", t), {"255", 0, serial});
        // The range comes before the serial rule here: 256 gets the range message, while 248 and
        // 255 lie within the range and get the serial one.
        expect_case(check_set_all(true, "256", t), {"256", 0, "Enter an integer between 0 and 255."});
        expect_case(check_set_all(true, "247", t), {"247", 247, ""});
        expect_case(check_set_all(true, "1", t), {"1", 1, ""});
        // The scan rate knows no such rule.
        expect_case(check_set_all(false, "0", t), {"0", 0, ""});
    }
}

ValueTable registers(std::vector<std::uint16_t> values, std::uint8_t function = 3) {
    // The size has to be read before the move in the next line, which takes the contents out of
    // values.
    ValueTable t = new_value_table(function, 0, static_cast<std::uint32_t>(values.size()), false);
    t.values = std::move(values);
    return t;
}

TEST(StringsView, ReadsTwoCharactersPerRegister) {
    struct Row {
        std::vector<std::uint16_t> values;
        std::string text;
    };
    // The high byte is the first character: 0x4865 is "H" then "e". In 0x6F00 the zero byte turns
    // into a space, which the trimming at the end removes. Bytes above 0x7F are taken as the code
    // points of the same number, so 0xE9 comes out as two bytes of UTF-8.
    const Row rows[] = {
        {{0x4865, 0x6C6C, 0x6F00}, "Hello"},
        {{0x2020, 0x4142}, "AB"},
        {{0x00E9}, "\u00e9"},
        {{0x4101, 0x7F42}, "A  B"},            // control bytes and DEL become spaces
        {{0x85A0, 0x4100, 0xA085}, "A"},        // U+0085 and U+00A0 are trimmed
        {{0xFF41}, "\u00ff" "A"},
        {{}, ""},
    };
    for (const Row& r : rows) EXPECT_EQ(strings_view_text(registers(r.values)), r.text);
}

TEST(StringsView, ShowsTheFirst500RegistersOfRegisterTablesOnly) {
    std::vector<std::uint16_t> values(600, 0x4142);
    // Index 499 is the last register shown. Its "ZZ" marks the end, so a cut one register early or
    // late would show.
    values[499] = 0x5A5A;
    const std::string text = strings_view_text(registers(values));
    // 500 registers of two characters each. size() counts bytes, which equals the characters only
    // because the letters are ASCII.
    EXPECT_EQ(text.size(), 1000u);
    EXPECT_EQ(text.substr(996), "ABZZ");
    // Functions on coils give an empty text even though the table holds a value that would read as
    // "AB".
    for (std::uint8_t f : {1, 2, 5, 15}) EXPECT_EQ(strings_view_text(registers({0x4142}, f)), "");
}

TEST(Placement, CascadesByTitleWhenThereIsRoom) {
    struct Row {
        std::string_view title;
        float offset;
    };
    // The title alone picks one of four steps, 22 pixels apart, and the step moves the dialog
    // right and down by the same amount. A renamed dialog may therefore open elsewhere.
    const Row rows[] = {
        {"Save changes", 0},  {"Colors", 0},      {"Page Setup", 0},       {"Read/Write Definition", 22},
        {"Enter Value", 22},  {"Address Scan", 22}, {"Slave Scan", 44},    {"Set Scan Rate for all windows", 44},
        {"Hint", 66},         {"Connection Setup", 66}, {"Test Center", 66}, {"Font", 66},
    };
    // 84 pixels are taken off at the top and 28 at the bottom, which leaves just the 560 that the
    // cascade needs.
    const DrawArea tall{10, 20, 1210, 20 + 84 + 560 + 28};  // free height exactly 560
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.title));
        const DialogPlacement p = dialog_placement(tall, r.title);
        EXPECT_EQ(p.x, 10 + 120 + r.offset);
        EXPECT_EQ(p.y, 20 + 88 + r.offset);
        // 12 less than the free height of 560, and the same for every step.
        EXPECT_EQ(p.max_height, 548);
        // One pixel less room: every dialog opens at the same place.
        const DialogPlacement low = dialog_placement({10, 20, 1210, tall.bottom - 1}, r.title);
        // With 559 free the step is dropped: 10 + 120 = 130 across and 20 + 88 = 108 down, for
        // each title.
        EXPECT_EQ(low.x, 130);
        EXPECT_EQ(low.y, 108);
    }
}

TEST(Placement, KeepsAMinimumAreaInATinyWindow) {
    const DialogPlacement p = dialog_placement({0, 0, 300, 50}, "Hint");
    EXPECT_EQ(p.min_y, 84);
    // The area never gets lower than 100 pixels, 84 to 184, even though this window ends at 50.
    // The height limit follows from it: 100 - 12 = 88.
    EXPECT_EQ(p.max_y, 184);  // top + 184 when the window is shorter
    EXPECT_EQ(p.max_height, 88);
    EXPECT_EQ(p.x, 120);
    // The width has no such minimum here: the right edge stays that of the window.
    EXPECT_EQ(p.max_x, 300);
}

}  // namespace
}  // namespace kestrix
