/*
 * Drives the test center's functions on a plain TestCenter value: typed text becomes bytes with an
 * optional checksum, a send hands them to a host and marks the window as waiting, and a reply ends
 * the wait and adds to the log or the status. FakeToolHost records requests and messages and can
 * refuse a connection or a request; the last test makes the same calls through a running engine to
 * a Modbus peer. Log, selection, line counter and status all live in the TestCenter, so tests
 * share no state. Copying log lines and reading or writing the saved list are checked on the same
 * value.
 */
#include "app/master_func/test_center.h"

#include <gtest/gtest.h>

#include "core/comm/engine.h"
#include "tests/support/bytes.h"
#include "tests/support/peers.h"
#include "tests/support/tempdir.h"
#include "tests/support/tool_hosts.h"

namespace kestrix {
namespace {

using test::FakeToolHost;
using test::hex;
using test::ShownMessage;

// An arbitrary id. The send test looks for it beside the recorded request, because the id is what
// later ties a reply to its window.
constexpr std::uint32_t kCenterDialog = 42;

// Starts from new_test_center() so that fields not set here keep their defaults. The checksum is
// off unless asked for, whereas a new test center appends a CRC, as the send tests below rely on.
TestCenter with_input(std::string input, bool checksum = false, ChecksumKind kind = ChecksumKind::crc) {
    TestCenter c = new_test_center();
    c.input = std::move(input);
    c.append_checksum = checksum;
    c.checksum_kind = kind;
    return c;
}

// Builds the event by hand, so a reply can be tested without an engine. The defaults let a timeout
// name its status alone.
EngineEvent center_reply(PollStatus status, Bytes received = {}, std::uint8_t exception = 0) {
    EngineEvent e;
    e.status = status;
    e.exception = exception;
    e.received_frame = std::move(received);
    return e;
}

// ---- typed bytes and checksums ----

TEST(TestCenterBytes, ParsesTypedBytesAndAppendsTheChosenChecksum) {
    struct Case {
        const char* input;
        bool checksum;
        ChecksumKind kind;
        const char* bytes;
    };
    // Pairs may touch or be split by one blank, comma or dot, and text from // on is dropped
    // before the checksum: "01 03 // read" sums 01 03 alone. The CRC goes out low byte first, so
    // 0x2140 becomes 40 21. The LRC is the negated sum of the pairs after the colon, written as
    // two hex characters and followed by CR LF: a sum of 5 gives 0x100 - 5 = FB, sent as 46 42 0D
    // 0A.
    const Case cases[] = {
        {"01 03 00 00 00 0A", true, ChecksumKind::crc, "01 03 00 00 00 0A C5 CD"},
        {"0103", false, ChecksumKind::crc, "01 03"},
        {"01,03.00 00", false, ChecksumKind::crc, "01 03 00 00"},
        {"01 03 // read", true, ChecksumKind::crc, "01 03 40 21"},
        {"  \t01 03", false, ChecksumKind::crc, "01 03"},
        // An empty list is sent too: nothing, FF FF, or "00" CR LF.
        {"", false, ChecksumKind::crc, ""},
        {"", true, ChecksumKind::crc, "FF FF"},
        {"", true, ChecksumKind::lrc, "30 30 0D 0A"},
        // ":010300000001" typed as character codes: 01+03+00+00+00+01 = 5, LRC FB.
        {"3A 30 31 30 33 30 30 30 30 30 30 30 31", true, ChecksumKind::lrc,
         "3A 30 31 30 33 30 30 30 30 30 30 30 31 46 42 0D 0A"},
        // "+1" reads as 1, "zz" as 0, the odd "5" at the end is ignored: LRC FF.
        {"3A 2B 31 7A 7A 35", true, ChecksumKind::lrc, "3A 2B 31 7A 7A 35 46 46 0D 0A"},
        {"3A", true, ChecksumKind::lrc, "3A 30 30 0D 0A"},
    };
    for (const Case& c : cases) {
        auto bytes = test_center_bytes(with_input(c.input, c.checksum, c.kind));
        // Stops before *bytes is read, since a failed parse holds an error text in place of the
        // bytes.
        ASSERT_TRUE(bytes.ok()) << c.input << ": " << bytes.error();
        EXPECT_EQ(*bytes, hex(c.bytes)) << c.input;
    }
}

// The position counts from 0 and names the start of the faulty pair, not the faulty character: in
// "01 0G" the G is at 4, but the pair starts at 3. In "01  03" the blank at 2 is the separator, so
// the second blank at 3 is taken as the start of a pair.
TEST(TestCenterBytes, InputErrorsGiveTheStatusText) {
    struct Case {
        std::string input;
        const char* status;
    };
    // 300 times three characters is exactly the limit, with the last blank counted. One more
    // character is refused for its length before its half pair is reported.
    const std::string pairs_900 = [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += "01 ";
        return s;
    }();
    const Case cases[] = {
        {"01  03", "Error in string (position 3)"},
        {"01 03  ", "Error in string (position 6)"},
        {"   01 0G", "Error in string (position 3)"},  // leading blanks are not counted
        {"01 3", "Error in string (position 3)"},
        {pairs_900 + "0", "Max length 900"},
    };
    for (const Case& c : cases) {
        auto bytes = test_center_bytes(with_input(c.input));
        ASSERT_FALSE(bytes.ok()) << c.input;
        EXPECT_EQ(bytes.error(), c.status) << c.input;
    }
    // The limit counts characters after the leading white space, comments included.
    EXPECT_TRUE(test_center_bytes(with_input("  " + pairs_900)).ok());
    // A limit counted in bytes would refuse this text, since the accented letter takes two bytes
    // in UTF-8. The slashes put the letters into a comment, so 01 is all that is left to parse.
    std::string accented = "01 //";
    for (int i = 0; i < 895; ++i) accented += "\xC3\xA9";  // 900 characters, 1795 bytes
    auto bytes = test_center_bytes(with_input(accented));
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, hex("01"));
}

// ---- send and reply ----

TEST(TestCenterSend, SendsThroughTheOneShotPlaceAndLogsTheSentLine) {
    FakeToolHost host;
    TestCenter c = new_test_center();
    // A leftover text, so the check below proves that an accepted send empties the status.
    c.status = "old error";
    test_center_send(c, host, kCenterDialog);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].first, kCenterDialog);
    // get_if gives null when the body holds another kind of request. The raw kind carries the
    // bytes with the checksum already in them.
    auto* raw = std::get_if<OneShotRequest::Raw>(&host.sent[0].second.body);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->bytes, hex("01 03 00 00 00 0A C5 CD"));
    EXPECT_TRUE(c.waiting);
    EXPECT_EQ(c.status, "");
    // A line is the counter padded to three digits, the direction, and each byte followed by a
    // blank. The blank after the last byte is part of the format.
    EXPECT_EQ(c.log, std::vector<std::string>{"001-Tx: 01 03 00 00 00 0A C5 CD "});

    test_center_reply(c, center_reply(PollStatus::ok, hex("01 03 02 00 07 F9 86")));
    EXPECT_FALSE(c.waiting);
    EXPECT_EQ(c.log.back(), "002-Rx: 01 03 02 00 07 F9 86 ");
}

