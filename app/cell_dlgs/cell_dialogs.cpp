/*
 * Draws the cell dialogs with ImGui and carries their edits to the poll window. A menu command
 * goes through execute_cell_command, which builds a dialog entry from the active window's
 * selection and pushes it. From then on the matching content routine runs once a frame: it looks
 * up the state and the window's document, lets a widgets function edit the state, and then draws
 * the button row. The document changes only through the apply functions, called when that row
 * answers OK.
 */
#include "app/cell_dlgs/cell_dialogs.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "app/gui/fonts.h"
#include "app/master_app/style.h"

namespace kestrix {

namespace {

constexpr float kLabelWidth = 150;
constexpr float kFieldWidth = 160;
constexpr ImU32 kAdviceOrange = IM_COL32(200, 120, 0, 255);

// Indexed by the numeric code of ConditionalOperator, and rule_row casts a picked index straight
// back to the enum, so the order here must follow the codes.
const char* const kOperatorNames[] = {"not used", "=", ">", "<", ">=", "<=", "AND"};
const char* const kSlotLabels[kColorSlots] = {"Normal text", "Normal background", "Rule 1 text",
                                              "Rule 1 background", "Rule 2 text", "Rule 2 background"};

// A code beyond the table shows as "?", so an unknown operator does not read past the array.
const char* operator_name(ConditionalOperator op) {
    const auto code = static_cast<std::size_t>(op);
    return code < std::size(kOperatorNames) ? kOperatorNames[code] : "?";
}

Rgb theme_color(ImGuiCol which) {
    const ImVec4 c = ImGui::GetStyleColorVec4(which);
    auto byte = [](float f) { return static_cast<std::uint8_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
    return Rgb{byte(c.x), byte(c.y), byte(c.z)};
}

ImU32 im_color(Rgb c) { return IM_COL32(c.red, c.green, c.blue, 255); }

// The colour button of one slot; the picker opens on a click. Disabled while unticked.
void color_button(std::size_t slot, ColorsDialog& d) {
    float rgb[3] = {d.colors[slot].red / 255.0f, d.colors[slot].green / 255.0f, d.colors[slot].blue / 255.0f};
    if (!d.color_set[slot]) ImGui::BeginDisabled();
    const std::string id = "##colour" + std::to_string(slot);
    // True only in a frame in which the user changed the colour, so an untouched slot keeps its
    // exact bytes and is not rewritten from the floats.
    if (ImGui::ColorEdit3(id.c_str(), rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
        auto byte = [](float f) { return static_cast<std::uint8_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
        d.colors[slot] = Rgb{byte(rgb[0]), byte(rgb[1]), byte(rgb[2])};
    }
    // color_set does not change between the two tests, so BeginDisabled and EndDisabled stay
    // paired.
    if (!d.color_set[slot]) ImGui::EndDisabled();
}

// The rule counts from 0 and its label from 1. The label is also part of the widget ids, which
// keeps the two rows apart for ImGui.
void rule_row(int rule, ColorsDialog& d) {
    const std::string label = "Rule " + std::to_string(rule + 1);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label.c_str());
    ImGui::SameLine(70);
    ImGui::SetNextItemWidth(100);
    // A reference into the state: an operator picked below already decides in this frame whether
    // "hex" is shown.
    ConditionalOperator& op = d.operators[static_cast<std::size_t>(rule)];
    // The operators in code order.
    const auto picked = choice_list(
        ("##op" + label).c_str(), operator_name(op), std::size(kOperatorNames), [](std::size_t i) { return std::string(kOperatorNames[i]); },
        entry_within(static_cast<std::size_t>(op), std::size(kOperatorNames)));
    if (picked) op = static_cast<ConditionalOperator>(*picked);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kFieldWidth);
    ImGui::InputText(("##operand" + label).c_str(), &d.operand_texts[static_cast<std::size_t>(rule)]);
    // The operand of the AND operator is read as hexadecimal by parse_compare_operand, unlike that
    // of the others.
    if (op == ConditionalOperator::bit_and) {
        ImGui::SameLine();
        ImGui::TextUnformatted("hex");
    }
}

// A frame filled with the background, the text inside with margins of 10 and 4 points.
void sample(const std::string& text, Rgb fore, Rgb back) {
    const ImVec2 pad(10, 4);
    const ImVec2 text_size = ImGui::CalcTextSize(text.c_str());
    const ImVec2 size(text_size.x + 2 * pad.x, text_size.y + 2 * pad.y);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The draw list only paints and leaves the layout cursor alone; the space is claimed by
    // ItemSize afterwards. Text of 80 by 13 points gives a frame of 100 by 21.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), im_color(back));
    draw->AddText(ImVec2(at.x + pad.x, at.y + pad.y), im_color(fore), text.c_str());
    // Its text line is the row's: labels beside it stand on the sample's text.
    ImGui::ItemSize(size, pad.y);
    // The id 0 makes the rectangle an item for layout and clipping without making it something to
    // click or focus.
    ImGui::ItemAdd(ImRect(at, ImVec2(at.x + size.x, at.y + size.y)), 0);
}

void colors_widgets(ColorsDialog& d) {
    for (std::size_t slot = 0; slot < kColorSlots; ++slot) {
        bool set = d.color_set[slot];
        if (ImGui::Checkbox(kSlotLabels[slot], &set)) d.color_set[slot] = set;
        ImGui::SameLine(kLabelWidth + 20);
        // Drawn after the checkbox, so ticking a slot enables its button in the same frame.
        color_button(slot, d);
        if (!d.color_set[slot]) {
            ImGui::SameLine();
            ImGui::TextUnformatted("default");
        }
    }
    rule_row(0, d);
    rule_row(1, d);
    ImGui::Checkbox("Change Name Cell Color", &d.cnc);
    ImGui::Separator();
    ImGui::TextUnformatted("Samples");

    // Computed after the widgets above, so the samples and the contrast warning already reflect
    // this frame's edits.
    const auto c = effective_colors(d, theme_color(ImGuiCol_Text), theme_color(ImGuiCol_WindowBg));
    sample("Normal  1234", c[0], c[1]);
    for (int rule = 0; rule < 2; ++rule) {
        ImGui::SameLine();
        // The colours come in slot order, text before background: rule 0 uses c[2] and c[3], rule
        // 1 uses c[4] and c[5].
        sample("Rule " + std::to_string(rule + 1) + "  1234", c[2 + 2 * rule], c[3 + 2 * rule]);
        if (d.operators[static_cast<std::size_t>(rule)] == ConditionalOperator::none) {
            ImGui::SameLine();
            ImGui::TextUnformatted("(unused)");
        }
    }
    if (low_contrast_warning(d, c)) {
        ImGui::SameLine();
        ImGui::TextColored(ImColor(kAdviceOrange), "Low contrast: text may be hard to read.");
    }
}

void scaling_widgets(ScalingDialog& d) {
    ImGui::TextUnformatted("Displayed value = linear map of the raw value:\nraw X1 shows as Y1, raw X2 shows as Y2.");
    ImGui::Dummy(ImVec2(0, 4));
    const std::pair<const char*, std::string*> fields[] = {{"X1", &d.x1}, {"Y1", &d.y1}, {"X2", &d.x2}, {"Y2", &d.y2}};
    // The four values stay text while they are edited, so a half-typed number such as "-" or "1e"
    // can stand in a field without being rejected.
    for (const auto& [label, text] : fields) {
        row_label(label, kLabelWidth);
        ImGui::SetNextItemWidth(kFieldWidth);
        ImGui::InputText((std::string("##") + label).c_str(), text);
    }
    row_label("Precision", kLabelWidth);
    ImGui::SetNextItemWidth(kFieldWidth);
    // 0 to 5 decimals.
    const auto picked = choice_list("##precision", std::to_string(d.decimals).c_str(), 6,
                                    [](std::size_t n) { return std::to_string(n); },
                                    entry_within(d.decimals, 6));
    // The list index is the number of decimals itself.
    if (picked) d.decimals = static_cast<std::uint32_t>(*picked);
    ImGui::Checkbox("Enable", &d.enabled);
    if (!d.error_text.empty()) error_label(d.error_text);
}

// Import... or Export... asked for in a frame.
struct FileButtons {
    bool import = false;
    bool export_ = false;
};

FileButtons value_names_widgets(ValueNamesDialog& d) {
    ImGui::TextUnformatted("One entry per line: value=name");
    // Enter starts a new line here: the dialog host leaves it to an editable multi-line field.
    ImGui::InputTextMultiline("##names", &d.text, ImVec2(360, 220));
    ImGui::Checkbox("Enable", &d.enabled);
    FileButtons buttons;
    // Only the clicks are recorded here. The caller opens the file dialogs once all widgets of
    // this part are drawn.
    buttons.import = ImGui::Button("Import...");
    ImGui::SameLine();
    buttons.export_ = ImGui::Button("Export...");
    if (!d.error_text.empty()) error_label(d.error_text);
    if (!d.export_error.empty()) error_label(d.export_error);
    return buttons;
}

// Draws the bit rows; false when the row is gone or no longer binary.
bool binary_names_widgets(BinaryNamesDialog& d, const ValueTable& table) {
    row_label("Register name", kLabelWidth);
    ImGui::SetNextItemWidth(kFieldWidth + 60);
    ImGui::InputText("##register", &d.register_name);
    // Must come before the read below, which uses the dialog's row as an index into the table. The
    // table can change while the dialog is open, so the test is repeated every frame.
    if (!binary_row_present(d, table)) return false;
    const std::uint16_t value = table.values[d.row];
    // Two columns, bits 15 to 8 and 7 to 0, each from the top down, so that the dialog
    // fits a 700-point-high main window. Every bit number stands right-aligned in a
    // column as wide as "15", so that the fields of each column line up.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float number = ImGui::CalcTextSize("15").x;
    const float zero_one = ImGui::CalcTextSize("0").x;
    // Distance from the left column to the right one: number, gap, field, gap, bit value and three
    // gaps. With a number 14 wide, a digit 7 wide and a spacing of 8 this is 14 + 8 + 220 + 8 + 7
    // + 24 = 281.
    const float column = number + style.ItemSpacing.x + (kFieldWidth + 60) + style.ItemSpacing.x + zero_one +
                         style.ItemSpacing.x * 3;
    const float origin = ImGui::GetCursorPosX();
    for (int line = 0; line < 8; ++line) {
        // The first line holds bits 15 and 7, the last one bits 8 and 0. The high bit has to come
        // first, because the low bit continues the line it started.
        for (const int bit : {15 - line, 7 - line}) {
            const float left = origin + (bit < 8 ? column : 0);
            const std::string digits = std::to_string(bit);
            // Shifts a narrower number to the right: a "7" that is 7 points wide in a column of 14
            // starts 7 points further in than "15".
            const float right_aligned = left + number - ImGui::CalcTextSize(digits.c_str()).x;
            // The low bit joins the line just drawn; the high bit begins a new line and needs only
            // its x position set.
            if (bit < 8) ImGui::SameLine(right_aligned);
            else ImGui::SetCursorPosX(right_aligned);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(digits.c_str());
            ImGui::SameLine(left + number + style.ItemSpacing.x);
            ImGui::SetNextItemWidth(kFieldWidth + 60);
            ImGui::InputText(("##bit" + std::to_string(bit)).c_str(), &d.bit_names[static_cast<std::size_t>(bit)]);
            ImGui::SameLine();
            // The register's current bit, for display only: a value of 0x8001 shows 1 at bits 15
            // and 0 and 0 at the rest.
            ImGui::TextUnformatted((value >> bit) & 1 ? "1" : "0");
        }
    }
    return true;
}

void font_widgets(FontDialog& d) {
    row_label("Size (pt)", kLabelWidth);
    ImGui::SetNextItemWidth(kFieldWidth);
    number_field("##size", d.size, kMinFontSize, kMaxFontSize);
    ImGui::Checkbox("Bold", &d.bold);
    ImGui::Checkbox("Italic", &d.italic);
    row_label("Face name", kLabelWidth);
    ImGui::SetNextItemWidth(kFieldWidth + 60);
    ImGui::InputText("##face", &d.face_name);
    const std::vector<std::string>& faces = app_fonts().faces;
    // Without a list of faces the name can still be typed into the field above.
    if (!faces.empty()) {
        ImGui::SameLine();
        // As wide as a frame is high, so the list appears as a square arrow button beside the text
        // field.
        ImGui::SetNextItemWidth(ImGui::GetFrameHeight());
        const auto picked = choice_list("##faces", nullptr, faces.size(), [&](std::size_t i) { return faces[i]; },
                                        index_of(faces, d.face_name), ImGuiComboFlags_NoPreview | ImGuiComboFlags_PopupAlignLeft);
        if (picked) d.face_name = faces[*picked];
    }
    ImGui::Checkbox("Use the default font", &d.use_default);
}

// The common frame of a cell dialog: the state and its window's document, or null
// while the window is gone (nothing is drawn then).
template <class State>
State* cell_state(DialogEntry& entry) {
    return entry.state_as<State>();
}

// The dialog keeps a window id and not a pointer, because the window can go away while the dialog
// stays open. The pointer returned here is meant for the current frame and should not be stored.
PollDocument* window_document(MasterApp& app, std::uint32_t window_id) {
    WindowEntry* window = find_window(app, window_id);
    return window ? &window->document : nullptr;
}

}  // namespace

DialogResult ok_cancel_row(bool enter_is_ok, bool enter) {
    // Both buttons are drawn before either result is looked at; an early return after OK would
    // make Cancel vanish for a frame. If Enter counts as OK, it wins over a click on Cancel in the
    // same frame.
    const bool ok = ImGui::Button("OK");
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel");
    if (ok || (enter_is_ok && enter)) return DialogResult::ok;
    return cancel ? DialogResult::cancel : DialogResult::none;
}

// The "%s" keeps percent signs in the message, for instance from a file name, from being read as
// format codes.
void error_label(const std::string& text) { ImGui::TextColored(ImColor(kErrorRed), "%s", text.c_str()); }

bool scaling_content(DialogEntry& entry, DialogFrame& frame) {
    auto* d = cell_state<ScalingDialog>(entry);
    PollDocument* doc = d ? window_document(frame.app, d->window_id) : nullptr;
    if (!doc) return false;
    scaling_widgets(*d);
    switch (ok_cancel_row(true, frame.enter)) {
        // The result of apply_scaling decides whether the dialog closes: on false it stays open
        // with the typed text in place.
        case DialogResult::ok: return apply_scaling(*d, *doc);
        case DialogResult::cancel: return true;
        case DialogResult::none: return false;
    }
    return false;
}

bool value_names_content(DialogEntry& entry, DialogFrame& frame) {
    auto* d = cell_state<ValueNamesDialog>(entry);
    PollDocument* doc = d ? window_document(frame.app, d->window_id) : nullptr;
    if (!doc) return false;
    const FileButtons buttons = value_names_widgets(*d);
    const FileDialogRequest request{"", {FileFilter{"Text", {"txt"}}}, ""};
    // The editor's text is replaced only when a path was chosen and the file gave text; otherwise
    // what the user typed stays. The new text goes in unparsed.
    if (buttons.import) {
        if (auto path = frame.gui.platform.file_dialog.open_file(request))
            if (auto text = import_value_names(*path)) d->text = std::move(*text);
    }
    if (buttons.export_) {
        if (auto path = frame.gui.platform.file_dialog.save_file(request)) {
            auto written = export_value_names(*path, d->text);
            // A successful export clears the message of an earlier failure, which otherwise stays
            // visible from frame to frame.
            d->export_error = written ? std::string() : written.error();
        }
    }
    // Enter is not taken as OK, since it starts a new line in the names field.
    switch (ok_cancel_row(false, frame.enter)) {
        case DialogResult::ok: return apply_value_names(*d, *doc);
        case DialogResult::cancel: return true;
        case DialogResult::none: return false;
    }
    return false;
}

bool colors_content(DialogEntry& entry, DialogFrame& frame) {
    auto* d = cell_state<ColorsDialog>(entry);
    PollDocument* doc = d ? window_document(frame.app, d->window_id) : nullptr;
    if (!doc) return false;
    colors_widgets(*d);
    switch (ok_cancel_row(true, frame.enter)) {
        // apply_colors gives no result to test, so OK closes the dialog in every case, unlike in
        // the scaling and value names dialogs.
        case DialogResult::ok: apply_colors(*d, *doc); return true;
        case DialogResult::cancel: return true;
        case DialogResult::none: return false;
    }
    return false;
}

bool binary_names_content(DialogEntry& entry, DialogFrame& frame) {
    auto* d = cell_state<BinaryNamesDialog>(entry);
    PollDocument* doc = d ? window_document(frame.app, d->window_id) : nullptr;
    if (!doc) return false;
    // Returns before the button row, so nothing is applied, not even an Enter press of this frame.
    if (!binary_names_widgets(*d, doc->window.table)) return true;  // closes as if cancelled
    switch (ok_cancel_row(true, frame.enter)) {
        case DialogResult::ok: apply_binary_names(*d, *doc); return true;
        case DialogResult::cancel: return true;
        case DialogResult::none: return false;
    }
    return false;
}

bool font_content(DialogEntry& entry, DialogFrame& frame) {
    auto* d = cell_state<FontDialog>(entry);
    PollDocument* doc = d ? window_document(frame.app, d->window_id) : nullptr;
    if (!doc) return false;
    font_widgets(*d);
    switch (ok_cancel_row(true, frame.enter)) {
        case DialogResult::ok: apply_font(*d, *doc); return true;
        case DialogResult::cancel: return true;
        case DialogResult::none: return false;
    }
    return false;
}

Result<DialogEntry, std::string> open_cell_dialog(Action command, const WindowEntry& window) {
    // Passes both ends of the selection and the window's id, by which the content routines find
    // the window again in each frame.
    return open_cell_state(command, window.document.window.table, window.anchor_row, window.cursor_row, window.id);
}

Result<DialogEntry, std::string> open_font_dialog(const WindowEntry& window) {
    return open_cell_dialog(Action::Font, window);
}

void execute_cell_command(MasterApp& app, Action command) {
    WindowEntry* window = active_window_entry(app);
    if (!window) return;
    auto opened = command.code == Action::Font ? open_font_dialog(*window) : open_cell_dialog(command, *window);
    if (opened) {
        // Ownership of the new entry moves to the application; opened is not used after this.
        push_dialog(app, std::move(*opened));
    } else {
        show_message(app, "Display", opened.error());
    }
}

}  // namespace kestrix
