/*
 * Joins the function dialog's state to the application. open_cell_write_dialog builds the state
 * from a table cell; function_dialog_content then draws it frame by frame and, after drawing,
 * carries out what the widgets asked for, while replies arrive through
 * function_dialog_reply_routine and change the same state.
 */
#include "app/master_func/function_window.h"

#include "app/master_app/executor.h"
#include "app/master_app/update.h"
#include "app/master_func/function_dialog_ui.h"
#include "app/master_func/function_value_file.h"
#include "app/master_func/tool_windows.h"
#include "core/model/entry.h"

namespace kestrix {

namespace {

const FileFilter kTextFiles{"Text files", {"txt"}};

}  // namespace

DialogEntry open_cell_write_dialog(const WindowEntry& window, std::uint64_t row,
                                   const std::optional<std::string>& typed_text) {
    const PollWindow& w = window.document.window;
    const ValueTable& table = w.table;
    // A row past the end of the format or scale list gets the default instead of reading out of
    // range.
    const DisplayFormat format = row < table.formats.size() ? table.formats[row] : DisplayFormat{0};
    const Scale scale = row < table.scales.size() ? table.scales[row] : Scale{};
    const bool coil_on = coil_edit_state(table, row, typed_text);
    // Added in 64 bits because row is 64 bits wide, then narrowed: a table at 100 and row 5 give
    // address 105.
    const auto address = static_cast<std::uint32_t>(std::uint64_t{table.address} + row);
    FunctionDialog d = cell_function_dialog(w.SlaveID, address, w.HexMode, format, scale,
                                            typed_text ? *typed_text : cell_edit_text(table, row), coil_on,
                                            table.function == 1 || table.function == 2);
    d.value_typed = typed_text.has_value();
    return DialogEntry(DialogKind::Function, std::make_unique<FunctionDialog>(std::move(d)));
}

bool function_dialog_content(DialogEntry& entry, DialogFrame& frame) {
    auto* state = entry.state_as<FunctionDialog>();
    if (!state) return false;
    FunctionDialog& d = *state;
    const std::uint32_t id = entry.id;
    // Refreshed before drawing, so the widgets work with the framing of the current connection
    // type even if it changed while the dialog was open.
    d.serial_framing = serial_framing_link(link_settings(frame.app).conn_type);
    AppToolHost host(frame.app);
    Platform& platform = frame.gui.platform;
    const FunctionDialogRequests requests = function_dialog_widgets(d, frame.enter);
    if (requests.send) send_function_request(d, host, id);
    if (requests.open_values) {
        // A cancelled file dialog gives no path, and the entries stay as they are.
        if (auto path = platform.file_dialog.open_file({"Open", {kTextFiles}, ""})) open_value_file(d, *path);
    }
    if (requests.save_values) {
        if (auto path = platform.file_dialog.save_file({"Save", {kTextFiles}, "values.txt"})) save_value_file(d, *path);
    }
    // A request whose link went away gets no reply: the dialog stops waiting for it.
    if (d.pending && !host.is_connected()) d.pending = false;
    return d.close_requested;
}

void function_dialog_reply_routine(MasterApp&, GuiContext&, DialogEntry& entry, const EngineEvent& event) {
    if (auto* state = entry.state_as<FunctionDialog>()) function_dialog_reply(*state, event);
}

}  // namespace kestrix