// Three reasons for not sending, each reported differently: no connection opens a message box, bad
// input fills the status, and a busy place stays silent.
TEST(TestCenterSend, NothingLeavesWithoutAConnectionOnBadInputOrABusyPlace) {
    {
        FakeToolHost host;
        host.connected = false;
        TestCenter c = new_test_center();
        test_center_send(c, host, kCenterDialog);
        EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{"Test Center", "No connection."}}));
        EXPECT_TRUE(host.sent.empty());
    }
    {
        FakeToolHost host;
        TestCenter c = with_input("01 0X");
        test_center_send(c, host, kCenterDialog);
        EXPECT_EQ(c.status, "Error in string (position 3)");
        EXPECT_TRUE(host.sent.empty());
        EXPECT_TRUE(host.messages.empty());
    }
    {
        // Another window, a dialog or the control interface holds the one-shot place.
        FakeToolHost host;
        // The fake now refuses the request. The log line and the counter may change after
        // acceptance alone, or the log would show a frame that did not leave.
        host.accept = false;
        TestCenter c = new_test_center();
        test_center_send(c, host, kCenterDialog);
        EXPECT_FALSE(c.waiting);
        EXPECT_TRUE(c.log.empty());
        EXPECT_EQ(c.line_counter, 0u);
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(c.status, "");
    }
}

