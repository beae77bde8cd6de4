/*
 * Talks to the desktop portal over a private D-Bus connection to read the colour scheme and to run
 * the portal's file chooser. The connection is opened on first use and then shared by both calls.
 * A chooser request names its reply object in advance, subscribes to that object's Response
 * signal, sends the call, then waits in a poll loop and turns the returned file URIs into paths.
 * An absent optional means that the portal gave no usable answer; an empty list means a cancelled
 * dialog or a result without usable paths.
 */
#include "app/gui/platform/portal.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace kestrix {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr int kQuickCallMs = 1000;   // settings read; the file chooser's call returns at once
// Limits only the call that returns the request handle; the user's own choosing time is not
// bounded by it.
constexpr int kChooserCallMs = 10000;

// An empty variable counts as unset. The fallback needs an absolute runtime directory with a real
// socket in it: "/run/user/1000" gives "unix:path=/run/user/1000/bus". With neither there is no
// bus to try.
std::optional<std::string> session_bus_address() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return std::string(a);
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') {
        const std::string socket = std::string(run) + "/bus";
        struct stat st {};
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
    }
    return std::nullopt;
}

// Frees a message when it goes out of scope.
struct Message {
    // Owned reference, or null. Copying is deleted because two owners would unref the same message
    // twice.
    DBusMessage* m = nullptr;
    explicit Message(DBusMessage* msg = nullptr) : m(msg) {}
    ~Message() {
        if (m) dbus_message_unref(m);
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    explicit operator bool() const { return m != nullptr; }
};

// libdbus needs an error initialised before use and freed afterwards; the pair is tied to scope so
// that early returns keep to it.
struct Error {
    DBusError e;
    Error() { dbus_error_init(&e); }
    ~Error() { dbus_error_free(&e); }
    bool set() const { return dbus_error_is_set(&e); }
};

// ---- writing the options dictionary (a{sv}) ----

void append_string(DBusMessageIter* it, const std::string& s) {
    const char* p = s.c_str();
    // For strings libdbus takes the address of the char pointer, not the pointer itself, and
    // copies the bytes into the message.
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}

// Writes one key and its variant value. `fill` must append exactly one value of the type
// `signature` names. Containers close innermost first, as libdbus requires, and a dict entry is
// opened with a null signature because its types follow from its contents.
template <class Fill>
void dict_entry(DBusMessageIter* dict, const char* key, const char* signature, Fill&& fill) {
    DBusMessageIter entry, variant;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    fill(&variant);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(dict, &entry);
}

void string_entry(DBusMessageIter* dict, const char* key, const std::string& value) {
    dict_entry(dict, key, "s", [&](DBusMessageIter* v) { append_string(v, value); });
}

void bool_entry(DBusMessageIter* dict, const char* key, bool value) {
    dict_entry(dict, key, "b", [&](DBusMessageIter* v) {
        // A D-Bus boolean is read through a pointer to the 32-bit dbus_bool_t, so the address of a
        // C++ bool would not do.
        dbus_bool_t b = value ? TRUE : FALSE;
        dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &b);
    });
}

// filters: a(sa(us)), each pattern as (0, "*.ext").
void filters_entry(DBusMessageIter* dict, const std::vector<FileFilter>& filters) {
    dict_entry(dict, "filters", "a(sa(us))", [&](DBusMessageIter* v) {
        DBusMessageIter list;
        dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "(sa(us))", &list);
        for (const FileFilter& f : filters) {
            DBusMessageIter filter, patterns;
            dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &filter);
            append_string(&filter, f.name);
            dbus_message_iter_open_container(&filter, DBUS_TYPE_ARRAY, "(us)", &patterns);
            for (const std::string& ext : f.extensions) {
                DBusMessageIter pattern;
                dbus_message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &pattern);
                // Pattern kind 0 marks a glob; the extension "mbp" goes out as (0, "*.mbp").
                dbus_uint32_t glob = 0;
                dbus_message_iter_append_basic(&pattern, DBUS_TYPE_UINT32, &glob);
                append_string(&pattern, "*." + ext);
                dbus_message_iter_close_container(&patterns, &pattern);
            }
            dbus_message_iter_close_container(&filter, &patterns);
            dbus_message_iter_close_container(&list, &filter);
        }
        dbus_message_iter_close_container(v, &list);
    });
}

