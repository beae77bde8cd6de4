/*
 * Lets the user set one table cell and carries out Send. On each frame the content routine looks
 * its target up again by window id and row, draws either the On/Off pair or the text field, and
 * passes the dialog state on when Send is pressed. With a write function the value is stored in
 * the table; otherwise it goes out as a one-shot request. An error text set by Send is drawn on
 * the next frame, above the buttons.
 */
#include "app/master_dialogs/enter_value_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/cell_dlgs/cell_dialogs.h"
#include "core/comm/engine.h"
#include "core/model/messages.h"
#include "core/model/table.h"

namespace kestrix {

namespace {

// Gives null when the window is gone or its table no longer has the row; with 10 rows, index 9 is
// the last that passes.
const WindowEntry* target_window(const MasterApp& app, const EnterValueDialog& d) {
    for (const WindowEntry& w : app.windows) {
        if (w.id == d.window_id) return d.row_index < w.document.window.table.rows ? &w : nullptr;
    }
    return nullptr;
}

// The 16 bit boxes of a binary cell, bit 15 first, a gap after bits 12, 8 and 4.
void bit_row(EnterValueDialog& d) {
    std::uint16_t bits = binary_entry_bits(d.value_text);
    bool changed = false;
    for (int bit = 15; bit >= 0; --bit) {
        bool on = (bits >> bit & 1u) != 0;
        ImGui::PushID(bit);
        if (ImGui::Checkbox(std::to_string(bit).c_str(), &on)) {
            // Ticking bit 3 turns 0x0005 into 0x000D. The inverted mask is wider than 16 bits, so
            // the result is cast back.
            bits = static_cast<std::uint16_t>(on ? bits | (1u << bit) : bits & ~(1u << bit));
            changed = true;
        }
        ImGui::PopID();
        // A spacing of -1 makes ImGui use the style's own. Nothing follows bit 0, so the row ends
        // there.
        if (bit > 0) ImGui::SameLine(0, bit % 4 == 0 ? 8.0f + ImGui::GetStyle().ItemSpacing.x : -1.0f);
    }
    // Rewriting the text only after a click leaves a half-typed number as it is.
    if (changed) d.value_text = binary_entry_text(bits);
}

}  // namespace

bool enter_value_target_exists(const MasterApp& app, const DialogEntry& entry) {
    const auto* d = entry.state_as<EnterValueDialog>();
    return d && target_window(app, *d);
}

bool send_entered_value(EnterValueDialog& d, MasterApp& app) {
    d.error_text.clear();
    WindowEntry* w = find_window(app, d.window_id);
    // True closes the dialog, since no cell is left to write to.
    if (!w || d.row_index >= w->document.window.table.rows) return true;
    ValueTable& table = w->document.window.table;
    const bool bits = is_bit_function(table.function);
    auto regs = entered_registers(d, bits);
    if (!regs) {
        d.error_text = regs.error();
        return false;
    }
    if (is_write_function(table.function)) {
        if (auto stored = store_entered_value(table, d.row_index, *regs); !stored) {
            d.error_text = stored.error();
            return false;
        }
    } else {
        if (!app.engine || !is_connected(*app.engine)) {
            d.error_text = message_text("V-18");
            return false;
        }
        OneShotRequest request = entered_value_request(w->document.window.SlaveID, table.address, d.row_index, bits,
                                                       d.coil_on, *regs);
        // The slot is tested before submitting, so a second request is not sent while one is
        // pending, and it is claimed only after the submit succeeds.
        if (!app.one_shot.idle() || !submit_one_shot(*app.engine, std::move(request), std::nullopt)) {
            d.error_text = std::string(kOneShotBusyText);
            return false;
        }
        app.one_shot = OneShotOwner::for_window(d.window_id);
    }
    return d.close_on_ok;
}

bool enter_value_content(DialogEntry& entry, DialogFrame& frame) {
    auto* d = entry.state_as<EnterValueDialog>();
    const WindowEntry* w = d ? target_window(frame.app, *d) : nullptr;
    if (!w) return true;
    if (is_bit_function(w->document.window.table.function)) {
        if (ImGui::RadioButton("On", d->coil_on)) d->coil_on = true;
        ImGui::SameLine();
        if (ImGui::RadioButton("Off", !d->coil_on)) d->coil_on = false;
    } else {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(enter_value_label(d->format, d->scale).c_str());
        ImGui::SameLine();
        ImGui::SetNextItemWidth(200);
        first_text_field("##value", d->value_text, d->focused, d->typed);
        if (d->format == 3) bit_row(*d);
    }
    ImGui::Checkbox("Close dialog on Response OK", &d->close_on_ok);
    if (!d->error_text.empty()) error_label(d->error_text);
    if (default_button("Send")) return send_entered_value(*d, frame.app);
    ImGui::SameLine();
    return ImGui::Button("Cancel");
}

}  // namespace kestrix
