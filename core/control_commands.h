// The control commands, in groups. Each group lists its commands in one
// table; dispatch_command looks a name up in every group's table, so a new
// command is one entry in its group's table and a new group one line in the
// list of groups (control_commands.cpp).
#pragma once

#include <span>
#include <string_view>

#include "core/control_api.h"

namespace kestrix {

using ControlCommandFn = Result<Json, ControlError> (*)(ControlApi& api, const Json& args);

struct ControlCommand {
    std::string_view name;
    ControlCommandFn run;
};

using ControlCommandTable = std::span<const ControlCommand>;

// app.capabilities, app.version, app.subscribe, app.quit
ControlCommandTable app_commands();
// conn.open, conn.close, conn.state, conn.set, conn.get
ControlCommandTable conn_commands();
// traffic.show, traffic.close, traffic.get
ControlCommandTable traffic_commands();
// doc.new_read_coils ... doc.new_write_registers, doc.close
ControlCommandTable doc_commands();

// "unknown command {}"
ControlError unknown_command(std::string_view name);

}  // namespace kestrix
