/*
 * Draws the grid's context menu and translates a chosen entry into what the application is to do.
 * Drawing only packs kind, series and format into the slot; grid_menu_effect unpacks that value
 * later, so the two must agree on the kinds and fields. The 32/64-bit entries get their format
 * codes from a table that is searched out of the format list once and then shared by later frames.
 */
#include "app/ui/grid_menu.h"

#include <imgui.h>

namespace kestrix {

namespace {

// The modifier text in front of the Ctrl shortcut texts.
constexpr std::string_view kModifier = "Ctrl+";

std::string ctrl(std::string_view key) { return std::string(kModifier) + std::string(key); }

// The lowest code of 0..28 (never the continuation code) with the register count, the
// kind of number and the byte order.
DisplayFormat format_code(std::uint8_t registers, CellNumber::Kind kind, ByteOrder order) {
    for (DisplayFormat f = 0; f <= 28; ++f) {
        if (f == kContinuationFormat) continue;
        const FormatInfo& info = format_info(f);
        if (info.registers == registers && info.kind == kind && info.order == order) return f;
    }
    // No match gives 0, which is also the code of Signed, so a type added to the table needs a
    // format for each of the four byte orders.
    return 0;
}

ValueTypeFormats value_type(std::string_view label, std::uint8_t registers, CellNumber::Kind kind, bool separator) {
    ValueTypeFormats t{label, {}, separator};
    // codes[i] belongs to kByteOrderEntries[i]; the byte-order submenu relies on the same index
    // for its labels.
    for (std::size_t i = 0; i < kByteOrderEntries.size(); ++i)
        t.codes[i] = format_code(registers, kind, kByteOrderEntries[i].order);
    return t;
}

void grid_menu_item(const char* label, const std::string& shortcut, bool enabled, GridMenuCommand command,
                    GridMenuCommand& slot) {
    // The slot is written only on a click and otherwise keeps what it held. The shortcut is just
    // text drawn beside the label: ImGui does not listen for the keys here, and a disabled entry
    // cannot be chosen.
    if (ImGui::MenuItem(label, shortcut.empty() ? nullptr : shortcut.c_str(), false, enabled)) slot = command;
}

void format_item(const char* label, const char* shortcut, DisplayFormat format, GridMenuCommand& slot) {
    // Binary, format 3, becomes 0x300000000: kind 0 in the low byte and 3 from bit 32 up. Signed
    // becomes plain 0, so a zero slot is a real command and the empty slot needs another value,
    // 0xFF.
    grid_menu_item(label, shortcut, true, grid_menu_command(GridMenuKind::format, 0, format), slot);
}

void grid_binary_menu(GridMenuCommand& slot) {
    format_item("Binary", "Alt+Shift+B", 3, slot);
    grid_menu_item("Show Binary Names...", "Alt+Shift+N", true, grid_menu_command(GridMenuKind::binary_names), slot);
}

void grid_byte_order_menu(const ValueTypeFormats& type, GridMenuCommand& slot) {
    for (std::size_t i = 0; i < kByteOrderEntries.size(); ++i) {
        if (i == 2) ImGui::Separator();
        const std::string label(kByteOrderEntries[i].label);
        format_item(label.c_str(), "", type.codes[i], slot);
    }
}

void grid_format_menu(GridMenuCommand& slot) {
    format_item("Signed", "Alt+Shift+S", 0, slot);
    format_item("Unsigned", "Alt+Shift+U", 1, slot);
    format_item("Hex", "Alt+Shift+H", 2, slot);
    // Code 29 lies beyond the 0..28 that format_code searches, so no value type can pick it up.
    format_item("ASCII - Hex", "Alt+Shift+A", 29, slot);
    if (ImGui::BeginMenu("Binary")) {
        grid_binary_menu(slot);
        ImGui::EndMenu();
    }
    ImGui::Separator();
    for (const ValueTypeFormats& type : value_type_formats()) {
        if (type.separator_before) ImGui::Separator();
        const std::string label(type.label);
        if (ImGui::BeginMenu(label.c_str())) {
            grid_byte_order_menu(type, slot);
            ImGui::EndMenu();
        }
    }
}

void grid_chart_menu(GridMenuCommand& slot, RowChartLink link, const GridMenuContext& context) {
    for (std::uint8_t n = 1; n <= 12; ++n) {
        const std::string label = "Series " + std::to_string(n);
        // The label counts from 1 and the stored series from 0: Series 3 stores index 2, so its
        // command is 0x20B (2 shifted left by 8, plus kind 11).
        grid_menu_item(label.c_str(), "", true,
                       grid_menu_command(GridMenuKind::link, static_cast<std::uint8_t>(n - 1)), slot);
    }
    ImGui::Separator();
    grid_menu_item("Unlink", "", link.linked, grid_menu_command(GridMenuKind::unlink), slot);
    grid_menu_item("Unlink All", "", context.any_link, grid_menu_command(GridMenuKind::unlink_all), slot);
}

}  // namespace

GridMenuEffect grid_menu_effect(GridMenuCommand command) {
    GridMenuEffect e;
    // A byte that names no kind, such as the 0xFF of the empty slot, falls to the default and
    // leaves the effect empty.
    switch (static_cast<GridMenuKind>(grid_menu_kind(command))) {
        case GridMenuKind::format: e.action = Action::set_format(grid_menu_format(command)); break;
        case GridMenuKind::binary_names: e.action = Action::BinaryNames; break;
        case GridMenuKind::definition: e.action = Action::Definition; break;
        case GridMenuKind::cut: e.action = Action::Cut; break;
        case GridMenuKind::copy: e.action = Action::Copy; break;
        case GridMenuKind::paste: e.action = Action::Paste; break;
        case GridMenuKind::select_all: e.action = Action::SelectAll; break;
        case GridMenuKind::colors: e.action = Action::Colors; break;
        case GridMenuKind::font: e.action = Action::Font; break;
        case GridMenuKind::scaling: e.action = Action::Scaling; break;
        case GridMenuKind::value_names: e.action = Action::ValueNames; break;
        case GridMenuKind::link: e.chart_link = std::optional<std::uint8_t>(grid_menu_series(command)); break;
        // The outer optional says that there is a link request, the inner one which series. An
        // empty inner value means unlink; assigning std::nullopt here would clear the outer one
        // and lose the request.
        case GridMenuKind::unlink: e.chart_link = std::optional<std::uint8_t>(); break;
        case GridMenuKind::unlink_all: e.unlink_all = true; break;
        default: break;  // an empty slot
    }
    return e;
}

std::span<const ValueTypeFormats> value_type_formats() {
    using K = CellNumber::Kind;
    // Built on the first call and kept until the program ends, so the returned span stays valid.
    static const std::array<ValueTypeFormats, 6> types{
        value_type("32-bit Signed", 2, K::Int, false),   value_type("32-bit Unsigned", 2, K::UInt, false),
        value_type("64-bit Signed", 4, K::Int, false),   value_type("64-bit Unsigned", 4, K::UInt, false),
        value_type("32-bit Float", 2, K::Float, true),   value_type("64-bit Double", 4, K::Float, false),
    };
    return types;
}

void grid_context_menu(const GridMenuContext& context, RowChartLink link, GridMenuCommand& slot) {
    if (ImGui::BeginMenu("Format")) {
        grid_format_menu(slot);
        ImGui::EndMenu();
    }
    ImGui::Separator();
    // The label comes from the context, so its text can differ from window to window while the
    // command stays the same.
    grid_menu_item(context.definition_label.c_str(), "F8", true, grid_menu_command(GridMenuKind::definition), slot);
    ImGui::Separator();
    grid_menu_item("Cut", ctrl("X"), context.write_function, grid_menu_command(GridMenuKind::cut), slot);
    grid_menu_item("Copy", ctrl("C"), true, grid_menu_command(GridMenuKind::copy), slot);
    grid_menu_item("Paste", ctrl("V"), context.write_function, grid_menu_command(GridMenuKind::paste), slot);
    grid_menu_item("Select All", ctrl("A"), true, grid_menu_command(GridMenuKind::select_all), slot);
    ImGui::Separator();
    grid_menu_item("Colors...", "Alt+Shift+C", true, grid_menu_command(GridMenuKind::colors), slot);
    grid_menu_item("Font...", "Alt+Shift+F", true, grid_menu_command(GridMenuKind::font), slot);
    grid_menu_item("Scaling...", ctrl("Shift+S"), true, grid_menu_command(GridMenuKind::scaling), slot);
    grid_menu_item("Value Names...", ctrl("Shift+V"), true, grid_menu_command(GridMenuKind::value_names), slot);
    ImGui::Separator();
    if (ImGui::BeginMenu("Link to Chart")) {
        grid_chart_menu(slot, link, context);
        ImGui::EndMenu();
    }
}

}  // namespace kestrix
