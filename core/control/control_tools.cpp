// The colour, log, scan and test-center commands.
//
// A scan step and a test-center send each give their request a reply channel
// of its own (ControlApi::submit_one_shot_request), so the reply they take is
// the one to their own request and never that of a write still on its way;
// results of the documents that come in while they wait are applied as usual.
#include <chrono>
#include <thread>

#include "core/control/control_args.h"
#include "core/control/control_commands.h"
#include "core/control/control_results.h"
#include "core/files/lists.h"
#include "core/comm/frame.h"
#include "core/base/localtime.h"
#include "core/model/textlog.h"

namespace kestrix {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// ---- colours ----

Result<Json, ControlError> colors_set_color(ControlApi& api, const Json& args) {
    // Slots 0 and 1 end up as a cell's plain background and text, 2 and 3 as the pair for rule 1,
    // 4 and 5 as the pair for rule 2; colors_update_cell relies on this numbering.
    auto id = ranged_int_arg(args, "id", 0, 5);
    if (!id) return fail(id.error());
    std::uint32_t rgb[3];
    const char* keys[3] = {"r", "g", "b"};
    for (int i = 0; i < 3; ++i) {
        auto c = ranged_int_arg(args, keys[i], 0, 255);
        if (!c) return fail(c.error());
        rgb[i] = static_cast<std::uint32_t>(*c);
    }
    // Red sits in the lowest byte, so r 255, g 128, b 0 packs to 255 + 32768 = 33023. The slot is
    // written only after all three parts have passed their range check.
    api.staged_colors().colors[static_cast<std::size_t>(*id)] = rgb[0] + 256 * rgb[1] + 65536 * rgb[2];
    return Json(nullptr);
}

Result<Json, ControlError> colors_set_rules(ControlApi& api, const Json& args) {
    // Both rules are read before either is stored, so a bad rule2 leaves the staged rule1 as it
    // was. The upper bound of 6 matters later, because colors_update_cell casts the number to
    // ConditionalOperator without another check.
    auto rule1 = ranged_int_arg(args, "rule1", 0, 6);
    if (!rule1) return fail(rule1.error());
    auto rule2 = ranged_int_arg(args, "rule2", 0, 6);
    if (!rule2) return fail(rule2.error());
    api.staged_colors().rule1 = static_cast<std::uint8_t>(*rule1);
    api.staged_colors().rule2 = static_cast<std::uint8_t>(*rule2);
    return Json(nullptr);
}

Result<Json, ControlError> colors_set_compares(ControlApi& api, const Json& args) {
    // As with the rules, a bad second number leaves the first one unstored.
    auto compare1 = number_arg(args, "compare1");
    if (!compare1) return fail(compare1.error());
    auto compare2 = number_arg(args, "compare2");
    if (!compare2) return fail(compare2.error());
    api.staged_colors().compare1 = *compare1;
    api.staged_colors().compare2 = *compare2;
    return Json(nullptr);
}

Result<Json, ControlError> colors_clear(ControlApi& api, const Json&) {
    // Colours, rules and compares are reset together. Cells updated earlier keep what they have,
    // since colors_update_cell copied the values into them.
    api.staged_colors() = StagedColors{};
    return Json(nullptr);
}

Result<Json, ControlError> colors_update_cell(ControlApi& api, const Json& args) {
    auto index = ranged_int_arg(args, "index", 0, 1000000);
    if (!index) return fail(index.error());
    auto found = api.find_control_doc(args);
    if (!found) return fail(found.error());
    ValueTable& table = found->doc->window.table;
    const auto row = static_cast<std::uint64_t>(*index);
    // An index past the table is answered with false rather than an error. The test must come
    // before formats[row] and cells[row] are touched.
    if (row >= table.rows) return Json(false);
    // A continuation row belongs to the wider value above it and takes no attributes of its own.
    // Tables of bit functions skip this test, so their formats are not consulted.
    if (!is_bit_function(table.function) && table.formats[row] == kContinuationFormat) return Json(false);
    const StagedColors& s = api.staged_colors();
    // A slot that was never staged yields kColorUnset, so an update also takes away a colour the
    // cell had before; it does not merge with the old attributes.
    auto color = [&](std::size_t id) { return s.colors[id].value_or(kColorUnset); };
    CellAttributes& cell = table.cells[row];
    cell.back = color(0);
    cell.text = color(1);
    cell.back_rule1 = color(2);
    cell.text_rule1 = color(3);
    cell.back_rule2 = color(4);
    cell.text_rule2 = color(5);
    cell.conditional1 = static_cast<ConditionalOperator>(s.rule1);
    cell.conditional2 = static_cast<ConditionalOperator>(s.rule2);
    cell.compare1 = s.compare1;
    cell.compare2 = s.compare2;
    return Json(true);
}

// ---- text log ----

Result<Json, ControlError> log_start(ControlApi& api, const Json& args) {
    auto file = text_arg(args, "file");
    if (!file) return fail(file.error());
    auto found = api.find_control_doc(args);
    if (!found) return fail(found.error());
    PollDocument& doc = *found->doc;
    // The name has to be in the window settings before the log is opened, because open_text_log is
    // given only the document and the time. It stays there even when opening fails.
    doc.window.log_text.FileName = std::move(*file);
    auto opened = open_text_log(doc, local_now());
    if (!opened) return fail(ControlError{"io_error", opened.error()});
    return Json(nullptr);
}

Result<Json, ControlError> log_stop(ControlApi& api, const Json& args) {
    auto found = api.find_control_doc(args);
    if (!found) return fail(found.error());
    // A log that lost lines is no success.
    if (auto closed = close_text_log(*found->doc); !closed) return fail(ControlError{"io_error", closed.error()});
    return Json(nullptr);
}

// ---- scans ----

constexpr auto kScanStepLimit = std::chrono::seconds(120);
// The pause between two tries to hand over a scan request while an earlier one is still pending.
constexpr auto kSubmitRetry = milliseconds(2);

Json scan_entry(std::int64_t n, const EngineEvent& reply) {
    Json entry = Json::object();
    entry.set("n", n);
    entry.set("result", result_code(reply.status, reply.exception));
    entry.set("text", status_text(reply.status, reply.exception));
    // A reply without values is reported as 0, so a client tells a real 0 from a failed read by
    // "result", not by "value".
    entry.set("value", reply.values && !reply.values->empty() ? (*reply.values)[0] : 0);
    return entry;
}

struct ScanRange {
    std::uint8_t function;
    std::int64_t start;
    std::int64_t end;
};

// One read per n from start to end: address n of `slave`, or address 0 of slave n.
Result<Json, ControlError> run_scan(ControlApi& api, const ScanRange& range, std::optional<std::uint8_t> slave) {
    Json entries = Json::array();
    // A start above the end sends nothing and gives an empty array. Any failure inside the loop
    // discards the entries gathered so far, since only the error is returned.
    for (std::int64_t n = range.start; n <= range.end; ++n) {
        // Nobody waits for the rest: the server is free for the next client.
        if (api.client_gone()) return fail(ControlApi::kClientGone);
        api.pump_engine_results();
        // With slave 17 and n 300 the step reads address 300 of unit 17; without a slave, n 17
        // reads address 0 of unit 17. The casts lose nothing because the callers bound n to
        // 0..65535 or 1..255.
        const auto address = static_cast<std::uint16_t>(slave ? n : 0);
        const auto unit = slave ? *slave : static_cast<std::uint8_t>(n);
        const OneShotRequest request{OneShotRequest::Modbus{unit, ModbusRequest::Read{range.function, address, 1}}};
        // One deadline covers both the wait for a free turn and the wait for the reply; the next n
        // gets a fresh 120 s.
        const auto deadline = Clock::now() + kScanStepLimit;
        // Another request still pending (a write, or the GUI's) goes first.
        auto channel = api.submit_one_shot_request(request);
        // Results are pumped on every round, so the documents stay up to date while the scan waits
        // for its turn.
        while (!channel) {
            if (api.client_gone()) return fail(ControlApi::kClientGone);
            if (Clock::now() >= deadline) return fail(ControlError{"io_error", "scan timed out"});
            api.pump_engine_results();
            std::this_thread::sleep_for(kSubmitRetry);
            channel = api.submit_one_shot_request(request);
        }
        auto reply = api.await_reply(*channel, deadline);
        // The client is asked about first, so that a wait cut short by its leaving is not reported
        // as a timeout.
        if (!reply && api.client_gone()) return fail(ControlApi::kClientGone);
        if (!reply) return fail(ControlError{"io_error", "scan timed out"});
        entries.push_back(scan_entry(n, *reply));
        // The entry is stored before the break, so a scan stopped by a closed connection still
        // succeeds and its last entry shows why it is short.
        if (reply->status == PollStatus::connection_closed) break;
    }
    return entries;
}

// Both ends are checked against the same limits but not against each other; run_scan handles a
// reversed range.
Result<ScanRange, ControlError> scan_range(const Json& args, std::int64_t lowest, std::int64_t highest) {
    auto function = ranged_int_arg(args, "function", 1, 4);
    if (!function) return fail(function.error());
    auto start = ranged_int_arg(args, "start", lowest, highest);
    if (!start) return fail(start.error());
    auto end = ranged_int_arg(args, "end", lowest, highest);
    if (!end) return fail(end.error());
    return ScanRange{static_cast<std::uint8_t>(*function), *start, *end};
}

Result<Json, ControlError> scan_address(ControlApi& api, const Json& args) {
    // The connection is tested before the arguments, so a client that is not connected hears of
    // that first.
    if (auto connected = api.require_connection(); !connected) return fail(connected.error());
    auto range = scan_range(args, 0, 65535);
    if (!range) return fail(range.error());
    auto slave = ranged_int_arg(args, "slave", 0, 255);
    if (!slave) return fail(slave.error());
    return run_scan(api, *range, static_cast<std::uint8_t>(*slave));
}

Result<Json, ControlError> scan_slave(ControlApi& api, const Json& args) {
    if (auto connected = api.require_connection(); !connected) return fail(connected.error());
    auto range = scan_range(args, 1, 255);
    if (!range) return fail(range.error());
    // The missing slave is what makes run_scan step through the units instead of the addresses.
    return run_scan(api, *range, std::nullopt);
}

// ---- test center ----

constexpr auto kTestCenterLimit = std::chrono::seconds(30);

Result<Json, ControlError> testcenter_send(ControlApi& api, const Json& args) {
    auto hex = text_arg(args, "hex");
    if (!hex) return fail(hex.error());
    auto parsed = parse_byte_list(*hex);
    if (!parsed) return fail(ControlError{"bad_argument", "Error in string at " + std::to_string(parsed.error())});
    Bytes bytes = std::move(*parsed);
    const Json* check = find_arg(args, "append_check");
    // Only the text "crc" adds the check bytes; with anything else the bytes go out as typed. They
    // are added to `bytes` itself, so "tx" below shows them too.
    if (check && check->is_string() && check->as_string() == "crc") append_crc16(bytes);
    if (auto connected = api.require_connection(); !connected) return fail(connected.error());

    // The send's reply becomes the one-shot result, as a write's does.
    api.set_one_shot_result(std::nullopt, 0);
    // Unlike a scan step, a refused submit is not retried. The one-shot result has been cleared by
    // then and stays so.
    auto channel = api.submit_one_shot_request(OneShotRequest{OneShotRequest::Raw{bytes}});
    if (!channel) return fail(channel.error());
    auto reply = api.await_reply(*channel, Clock::now() + kTestCenterLimit);
    if (!reply && api.client_gone()) return fail(ControlApi::kClientGone);
    // Replies to earlier requests, already on the way, are recorded first.
    api.pump_engine_results();
    // Recorded after the pump, so that the status of this send is the one that stands when an
    // older reply came in meanwhile.
    if (reply) api.set_one_shot_result(reply->status, reply->exception);
    Json result = Json::object();
    result.set("tx", hex_bytes_text(bytes));
    // Silence for 30 s is not an error of the command: the client gets a normal result with the
    // report for no status and an empty "rx".
    result.set("result", reply ? status_report(reply->status, reply->exception) : status_report(std::nullopt, 0));
    result.set("rx", reply ? hex_bytes_text(reply->received_frame) : "");
    return result;
}

// A command is reachable only through its row here; the functions themselves have no other caller.
constexpr ControlCommand kToolCommands[] = {
    {"log.start", log_start},
    {"log.stop", log_stop},
    {"scan.address", scan_address},
    {"scan.slave", scan_slave},
    {"testcenter.send", testcenter_send},
};

constexpr ControlCommand kColorCommands[] = {
    {"colors.set_color", colors_set_color},
    {"colors.set_rules", colors_set_rules},
    {"colors.set_compares", colors_set_compares},
    {"colors.clear", colors_clear},
    {"colors.update_cell", colors_update_cell},
};

}  // namespace

// The arrays are constants at namespace scope, so they exist for the whole run of the program.
ControlCommandTable color_commands() { return kColorCommands; }
ControlCommandTable tool_commands() { return kToolCommands; }

}  // namespace kestrix
