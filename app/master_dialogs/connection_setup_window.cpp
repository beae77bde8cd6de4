/*
 * Draws the Connection Setup dialog with ImGui, rebuilding the rows from the working copy on each
 * call of connection_setup_content. Most widgets write straight into that copy, while the numbers
 * checked by check_connection stay as text until OK. Then apply_connection_dialog checks them and
 * hands the resulting settings to the application, so nothing typed takes effect earlier. The
 * boolean result travels up as the close signal: true ends the dialog, false keeps it for another
 * frame.
 */
#include "app/master_dialogs/connection_setup_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/master_app/documents.h"
#include "app/master_app/style.h"
#include "core/base/text_codec.h"

namespace kestrix {

namespace {

// Fields start at this x position; field_after and advanced_section pass it to SameLine as well,
// so that their columns line up with the ordinary rows.
constexpr float kLabelWidth = 190;
constexpr ImU32 kAdviceOrange = IM_COL32(200, 120, 0, 255);
constexpr ImU32 kWarningRed = IM_COL32(200, 0, 0, 255);
// The gap is edited by number_field directly in the working copy with this upper bound, so it has
// no text and no entry among the checks of check_connection.
constexpr std::uint32_t kMaxExtraGapMs = 100;

void text_row(const char* label, const char* id, std::string& text, float width) {
    row_label(label, kLabelWidth);
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, &text);
}

// Buttons form a group by sharing one field: the button whose value equals the field is drawn
// selected, and a click stores its value. T is deduced from both arguments, so calls with a
// std::uint8_t field must name the type; the literal 7 alone would deduce int and not compile.
template <class T>
void radio(const char* label, T& field, T value) {
    if (ImGui::RadioButton(label, field == value)) field = value;
}

// A combo box that lists texts; choosing one copies it into the field.
void pick_list(const char* id, const char* caption, const std::vector<std::string>& items, std::string& field) {
    // Makes the box just wide enough for its caption, the square arrow button and the padding on
    // both sides: a caption 50 wide with a frame height of 20 and a padding of 4 gives 78.
    ImGui::SetNextItemWidth(ImGui::CalcTextSize(caption).x + ImGui::GetFrameHeight() + ImGui::GetStyle().FramePadding.x * 2);
    const auto picked = choice_list(id, caption, items.size(), [&](std::size_t i) { return items[i]; }, index_of(items, field));
    // In text_with_list_row the text field was drawn before the list, so it shows the chosen text
    // from the next frame on.
    if (picked) field = items[*picked];
}

// A text field with a drop-down list beside it whose texts fill the field.
void text_with_list_row(const char* label, const char* id, std::string& field, const char* list_id,
                        const char* list_caption, const std::vector<std::string>& items) {
    row_label(label, kLabelWidth);
    ImGui::SetNextItemWidth(200);
    ImGui::InputText(id, &field);
    ImGui::SameLine();
    pick_list(list_id, list_caption, items, field);
}

void file_row(const char* label, const char* id, std::string& field, DialogFrame& frame) {
    row_label(label, kLabelWidth);
    ImGui::SetNextItemWidth(260);
    ImGui::InputText(id, &field);
    ImGui::SameLine();
    // The TLS section has three buttons labelled "Browse". ImGui derives a widget's identity from
    // its label, so each needs the row's id as a scope or they would collide.
    ImGui::PushID(id);
    if (ImGui::Button("Browse")) {
        // When the chooser yields no path the field keeps its text. The path passes through
        // utf8_lossy because ImGui expects UTF-8.
        if (auto path = frame.gui.platform.file_dialog.open_file(FileDialogRequest{})) field = utf8_lossy(*path);
    }
    ImGui::PopID();
}

void network_rows(ConnectionDialog& d) {
    ConnSettings& c = d.conn;
    text_with_list_row("IP address or node name", "##host", c.host, "##recent", "Recent\u2026", d.host_history);
    text_row("Server port", "##port", d.port_text, 70);
    text_row("Connect timeout (ms)", "##connect", d.connect_timeout_text, 70);
    row_label("IP version", kLabelWidth);
    radio("IPv4", c.ipv6, false);
    ImGui::SameLine();
    radio("IPv6", c.ipv6, true);
}

void serial_rows(ConnectionDialog& d) {
    ConnSettings& c = d.conn;
    text_with_list_row("Serial port", "##serial", c.serial_port, "##ports", "select", d.serial_ports);
    row_label("Baud", kLabelWidth);
    ImGui::SetNextItemWidth(100);
    // The caption comes from c.baud and not from a list entry, so a stored rate outside kBaudRates
    // is still passed on for display, and c.baud changes only when a rate is picked.
    const auto rate = choice_list("##baud", std::to_string(c.baud).c_str(), kBaudRates.size(),
                                  [](std::size_t i) { return std::to_string(kBaudRates[i]); }, index_of(kBaudRates, c.baud));
    if (rate) c.baud = kBaudRates[*rate];
    ImGui::SameLine();
    ImGui::Checkbox("Custom baud rate", &c.custom_baud);
    // The same condition decides in check_connection whether this text is checked, so the field is
    // visible whenever it can fail.
    if (c.custom_baud) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(80);
        ImGui::InputText("##custombaud", &d.custom_baud_text);
    }
    row_label("Data bits", kLabelWidth);
    radio<std::uint8_t>("7", c.data_bits, 7);
    ImGui::SameLine();
    radio<std::uint8_t>("8", c.data_bits, 8);
    row_label("Parity", kLabelWidth);
    radio("None", c.parity, Parity::none);
    ImGui::SameLine();
    radio("Odd", c.parity, Parity::odd);
    ImGui::SameLine();
    radio("Even", c.parity, Parity::even);
    row_label("Stop bits", kLabelWidth);
    ImGui::PushID("stop");
    radio<std::uint8_t>("1", c.stop_bits, 1);
    ImGui::SameLine();
    radio<std::uint8_t>("2", c.stop_bits, 2);
    ImGui::PopID();
    // The two pieces of advice are independent: RTU with 7 data bits, no parity and one stop bit
    // shows both lines.
    for (const auto advice : {rtu_data_bits_advice(c), stop_bits_advice(c)}) {
        // A string_view need not end in a NUL, hence the explicit length in the format.
        if (advice) ImGui::TextColored(ImColor(kAdviceOrange), "%.*s", static_cast<int>(advice->size()), advice->data());
    }
}

