// The document file commands: opening a poll document in either form,
// saving it, and exporting its values as CSV. Files are replaced through a
// temporary file, so a failed write leaves the old content whole.
#include "core/control/control_args.h"
#include "core/control/control_commands.h"
#include "core/base/file_io.h"
#include "core/files/docfile.h"
#include "core/files/mbp.h"

namespace kestrix {

namespace {

ControlError io_error(std::string message) { return {"io_error", std::move(message)}; }

Result<Json, ControlError> doc_open(ControlApi& api, const Json& args) {
    auto path = text_arg(args, "path");
    if (!path) return fail(path.error());
    auto bytes = read_document_file(*path);
    if (!bytes) return fail(io_error(file_error_text(bytes.error())));
    auto loaded = read_poll_document_bytes(std::move(*bytes));
    if (!loaded) return fail(io_error(file_error_text(loaded.error())));
    std::optional<std::string> warning = open_warning(*loaded);
    const bool enabled = loaded->window.Enable;
    auto id = api.create_control_doc(std::move(loaded->window), enabled ? PollMode::cyclic : PollMode::off);
    if (!id) return fail(id.error());
    // A write document writes the values it was saved with, as a new one
    // writes its zeros; without data its poll would never run.
    const PollDocument& doc = *api.document(*id);
    if (doc.poll_id && is_write_function(doc.window.table.function))
        set_write_data(api.engine(), *doc.poll_id, doc.window.table.values);
    if (warning) api.set_reply_warning("Open: " + *warning);
    return Json(*id);
}

Result<Json, ControlError> doc_save(ControlApi& api, const Json& args) {
    auto path = text_arg(args, "path");
    if (!path) return fail(path.error());
    auto found = api.find_control_doc(args);
    if (!found) return fail(found.error());
    PollDocument& doc = *found->doc;
    auto written = write_poll_document_file(*path, doc.window);
    if (!written) return fail(io_error(written.error()));
    doc.path = *path;
    doc.modified = false;
    return Json(nullptr);
}

char csv_delimiter(const Json& args) {
    const Json* d = find_arg(args, "delimiter");
    if (d && d->is_string()) {
        if (d->as_string() == "tab") return '\t';
        if (d->as_string() == "semicolon") return ';';
    }
    return ',';
}

Result<Json, ControlError> doc_export_csv(ControlApi& api, const Json& args) {
    auto path = text_arg(args, "path");
    if (!path) return fail(path.error());
    const char delimiter = csv_delimiter(args);
    auto found = api.find_control_doc(args);
    if (!found) return fail(found.error());
    auto written = save_file(*path, export_csv_text(found->doc->window.table, delimiter));
    if (!written) return fail(io_error(written.error()));
    return Json(nullptr);
}

constexpr ControlCommand kDocFileCommands[] = {
    {"doc.open", doc_open},
    {"doc.save", doc_save},
    {"doc.export_csv", doc_export_csv},
};

}  // namespace

ControlCommandTable doc_file_commands() { return kDocFileCommands; }

}  // namespace kestrix
