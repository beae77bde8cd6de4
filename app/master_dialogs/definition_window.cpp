/*
 * Draws the contents of the definition dialog and carries out its buttons. The host calls
 * definition_content in each frame that shows the window; the controls edit the entry's
 * DefinitionDialog in place, and a pressed button goes to apply_definition once both columns are
 * drawn. Edits stay in the dialog's own state until validation there succeeds. The bool handed
 * back through both functions tells the host whether to drop the entry.
 */
#include "app/master_dialogs/definition_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/gui/fonts.h"
#include "app/master_app/documents.h"
#include "core/comm/engine.h"
#include "core/model/messages.h"

namespace kestrix {

namespace {

constexpr float kFieldsWidth = 440;
constexpr float kButtonsWidth = 130;
constexpr float kLabelWidth = 110;

// Callers pass ids starting with "##", which give the field an identity but no visible label;
// row_label draws the caption.
void text_field(const char* id, std::string& text, float width) {
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, &text);
}

// A group with a caption and a border drawn 6 points around it, `width` points wide.
template <class Body>
void bordered_group(const char* caption, float width, Body body) {
    const float margin = 6;
    ImGui::Dummy(ImVec2(0, margin));
    ImGui::Indent(margin);
    ImGui::BeginGroup();
    ImGui::TextDisabled("%s", caption);
    body();
    // Sets a least width, which wider content can exceed. For a width of 440 the spacer is 422,
    // and the border's 6 points on either side make 434.
    ImGui::Dummy(ImVec2(width - 3 * margin, 0));
    ImGui::EndGroup();
    ImGui::Unindent(margin);
    // The group is still the last item here; any item submitted earlier would replace its
    // rectangle.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - margin, min.y - margin), ImVec2(max.x + margin, max.y + margin),
                                        ImGui::GetColorU32(ImGuiCol_Border));
    // The border's margin counts in the layout on the right too, so that the window
    // leaves room for it.
    ImGui::SameLine(0, 0);
    ImGui::Dummy(ImVec2(margin, 0));
    ImGui::Dummy(ImVec2(0, margin));
}

void fields_column(DefinitionDialog& d, ConnType conn_type) {
    ImGui::BeginGroup();
    row_label("Slave ID", kLabelWidth);
    text_field("##slave", d.slave_text, 60);
    ImGui::SameLine();
    ImGui::TextDisabled("%s", std::string(slave_id_hint(conn_type)).c_str());

    row_label("Function", kLabelWidth);
    ImGui::SetNextItemWidth(260);
    const std::span<const DefinitionFunction> functions = definition_functions();
    const auto picked = choice_list(
        "##function", std::string(definition_function_name(d.function)).c_str(), functions.size(),
        [&](std::size_t i) { return std::string(functions[i].name); }, index_of(functions, d.function, &DefinitionFunction::code));
    // The pick is a position in the list, not a function code, so it is translated through the
    // same span.
    if (picked) d.function = functions[*picked].code;

    row_label("Address mode", kLabelWidth);
    if (ImGui::RadioButton("Dec", !d.hex_mode)) set_address_mode(d, false);
    ImGui::SameLine();
    if (ImGui::RadioButton("Hex", d.hex_mode)) set_address_mode(d, true);

    row_label("Address", kLabelWidth);
    text_field("##address", d.address_text, 80);
    if (auto hint = plc_address_hint(d)) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", hint->c_str());
    }
    row_label("Quantity", kLabelWidth);
    text_field("##quantity", d.quantity_text, 60);
    row_label("Scan rate (ms)", kLabelWidth);
    text_field("##scanrate", d.scan_rate_text, 80);
    ImGui::Dummy(ImVec2(0, 4));

    bordered_group("View", kFieldsWidth, [&] {
        ImGui::Checkbox("PLC Addresses (Base 1)", &d.one_based);
        ImGui::Checkbox("Enron/Daniel mode (non-standard)", &d.enron);
        ImGui::Checkbox("Hide Name Columns", &d.hide_names);
        ImGui::Checkbox("Address in Cell", &d.address_in_cell);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Rows");
        for (std::int32_t mode = 0; mode <= 4; ++mode) {
            ImGui::SameLine();
            // The mode number keeps the buttons' identities apart even if two labels read the
            // same.
            ImGui::PushID(mode);
            if (ImGui::RadioButton(std::string(rows_label(mode, d.hex_mode)).c_str(), d.rows_mode == mode)) d.rows_mode = mode;
            ImGui::PopID();
        }
    });
    ImGui::Separator();
    // Function 3, for example, gets a frame preview, while 16 gets the fixed text. When
    // frame_preview returns nothing, the area stays empty.
    if (d.function > 4) {
        ImGui::TextUnformatted(kPreviewWriteFunctions.data());
    } else if (auto preview = frame_preview(d)) {
        // The push and the pop test the same pointer, so they stay balanced when no monospace font
        // is loaded.
        if (ImFont* mono = app_fonts().monospace) ImGui::PushFont(mono);
        ImGui::TextUnformatted(preview->rtu.c_str());
        ImGui::TextUnformatted(preview->ascii.c_str());
        if (app_fonts().monospace) ImGui::PopFont();
    }
    // Keeps the column at least 440 points wide, so that the buttons beside it don't shift with
    // shorter content.
    ImGui::Dummy(ImVec2(kFieldsWidth, 0));
    ImGui::EndGroup();
}

}  // namespace

