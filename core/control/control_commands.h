// The control commands, in groups. Each group lists its commands in one
// table; dispatch_command looks a name up in every group's table, so a new
// command is one entry in its group's table and a new group one line in the
// list of groups (control_commands.cpp).
#pragma once

#include <span>
#include <string_view>

#include "core/control/control_api.h"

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
// doc.open, doc.save, doc.export_csv
ControlCommandTable doc_file_commands();
// doc.rows, doc.counts, doc.read_write_disabled, doc.read_write_once,
// doc.get_name, doc.set_name, doc.get_format, doc.set_format, doc.format_all,
// doc.read_result, and doc.show, doc.resize_window, doc.resize_columns,
// doc.enable_refresh (no effect)
ControlCommandTable doc_property_commands();
// doc.byte_order, doc.get, doc.set, doc.stage, doc.write_coil,
// doc.write_register, doc.write_coils, doc.write_registers, doc.write_result
ControlCommandTable value_commands();
// colors.set_color, colors.set_rules, colors.set_compares, colors.clear,
// colors.update_cell
ControlCommandTable color_commands();
// log.start, log.stop, scan.address, scan.slave, testcenter.send
ControlCommandTable tool_commands();

// The failure of a name no group knows: unsupported "unknown command {}", or
// for a colors. name, unsupported with the name alone.
ControlError unknown_command(std::string_view name);

}  // namespace kestrix
