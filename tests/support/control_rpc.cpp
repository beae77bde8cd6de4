/*
 * Speaks a line-based JSON protocol through two callbacks, one that sends text and one that reads
 * a line with a timeout. Each call writes a numbered request and reads until a reply comes,
 * setting aside the events it meets in the events list. wait_event and next_event take from that
 * list before they read new lines, so events keep their order of arrival. The wait is up to 30
 * seconds for each line, not for a whole call.
 */
#include "tests/support/control_rpc.h"

#include <gtest/gtest.h>

namespace kestrix::test {

using namespace std::chrono_literals;

Json Rpc::call(const std::string& cmd, const std::string& args) {
    const int id = next_id_++;
    // args is inserted as raw JSON and cmd without escaping, so args must already be valid JSON
    // and cmd free of quotes and backslashes.
    send_("{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + cmd + "\",\"args\":" + args + "}\n");
    for (;;) {
        auto line = read_(30s);
        if (!line) return Json(nullptr);
        auto parsed = parse_json(*line);
        EXPECT_TRUE(parsed.ok()) << *line;
        if (!parsed.ok()) return Json(nullptr);
        Json v = std::move(parsed.value());
        if (v.find("event")) {
            events.push_back(std::move(v));
            continue;
        }
        const Json* reply_id = v.find("id");
        // Requests are sent one at a time, so the next line that is not an event must carry this
        // id.
        EXPECT_EQ(reply_id ? to_json_compact(*reply_id) : "none", std::to_string(id)) << *line;
        return v;
    }
}

Json Rpc::ok(const std::string& cmd, const std::string& args) {
    Json r = call(cmd, args);
    EXPECT_TRUE(r.is_object() && r.find("ok") && *r.find("ok") == Json(true)) << cmd << " " << to_json_compact(r);
    const Json* result = r.is_object() ? r.find("result") : nullptr;
    return result ? *result : Json(nullptr);
}

std::string Rpc::error(const std::string& cmd, const std::string& args) {
    Json r = call(cmd, args);
    const Json* e = r.is_object() ? r.find("error") : nullptr;
    if (!e) return "no error: " + to_json_compact(r);
    return e->find("code")->as_string() + ": " + e->find("message")->as_string();
}

std::optional<Json> Rpc::wait_event(const std::function<bool(const Json&)>& wanted) {
    for (;;) {
        for (auto it = events.begin(); it != events.end(); ++it) {
            if (wanted(*it)) {
                Json e = *it;
                // Removes the match and all before it: with A, B, C kept and B wanted, B is
                // returned and only C stays.
                events.erase(events.begin(), it + 1);
                return e;
            }
        }
        // None of the kept events matched, so they are dropped before the next line is read and
        // tested.
        events.clear();
        auto line = read_(30s);
        if (!line) return std::nullopt;
        auto parsed = parse_json(*line);
        if (!parsed.ok()) return std::nullopt;
        events.push_back(std::move(parsed.value()));
    }
}

std::optional<Json> Rpc::next_event() {
    if (!events.empty()) {
        Json e = events.front();
        events.erase(events.begin());
        return e;
    }
    auto line = read_(30s);
    if (!line) return std::nullopt;
    auto parsed = parse_json(*line);
    if (!parsed.ok()) return std::nullopt;
    return std::move(parsed.value());
}

// The callbacks hold a reference to the process, so it must outlive the returned Rpc.
Rpc stdio_rpc(KestrixProcess& p) {
    return Rpc([&p](const std::string& s) { return p.write(s); },
               [&p](std::chrono::milliseconds t) { return p.out_line(t); });
}

Rpc client_rpc(ControlClient& c) {
    return Rpc([&c](const std::string& s) { return c.send(s); },
               [&c](std::chrono::milliseconds t) { return c.line(t); });
}

std::string event_kind(const Json& e) {
    const Json* kind = e.find("event");
    return kind && kind->is_string() ? kind->as_string() : "";
}

}  // namespace kestrix::test
