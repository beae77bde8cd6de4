#include "app/master_app/executor.h"

#include "app/master_dialogs/error_counters_window.h"
#include "app/master_dialogs/traffic_window.h"
#include "app/master_func/function_window.h"
#include "app/master_func/tool_windows.h"

namespace kestrix {

void execute_action(MasterApp& app, GuiContext&, Action action) {
    switch (action.code) {
    case Action::FunctionDialog: open_function_dialog(app, action.byte_arg); return;
    case Action::TestCenter: open_test_center(app); return;
    case Action::AddressScan: open_address_scan(app); return;
    case Action::SlaveScan: open_slave_scan(app); return;
    case Action::Traffic: open_traffic_window(app); return;
    case Action::ErrorCounters: open_error_counters(app); return;
    default:
        // The other commands arrive with the command executor; until then they do nothing.
        return;
    }
}

}  // namespace kestrix
