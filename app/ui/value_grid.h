// The value grid of a poll window (and, read-only, of a control-interface document):
// the rows of a ValueTable in grid columns of a fixed number of lines, each grid column
// an optional name cell and a value cell, under a header row of column addresses and
// beside a column of line offsets. Cells show their display format, colours (with the
// two colour rules) and font; the mouse selects (click, Shift+click, drag), a double
// click asks for a value edit, a secondary click opens the context menu (grid_menu.h).
//
// Only the lines and grid columns in view are laid out and drawn; the value texts are
// kept in a GridTextCache and made again only when a row's value or format changes.
#pragma once

#include <cstdint>
#include <span>

#include <imgui.h>

#include "app/ui/grid_menu.h"
#include "core/model/grid_layout.h"

namespace kestrix {

// The view settings of a window, from its PollWindow (or ShownDocument).
struct GridViewFlags {
    std::uint32_t rows_dialog = 0;
    bool one_based = false;
    bool hide_names = false;
    bool display_addr = false;
    bool hex_mode = false;
};

// How the grid's scroll area takes its size in the window that holds it.
enum class GridArea : std::uint8_t {
    // At least the whole grid (up to the limits), more where the window has more room: a
    // window the toolkit fits to its content in its first frames and leaves alone after.
    at_least_content,
    // The whole grid up to the limits, never more: the window fits itself to its content,
    // growing and shrinking with the lines above the grid.
    content,
    // The room the window leaves below the lines above the grid: the window keeps its size
    // (sized by hand, or by a stored document), never scrolls itself, and the grid scrolls
    // where it no longer fits.
    room,
};

// What the user did in one frame of the grid.
struct GridOutcome {
    enum class Tag : std::int8_t { none = -1, edit_request = 0, names_edited = 1, menu_command = 2 };
    Tag tag = Tag::none;
    std::uint64_t row = 0;                    // edit_request
    GridMenuCommand command = kGridMenuEmpty;  // menu_command
};

struct ValueGridArgs {
    const ValueTable& table;
    GridViewFlags flags;
    std::span<const std::uint32_t> column_width;  // tenths of a point, pairs (name, value) per grid column
    std::span<const std::uint32_t> row_height;    // tenths of a point; the first entry counts
    std::uint64_t& anchor_row;
    std::uint64_t& cursor_row;
    ValueTable* edit_names = nullptr;         // name cells are text fields writing to it (`table`
                                              // itself); none: a read-only grid
    ImGuiID id = 0;                           // keeps each window's scroll position apart
    const GridMenuContext* menu = nullptr;    // none: no context menu
    GridTextCache& texts;
    // The most the window holding the grid may grow to, in points: the grid then shows as
    // much of itself as that leaves below it. 0: a fixed share of the screen.
    float window_max_height = 0;
    GridArea area = GridArea::at_least_content;
};

// Draws the grid into the current window and reports what the user did.
GridOutcome value_grid(const ValueGridArgs& args);

// The sizes of a frame of the grid, in points (exposed for tests).
struct GridGeometry {
    GridLayout layout;
    float row_height = 18;                    // H
    float value_text_width = 0;               // W
    std::vector<float> name_widths;           // per grid column
    std::vector<float> value_widths;          // per grid column
    std::vector<float> name_x;                // left edge of each name cell (content coordinates)
    std::vector<float> value_x;               // left edge of each value cell
    float content_width = 0;
    float content_height = 0;
    bool names = true;
};
inline constexpr float kGridSpacing = 2;
inline constexpr float kOffsetColumnWidth = 28;

// The geometry from the layout, the widest value text (in points), the stored sizes and
// the toolkit's frame height and button margin.
GridGeometry grid_geometry(const GridLayout& layout, float widest_text, const GridViewFlags& flags,
                           std::span<const std::uint32_t> column_width, std::span<const std::uint32_t> row_height,
                           float frame_height, float button_margin_x);

// The colour 0x00BBGGRR drawn fully opaque.
ImU32 cell_color(std::uint32_t bgr);

}  // namespace kestrix
