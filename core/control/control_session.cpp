#include "core/control/control_session.h"

#include <chrono>
#include <thread>

#include "core/model/format.h"

namespace kestrix {

std::string control_error_line(const Json& id, const ControlError& error) {
    Json reply = Json::object();
    Json err = Json::object();
    err.set("code", error.code);
    err.set("message", error.message);
    reply.set("error", std::move(err));
    reply.set("id", id);
    reply.set("ok", false);
    return to_json_compact(reply);
}

std::optional<std::string> control_reply(ControlHandler& handler, const ControlLine& line) {
    switch (line.kind) {
        case ControlLine::Kind::too_long:
            return control_error_line(nullptr, {"bad_argument", "request line longer than 1 MiB"});
        case ControlLine::Kind::not_utf8:
            return control_error_line(nullptr, {"bad_argument", "request line is not valid UTF-8"});
        case ControlLine::Kind::text:
            break;
    }
    const std::string_view text = trim_white_space(line.text);
    if (text.empty()) return std::nullopt;

    auto parsed = parse_json(text, kControlJsonOptions);
    if (!parsed) return control_error_line(nullptr, {"bad_argument", parsed.error().description()});

    Json id;
    std::string cmd;
    Json args = Json::object();
    const Json& request = parsed.value();
    if (request.is_object()) {
        if (const Json* v = request.find("id")) id = *v;
        if (const Json* v = request.find("cmd"); v && v->is_string()) cmd = v->as_string();
        if (const Json* v = request.find("args")) args = *v;
    }

    auto outcome = handler.dispatch(cmd, args);
    std::optional<std::string> warning = handler.take_reply_warning();
    if (!outcome) return control_error_line(id, outcome.error());
    Json reply = Json::object();
    reply.set("id", std::move(id));
    reply.set("ok", true);
    reply.set("result", std::move(outcome.value()));
    if (warning) reply.set("warning", std::move(*warning));
    return to_json_compact(reply);
}

namespace {

bool write_line(LineWriter& out, std::string line) {
    line.push_back('\n');
    return out.write(line) && out.flush();
}

}  // namespace

bool control_session(ControlHandler& handler, LineReceiver& lines, LineWriter& out) {
    using namespace std::chrono_literals;
    handler.set_client_gone_probe([&out] { return out.peer_gone(); });
    struct ClearProbe {
        ControlHandler& handler;
        ~ClearProbe() { handler.set_client_gone_probe({}); }
    } clear_probe{handler};
    // The event step comes after every reply and, whatever lines come (blank
    // ones included, however fast), at least every kEventTick.
    constexpr auto kEventTick = 100ms;
    auto events_due = std::chrono::steady_clock::now() + kEventTick;
    for (;;) {
        if (lines.output_full()) {
            // The client has not taken what it was sent: no further request
            // until it has, so that replies to small requests cannot pile up.
            if (lines.ended()) return false;
            std::this_thread::sleep_until(events_due);
        } else {
            auto line = lines.recv_until(events_due);
            if (!line && line.error() == RecvError::disconnected) return false;
            if (line) {
                auto reply = control_reply(handler, line.value());
                if (reply) {
                    if (!write_line(out, std::move(*reply))) return false;
                    if (handler.should_quit()) return true;
                } else if (std::chrono::steady_clock::now() < events_due) {
                    continue;  // a blank line: no reply, and no event step before its time
                }
            }
        }
        events_due = std::chrono::steady_clock::now() + kEventTick;
        for (const Json& event : handler.poll_events()) {
            if (!out.write_event(to_json_compact(event) + "\n")) return false;
        }
        // Output the client has not taken yet moves on, or the client is
        // dropped when it leaves too much unread.
        if (!out.flush()) return false;
        lines.set_unsent(out.unread());
    }
}

}  // namespace kestrix