// A label and a field after the widget before it, in the fields' column.
void field_after(const char* label, float label_width) {
    // Must directly follow the widget that starts the row, since SameLine continues after the last
    // item. With a label width of 185 the label starts at 190 and the field at 375.
    ImGui::SameLine(kLabelWidth);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(kLabelWidth + label_width);
}

void advanced_section(ConnectionDialog& d) {
    ConnSettings& c = d.conn;
    // Folding the section only hides its rows. The RTS delay text keeps its content and is still
    // checked on OK for a serial connection.
    if (!section_header("Advanced")) return;
    // Laid out in three rows, so that the dialog with this section open still fits a
    // 700-point-high main window: the flow controls, then each RTS and echo setting with
    // its field.
    constexpr float kFieldLabelWidth = 185;
    ImGui::Checkbox("DSR flow control", &c.dsr);
    ImGui::SameLine(kLabelWidth);
    ImGui::Checkbox("CTS flow control", &c.cts);
    // 190 + 185 = 375, the same position at which field_after puts the fields of the two rows
    // below.
    ImGui::SameLine(kLabelWidth + kFieldLabelWidth);
    ImGui::Checkbox("DTR on open", &c.dtr);
    ImGui::Checkbox("RTS toggle", &c.rts_toggle);
    field_after("RTS disable delay (ms)", kFieldLabelWidth);
    ImGui::SetNextItemWidth(50);
    ImGui::InputText("##rtsdelay", &d.rts_delay_text);
    ImGui::Checkbox("Remove echo", &c.remove_echo);
    field_after("Extra inter-frame gap (ms)", kFieldLabelWidth);
    ImGui::SetNextItemWidth(80);
    number_field("##gap", c.extra_gap_ms, 0, kMaxExtraGapMs);
}

void tls_rows(ConnectionDialog& d, DialogFrame& frame) {
    ConnSettings& c = d.conn;
    ImGui::Separator();
    file_row("Certificate file", "##cert", c.cert_file, frame);
    file_row("Key file", "##key", c.key_file, frame);
    file_row("CA file (trust anchors)", "##ca", c.ca_file, frame);
    ImGui::Checkbox("Do not verify the server certificate (insecure)", &c.tls_no_verify);
    // Plain "%s" works here because the warning is a view of a whole string literal, which ends in
    // a NUL.
    if (c.tls_no_verify) ImGui::TextColored(ImColor(kWarningRed), "%s", kTlsNoVerifyWarning.data());
}

}  // namespace

bool apply_connection_dialog(ConnectionDialog& d, MasterApp& app) {
    auto checked = check_connection(d);
    if (!checked) {
        show_message(app, "Connection", checked.error());
        return false;
    }
    apply_connection(app, *checked);
    return true;
}

bool connection_setup_content(DialogEntry& entry, DialogFrame& frame) {
    auto* d = entry.state_as<ConnectionDialog>();
    // An entry that holds another kind of state has nothing to draw, so it asks to be closed.
    if (!d) return true;
    ConnSettings& c = d->conn;
    row_label("Connection", kLabelWidth);
    ImGui::SetNextItemWidth(220);
    // The types in code order.
    const auto picked = choice_list(
        "##type", std::string(conn_type_name(c.conn_type)).c_str(), kConnTypeCount,
        [](std::size_t i) { return std::string(conn_type_name(static_cast<ConnType>(i))); },
        entry_within(static_cast<std::size_t>(c.conn_type), kConnTypeCount));
    // Stored before the rows are chosen, so a new type changes the visible rows within this frame.
    // The cast requires list positions to equal the enum's codes.
    if (picked) c.conn_type = static_cast<ConnType>(*picked);
    if (shows_network_rows(c.conn_type)) network_rows(*d);
    if (shows_serial_rows(c.conn_type)) serial_rows(*d);
    if (shows_mode_row(c.conn_type)) {
        row_label("Mode", kLabelWidth);
        radio("RTU", c.mode, SerialMode::rtu);
        ImGui::SameLine();
        radio("ASCII", c.mode, SerialMode::ascii);
    }
    text_row("Response timeout (ms)", "##response", d->response_timeout_text, 70);
    text_row("Delay between polls (ms)", "##delay", d->delay_text, 70);
    if (shows_tls_rows(c.conn_type)) tls_rows(*d, frame);
    if (shows_serial_rows(c.conn_type)) advanced_section(*d);
    ImGui::Separator();
    if (default_button("OK")) return apply_connection_dialog(*d, frame.app);
    ImGui::SameLine();
    // Closing by Cancel needs no undo, because the edits so far went only into the dialog's own
    // state.
    return ImGui::Button("Cancel");
}

}  // namespace kestrix
