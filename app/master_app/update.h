// The per-frame update: the one place where engine results reach the poll windows, the
// only caller of execute_action and of the dialog host, and the owner of the frame's
// order of work.
//
// update() runs these steps, in this order, once per frame between ImGui::NewFrame and
// ImGui::Render:
//    1  the frame's local time
//    2  drain the engine's result channel: poll results here, one-shot replies
//       (handle_one_shot_reply, one_shot.h)
//    3  connection flag and write data of write windows
//    4- 8 start-up chores, theme, title, chart-settings save (chores.h)
//    9  clear the status hint; write queued pasted values
//   10  Escape and grid keys (keyboard.h)
//   11  the chart's end-of-span action
//   12  keyboard shortcuts, executed at once (keyboard.h)
//   13  clipboard events (keyboard.h)
//   14  dropped files (keyboard.h)
//   15  close request of the main window and pending quit (chores.h)
//   16  the toolkit's saved text edit of a field that is not being edited is dropped
//       (end_idle_text_edit, text_edit_session.h), before the first widget; panels:
//       menu bar, toolbar, status bar, bar of minimised windows (app/ui/panels.h);
//       then the frame's remaining text reaches ImGui (deliver_text_input,
//       app/gui/input.h), once every key routine has taken its keys, the menu bar's Alt
//       keys too. Text typed on a cell reaches no field: step 10 takes it for the cell's
//       edit (take_typed_cell_text).
//   17  queued Actions (execute_action, executor.h), then paths_to_open
//   18  chart link and unlink-all requests (app/ui/poll_windows.h)
//   19  poll windows (app/ui/poll_windows.h)
//   20  control-interface document windows (app/ui/poll_windows.h)
//   21  dialogs (show_dialogs, app/master_dialogs/dialog_host.h)
//   22  the next frame within 100 ms
#pragma once

#include <list>
#include <string_view>

#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"
#include "core/comm/engine_event.h"

namespace kestrix {

// One frame of the GUI.
void update(MasterApp& app, GuiContext& gui);

// Every event waiting now on the engine's result channel, in arrival order; what arrives
// meanwhile waits for the next frame.
std::list<EngineEvent> drain_engine_events(MasterApp& app);

// Handles drained events in order: poll results (handle_poll_result) and one-shot replies.
void handle_engine_events(MasterApp& app, GuiContext& gui, const std::list<EngineEvent>& events, const LocalTime& now);

// One poll result: counters and values into the window's document, disable on error, a
// lost connection, chart points, traffic stop on error (one "Communication" box when the
// capture goes from running to frozen), a finished spreadsheet log and hints. The failures
// among the results it replaced unread (EngineEvent::replaced) stop the capture and show
// their hints as well, before its own status. A result for a window that was closed, or of
// a poll that no longer holds its slot (the window was closed or redefined since), is
// dropped.
void handle_poll_result(MasterApp& app, const EngineEvent& event, const LocalTime& now);

// The engine's connection state into every window, and a write window's values to the
// engine as its write data.
void update_connection_and_write_data(MasterApp& app);

// Writes queued pasted values while the one-shot request slot is idle.
void write_pending_pastes(MasterApp& app);

// Shows a hint at most once per run: only with show_hints on, and never an id listed in
// hints_suppressed (hint_allowed). A hint that comes with a dialog (`with_dialog`: that
// entry's push number) opens once that dialog has closed, in front: pushed with it, it
// would open behind the dialog unseen, or in front and take the Enter typed for the
// dialog. It opens only if the hint settings still let it then.
void show_hint(MasterApp& app, std::string_view hint_id, std::string_view text,
               std::optional<std::uint32_t> with_dialog = std::nullopt);

// The hint a failed poll result calls for: (id, text), or nothing.
struct PollHint {
    std::string_view id;
    std::string_view text;
};
std::optional<PollHint> poll_error_hint(PollStatus status, std::uint8_t exception_code);

// Point lists of the chart hold at most this many points each.
inline constexpr std::size_t kChartPointLimit = 1'000'000;

}  // namespace kestrix
