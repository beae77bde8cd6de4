/*
 * Turns stored connection settings into editable dialog state and back into checked settings.
 * new_connection_state copies the settings and renders six of their numbers as text, so a field
 * can hold half-typed input while the dialog is open; check_connection later reads those texts
 * over the numbers in a copy of the settings. The functions at the end are lookups by connection
 * type or serial settings, which the window consults to choose its rows and advice.
 */
#include "app/master_dialogs/connection_setup.h"

#include <system_error>

#include "app/master_dialogs/fields.h"

namespace kestrix {

ConnectionDialog new_connection_state(const Settings& settings, std::vector<std::string> serial_ports) {
    const ConnSettings& c = settings.conn;
    ConnectionDialog d;
    d.conn = c;
    d.host_history = settings.host_history;
    d.serial_ports = std::move(serial_ports);
    d.response_timeout_text = std::to_string(c.response_timeout_ms);
    d.delay_text = std::to_string(c.delay_between_polls_ms);
    d.port_text = std::to_string(c.port);
    d.connect_timeout_text = std::to_string(c.connect_timeout_ms);
    d.custom_baud_text = std::to_string(c.custom_baud_value);
    d.rts_delay_text = std::to_string(c.rts_delay_ms);
    return d;
}

std::vector<std::string> list_serial_ports(const std::filesystem::path& tty_class) {
    namespace fs = std::filesystem;
    std::vector<std::string> ports;
    std::error_code ec;
    // The error_code overload is used so that a missing or unreadable folder gives an empty list
    // instead of an exception.
    fs::directory_iterator it(tty_class, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return {};
        std::error_code link_ec;
        // symlink_status looks at the "device" entry itself, not at its target, so a link counts
        // even when its target does not resolve. The separate link_ec keeps an entry without
        // "device" from disturbing the loop's own ec.
        if (fs::exists(fs::symlink_status(it->path() / "device", link_ec)))
            ports.push_back("/dev/" + it->path().filename().string());
    }
    return ports;
}

Result<ConnSettings, std::string> check_connection(const ConnectionDialog& d) {
    // Starting from the working copy keeps the numbers of rows that do not apply: for a serial
    // connection c.port stays as stored, whatever port_text holds.
    ConnSettings c = d.conn;
    const bool network = c.conn_type != ConnType::serial;
    using Store = void (*)(ConnSettings&, std::int64_t);
    // text refers into the dialog, so the table must not outlive this call. The lambdas capture
    // nothing, which lets them convert to the plain function pointer Store.
    struct Field {
        bool applies;
        const std::string& text;
        std::int64_t lo;
        std::int64_t hi;
        Store store;
    };
    // In check order; the network and the serial fields never apply together.
    const Field fields[] = {
        {true, d.response_timeout_text, 50, 100000,
         [](ConnSettings& s, std::int64_t v) { s.response_timeout_ms = static_cast<std::uint32_t>(v); }},
        {true, d.delay_text, 0, 1000,
         [](ConnSettings& s, std::int64_t v) { s.delay_between_polls_ms = static_cast<std::uint32_t>(v); }},
        {network, d.port_text, 1, 65535,
         [](ConnSettings& s, std::int64_t v) { s.port = static_cast<std::uint16_t>(v); }},
        {network, d.connect_timeout_text, 100, 30000,
         [](ConnSettings& s, std::int64_t v) { s.connect_timeout_ms = static_cast<std::uint32_t>(v); }},
        {!network && c.custom_baud, d.custom_baud_text, 1, 100000000,
         [](ConnSettings& s, std::int64_t v) { s.custom_baud_value = static_cast<std::uint32_t>(v); }},
        {!network, d.rts_delay_text, 0, 100,
         [](ConnSettings& s, std::int64_t v) { s.rts_delay_ms = static_cast<std::uint32_t>(v); }},
    };
    for (const Field& f : fields) {
        // The text of a field that does not apply is not even read, so bad input left in a hidden
        // row cannot block OK.
        if (!f.applies) continue;
        auto v = read_int_field(f.text, f.lo, f.hi);
        if (!v) return fail(std::move(v.error()));
        // The range check comes first, which makes the narrowing casts lossless: a port of at most
        // 65535 fits its 16 bits.
        f.store(c, *v);
    }
    // The limit counts bytes, not characters: 990 pass, 991 fail. An empty host passes here.
    if (network && c.host.size() > kMaxHostBytes) return fail(std::string("The address is too long."));
    return c;
}

std::string_view conn_type_name(ConnType type) {
    const auto t = code_of(type);
    static constexpr std::array<std::string_view, kConnTypeCount> kNames{
        "Serial Port", "Modbus TCP/IP", "Modbus UDP/IP", "RTU/ASCII over TCP/IP",
        "RTU/ASCII over UDP/IP", "Modbus TCP Security"};
    return t < kConnTypeCount ? kNames[t] : std::string_view("?");
}

// The upper bound relies on tls having the highest code; a code past it gets no network rows.
bool shows_network_rows(ConnType t) { return t != ConnType::serial && t <= ConnType::tls; }
bool shows_serial_rows(ConnType t) { return t == ConnType::serial; }
bool shows_mode_row(ConnType t) { return is_serial_line(t); }
bool shows_tls_rows(ConnType t) { return t == ConnType::tls; }

std::optional<std::string_view> rtu_data_bits_advice(const ConnSettings& c) {
    if (c.mode == SerialMode::rtu && c.data_bits == 7) return "RTU requires 8 data bits; 7 data bits apply to ASCII only.";
    return std::nullopt;
}

std::optional<std::string_view> stop_bits_advice(const ConnSettings& c) {
    if (c.parity == Parity::none && c.stop_bits == 1)
        return "8N1 is not conformant to the Modbus serial specification (2 stop bits required "
               "without parity).";
    return std::nullopt;
}

}  // namespace kestrix
