/*
 * Edits one text value and applies it to every open window. The text is checked on each frame to
 * colour the field and again on OK, so a refused text changes no window. Each definition is then
 * rebuilt from the window's current values with one of them replaced.
 */
#include "app/master_dialogs/set_all_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/master_app/style.h"
#include "app/master_app/documents.h"
#include "app/master_dialogs/fields.h"

namespace kestrix {

bool apply_set_all(MasterApp& app, bool slave_mode, const std::string& text) {
    auto value = check_set_all(slave_mode, text, link_settings(app).conn_type);
    if (!value) {
        show_message(app, "Value", value.error());
        return false;
    }
    // The ids are collected first because each update receives the whole application. Looking each
    // window up again avoids holding on to an entry while the list may change.
    std::vector<std::uint32_t> ids;
    for (const WindowEntry& w : app.windows) ids.push_back(w.id);
    for (std::uint32_t id : ids) {
        const WindowEntry* w = find_window(app, id);
        if (!w) continue;
        const PollWindow& pw = w->document.window;
        WindowDefinitionChange d{pw.SlaveID, pw.table.function, pw.table.address, pw.table.quantity,
                                 pw.EnronMode,  pw.ScanRate,     pw.Enable,        pw.StopOnError};
        // The check has limited the value to 255, so the narrowing cast keeps it.
        if (slave_mode) d.slave_id = static_cast<std::uint8_t>(*value);
        else d.scan_rate = *value;
        update_window_definition(app, id, d);
    }
    return true;
}

bool set_all_content(DialogEntry& entry, DialogFrame& frame) {
    auto* state = entry.state_as<SetAllDialog>();
    if (!state) return true;
    // Decided before the field is drawn, so the colour push and pop match even when typing changes
    // the text in between.
    const bool accepted = check_set_all(state->slave_mode, state->text, link_settings(frame.app).conn_type).ok();
    ImGui::SetNextItemWidth(80);
    if (!accepted) ImGui::PushStyleColor(ImGuiCol_Text, kErrorRed);
    // The field takes the keyboard, and what is typed, as the dialog opens.
    first_text_field("##value", state->text, state->focused, state->typed);
    if (!accepted) ImGui::PopStyleColor();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", int_range_message(0, set_all_maximum(state->slave_mode)).c_str());
    if (default_button("OK")) return apply_set_all(frame.app, state->slave_mode, state->text);
    ImGui::SameLine();
    return ImGui::Button("Cancel");
}

}  // namespace kestrix
