/*
 * Connects the traffic window to the desktop. Each frame the content routine draws the widgets
 * first, then carries out the requests they returned, and shows the message that is left, if any.
 * The request routines take the log and the platform as parameters and return their message
 * instead of showing it, so they do not depend on the application object.
 */
#include "app/master_dialogs/traffic_window.h"

#include "app/master_dialogs/traffic_ui.h"
#include "core/model/messages.h"

namespace kestrix {

void open_traffic_window(MasterApp& app) { push_dialog(app, DialogEntry(DialogKind::Traffic)); }

void report_capture_failure(MasterApp& app) {
    if (!app.traffic) return;
    // The failure text is fetched whether or not a traffic window exists; without a log there is
    // nothing to ask.
    if (auto reason = take_capture_failure(*app.traffic))
        show_message(app, "Communication", "The communication log stopped: " + *reason);
}

std::optional<std::string> traffic_save_request(TrafficLog& log, Platform& platform) {
    auto path = platform.file_dialog.save_file({"Save", {{"Text", {"txt"}}}, ""});
    if (!path) return std::nullopt;
    return save_traffic(log, *path);
}

std::optional<std::string> traffic_copy_request(const TrafficLog& log, const TrafficSelection& selection,
                                                Platform& platform) {
    // This snapshot is taken after the one the rows were drawn from, so a selected entry may be
    // gone by now; if none is left, the user gets the message below.
    auto text = traffic_copy_text(traffic_snapshot(log), selection);
    if (!text) return message_text("F-19");
    platform.clipboard.set_text(*text);
    return std::nullopt;
}

std::optional<std::string> traffic_log_request(TrafficLog& log, Platform& platform) {
    auto path = platform.file_dialog.save_file({"Log", {{"Communication log", {"txt"}}}, ""});
    if (!path) return std::nullopt;
    return start_traffic_capture(log, *path);
}

bool traffic_window(DialogEntry&, DialogFrame& frame) {
    // Everything below dereferences the log, so an application without one draws no content.
    if (!frame.app.traffic) return false;
    TrafficLog& log = *frame.app.traffic;
    Platform& platform = frame.gui.platform;
    TrafficSelection& selection = traffic_selection();
    const TrafficRequests requests = traffic_widgets(log, selection);
    std::optional<std::string> message;
    if (requests.save) message = traffic_save_request(log, platform);
    if (requests.copy) message = traffic_copy_request(log, selection, platform);
    if (requests.start_log) message = traffic_log_request(log, platform);
    if (message) show_message(frame.app, "Communication", std::move(*message));
    return false;
}

}  // namespace kestrix
