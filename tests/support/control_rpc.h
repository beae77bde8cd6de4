// Requests and replies of the control protocol over any line transport (the
// program's standard input/output, a socket client), for end-to-end tests.
// Events that arrive on the way to a reply are kept for later.
//
//   Rpc rpc = stdio_rpc(*process);
//   Json id = rpc.ok("doc.new_read_holding", R"({"slave":1,...})");   // result; fails the test otherwise
//   std::string e = rpc.error("doc.close", R"({"doc":9})");          // "unknown_doc: no document 9"
//   auto ev = rpc.wait_event([](const Json& e) { return event_kind(e) == "doc.result"; });
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "tests/support/kestrix_process.h"

namespace kestrix::test {

class Rpc {
public:
    using Send = std::function<bool(const std::string&)>;
    using Read = std::function<std::optional<std::string>(std::chrono::milliseconds)>;
    Rpc(Send send, Read read) : send_(std::move(send)), read_(std::move(read)) {}

    // The reply to the command; an object with "ok", or null when none came.
    Json call(const std::string& cmd, const std::string& args = "{}");
    // The result of a command that must succeed.
    Json ok(const std::string& cmd, const std::string& args = "{}");
    // "code: message" of a command that must fail.
    std::string error(const std::string& cmd, const std::string& args = "{}");
    // Reads lines until an event the predicate accepts (kept events first);
    // the events before it are dropped.
    std::optional<Json> wait_event(const std::function<bool(const Json&)>& wanted);
    // The event right after those taken so far.
    std::optional<Json> next_event();

    std::vector<Json> events;

private:
    Send send_;
    Read read_;
    int next_id_ = 1;
};

Rpc stdio_rpc(KestrixProcess& p);
Rpc client_rpc(ControlClient& c);

// The "event" member of an event.
std::string event_kind(const Json& e);

}  // namespace kestrix::test