// ---- reading ----

// Steps into nested variants.
void unwrap_variants(DBusMessageIter* it) {
    while (dbus_message_iter_get_arg_type(it) == DBUS_TYPE_VARIANT) {
        DBusMessageIter inner;
        dbus_message_iter_recurse(it, &inner);
        *it = inner;
    }
}

// The "uris" entry of the Response signal's results (a{sv}).
std::vector<std::string> uris_of_results(DBusMessageIter* results) {
    std::vector<std::string> uris;
    if (dbus_message_iter_get_arg_type(results) != DBUS_TYPE_ARRAY) return uris;
    DBusMessageIter dict;
    dbus_message_iter_recurse(results, &dict);
    for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&dict, &entry);
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        // Moves on from the key to its value; an entry that has no value is skipped.
        if (std::string_view(key) != "uris" || !dbus_message_iter_next(&entry)) continue;
        unwrap_variants(&entry);
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_ARRAY) continue;
        DBusMessageIter list;
        dbus_message_iter_recurse(&entry, &list);
        for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING; dbus_message_iter_next(&list)) {
            const char* uri = nullptr;
            dbus_message_iter_get_basic(&list, &uri);
            uris.emplace_back(uri);
        }
    }
    return uris;
}

// Value of one hex digit in either case, -1 for any other character, which the URI decoder uses to
// recognise a malformed escape.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The object path segment of a bus name: ":1.42" gives "1_42".
std::string sender_segment(std::string_view unique_name) {
    std::string out;
    for (char c : unique_name) {
        if (c == ':') continue;
        out.push_back(c == '.' ? '_' : c);
    }
    return out;
}

}  // namespace

std::optional<std::string> path_of_file_uri(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (!uri.starts_with(scheme)) return std::nullopt;
    uri.remove_prefix(scheme.size());
    // An authority (host) part ends at the first slash: "file://localhost/a".
    const auto slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    uri.remove_prefix(slash);
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        // An escape needs two more characters after the percent sign. One that is cut short or has
        // non-hex digits stays in the path as written.
        if (uri[i] == '%' && i + 2 < uri.size()) {
            const int hi = hex_digit(uri[i + 1]);
            const int lo = hex_digit(uri[i + 2]);
            if (hi >= 0 && lo >= 0) {
                const char c = static_cast<char>(hi * 16 + lo);
                // A zero byte would end the path early in any C call, so the whole URI is refused.
                if (c == '\0') return std::nullopt;
                path.push_back(c);
                i += 2;
                continue;
            }
        }
        path.push_back(uri[i]);
    }
    return path;
}

// Owns the private connection. libdbus wants a private connection closed before its last reference
// is dropped, so the order of the two calls matters.
struct PortalClient::Bus {
    DBusConnection* conn = nullptr;
    std::string unique_name;
    ~Bus() {
        if (conn) {
            dbus_connection_close(conn);
            dbus_connection_unref(conn);
        }
    }
};

PortalClient::PortalClient(std::optional<std::string> bus_address, int cancel_fd)
    : address_(std::move(bus_address)), cancel_fd_(cancel_fd) {}
// Defined here, where Bus is a complete type and can be destroyed.
PortalClient::~PortalClient() = default;

// Connects on the first call and remembers the outcome, failure included: after a failed attempt
// later calls return null at once rather than trying again. An address given to the constructor
// takes the place of the session's.
PortalClient::Bus* PortalClient::bus() {
    if (tried_) return bus_.get();
    tried_ = true;
    const std::optional<std::string> address = address_ ? address_ : session_bus_address();
    if (!address) return nullptr;
    Error error;
    DBusConnection* conn = dbus_connection_open_private(address->c_str(), &error.e);
    if (!conn) return nullptr;
    // Ownership is taken before registration, so a failed registration still closes the connection
    // on return.
    auto bus = std::make_unique<Bus>();
    bus->conn = conn;
    // libdbus can end the process when a bus connection drops; turned off so that losing the bus
    // costs only the portal.
    dbus_connection_set_exit_on_disconnect(conn, FALSE);
    if (!dbus_bus_register(conn, &error.e)) return nullptr;
    const char* name = dbus_bus_get_unique_name(conn);
    bus->unique_name = name ? name : "";
    bus_ = std::move(bus);
    return bus_.get();
}

