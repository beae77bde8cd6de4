#include "app/master_app/executor.h"

#include "app/cell_dlgs/cell_dialogs.h"
#include "app/master_dialogs/connection_setup_window.h"
#include "app/master_dialogs/definition_window.h"
#include "app/master_dialogs/error_counters_window.h"
#include "app/master_dialogs/set_all_window.h"
#include "app/master_dialogs/setup_windows.h"
#include "app/master_dialogs/strings_window.h"
#include "app/master_dialogs/traffic_window.h"
#include "app/master_func/tool_windows.h"

namespace kestrix {

void execute_action(MasterApp& app, GuiContext&, Action action) {
    switch (action.code) {
    case Action::TestCenter: open_test_center(app); return;
    case Action::AddressScan: open_address_scan(app); return;
    case Action::SlaveScan: open_slave_scan(app); return;
    case Action::Traffic: open_traffic_window(app); return;
    case Action::ErrorCounters: open_error_counters(app); return;
    case Action::Connect: push_dialog(app, new_connection_dialog(app)); return;
    case Action::Definition: open_definition_dialog(app); return;
    case Action::SetSlaveIdAll: push_dialog(app, new_set_all_dialog(true)); return;
    case Action::SetScanRateAll: push_dialog(app, new_set_all_dialog(false)); return;
    case Action::Strings: open_strings_view(app); return;
    case Action::BinaryNames:
    case Action::Colors:
    case Action::Scaling:
    case Action::ValueNames:
    case Action::Font: execute_cell_command(app, action); return;
    case Action::Log:
    case Action::LogOff:
    case Action::ExcelLog:
    case Action::ExcelLogOff:
    case Action::GridSizing:
    case Action::PageSetup: execute_setup_command(app, action); return;
    default:
        // The other commands arrive with the command executor; until then they do nothing.
        return;
    }
}

}  // namespace kestrix
