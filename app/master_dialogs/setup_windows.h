// The setup dialogs as windows: Page Setup, Grid Sizing, Log Setup and Excel Log Setup;
// their content routines for the dialog table, and the commands that open them.
//
// Log Setup and Excel Log Setup ask inside the dialog before a typed path would empty
// or replace an existing file; a path chosen with Browse was asked about by the file
// dialog, and "Append to file" loses nothing.
#pragma once

#include <cstdint>

#include "app/master_app/master_app.h"
#include "app/master_dialogs/dialog_host.h"
#include "app/master_dialogs/setup_dialogs.h"

namespace kestrix {

// Content routines of the kinds 24, 22, 13 and 14; true closes the entry.
bool page_setup_content(DialogEntry& entry, DialogFrame& frame);
bool grid_sizing_content(DialogEntry& entry, DialogFrame& frame);
bool log_setup_content(DialogEntry& entry, DialogFrame& frame);
bool excel_log_setup_content(DialogEntry& entry, DialogFrame& frame);

// The "Log mode" row: "Each read" / "Fixed interval" and, in fixed-interval mode, the
// seconds between lines (1 to 3600).
void log_mode_row(const char* label, std::uint32_t& each_read, std::uint32_t& rate);

// The command executor's part for Action::Log, LogOff, ExcelLog, ExcelLogOff,
// GridSizing and PageSetup. All but PageSetup act on the active window and do nothing
// without one; ExcelLog refuses windows that do not read (function codes 1 to 4) with
// "Only read functions are supported." under "Excel Log".
void execute_setup_command(MasterApp& app, Action command);

}  // namespace kestrix
