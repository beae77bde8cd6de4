/*
 * Reads a poll window's settings into one definition and stores a definition back. Storing works
 * from the inside out: first the value table is rebuilt or resized, then the window's fields
 * follow, and last the engine's poll, which for a write function needs the finished table.
 */
#include "app/master_app/window_definition.h"

#include "core/comm/engine.h"
#include "core/model/table.h"

namespace kestrix {

DefinitionUpdate window_definition(const PollWindow& w) {
    DefinitionUpdate d;
    d.slave_id = w.SlaveID;
    d.function = w.table.function;
    d.address = static_cast<std::uint16_t>(w.table.address);
    d.quantity = static_cast<std::uint16_t>(w.table.quantity);
    d.enron = w.EnronMode;
    d.scan_rate_ms = w.ScanRate;
    d.enabled = w.Enable;
    d.stop_on_error = w.StopOnError;
    return d;
}

void update_window_definition(MasterApp& app, std::uint32_t window_id, const DefinitionUpdate& d) {
    WindowEntry* entry = find_window(app, window_id);
    if (!entry) return;
    PollDocument& doc = entry->document;
    PollWindow& w = doc.window;
    ValueTable& table = w.table;
    // Compared before the table changes. Going from function 3 to 4 stays with registers and keeps
    // the rows; going from 3 to 1 crosses to bits and rebuilds the table.
    const bool other_kind = is_bit_function(table.function) != is_bit_function(d.function);
    if (other_kind || w.EnronMode != d.enron) {
        table = new_value_table(d.function, d.address, d.quantity, d.enron);
    } else {
        // Taken before resize_table, which receives the new function; asked afterwards, the change
        // could go unnoticed and old values would stay.
        const bool function_changed = table.function != d.function;
        resize_table(table, d.function, d.address, d.quantity, d.enron);
        if (function_changed) std::fill(table.values.begin(), table.values.end(), 0);
        normalise_formats(table);
    }
    w.SlaveID = d.slave_id;
    w.EnronMode = d.enron;
    w.ScanRate = d.scan_rate_ms;
    w.Enable = d.enabled;
    w.StopOnError = d.stop_on_error;
    doc.previous_values.assign(table.rows, 0);
    doc.formats_changed = true;
    doc.modified = true;

    // Without a poll or an engine the definition is kept in the window alone.
    if (!doc.poll_id || !app.engine) return;
    PollSpec spec;
    spec.scan_rate_ms = d.scan_rate_ms;
    spec.address = d.address;
    spec.quantity = d.quantity;
    spec.slave_id = d.slave_id;
    spec.function = d.function;
    spec.enron_mode = d.enron;
    spec.stop_on_error = false;  // the per-frame update switches the poll off on an error
    const bool writes = poll_function_writes(d.function);
    update_poll(*app.engine, *doc.poll_id, spec, !writes);
    set_poll_mode(*app.engine, *doc.poll_id, d.enabled ? PollMode::cyclic : PollMode::off);
    if (writes) set_write_data(*app.engine, *doc.poll_id, table.values);
}

}  // namespace kestrix