// Blocks for at most kQuickCallMs. No bus, no reply, a value of another type or a number other
// than 1 and 2 all give nothing, meaning no known preference.
std::optional<bool> PortalClient::prefers_dark() {
    Bus* b = bus();
    if (!b) return std::nullopt;
    Message call(dbus_message_new_method_call(kPortalName, kPortalPath, "org.freedesktop.portal.Settings", "Read"));
    if (!call) return std::nullopt;
    const char* ns = "org.freedesktop.appearance";
    const char* key = "color-scheme";
    dbus_message_append_args(call.m, DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
    Error error;
    Message reply(dbus_connection_send_with_reply_and_block(b->conn, call.m, kQuickCallMs, &error.e));
    if (!reply) return std::nullopt;
    DBusMessageIter it;
    if (!dbus_message_iter_init(reply.m, &it)) return std::nullopt;
    // The value can arrive as a variant inside a variant, so every layer is removed before the
    // type check.
    unwrap_variants(&it);
    if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32) return std::nullopt;
    dbus_uint32_t scheme = 0;
    dbus_message_iter_get_basic(&it, &scheme);
    if (scheme == 1) return true;   // prefer dark
    if (scheme == 2) return false;  // prefer light
    return std::nullopt;
}

// Blocks until the user answers, the portal or bus goes away, or the cancel descriptor fires. Not
// reentrant by design of the wait: it pops and drops every message on the shared connection that
// isn't its own.
std::optional<std::vector<std::string>> PortalClient::choose_files(FileDialogMode mode, const FileDialogRequest& request) {
    Bus* b = bus();
    if (!b) return std::nullopt;
    // Process id and counter keep request paths distinct. With pid 4711, a count of 1 and the bus
    // name ":1.42", the handle ends in "/request/1_42/kestrix4711_1".
    const std::string token = "kestrix" + std::to_string(::getpid()) + "_" + std::to_string(++requests_);
    std::string handle = std::string(kPortalPath) + "/request/" + sender_segment(b->unique_name) + "/" + token;

    // Listen for the answer before asking, so that a quick one is not missed.
    auto match_rule = [](const std::string& path) {
        return "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='" + path + "'";
    };
    Error error;
    // A portal that goes away without answering ends the wait too.
    std::vector<std::string> matches{match_rule(handle), std::string("type='signal',sender='org.freedesktop.DBus',"
                                                                      "member='NameOwnerChanged',arg0='") +
                                                              kPortalName + "'"};
    for (const std::string& rule : matches) {
        // Passing an error makes libdbus wait for the bus to confirm the rule, so it is in force
        // before the dialog is asked for.
        dbus_bus_add_match(b->conn, rule.c_str(), &error.e);
        if (error.set()) return std::nullopt;
    }
    // Takes the rules off again on every return below. It refers to the vector rather than copying
    // it, so a rule added later is removed too.
    struct RemoveMatches {
        DBusConnection* conn;
        std::vector<std::string>& rules;
        ~RemoveMatches() {
            for (const std::string& r : rules) dbus_bus_remove_match(conn, r.c_str(), nullptr);
        }
    } remove{b->conn, matches};

    const bool save = mode == FileDialogMode::save;
    Message call(dbus_message_new_method_call(kPortalName, kPortalPath, "org.freedesktop.portal.FileChooser",
                                              save ? "SaveFile" : "OpenFile"));
    if (!call) return std::nullopt;
    DBusMessageIter args, dict;
    dbus_message_iter_init_append(call.m, &args);
    append_string(&args, "");  // no parent window
    append_string(&args, request.title);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    // Must be the same token that ends `handle`, or the portal would answer on a path not being
    // listened to.
    string_entry(&dict, "handle_token", token);
    bool_entry(&dict, "modal", true);
    // Sent for opening only; open_many is the one mode that lets the user pick several files.
    if (!save) bool_entry(&dict, "multiple", mode == FileDialogMode::open_many);
    if (save && !request.suggested_name.empty()) string_entry(&dict, "current_name", request.suggested_name);
    if (!request.filters.empty()) filters_entry(&dict, request.filters);
    dbus_message_iter_close_container(&args, &dict);

    Error call_error;
    Message reply(dbus_connection_send_with_reply_and_block(b->conn, call.m, kChooserCallMs, &call_error.e));
    if (!reply) return std::nullopt;  // no portal, or it has no file chooser
    const char* returned = nullptr;
    if (dbus_message_get_args(reply.m, nullptr, DBUS_TYPE_OBJECT_PATH, &returned, DBUS_TYPE_INVALID) && returned &&
        handle != returned) {
        // An older portal picks its own request path.
        handle = returned;
        // Added to `matches` so that the guard above removes this rule as well.
        matches.push_back(match_rule(handle));
        dbus_bus_add_match(b->conn, matches.back().c_str(), nullptr);
    }

    // No deadline: the user takes the time they need. A lost bus ends the wait, and so
    // does the cancel descriptor, which closes the request (the portal's dialog goes).
    int bus_fd = -1;
    if (!dbus_connection_get_unix_fd(b->conn, &bus_fd)) return std::nullopt;
    for (;;) {
        // Empty the queue before polling: the blocking call may already have read the answer off
        // the socket, and poll would then sleep although it is here.
        while (DBusMessage* raw = dbus_connection_pop_message(b->conn)) {
            Message m(raw);
            if (dbus_message_is_signal(m.m, "org.freedesktop.DBus", "NameOwnerChanged")) {
                const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
                // An empty new owner means the portal left the bus. A non-empty one, as when the
                // portal has just started, is ignored and the wait goes on.
                if (dbus_message_get_args(m.m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner,
                                          DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID) &&
                    new_owner && *new_owner == '\0') {
                    return std::nullopt;
                }
                continue;
            }
            if (!dbus_message_is_signal(m.m, "org.freedesktop.portal.Request", "Response")) continue;
            const char* path = dbus_message_get_path(m.m);
            // Skips an answer that belongs to another request, such as an earlier one.
            if (!path || handle != path) continue;
            DBusMessageIter it;
            if (!dbus_message_iter_init(m.m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32) {
                return std::vector<std::string>{};
            }
            dbus_uint32_t response = 2;
            dbus_message_iter_get_basic(&it, &response);
            // Zero is the only code for a completed choice; the results dictionary follows it as
            // the second argument.
            if (response != 0 || !dbus_message_iter_next(&it)) return std::vector<std::string>{};  // cancelled
            std::vector<std::string> paths;
            for (const std::string& uri : uris_of_results(&it)) {
                // URIs that name no local file are dropped, so fewer paths than chosen entries may
                // come back.
                if (auto p = path_of_file_uri(uri)) paths.push_back(std::move(*p));
            }
            return paths;
        }
        // Anything still queued for sending must leave before a poll without a time limit.
        dbus_connection_flush(b->conn);
        // With no cancel descriptor (negative) only the first entry is passed to poll.
        pollfd watched[2] = {{bus_fd, POLLIN, 0}, {cancel_fd_, POLLIN, 0}};
        // A signal that interrupts poll is no failure; the loop just goes round again.
        if (::poll(watched, cancel_fd_ >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) return std::nullopt;
        // Any event counts, including a hang-up or error on the descriptor, not just readable
        // data.
        if (cancel_fd_ >= 0 && watched[1].revents != 0) {
            Message close(dbus_message_new_method_call(kPortalName, handle.c_str(), "org.freedesktop.portal.Request", "Close"));
            if (close) {
                // Nobody waits for a reply, since the function returns right after the flush.
                dbus_message_set_no_reply(close.m, TRUE);
                dbus_connection_send(b->conn, close.m, nullptr);
                dbus_connection_flush(b->conn);
            }
            return std::vector<std::string>{};
        }
        // Timeout 0 because poll has done the waiting; this moves what has arrived into the queue
        // that the next pass empties.
        if (!dbus_connection_read_write(b->conn, 0)) return std::nullopt;
    }
}

}  // namespace kestrix