TEST(TestCenterReply, ErrorsGoToTheStatusAndSilenceLogsNothing) {
    TestCenter c = new_test_center();
    // Set by hand instead of by a send, so the log starts empty and a line found in it later could
    // come from the reply alone.
    c.waiting = true;
    test_center_reply(c, center_reply(PollStatus::timeout));
    EXPECT_FALSE(c.waiting);
    EXPECT_EQ(c.status, "Timeout error");
    EXPECT_TRUE(c.log.empty());

    c.status.clear();
    // The exception code is shown as two digits before its name, so 2 becomes "02".
    test_center_reply(c, center_reply(PollStatus::exception, {}, 2));
    EXPECT_EQ(c.status, "02 Illegal Data Address");

    c.status.clear();
    // An ok result without bytes must not leave an empty Rx line or use up a line number.
    test_center_reply(c, center_reply(PollStatus::ok));  // a serial device that stays silent
    EXPECT_EQ(c.status, "");
    EXPECT_TRUE(c.log.empty());
    EXPECT_EQ(c.line_counter, 0u);
}

// The log once grew by one line per exchange past 100: it stays at 100 after every append,
// sent lines included, and the selection follows the lines it points at.
TEST(TestCenterLog, StaysAtOneHundredLinesAfterEveryAppend) {
    FakeToolHost host;
    TestCenter c = new_test_center();
    // Each round adds a sent and a received line, so 120 rounds number 240 lines and the last 100
    // are 141 to 240. The size is checked after both appends because either one can pass the
    // limit.
    for (int i = 0; i < 120; ++i) {
        test_center_send(c, host, kCenterDialog);
        ASSERT_LE(c.log.size(), kTestCenterLogLines);
        if (i == 49) test_center_click(c, 98, false);  // line 099
        test_center_reply(c, center_reply(PollStatus::ok, hex("01")));
        ASSERT_LE(c.log.size(), kTestCenterLogLines);
    }
    EXPECT_EQ(c.log.size(), 100u);
    EXPECT_EQ(c.line_counter, 240u);
    EXPECT_EQ(c.log.front(), "141-Tx: 01 03 00 00 00 0A C5 CD ");
    EXPECT_EQ(c.log.back(), "240-Rx: 01 ");
    EXPECT_TRUE(c.selected.empty()) << "line 099 has left the log";

    test_center_click(c, 1, false);  // line 142
    test_center_send(c, host, kCenterDialog);
    EXPECT_EQ(c.selected, std::set<std::size_t>{0});
    EXPECT_EQ(c.log[0], "142-Rx: 01 ");
}

TEST(TestCenterLog, ClearKeepsTheNumberingAndTheStatus) {
    FakeToolHost host;
    TestCenter c = new_test_center();
    test_center_send(c, host, kCenterDialog);
    test_center_reply(c, center_reply(PollStatus::ok, hex("01")));
    c.status = "Timeout error";
    // Selects a line so that the clear has a selection to empty. Indices left over after a clear
    // would point at lines written later.
    test_center_click(c, 0, false);
    test_center_clear(c);
    EXPECT_TRUE(c.log.empty());
    EXPECT_TRUE(c.selected.empty());
    EXPECT_EQ(c.status, "Timeout error");
    // Two lines were numbered before the clear, so this one is 003 although the log is empty.
    test_center_send(c, host, kCenterDialog);
    EXPECT_EQ(c.log, std::vector<std::string>{"003-Tx: 01 03 00 00 00 0A C5 CD "});
}

// ---- selection and Copy ----

