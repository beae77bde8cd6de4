/*
 * Finds the handler for a command name and runs it, and supplies the handlers of the app, conn and
 * traffic groups. dispatch_command walks the group tables, hands the handler the ControlApi and
 * the JSON arguments, and returns its result unchanged. The handlers here keep no state of their
 * own: they work on the engine, connection settings and traffic reached through the ControlApi.
 * Those with nothing to report answer JSON null.
 */
#include "core/control/control_commands.h"

#include "core/base/version.h"
#include "core/control/control_args.h"
#include "core/control/control_conn.h"
#include "core/settings/settings.h"

namespace kestrix {

// The dot is part of the test: "colors.x" is answered with "colors.x", while "colors" gives
// "unknown command colors".
ControlError unknown_command(std::string_view name) {
    // The colour group has always answered an unknown name with the name alone.
    if (name.starts_with("colors.")) return {"unsupported", std::string(name)};
    return {"unsupported", "unknown command " + std::string(name)};
}

namespace {

// Every group of commands.
constexpr ControlCommandTable (*kGroups[])() = {
    app_commands,
    conn_commands,
    traffic_commands,
    doc_commands,
    doc_file_commands,
    doc_property_commands,
    value_commands,
    color_commands,
    tool_commands,
};

}  // namespace

// Names are compared whole and with case. The first match wins, so a name listed in two groups
// would run the handler of the group that stands earlier in kGroups.
Result<Json, ControlError> dispatch_command(ControlApi& api, const std::string& cmd, const Json& args) {
    for (auto group : kGroups)
        for (const ControlCommand& c : group())
            if (c.name == cmd) return c.run(api, args);
    return fail(unknown_command(cmd));
}

// ---- application ----

namespace {

Result<Json, ControlError> app_capabilities(ControlApi&, const Json&) {
    Json list = Json::array();
    for (const char* c : {"conn", "doc", "colors", "testcenter", "scan", "log", "traffic"}) list.push_back(c);
    return list;
}

Result<Json, ControlError> app_version(ControlApi&, const Json&) { return Json(program_version()); }

Result<Json, ControlError> app_subscribe(ControlApi& api, const Json& args) {
    // Anything but a JSON false subscribes.
    api.subscribe(flag_arg(args, "on", true));
    return Json(nullptr);
}

Result<Json, ControlError> app_quit(ControlApi& api, const Json&) {
    api.request_quit();
    return Json(nullptr);
}

constexpr ControlCommand kAppCommands[] = {
    {"app.capabilities", app_capabilities},
    {"app.version", app_version},
    {"app.subscribe", app_subscribe},
    {"app.quit", app_quit},
};

// ---- connection ----

Result<Json, ControlError> conn_open(ControlApi& api, const Json&) {
    // An open connection is left as it is; changing to other settings takes a conn.close first.
    if (is_connected(api.engine())) return fail(ControlError{"already_open", "connection is already open"});
    auto opened = connect(api.engine(), api.conn_settings());
    // The failure text is used twice: connection_error_code picks the code from its words, and the
    // text itself becomes the message.
    if (!opened) return fail(ControlError{std::string(connection_error_code(opened.error())), opened.error()});
    return Json(nullptr);
}

// There is no test for an open connection, so closing one that is already closed is answered with
// null too.
Result<Json, ControlError> conn_close(ControlApi& api, const Json&) {
    disconnect(api.engine());
    return Json(nullptr);
}

Result<Json, ControlError> conn_state(ControlApi& api, const Json&) {
    return Json(is_connected(api.engine()) ? "open" : "closed");
}

// Edits the settings in place and does not reconnect. Values set while a connection is open are
// handed to connect at the next conn.open.
Result<Json, ControlError> conn_set(ControlApi& api, const Json& args) {
    auto r = validate_conn_set(api.conn_settings(), args);
    if (!r) return fail(r.error());
    return Json(nullptr);
}

Result<Json, ControlError> conn_get(ControlApi& api, const Json&) { return conn_settings_to_json(api.conn_settings()); }

constexpr ControlCommand kConnCommands[] = {
    {"conn.open", conn_open}, {"conn.close", conn_close}, {"conn.state", conn_state},
    {"conn.set", conn_set},   {"conn.get", conn_get},
};

// ---- traffic ----

Result<Json, ControlError> traffic_nothing(ControlApi&, const Json&) { return Json(nullptr); }

Result<Json, ControlError> traffic_get(ControlApi& api, const Json&) {
    Json lines = Json::array();
    for (const TrafficEntry& e : traffic_snapshot(api.traffic())) lines.push_back(format_traffic_line(e));
    return lines;
}

constexpr ControlCommand kTrafficCommands[] = {
    {"traffic.show", traffic_nothing},
    {"traffic.close", traffic_nothing},
    {"traffic.get", traffic_get},
};

}  // namespace

// The span points into a constant with static storage, so it stays valid after the call returns.
ControlCommandTable app_commands() { return kAppCommands; }
ControlCommandTable conn_commands() { return kConnCommands; }
ControlCommandTable traffic_commands() { return kTrafficCommands; }

}  // namespace kestrix
