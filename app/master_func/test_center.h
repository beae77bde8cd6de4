// The Test Center tool window without its drawing: bytes typed as hexadecimal text, sent
// as one raw one-shot request with an optional CRC-16 or LRC, a numbered log of the bytes
// sent and received with a selection for Copy, and a list of saved byte strings kept in a
// "TestCenter" text file.
//
// Everything here runs on the GUI thread; the window (test_center_window.h) draws this state
// and calls these functions for its buttons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/master_func/tool_host.h"
#include "core/base/result.h"
#include "core/comm/engine_event.h"
#include "core/comm/frame.h"
#include "core/files/file_error.h"

namespace kestrix {

enum class ChecksumKind : std::uint8_t { crc = 0, lrc = 1 };

// The log never holds more lines than this after an append; the oldest go first.
inline constexpr std::size_t kTestCenterLogLines = 100;
// At most this many selected lines are copied.
inline constexpr std::size_t kTestCenterCopyLines = 100;
// The longest input, in characters, after its leading white space.
inline constexpr std::size_t kTestCenterMaxInput = 900;

// The message-box title of the window's messages.
inline constexpr std::string_view kTestCenterTitle = "Test Center";

// The state of one Test Center window, dropped with it.
struct TestCenter {
    std::vector<std::string> saved_list;        // "Add to list" / "Open list", in order
    std::string input = "01 03 00 00 00 0A";    // the input field
    std::vector<std::string> log;               // log lines, oldest first
    std::string status;                         // last error; shown in red while not empty
    std::set<std::size_t> selected;             // indices into `log` selected for Copy
    std::uint32_t line_counter = 0;             // number of the last log line written
    bool append_checksum = true;
    ChecksumKind checksum_kind = ChecksumKind::crc;
    bool waiting = false;                       // a request of this window is out
};

// A window's state with the initial values.
TestCenter new_test_center();

// Appends the Modbus CRC-16, low byte first.
void append_crc(std::vector<std::uint8_t>& bytes);
// Takes the bytes as the characters of a typed Modbus ASCII frame: the first is the start
// character and is skipped, the rest are read two at a time as hexadecimal numbers (either
// case, one leading '+'; anything else counts as 0; an odd byte at the end is ignored).
// Appends the two's complement of their 8-bit sum as two upper-case hexadecimal characters,
// then CR LF. Fewer than two bytes give an LRC of 0.
void append_lrc(std::vector<std::uint8_t>& bytes);

// The bytes the input stands for, with the chosen checksum when one is appended; or the
// text for `status`: "Max length 900" when more than 900 characters are left after the
// leading white space, "Error in string (position {p})" when the text does not parse.
Result<std::vector<std::uint8_t>, std::string> test_center_bytes(const TestCenter& center);

// Send: clears `status`; without a connection shows the "No connection." box and sends
// nothing; an input error goes to `status`. Otherwise submits the raw request through the
// host for `dialog_id`; when it is taken the window waits for the reply and the sent line
// is logged. A busy one-shot place sends, logs and shows nothing.
void test_center_send(TestCenter& center, ToolHost& host, std::uint32_t dialog_id);

// The reply to this window's request: ends the wait; an error status goes to `status`
// without a log line; received bytes are logged.
void test_center_reply(TestCenter& center, const EngineEvent& event);

// A click on log line `index`: with the command key held the line's selection toggles,
// without it the line alone is selected.
void test_center_click(TestCenter& center, std::size_t index, bool command_held);

// Empties the log and the selection; the numbering goes on.
void test_center_clear(TestCenter& center);

// The selected lines in log order (at most the first 100 valid ones) joined by CR LF, with
// no line end after the last; nothing when no valid line is selected.
std::optional<std::string> test_center_copy_text(const TestCenter& center);

// The list file: "TestCenter" and every saved string, each line ended by LF.
std::string test_center_list_text(const std::vector<std::string>& list);
// The saved strings of a list file's text (lines ended by LF or CR LF, the last one maybe
// without). Fails with a damaged-file error "This file is not a test center file" when the
// first line is missing or is not exactly "TestCenter".
Result<std::vector<std::string>, FileError> parse_test_center_list(std::string_view text);

// Open list: reads the file and replaces `saved_list`. A file that cannot be read or is
// not UTF-8 gives the box "File open error"; a file that is not a list file gives
// "File corrupted. This file is not a test center file". The list stays as it was then.
void test_center_open_list(TestCenter& center, const std::filesystem::path& path, ToolHost& host);
// Save list: replaces the file through the atomic writer; a failure shows a box with
// "File open error." and the system's reason, and leaves the file as it was.
void test_center_save_list(const TestCenter& center, const std::filesystem::path& path, ToolHost& host);

}  // namespace kestrix