TEST(TestCenterCopy, SelectedLinesInOrderJoinedByCrLf) {
    // The log is filled by hand, since copying depends on the lines and the selection alone. With
    // nothing selected the result is nullopt rather than an empty text.
    TestCenter c = new_test_center();
    c.log = {"001-Tx: 01 ", "002-Rx: 02 ", "003-Tx: 03 "};
    EXPECT_EQ(test_center_copy_text(c), std::nullopt);

    // The clicks come in the order 2, 0, but the copied text follows the log because the selection
    // is an ordered set. The line end stands between lines and not after the last.
    test_center_click(c, 2, false);
    test_center_click(c, 0, true);
    EXPECT_EQ(test_center_copy_text(c), "001-Tx: 01 \r\n003-Tx: 03 ");
    test_center_click(c, 2, true);  // toggles off
    EXPECT_EQ(test_center_copy_text(c), "001-Tx: 01 ");
    test_center_click(c, 1, false);  // a plain click selects that line alone
    EXPECT_EQ(c.selected, std::set<std::size_t>{1});

    // The log has three lines, so both indices are past its end. They must be skipped before the
    // log is read, and with none left the result is the same as for no selection.
    c.selected = {7, 9};  // no valid line
    EXPECT_EQ(test_center_copy_text(c), std::nullopt);
}

// Pushing lines directly bypasses the limit of the log, so the copy has to apply its own: of 150
// selected lines, 0 to 99 are taken.
TEST(TestCenterCopy, AtMostTheFirstHundredSelectedLines) {
    TestCenter c = new_test_center();
    for (int i = 0; i < 150; ++i) {
        c.log.push_back("line " + std::to_string(i));
        c.selected.insert(static_cast<std::size_t>(i));
    }
    auto text = test_center_copy_text(c);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("line 0\r\nline 1\r\n"));
    EXPECT_TRUE(text->ends_with("\r\nline 99"));
}

// ---- the list file ----

TEST(TestCenterList, FileTextReadsBackWithEitherLineEnd) {
    // An empty entry, a trailing blank, a comment and a duplicate all have to survive the round
    // trip unchanged.
    const std::vector<std::string> list{"01 03 00 00 00 0A", "", "01,03.00 // comment ", "01 03 00 00 00 0A"};
    const std::string text = test_center_list_text(list);
    EXPECT_EQ(text, "TestCenter\n01 03 00 00 00 0A\n\n01,03.00 // comment \n01 03 00 00 00 0A\n");

    struct Case {
        const char* text;
        std::vector<std::string> entries;
    };
    // A line end closes a line and does not start another: the header with one line end gives no
    // entries, while a second line end gives one empty entry. A CR before the LF is not part of
    // the entry.
    const Case cases[] = {
        {"TestCenter\n01 03\n\n02\n", {"01 03", "", "02"}},
        {"TestCenter\r\n01 03\r\n\r\n02\r\n", {"01 03", "", "02"}},
        {"TestCenter\n01 03\n02", {"01 03", "02"}},  // last line without a line end
        {"TestCenter", {}},
        {"TestCenter\n", {}},
        {"TestCenter\n\n", {""}},
    };
    for (const Case& c : cases) {
        auto read = parse_test_center_list(c.text);
        ASSERT_TRUE(read.ok()) << c.text;
        EXPECT_EQ(*read, c.entries) << c.text;
    }
    auto round = parse_test_center_list(text);
    ASSERT_TRUE(round.ok());
    EXPECT_EQ(*round, list);

    // The first line must match the header exactly, so other letter case, a trailing blank, a
    // leading empty line and an empty text are all refused.
    for (const char* bad : {"", "testcenter\n01", "TestCenter \n01", "\nTestCenter\n"}) {
        auto read = parse_test_center_list(bad);
        ASSERT_FALSE(read.ok()) << bad;
        EXPECT_EQ(file_error_text(read.error()), "File corrupted. This file is not a test center file");
    }
}

