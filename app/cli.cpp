#include "app/cli.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "app/args.h"
#include "core/control/control_args.h"
#include "core/comm/net.h"
#include "core/control/control_lines.h"
#include "core/control/control_session.h"
#include "core/model/format.h"
#include "core/base/number_text.h"
#include "core/base/sys.h"

namespace kestrix {

namespace {

constexpr const char* kUsage = "usage: ctl <cmd> --port N --token T [--arg value ...] [--json]\n";

}  // namespace

namespace {

// An optional sign and decimal digits, whatever their number.
bool is_integer_text(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Json ctl_value(std::string_view text) {
    // Integers go out exactly: up to the unsigned 64-bit limit as JSON integers,
    // beyond it as their text, which the server reads digit for digit (a JSON
    // number there would be a float near the value, perhaps within range).
    if (auto i = parse_integer_text(text)) return Json(*i);
    if (auto u = parse_decimal_u64(text)) return Json(*u);
    if (is_integer_text(text)) return Json(text);
    if (auto d = parse_float_text(text)) return std::isfinite(*d) ? Json(*d) : Json(nullptr);
    if (text.empty()) return Json("");
    if (text == "true") return Json(true);
    if (text == "false") return Json(false);
    return Json(text);
}

CtlOptions parse_ctl_args(const std::vector<std::string>& args) {
    CtlOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_next = i + 1 < args.size();
        if (a.size() < 2 || !a.starts_with("--")) {
            if (o.command.empty()) o.command = a;
            continue;
        }
        const std::string name = a.substr(2);
        if (name == "json") {
            o.json = true;
        } else if (name == "port") {
            o.port = has_next ? parse_port_value(args[i + 1]).value_or(0) : 0;
            if (has_next) ++i;
        } else if (name == "token") {
            o.token = has_next ? args[i + 1] : std::string();
            if (has_next) ++i;
        } else {
            std::string key = name;
            for (char& c : key)
                if (c == '-') c = '_';
            Json value = has_next ? ctl_value(args[i + 1]) : Json(true);
            if (has_next) ++i;
            o.args.set(std::move(key), std::move(value));
        }
    }
    return o;
}

CtlTimeouts ctl_timeouts_from_environment() {
    CtlTimeouts t;
    if (auto v = environment_value("KESTRIX_CTL_TIMEOUT")) {
        if (auto s = parse_integer_text(*v); s && *s > 0 && *s <= 86400) t.reply = std::chrono::seconds(*s);
    }
    return t;
}

namespace {

using Clock = std::chrono::steady_clock;

// A connection to the server on 127.0.0.1, through the core's TCP connect.
std::optional<Socket> connect_loopback(std::uint16_t port, Clock::time_point deadline) {
    SocketAddress address;
    auto* in = reinterpret_cast<sockaddr_in*>(&address.storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.length = sizeof(sockaddr_in);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto socket = tcp_connect(address, std::max(left, std::chrono::milliseconds(1)));
    if (!socket) return std::nullopt;
    return std::move(*socket);
}

// Reads the server's lines through an 8192-byte buffer, with the line assembler
// of the control connections. A line may be as long as the server ever sends
// (kMaxControlOutput); a longer one is not gathered, so that a server sending
// without end cannot fill the memory. The bytes are printed as they came, so UTF-8
// is not checked here.
class LineInput {
public:
    explicit LineInput(int fd) : fd_(fd) {}
    enum class Got { line, end, timeout, too_long };
    // A line with its line feed (and a carriage return before it) removed; at the
    // end of the connection, what came after the last line feed (possibly nothing).
    // too_long as soon as the line passes the bound.
    Got read_line(Clock::time_point deadline, std::string& line) {
        for (;;) {
            if (next_ < end_) {
                const char* p = buffer_ + next_;
                ControlLine got;
                const bool done = assembler_.take(p, buffer_ + end_, got);
                next_ = static_cast<std::size_t>(p - buffer_);
                if (done && got.kind == ControlLine::Kind::too_long) return Got::too_long;
                if (done) {
                    line = std::move(got.text);
                    return Got::line;
                }
                if (assembler_.overflowed()) return Got::too_long;
            }
            if (ended_) {
                ControlLine rest;
                if (assembler_.pending()) assembler_.finish(rest);
                line = std::move(rest.text);
                return Got::end;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return Got::timeout;
            pollfd p{fd_, POLLIN, 0};
            const int rc = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
            if (rc < 0 && errno == EINTR) continue;
            if (rc == 0) continue;
            const ssize_t n = rc < 0 ? -1 : ::recv(fd_, buffer_, sizeof buffer_, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ended_ = true;
                continue;
            }
            next_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
    }

private:
    int fd_;
    LineAssembler assembler_{kMaxControlOutput, false};
    char buffer_[8192];
    std::size_t next_ = 0, end_ = 0;  // the bytes of buffer_ not yet taken
    bool ended_ = false;
};

// Lines the server sends to a subscribed session between replies.
bool is_other_line(const std::string& line) {
    auto v = parse_json(line, kControlJsonOptions);
    if (!v || !v->is_object()) return false;
    const Json* id = v->find("id");
    if (id) return !(id->to_i64() == 1);
    return v->find("event") != nullptr;
}

// The token's answer accepts the connection: an object whose "ok" is true.
bool token_accepted(const std::string& line) {
    auto v = parse_json(line, kControlJsonOptions);
    if (!v || !v->is_object()) return false;
    const Json* ok = v->find("ok");
    return ok && ok->is_bool() && ok->as_bool();
}

std::string json_or_null(const Json* v) { return v ? to_json_compact(*v) : "null"; }

// What the user is told of a read that gave no line: one longer than the bound, or
// none before the time-out.
std::string unread_line_text(LineInput::Got got, const std::string& where) {
    if (got == LineInput::Got::too_long) {
        return "a line from " + where + " is longer than " + std::to_string(kMaxControlOutput >> 20) + " MiB\n";
    }
    return "no reply from " + where + "\n";
}

std::string trimmed(const std::string& line) {
    if (is_valid_utf8(line)) return std::string(trim_white_space(line));
    std::size_t b = 0, e = line.size();
    while (b < e && is_json_space(line[b])) ++b;
    while (e > b && is_json_space(line[e - 1])) --e;
    return line.substr(b, e - b);
}

}  // namespace

int ctl_client(const std::vector<std::string>& args, std::string& out, std::string& err,
               const CtlTimeouts& timeouts) {
    CtlOptions o = parse_ctl_args(args);
    if (o.command.empty() || o.port == 0) {
        err += kUsage;
        return 2;
    }
    const std::string token = o.token ? *o.token : environment_value("KESTRIX_TOKEN").value_or("");
    const std::string where = "127.0.0.1:" + std::to_string(o.port);

    const auto handshake_deadline = Clock::now() + timeouts.handshake;
    const auto socket = connect_loopback(o.port, handshake_deadline);
    if (!socket) {
        err += "cannot connect to " + where + "\n";
        return 2;
    }
    const int fd = socket->get();
    LineInput input(fd);

    Json token_line = Json::object();
    token_line.set("token", token);
    (void)write_all(fd, to_json_compact(token_line) + "\n");
    std::string line;
    const auto answered = input.read_line(handshake_deadline, line);
    if (answered == LineInput::Got::timeout) {
        // The connection was taken (perhaps only into the listen queue) but
        // the token got no answer.
        err += "no answer from " + where + ": the server may be serving another client (one client at a time)\n";
        return 2;
    }
    if (answered == LineInput::Got::too_long) {
        err += unread_line_text(answered, where);
        return 2;
    }
    if (!token_accepted(line)) {
        err += "authentication failed\n";
        return 2;
    }

    Json request = Json::object();
    request.set("args", std::move(o.args));
    request.set("cmd", o.command);
    request.set("id", 1);
    (void)write_all(fd, to_json_compact(request) + "\n");

    // Event lines of a subscribed session may come first: skip them.
    const auto reply_deadline = Clock::now() + timeouts.reply;
    for (;;) {
        const auto got = input.read_line(reply_deadline, line);
        if (got == LineInput::Got::timeout || got == LineInput::Got::too_long) {
            err += unread_line_text(got, where);
            return 2;
        }
        if (got == LineInput::Got::end && line.empty()) {
            err += where + " closed the connection without a reply\n";
            return 2;
        }
        if (got == LineInput::Got::end || !is_other_line(line)) break;
    }

    auto parsed = parse_json(line, kControlJsonOptions);
    if (!parsed || !parsed->is_object()) {
        // Printed as it came when asked for, and told: it is no reply of this protocol.
        if (o.json) out += trimmed(line) + "\n";
        err += "the reply from " + where + " is not a JSON object\n";
        return 2;
    }
    const Json reply = std::move(parsed.value());
    const Json* ok = reply.find("ok");
    const bool success = ok && ok->is_bool() && ok->as_bool();
    if (o.json) {
        out += trimmed(line) + "\n";
    } else if (success) {
        const Json* result = reply.find("result");
        if (result && !result->is_null()) out += to_json_compact(*result) + "\n";
        // A warning beside the result (a document opened without some rows) is for the user.
        if (const Json* warning = reply.find("warning"); warning && warning->is_string()) {
            err += warning->as_string() + "\n";
        }
    } else {
        const Json* error = reply.find("error");
        const Json* code = error && error->is_object() ? error->find("code") : nullptr;
        const Json* message = error && error->is_object() ? error->find("message") : nullptr;
        err += json_or_null(code) + ": " + json_or_null(message) + "\n";
    }
    return success ? 0 : 1;
}

int ctl_main(const std::vector<std::string>& args) {
    std::string out, err;
    const int code = ctl_client(args, out, err, ctl_timeouts_from_environment());
    (void)write_all(STDOUT_FILENO, out);
    (void)write_all(STDERR_FILENO, err);
    return code;
}

}  // namespace kestrix
