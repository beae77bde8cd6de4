// The commands on one document's properties: rows choice, counters, polling
// switch and single read, row names and display formats, the last result, and
// the window commands that have no effect without a window.
#include "core/control/control_args.h"
#include "core/control/control_commands.h"
#include "core/control/control_results.h"

namespace kestrix {

namespace {

// A coarse bound only, since the table's size is not known until the document is found; callers
// that index the table themselves must still compare with it. Refusing negatives here matters for
// the cast: -1 would become a huge unsigned number.
Result<std::uint64_t, ControlError> index_arg(const Json& args) {
    auto index = ranged_int_arg(args, "index", 0, 1000000);
    if (!index) return fail(index.error());
    return static_cast<std::uint64_t>(*index);
}

Result<Json, ControlError> doc_rows(ControlApi& api, const Json& args) {
    auto found = api.find_control_doc(args);
    if (!found) return fail(found.error());
    PollWindow& window = found->doc->window;
    // Without a value the command is a query; with one it is a change. A value of the wrong kind
    // is not taken as a query but fails in ranged_int_arg.
    if (!find_arg(args, "value")) return Json(window.RowsDialog);
    auto value = ranged_int_arg(args, "value", 0, 4);
    if (!value) return fail(value.error());
    window.RowsDialog = static_cast<std::uint32_t>(*value);
    return Json(nullptr);
}

Result<Json, ControlError> doc_counts(ControlApi& api, const Json& args) {
    auto found = api.find_control_doc(args);
    if (!found) return fail(found.error());
    // A document that has no poll asks for the counters of id 0, so the reply has the same shape
    // either way.
    const auto [tx, rx] = poll_counters(api.engine(), found->doc->poll_id.value_or(0));
    Json counts = Json::object();
    counts.set("tx", json_safe_integer(tx));
    counts.set("rx", json_safe_integer(rx));
    return counts;
}

Result<Json, ControlError> doc_read_write_disabled(ControlApi& api, const Json& args) {
    auto found = api.find_control_doc(args);
    if (!found) return fail(found.error());
    PollDocument& doc = *found->doc;
    const Json* value = find_arg(args, "value");
    // The sense is inverted: the command speaks of disabled, the window stores Enable. A value of
    // true therefore clears Enable. Anything but a boolean, such as the number 1, counts as a
    // query and changes nothing.
    if (!value || !value->is_bool()) return Json(!doc.window.Enable);
    doc.window.Enable = !value->as_bool();
    // The mode is derived from the flag just stored, which keeps the window and the engine in
    // step. Without a poll only the flag changes.
    if (doc.poll_id) set_poll_mode(api.engine(), *doc.poll_id, doc.window.Enable ? PollMode::cyclic : PollMode::off);
    return Json(nullptr);
}

// Refused while the window is enabled, so doc.read_write_disabled with true has to come first.
Result<Json, ControlError> doc_read_write_once(ControlApi& api, const Json& args) {
    auto found = api.find_control_doc(args);
    if (!found) return fail(found.error());
    PollDocument& doc = *found->doc;
    if (doc.window.Enable)
        return fail(ControlError{"bad_argument", "Disable Read/Write for the window before using Read/Write once."});
    // A document without a poll has nothing to run, yet the reply is null all the same.
    if (doc.poll_id) poll_once(api.engine(), *doc.poll_id);
    return Json(nullptr);
}

Result<Json, ControlError> doc_get_name(ControlApi& api, const Json& args) {
    auto index = index_arg(args);
    if (!index) return fail(index.error());
    auto found = api.find_control_doc(args);
    if (!found) return fail(found.error());
    const ValueTable& table = found->doc->window.table;
    // The index counts from zero: with 10 rows, 9 is the last one taken and 10 fails. The bound is
    // rows, so cells must hold at least that many entries.
    if (*index >= table.rows) return fail(index_out_of_range());
    return Json(table.cells[*index].name);
}

// The index and the name are read before the document is looked up, so a bad index is the error
// reported when several things are wrong. The table is touched only after every check has passed.
Result<Json, ControlError> doc_set_name(ControlApi& api, const Json& args) {
    auto index = index_arg(args);
    if (!index) return fail(index.error());
    auto name = text_arg(args, "name");
    if (!name) return fail(name.error());
    auto found = api.find_control_doc(args);
    if (!found) return fail(found.error());
    ValueTable& table = found->doc->window.table;
    if (*index >= table.rows) return fail(index_out_of_range());
    table.cells[*index].name = std::move(*name);
    return Json(nullptr);
}

Result<Json, ControlError> doc_get_format(ControlApi& api, const Json& args) {
    auto index = index_arg(args);
    if (!index) return fail(index.error());
    auto found = api.find_control_doc(args);
    if (!found) return fail(found.error());
    const ValueTable& table = found->doc->window.table;
    // The bound is the size of formats itself, not rows as for the names. Keep each check tied to
    // the container it guards, as the two need not agree.
    if (*index >= table.formats.size()) return fail(index_out_of_range());
    return Json(table.formats[*index]);
}

Result<Json, ControlError> doc_set_format(ControlApi& api, const Json& args) {
    auto index = index_arg(args);
    if (!index) return fail(index.error());
    // The upper end is kFormatCount - 1 because formats count from 0; it keeps the later cast to
    // DisplayFormat below kFormatCount.
    auto format = ranged_int_arg(args, "format", 0, kFormatCount - 1);
    if (!format) return fail(format.error());
    auto found = api.find_control_doc(args);
    if (!found) return fail(found.error());
    // The index goes on with only the coarse bound of index_arg, and whatever set_row_format
    // returns becomes the reply, where doc_set_name and doc_format_all answer null.
    return Json(set_row_format(found->doc->window.table, *index, static_cast<DisplayFormat>(*format)));
}

Result<Json, ControlError> doc_format_all(ControlApi& api, const Json& args) {
    auto format = ranged_int_arg(args, "format", 0, kFormatCount - 1);
    if (!format) return fail(format.error());
    auto found = api.find_control_doc(args);
    if (!found) return fail(found.error());
    set_format_all(found->doc->window.table, static_cast<DisplayFormat>(*format));
    return Json(nullptr);
}

// Reports the status and exception stored on the document. No request is started here, so the
// answer is only as recent as the last update of those fields.
Result<Json, ControlError> doc_read_result(ControlApi& api, const Json& args) {
    auto found = api.find_control_doc(args);
    if (!found) return fail(found.error());
    return status_report(found->doc->last_status, found->doc->last_exception);
}

// Window placement and refresh have no meaning for a control document.
Result<Json, ControlError> no_effect(ControlApi&, const Json&) { return Json(nullptr); }

// The commands without effect need their entries: with no entry, dispatch_command would fail them
// as unknown. They ignore their arguments, so they answer null even when no document matches.
constexpr ControlCommand kDocPropertyCommands[] = {
    {"doc.rows", doc_rows},
    {"doc.counts", doc_counts},
    {"doc.read_write_disabled", doc_read_write_disabled},
    {"doc.read_write_once", doc_read_write_once},
    {"doc.get_name", doc_get_name},
    {"doc.set_name", doc_set_name},
    {"doc.get_format", doc_get_format},
    {"doc.set_format", doc_set_format},
    {"doc.format_all", doc_format_all},
    {"doc.read_result", doc_read_result},
    {"doc.show", no_effect},
    {"doc.resize_window", no_effect},
    {"doc.resize_columns", no_effect},
    {"doc.enable_refresh", no_effect},
};

}  // namespace

ControlCommandTable doc_property_commands() { return kDocPropertyCommands; }

}  // namespace kestrix