TEST(TestCenterList, OpenAndSaveReportEveryFailure) {
    test::TempDir dir;
    FakeToolHost host;
    TestCenter c = new_test_center();
    c.saved_list = {"01 03", "05 06"};

    test_center_save_list(c, dir.file("testdata.txt"), host);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(test::read_file(dir.file("testdata.txt")), "TestCenter\n01 03\n05 06\n");

    TestCenter other = new_test_center();
    // Starts with a different entry, so the check below shows that opening replaces the list and
    // does not add to it.
    other.saved_list = {"keep"};
    test_center_open_list(other, dir.file("testdata.txt"), host);
    EXPECT_EQ(other.saved_list, c.saved_list);

    // A lone E9 byte before a line end is not valid UTF-8. With a correct header above it, the
    // file is still expected to give an open error, while readable text with a wrong header is
    // called corrupted.
    ASSERT_TRUE(test::write_file(dir.file("latin1.txt"), "TestCenter\n\xE9\n"));
    ASSERT_TRUE(test::write_file(dir.file("other.txt"), "values\n01\n"));
    test_center_open_list(other, dir.file("missing.txt"), host);
    test_center_open_list(other, dir.file("latin1.txt"), host);
    test_center_open_list(other, dir.file("other.txt"), host);
    test_center_open_list(other, "/dev/zero", host);  // refused at once, not read without end
    EXPECT_EQ(host.messages, (std::vector<ShownMessage>{
                                 {"Test Center", "File open error"},
                                 {"Test Center", "File open error"},
                                 {"Test Center", "File corrupted. This file is not a test center file"},
                                 {"Test Center", "File open error"},
                             }));
    EXPECT_EQ(other.saved_list, c.saved_list) << "a failed open keeps the list";

    // A save that cannot be written is reported and leaves no file behind.
    host.messages.clear();
    test_center_save_list(c, dir.file("no/such/folder/testdata.txt"), host);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].title, "Test Center");
    // Compares the fixed start alone; the text continues after it.
    EXPECT_TRUE(host.messages[0].text.starts_with("File open error. ")) << host.messages[0].text;
}

// ---- against a real device ----

TEST(TestCenterPeer, SendsRawBytesAndLogsTheDevicesAnswer) {
    test::PeerOptions options;
    // RTU frames over TCP, so the typed bytes with their CRC are the whole frame and no other
    // header is needed.
    options.kind = test::PeerKind::rtu_tcp;
    auto peer = test::ModbusPeer::start(options);
    ASSERT_TRUE(peer);
    auto engine = start_engine(std::make_shared<TrafficLog>());
    ASSERT_TRUE(connect(*engine, peer->settings()).ok());
    test::EngineToolHost host(*engine);

    TestCenter first = new_test_center();
    // Unit 1, function 3, start address 5, two registers. The default CRC adds D4 0A.
    first.input = "01 03 00 05 00 02";
    TestCenter second = new_test_center();
    test_center_send(first, host, 1);
    ASSERT_TRUE(first.waiting);
    // A second window cannot send while the first waits for its answer.
    test_center_send(second, host, 2);
    EXPECT_FALSE(second.waiting);
    EXPECT_TRUE(second.log.empty());

    auto answer = host.next_reply();
    ASSERT_TRUE(answer);
    // The reply names the dialog that sent the request, and the caller picks the window by that
    // id. It must be 1 here, as the second window's send was refused.
    ASSERT_EQ(answer->first, 1u);
    test_center_reply(first, answer->second);
    EXPECT_EQ(first.status, "");
    // Holding registers 5 and 6 hold 5 and 6.
    const std::string answer_line = "002-Rx: " + hex_bytes_text(rtu_frame(1, hex("03 04 00 05 00 06")));
    EXPECT_EQ(first.log, (std::vector<std::string>{"001-Tx: 01 03 00 05 00 02 D4 0A ", answer_line}));

    // Now the place is free again.
    test_center_send(second, host, 2);
    EXPECT_TRUE(second.waiting);
    answer = host.next_reply();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first, 2u);
    test_center_reply(second, answer->second);
    ASSERT_EQ(second.log.size(), 2u);
    // The default request asks for ten registers from address 0, so the byte count is 20, or 14 in
    // hex. Registers 0 and 1 hold their own numbers.
    EXPECT_TRUE(second.log[1].starts_with("002-Rx: 01 03 14 00 00 00 01 ")) << second.log[1];
}

}  // namespace
}  // namespace kestrix
