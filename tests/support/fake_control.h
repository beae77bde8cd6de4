// A scripted ControlHandler for tests of the control session and server.
//   "echo"        result: the arguments
//   "fail"        error bad_argument / "failed on purpose"
//   "count"       result: how many times "count" ran (state that outlives a client)
//   "emit"        result null; queues the event {"event":"test","n":<args.n>}
//   "app.quit"    result null; should_quit becomes true
//   anything else error unsupported / "unknown command {}"
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/control/control.h"

namespace kestrix::test {

class FakeControlHandler : public ControlHandler {
public:
    Result<Json, ControlError> dispatch(const std::string& cmd, const Json& args) override {
        commands.push_back(cmd);
        last_args = args;
        if (cmd == "echo") return Json(args);
        if (cmd == "fail") return fail(ControlError{"bad_argument", "failed on purpose"});
        if (cmd == "count") return Json(++count);
        if (cmd == "emit") {
            Json e = Json::object();
            e.set("event", "test");
            const Json* n = args.find("n");
            e.set("n", n ? *n : Json(nullptr));
            events.push_back(std::move(e));
            return Json(nullptr);
        }
        if (cmd == "app.quit") {
            quit = true;
            return Json(nullptr);
        }
        return fail(ControlError{"unsupported", "unknown command " + cmd});
    }
    std::vector<Json> poll_events() override {
        ++polls;
        std::vector<Json> out;
        out.swap(events);
        return out;
    }
    bool should_quit() override { return quit; }
    void idle() override { ++idles; }
    void set_client_gone_probe(std::function<bool()> p) override {
        probe = std::move(p);
        has_probe = static_cast<bool>(probe);
    }

    std::vector<std::string> commands;
    Json last_args;
    std::vector<Json> events;
    std::int64_t count = 0;
    std::atomic<int> polls{0};
    std::atomic<int> idles{0};
    std::function<bool()> probe;
    std::atomic<bool> has_probe{false};
    bool quit = false;
};

}  // namespace kestrix::test
