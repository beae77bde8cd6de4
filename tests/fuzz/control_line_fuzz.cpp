// Arbitrary bytes as one request line of the control interface. Every line
// gets exactly one reply (or none when blank), which is one JSON object on
// one line; the arguments also go through the conn.set reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/comm/conn_settings.h"
#include "core/control/control_conn.h"
#include "core/control/control_session.h"
#include "core/model/format.h"

using namespace kestrix;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

class EchoHandler : public ControlHandler {
public:
    Result<Json, ControlError> dispatch(const std::string& cmd, const Json& args) override {
        ConnSettings s;
        auto r = validate_conn_set(s, args);
        if (!r) return fail(r.error());
        if (cmd.empty()) return fail(ControlError{"unsupported", "unknown command "});
        return Json(args);
    }
    std::vector<Json> poll_events() override { return {}; }
    bool should_quit() override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\n') != std::string::npos) return 0;  // the reader splits there
    ControlLine line;
    if (is_valid_utf8(text)) line.text = text;
    else line.kind = ControlLine::Kind::not_utf8;
    EchoHandler handler;
    auto reply = control_reply(handler, line);
    if (!reply) {
        check(line.kind == ControlLine::Kind::text && trim_white_space(text).empty());
        return 0;
    }
    check(reply->find('\n') == std::string::npos);
    auto parsed = parse_json(*reply);
    check(parsed.ok() && parsed->is_object() && parsed->find("ok") && parsed->find("id"));
    return 0;
}
