/*
 * Checks how Modbus PDUs are wrapped for a serial line, against bytes worked out beforehand. The
 * two checksums come first, since the frame tests rest on them: the RTU frame ends in the CRC, the
 * ASCII frame in the LRC. The ASCII parser is then tried on good and broken text, and last on the
 * output of ascii_frame itself, so that builder and parser must agree.
 */
#include "core/comm/frame.h"

#include <gtest/gtest.h>

#include "tests/support/bytes.h"

namespace kestrix {
namespace {

using test::hex;
using test::text_bytes;
using test::to_hex;

// The empty case pins the start value of the register, 0xFFFF, and shows that nothing is inverted
// at the end.
TEST(Crc16Modbus, KnownValues) {
    struct Case {
        Bytes bytes;
        std::uint16_t crc;
    };
    const Case cases[] = {
        {text_bytes("123456789"), 0x4B37},
        {hex("01 03 00 00 00 0A"), 0xCDC5},
        {hex("01"), 0x807E},
        {{}, 0xFFFF},
    };
    for (const auto& c : cases) EXPECT_EQ(crc16_modbus(c.bytes), c.crc) << to_hex(c.bytes);
}

// The LRC is the two's complement of the byte sum, modulo 256. 01+03+0A is 0E, and 100-0E gives
// F2. FF+FF is 1FE, of which FE is kept, giving 02.
TEST(Lrc, SumOfAllBytesIncludingLrcIsZero) {
    struct Case {
        Bytes bytes;
        std::uint8_t lrc;
    };
    const Case cases[] = {
        {hex("01 03 00 00 00 0A"), 0xF2},
        {hex("11 03 00 6B 00 03"), 0x7E},
        {{}, 0x00},
        {hex("FF FF"), 0x02},
    };
    for (const auto& c : cases) EXPECT_EQ(lrc(c.bytes), c.lrc) << to_hex(c.bytes);
}

// The CRC covers the unit as well as the PDU and goes out low byte first: 0xCDC5 is sent as C5 CD.
// An empty PDU still gives a frame, the unit followed by its own CRC.
TEST(RtuFrame, UnitPduAndCrcLowByteFirst) {
    struct Case {
        std::uint8_t unit;
        Bytes pdu;
        Bytes frame;
    };
    const Case cases[] = {
        {1, hex("03 00 00 00 0A"), hex("01 03 00 00 00 0A C5 CD")},
        {1, {}, hex("01 7E 80")},
        {0x11, hex("03 00 6B 00 03"), hex("11 03 00 6B 00 03 76 87")},
    };
    for (const auto& c : cases) {
        Bytes frame = rtu_frame(c.unit, c.pdu);
        EXPECT_EQ(frame, c.frame) << to_hex(frame);
        EXPECT_TRUE(rtu_crc_valid(frame));
    }
}

// The first frame has a changed CRC byte, the second a changed data byte. The last two cannot even
// hold a two-byte CRC and must be refused without reading before their start.
TEST(RtuCrcValid, RejectsDamageAndShortFrames) {
    EXPECT_FALSE(rtu_crc_valid(hex("01 03 00 00 00 0A C5 CE")));
    EXPECT_FALSE(rtu_crc_valid(hex("01 03 00 00 00 0B C5 CD")));
    EXPECT_FALSE(rtu_crc_valid(hex("C5")));
    EXPECT_FALSE(rtu_crc_valid({}));
}

TEST(AsciiFrame, ColonHexLrcCrLf) {
    struct Case {
        std::uint8_t unit;
        Bytes pdu;
        const char* text;
    };
    const Case cases[] = {
        {1, hex("03 00 00 00 0A"), ":01030000000AF2\r\n"},
        {0xF7, hex("06 00 AB 12 CD"), ":F70600AB12CD79\r\n"},
        {1, {}, ":01FF\r\n"},
    };
    for (const auto& c : cases) {
        Bytes text = ascii_frame(c.unit, c.pdu);
        EXPECT_EQ(std::string(text.begin(), text.end()), c.text);
        // Two digits for each PDU byte, the unit and the LRC, plus colon, CR and LF: a five-byte
        // PDU makes 2 * 7 + 3 = 17 characters.
        EXPECT_EQ(text.size(), 2 * (c.pdu.size() + 2) + 3);
    }
}

TEST(ParseAsciiFrame, AcceptsAndRejects) {
    struct Case {
        const char* text;
        bool ok;
        AsciiFrameError error;  // when !ok
        std::uint8_t unit;      // when ok
        const char* pdu;        // when ok
    };
    using E = AsciiFrameError;
    // The rows also fix which error wins. ":0103" has a wrong LRC but is reported as TooShort, and
    // ":010" is short but its odd digit count makes it BadHex. ":01FF" has a correct LRC, yet is
    // refused for its empty PDU, although ascii_frame builds such text. Line ends may be missing
    // or repeated after the frame, but nothing may stand before the colon.
    const Case cases[] = {
        {":01030000000AF2\r\n", true, {}, 1, "03 00 00 00 0A"},
        {":01030000000af2\r\n", true, {}, 1, "03 00 00 00 0A"},
        {":01030000000AF2", true, {}, 1, "03 00 00 00 0A"},
        {":01030000000AF2\n\r\n\n", true, {}, 1, "03 00 00 00 0A"},
        {":01FF\r\n", false, E::TooShort, 0, ""},
        {":0103\r\n", false, E::TooShort, 0, ""},
        {":\r\n", false, E::TooShort, 0, ""},
        {":", false, E::TooShort, 0, ""},
        {":010", false, E::BadHex, 0, ""},
        {":01G3F2", false, E::BadHex, 0, ""},
        {":01 3F2\r\n", false, E::BadHex, 0, ""},
        {":01030000000AF3\r\n", false, E::BadLrc, 0, ""},
        {"01030000000AF2\r\n", false, E::NoColon, 0, ""},
        {"", false, E::NoColon, 0, ""},
        {"\r\n:01030000000AF2\r\n", false, E::NoColon, 0, ""},
    };
    for (const auto& c : cases) {
        auto r = parse_ascii_frame(text_bytes(c.text));
        ASSERT_EQ(r.ok(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(r->unit, c.unit) << c.text;
            EXPECT_EQ(r->pdu, hex(c.pdu)) << c.text;
        } else {
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
}

TEST(ParseAsciiFrame, RoundTripsEveryUnitAndPduLength) {
    for (int unit = 0; unit < 256; unit += 17) {
        // Starts at 1 because the parser refuses an empty PDU.
        for (std::size_t n = 1; n < 40; n += 7) {
            Bytes pdu(n);
            for (std::size_t i = 0; i < n; ++i) pdu[i] = static_cast<std::uint8_t>(unit * 31 + i * 7);
            auto r = parse_ascii_frame(ascii_frame(static_cast<std::uint8_t>(unit), pdu));
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r->unit, unit);
            EXPECT_EQ(r->pdu, pdu);
        }
    }
}

}  // namespace
}  // namespace kestrix
