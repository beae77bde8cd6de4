// The control interface's contract: the handler a control session drives and
// the failure a command reports.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace kestrix {

// A command failure: a short snake_case code ("bad_argument", "unsupported",
// ...) and a sentence for people.
struct ControlError {
    std::string code;
    std::string message;
    bool operator==(const ControlError&) const = default;
};

// What the session drives. One session at a time uses a handler; its state
// outlives the session, so the next client finds it as the last one left it.
class ControlHandler {
public:
    virtual ~ControlHandler() = default;
    // Runs one command with its arguments (normally an object, but whatever
    // the client sent).
    virtual Result<Json, ControlError> dispatch(const std::string& cmd, const Json& args) = 0;
    // The events that arose since the last call, oldest first; handed over once.
    virtual std::vector<Json> poll_events() = 0;
    // True once the handler has been told to quit.
    virtual bool should_quit() = 0;
    // Called at least every 100 ms while no session runs (no client, or a
    // client still to give its token): takes in what arrived meanwhile; events
    // stay queued for the next client.
    virtual void idle() {}
    // While a session runs, the probe by which a long command (a scan, a
    // test-center send) learns that its client has gone, to stop early.
    // Empty between sessions.
    virtual void set_client_gone_probe(std::function<bool()> probe) { (void)probe; }
    // A warning the last successful command left for its reply ("warning" beside
    // "result"), handed over once: the command did its work, but the client is to
    // know something about it (a document opened without some of its rows).
    virtual std::optional<std::string> take_reply_warning() { return std::nullopt; }
};

}  // namespace kestrix
