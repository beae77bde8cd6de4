// The dialog table: one row per DialogKind, in code order. A dialog module replaces its
// kind's row with its own title, content routine and (for one-shot requests) reply
// routine.
#include <array>

#include "app/cell_dlgs/cell_dialogs.h"
#include "app/chart_ui/chart_window.h"
#include "app/master_dialogs/connection_setup_window.h"
#include "app/master_dialogs/definition_window.h"
#include "app/master_dialogs/dialog_host.h"
#include "app/master_dialogs/enter_value_window.h"
#include "app/master_dialogs/error_counters_window.h"
#include "app/master_dialogs/message_box.h"
#include "app/master_dialogs/set_all_window.h"
#include "app/master_dialogs/setup_windows.h"
#include "app/master_dialogs/strings_window.h"
#include "app/master_dialogs/traffic_window.h"
#include "app/master_func/function_window.h"
#include "app/master_func/tool_windows.h"

namespace kestrix {

namespace {

// Lookup indexes this array by the kind's code and never compares the kind field, so a row's
// position decides which kind it serves: EnterValue has code 5 and must stay at index 5. A row
// moved or inserted out of order would give the kinds after it another kind's title and routines.
// The size is fixed by kDialogKindCount: one row too many does not compile, but one too few does,
// and leaves a last row with an empty title and a null content routine. A new kind therefore needs
// its enumerator, the count and its row changed together.
const std::array<DialogKindRow, kDialogKindCount> kDialogTable{{
    {DialogKind::MessageBox, "Message", message_box_window, nullptr},
    {DialogKind::Hint, "Hint", hint_content, nullptr},
    {DialogKind::SaveChanges, "Save changes", save_changes_content, nullptr},
    {DialogKind::ConnectionSetup, "Connection Setup", connection_setup_content, nullptr},
    {DialogKind::Definition, "Read/Write Definition", definition_content, nullptr},
    {DialogKind::EnterValue, "Enter Value", enter_value_content, nullptr},
    {DialogKind::SetAll, "Set for all windows", set_all_content, nullptr},
    {DialogKind::Function, "Function", function_dialog_content, function_dialog_reply_routine},
    {DialogKind::TestCenter, "Test Center", test_center_window, test_center_reply_routine},
    {DialogKind::AddressScan, "Address Scan", address_scan_window, address_scan_reply_routine},
    {DialogKind::SlaveScan, "Slave Scan", slave_scan_window, slave_scan_reply_routine},
    {DialogKind::Traffic, "Communication Traffic", traffic_window, nullptr},
    {DialogKind::ErrorCounters, "Error Counters", error_counters_window, nullptr},
    {DialogKind::LogSetup, "Log Setup", log_setup_content, nullptr},
    {DialogKind::ExcelLogSetup, "Excel Log Setup", excel_log_setup_content, nullptr},
    {DialogKind::Chart, "Real Time Chart", chart_window_content, nullptr},
    {DialogKind::Strings, "Strings - ", strings_view_content, nullptr},
    {DialogKind::Scaling, "Scaling", scaling_content, nullptr},
    {DialogKind::ValueNames, "Value Names", value_names_content, nullptr},
    {DialogKind::Colors, "Colors", colors_content, nullptr},
    {DialogKind::BinaryNames, "Binary Names", binary_names_content, nullptr},
    {DialogKind::Font, "Font", font_content, nullptr},
    {DialogKind::GridSizing, "Grid Sizing", grid_sizing_content, nullptr},
    {DialogKind::OverwriteOld, "Save", overwrite_old_content, nullptr},
    {DialogKind::PageSetup, "Page Setup", page_setup_content, nullptr},
}};

}  // namespace

// The subscript has no range check, so the kind's code must be below kDialogKindCount. The
// reference points into a constant table that lives as long as the program, so callers may keep it
// across frames.
const DialogKindRow& dialog_kind_row(DialogKind kind) { return kDialogTable[dialog_kind_code(kind)]; }

}  // namespace kestrix
