// The context menu of a poll window's value grid: its entries set the display format of
// the selected cells, open the definition and cell dialogs, run the clipboard commands
// and Select All, and link the cell to a chart series. The menu never acts itself: a
// chosen entry stores one GridMenuCommand in the slot the grid hands it and closes the
// menu; the per-frame update turns the command into an Action or a chart link request
// for the window whose menu it was (poll_windows.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/master_app/action.h"
#include "core/model/format.h"

namespace kestrix {

// A chosen entry: kind in bits 0..7 (0xFF: no entry chosen), the series index in bits
// 8..15 (linking only), the display format code in bits 32..63 (formats only).
using GridMenuCommand = std::uint64_t;

enum class GridMenuKind : std::uint8_t {
    format = 0, binary_names = 1, definition = 2, cut = 3, copy = 4, paste = 5, select_all = 6,
    colors = 7, font = 8, scaling = 9, value_names = 10, link = 11, unlink = 12, unlink_all = 13,
};

inline constexpr GridMenuCommand kGridMenuEmpty = 0xFF;

constexpr GridMenuCommand grid_menu_command(GridMenuKind kind, std::uint8_t series = 0, DisplayFormat format = 0) {
    return GridMenuCommand{static_cast<std::uint8_t>(kind)} | (GridMenuCommand{series} << 8) |
           (GridMenuCommand{format} << 32);
}
constexpr std::uint8_t grid_menu_kind(GridMenuCommand c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t grid_menu_series(GridMenuCommand c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
constexpr std::uint32_t grid_menu_format(GridMenuCommand c) { return static_cast<std::uint32_t>(c >> 32); }

// What a chosen command asks of the application: an Action for kinds 0 to 10; for
// kinds 11 to 13 a chart link request (with a series: link; without: unlink) or the
// unlink of every cell.
struct GridMenuEffect {
    std::optional<Action> action;
    std::optional<std::optional<std::uint8_t>> chart_link;  // the request's series, or none to unlink
    bool unlink_all = false;
};
GridMenuEffect grid_menu_effect(GridMenuCommand command);

// What the window's body tells the menu every frame.
struct GridMenuContext {
    std::string definition_label = "Read/Write Definition...";
    bool write_function = false;  // function code 5, 6, 15 or 16: Cut and Paste are enabled
    bool any_link = false;        // some row of some poll window is linked: Unlink All is enabled
};

// The chart link of the right-clicked row.
struct RowChartLink {
    bool linked = false;
    std::uint8_t series = 0;
};

// ---- the six value types of the 32/64-bit format entries and their byte orders ----

struct ValueTypeFormats {
    std::string_view label;                 // "32-bit Signed", ...
    std::array<DisplayFormat, 4> codes;     // in the order of kByteOrderEntries
    bool separator_before = false;          // the float types follow a separator
};
// The four byte-order entries, in menu order, with their ByteOrder.
struct ByteOrderEntry {
    std::string_view label;
    ByteOrder order;
};
inline constexpr std::array<ByteOrderEntry, 4> kByteOrderEntries{{
    {"Big-endian", ByteOrder::big_endian},
    {"Little-endian", ByteOrder::little_endian},
    {"Big-endian byte swap", ByteOrder::big_endian_byte_swap},
    {"Little-endian byte swap", ByteOrder::little_endian_byte_swap},
}};
// The six value types with the format code of each byte order: the first code of 0..28
// with that register count, kind of number and byte order.
std::span<const ValueTypeFormats> value_type_formats();

// ---- drawing (inside an open ImGui popup) ----

// The whole menu content, top to bottom; a click stores its command in the slot and
// closes the menu with its submenus.
void grid_context_menu(const GridMenuContext& context, RowChartLink link, GridMenuCommand& slot);

}  // namespace kestrix
