/*
 * Applies conn.set arguments to the connection settings and sorts connection failure texts into
 * error codes. The accepted keys are data: kConnKeys gives each one its name and a function that
 * writes the field, and integer keys also a range and message. validate_conn_set walks that table,
 * not the arguments, so unknown keys are ignored and the table fixes the order of application.
 */
#include "core/control/control_conn.h"

#include <algorithm>
#include <array>
#include <variant>

#include "core/control/control_args.h"

namespace kestrix {

// The tests run from top to bottom and the first hit wins, so their order matters: a text with
// both "timed out" and "address" gives net_timeout. Matching is case-sensitive, and a text with
// none of the words gives net_connect.
std::string_view connection_error_code(std::string_view text) {
    const auto has = [&](std::string_view word) { return text.find(word) != std::string_view::npos; };
    if (has("not available")) return "port_unavailable";
    if (has("timed out")) return "net_timeout";
    if (has("Setting port")) return "serial_settings";
    if (has("certificate") || has("TLS") || has("key")) return "tls_error";
    if (has("address")) return "net_address";
    return "net_connect";
}

namespace {

constexpr std::array<std::uint32_t, 18> kStandardBauds{300,    600,    1200,   2400,   4800,   9600,
                                                       14400,  19200,  38400,  56000,  57600,  115200,
                                                       128000, 153600, 230400, 256000, 460800, 921600};

using Cs = ConnSettings;

// One conn.set key: an integer with its range and the message for a value
// outside it (no range: any integer), or a text taken only when it is a string.
struct IntKey {
    std::string_view name;
    // Both ends are allowed. With INT64_MIN..INT64_MAX the apply function gives every integer a
    // meaning: remove_echo takes any nonzero value as true, and ip_version turns ipv6 on for 6 and
    // off for all else.
    std::int64_t lowest, highest;
    const char* message;
    void (*apply)(Cs&, std::int64_t);
};
// There is no message field because a value of the wrong kind is skipped, not reported.
struct TextKey {
    std::string_view name;
    void (*apply)(Cs&, const std::string&);
};
using ConnKey = std::variant<IntKey, TextKey>;

template <class T>
T narrow(std::int64_t v) {
    // A plain cast without a check, so the range in the key's entry must fit the field's type.
    // 65535 fits a 16-bit port; 65536 would turn into 0.
    return static_cast<T>(v);
}

void apply_baud(Cs& s, std::int64_t v) {
    const auto baud = narrow<std::uint32_t>(v);
    // 9600 is in the list, so it becomes baud and clears custom_baud. 10000 is not, so it goes to
    // custom_baud_value and baud keeps its former value.
    if (std::find(kStandardBauds.begin(), kStandardBauds.end(), baud) != kStandardBauds.end()) {
        s.baud = baud;
        s.custom_baud = false;
    } else {
        s.custom_baud = true;
        s.custom_baud_value = baud;
    }
}

// In the order the keys are applied.
const ConnKey kConnKeys[] = {
    IntKey{"connection", 0, 5, "connection must be 0..5", [](Cs& s, std::int64_t v) { s.conn_type = narrow<ConnType>(v); }},
    TextKey{"serial_port", [](Cs& s, const std::string& t) { s.serial_port = t; }},
    IntKey{"baud", 1, 100000000, "baud out of range", apply_baud},
    IntKey{"data_bits", 7, 8, "data_bits must be 7 or 8", [](Cs& s, std::int64_t v) { s.data_bits = narrow<std::uint8_t>(v); }},
    IntKey{"parity", 0, 2, "parity must be 0..2", [](Cs& s, std::int64_t v) { s.parity = narrow<Parity>(v); }},
    IntKey{"stop_bits", 1, 2, "stop_bits must be 1 or 2", [](Cs& s, std::int64_t v) { s.stop_bits = narrow<std::uint8_t>(v); }},
    IntKey{"mode", 0, 1, "mode must be 0 or 1", [](Cs& s, std::int64_t v) { s.mode = narrow<SerialMode>(v); }},
    IntKey{"remove_echo", INT64_MIN, INT64_MAX, "", [](Cs& s, std::int64_t v) { s.remove_echo = v != 0; }},
    IntKey{"response_timeout", 50, 100000, "response_timeout must be 50..100000",
           [](Cs& s, std::int64_t v) { s.response_timeout_ms = narrow<std::uint32_t>(v); }},
    IntKey{"delay_between_polls", 0, 1000, "delay_between_polls must be 0..1000",
           [](Cs& s, std::int64_t v) { s.delay_between_polls_ms = narrow<std::uint32_t>(v); }},
    TextKey{"ip_address", [](Cs& s, const std::string& t) { s.host = t; }},
    IntKey{"server_port", 1, 65535, "server_port must be 1..65535", [](Cs& s, std::int64_t v) { s.port = narrow<std::uint16_t>(v); }},
    IntKey{"connect_timeout", 100, 30000, "connect_timeout must be 100..30000",
           [](Cs& s, std::int64_t v) { s.connect_timeout_ms = narrow<std::uint32_t>(v); }},
    IntKey{"ip_version", INT64_MIN, INT64_MAX, "", [](Cs& s, std::int64_t v) { s.ipv6 = v == 6; }},
};

}  // namespace

// Each field is written as soon as its key passes, with no rollback. With baud 9600 and parity 7,
// the baud rate is set, parity ends the call with its error, and stop_bits is not looked at,
// whatever order the arguments came in.
Result<void, ControlError> validate_conn_set(ConnSettings& settings, const Json& args) {
    for (const ConnKey& key : kConnKeys) {
        if (const auto* text = std::get_if<TextKey>(&key)) {
            if (const Json* v = find_arg(args, text->name); v && v->is_string()) text->apply(settings, v->as_string());
            continue;
        }
        const auto& k = std::get<IntKey>(key);
        auto v = optional_int_arg(args, k.name);
        if (!v) return fail(v.error());
        // Two layers are unwrapped here: the Result held an error, handled above, and an empty
        // optional means the key is absent, so its field stays unchanged.
        if (!*v) continue;
        if (**v < k.lowest || **v > k.highest) return fail(ControlError{"bad_argument", k.message});
        k.apply(settings, **v);
    }
    return {};
}

}  // namespace kestrix
