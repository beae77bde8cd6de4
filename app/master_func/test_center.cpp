/*
 * Sends typed bytes as a raw frame and keeps a numbered log of the traffic. test_center_bytes
 * turns the input into bytes with the chosen checksum, test_center_send submits and then logs
 * them, and test_center_reply logs the received frame or sets the status. The selection holds
 * indexes into the log, so code that removes log lines must adjust it too. The saved list is
 * separate from the log and is stored as plain text under a header line.
 */
#include "app/master_func/test_center.h"

#include "core/base/file_io.h"
#include "core/base/number_text.h"
#include "core/base/utf8.h"
#include "core/comm/traffic.h"
#include "core/files/docfile.h"
#include "core/files/lists.h"
#include "core/model/messages.h"

namespace kestrix {

namespace {

constexpr std::string_view kListHeader = "TestCenter";

// The value of a typed pair of the LRC rule: two hexadecimal digits, the first of which may
// be a plus sign; 0 for anything else.
std::uint8_t typed_pair_value(std::uint8_t a, std::uint8_t b) {
    const int lo = hex_digit_value(static_cast<char>(b));
    if (lo < 0) return 0;
    // The plus sign counts as a zero: "+5" gives 5, as "05" does.
    if (a == '+') return static_cast<std::uint8_t>(lo);
    const int hi = hex_digit_value(static_cast<char>(a));
    return hi < 0 ? 0 : static_cast<std::uint8_t>(hi << 4 | lo);
}

// line_counter counts the lines ever logged, not those held, so the numbers go on after old lines
// are dropped.
void append_log_line(TestCenter& center, std::string_view direction, ByteView bytes) {
    ++center.line_counter;
    center.log.push_back(zero_padded(center.line_counter, 3) + std::string(direction) + hex_bytes_text(bytes));
    // The oldest lines go; the selection follows the lines it points at.
    const std::size_t excess = center.log.size() > kTestCenterLogLines ? center.log.size() - kTestCenterLogLines : 0;
    if (excess == 0) return;
    center.log.erase(center.log.begin(), center.log.begin() + static_cast<std::ptrdiff_t>(excess));
    std::set<std::size_t> kept;
    for (std::size_t i : center.selected)
        if (i >= excess) kept.insert(i - excess);
    center.selected = std::move(kept);
}

}  // namespace

TestCenter new_test_center() { return TestCenter{}; }

void append_crc(std::vector<std::uint8_t>& bytes) { append_crc16(bytes); }

// Works on the typed characters of an ASCII frame: the first byte, the place of the colon, is
// skipped and the rest is taken in pairs, leaving out an odd last character. For ":0103" the
// values are 01 and 03, the LRC is FC, and "FC" with CR and LF is appended.
void append_lrc(std::vector<std::uint8_t>& bytes) {
    Bytes values;
    for (std::size_t i = 1; i + 1 < bytes.size(); i += 2) values.push_back(typed_pair_value(bytes[i], bytes[i + 1]));
    const std::uint8_t sum = bytes.size() < 2 ? 0 : lrc(values);
    const std::string digits = upper_hex(sum, 2);
    bytes.insert(bytes.end(), digits.begin(), digits.end());
    bytes.push_back('\r');
    bytes.push_back('\n');
}

Result<std::vector<std::uint8_t>, std::string> test_center_bytes(const TestCenter& center) {
    std::string_view text = center.input;
    std::size_t lead = 0;
    while (std::size_t n = white_space_at(text, lead)) lead += n;
    text.remove_prefix(lead);
    // Counted in characters, not bytes, and after the leading white space is gone, so that space
    // does not use up the limit.
    if (utf8_character_count(text) > kTestCenterMaxInput) return fail(message_text("T-1"));
    auto parsed = parse_byte_list(text);
    if (!parsed) return fail(fill_placeholders("T-2", {parsed.error()}));
    Bytes bytes = std::move(*parsed);
    if (center.append_checksum) {
        if (center.checksum_kind == ChecksumKind::lrc) append_lrc(bytes);
        else append_crc(bytes);
    }
    return bytes;
}

void test_center_send(TestCenter& center, ToolHost& host, std::uint32_t dialog_id) {
    center.status.clear();
    if (!host.is_connected()) {
        host.show_message(kTestCenterTitle, message_text("V-18"));
        return;
    }
    auto bytes = test_center_bytes(center);
    if (!bytes) {
        center.status = std::move(bytes.error());
        return;
    }
    // When the host is busy nothing is logged and waiting stays as it was, so the Tx lines show
    // just the frames it accepted.
    if (!host.submit_one_shot(dialog_id, OneShotRequest{OneShotRequest::Raw{*bytes}})) return;
    center.waiting = true;
    append_log_line(center, "-Tx: ", *bytes);
}

void test_center_reply(TestCenter& center, const EngineEvent& event) {
    center.waiting = false;
    if (event.status != PollStatus::ok) {
        center.status = status_text(event.status, event.exception);
        return;
    }
    if (event.received_frame.empty()) return;
    append_log_line(center, "-Rx: ", event.received_frame);
}

void test_center_click(TestCenter& center, std::size_t index, bool command_held) {
    if (!command_held) {
        center.selected = {index};
        return;
    }
    if (!center.selected.erase(index)) center.selected.insert(index);
}

// The selection goes with the log, as its indexes would otherwise mark later lines. line_counter
// is kept, so the numbering goes on.
void test_center_clear(TestCenter& center) {
    center.log.clear();
    center.selected.clear();
}

std::optional<std::string> test_center_copy_text(const TestCenter& center) {
    std::string text;
    std::size_t copied = 0;
    // The set is in ascending order, so lines are copied in log order, and the first index past
    // the end rules out the rest.
    for (std::size_t i : center.selected) {
        if (i >= center.log.size() || copied == kTestCenterCopyLines) break;
        if (copied++ > 0) text += "\r\n";
        text += center.log[i];
    }
    if (copied == 0) return std::nullopt;
    return text;
}

// The line break is the separator, so an entry must be a single line to read back as one.
std::string test_center_list_text(const std::vector<std::string>& list) {
    std::string text(kListHeader);
    text.push_back('\n');
    for (const std::string& entry : list) {
        text += entry;
        text.push_back('\n');
    }
    return text;
}

Result<std::vector<std::string>, FileError> parse_test_center_list(std::string_view text) {
    ValueFileLines lines(text);
    if (lines.next() != kListHeader) return fail(FileError::corrupted(message_text("T-3")));
    std::vector<std::string> list;
    while (auto line = lines.next()) list.emplace_back(*line);
    return list;
}

void test_center_open_list(TestCenter& center, const std::filesystem::path& path, ToolHost& host) {
    const auto text = read_utf8_document_file(path.string());
    if (!text) {
        host.show_message(kTestCenterTitle, "File open error");
        return;
    }
    auto list = parse_test_center_list(*text);
    if (!list) {
        host.show_message(kTestCenterTitle, file_error_text(list.error()));
        return;
    }
    // Replaced after the whole file was parsed, so a failure above leaves the present list as it
    // was.
    center.saved_list = std::move(*list);
}

void test_center_save_list(const TestCenter& center, const std::filesystem::path& path, ToolHost& host) {
    auto written = save_file(path, test_center_list_text(center.saved_list));
    if (!written) host.show_message(kTestCenterTitle, message_text("F-7") + " " + written.error());
}

}  // namespace kestrix