bool apply_definition(DefinitionDialog& d, ConnType conn_type, MasterApp& app, DefinitionButton button) {
    auto checked = validate_definition(d, conn_type);
    if (!checked) {
        show_message(app, "Definition", checked.error());
        return false;
    }
    // Checked before anything is written: a refused request leaves the window's definition and
    // view flags as they were.
    if (button == DefinitionButton::once && !d.disabled) {
        show_message(app, "Read/Write Once", message_text("V-16B"));
        return false;
    }
    if (find_window(app, d.window_id)) {
        const WindowDefinition& def = *checked;
        update_window_definition(app, d.window_id,
                                 WindowDefinitionChange{def.slave_id, def.function, def.address, def.quantity, def.enron,
                                                        def.scan_rate_ms, def.enabled, def.stop_on_error});
        // Looked up again, so that no pointer is held across the update.
        WindowEntry* w = find_window(app, d.window_id);
        apply_view_flags(d, w->document.window);
        // Without a poll or an engine the new definition still stands and the dialog still closes;
        // just the single poll is skipped.
        if (button == DefinitionButton::once && w->document.poll_id && app.engine)
            poll_once(*app.engine, *w->document.poll_id);
    }
    return button != DefinitionButton::apply;
}

bool definition_content(DialogEntry& entry, DialogFrame& frame) {
    auto* d = entry.state_as<DefinitionDialog>();
    // An entry without the expected state has nothing to draw, so it closes.
    if (!d) return true;
    // The link in force now (link_settings): the hint and the rule follow a changed
    // connection, and a link the control interface opened.
    const ConnType conn_type = link_settings(frame.app).conn_type;
    fields_column(*d, conn_type);
    ImGui::SameLine(0, 8);
    ImGui::BeginGroup();
    const ImVec2 size(kButtonsWidth, 0);
    std::optional<DefinitionButton> pressed;
    // The button comes first in the condition because the second operand is skipped on a click;
    // the other way round, the button would not be drawn in the frame of an Enter press.
    if (ImGui::Button("OK", size) || is_enter_target()) pressed = DefinitionButton::ok;
    const bool cancel = ImGui::Button("Cancel", size);
    if (ImGui::Button("Apply", size)) pressed = DefinitionButton::apply;
    if (ImGui::Button("Read/Write Once", size)) pressed = DefinitionButton::once;
    // Below the buttons, where the column has room, so that the dialog fits a
    // 700-point-high main window.
    bordered_group("Disable", kButtonsWidth + 40, [&] {
        ImGui::Checkbox("Read/Write Disabled", &d->disabled);
        ImGui::Checkbox("Disable on error", &d->stop_on_error);
    });
    ImGui::EndGroup();
    // Acts after EndGroup, so an early return can't leave a group open, and after the check boxes,
    // so their values from this frame count. A pressed button takes precedence over Cancel.
    if (pressed) return apply_definition(*d, conn_type, frame.app, *pressed);
    return cancel;
}

}  // namespace kestrix
