// Where a dialog window opens: below the main window's menus and panels, cascaded by
// its title so that windows with different titles do not open on top of each other,
// and kept inside the area the GUI draws in.
#pragma once

#include <string_view>

namespace kestrix {

// The area the GUI draws in, in pixels.
struct DrawArea {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

struct DialogPlacement {
    float x = 0;  // default top-left corner
    float y = 0;
    // The rectangle the window stays in when it is moved or sized.
    float min_x = 0;
    float min_y = 0;
    float max_x = 0;
    float max_y = 0;
    float max_height = 0;  // the content scrolls when it is taller
};

// 0, 22, 44 or 66 pixels by the title's 8-bit hash (h = h * 31 + byte); 0 when the
// free height is below 560.
float cascade_offset(std::string_view title, float free_height);

// The area starts 84 pixels below the top and ends 28 above the bottom (at least 184
// below the top); the window opens at (left + 120 + d, top + 88 + d) with d the
// cascade offset, at most 12 pixels less high than the free height (at least 100).
DialogPlacement dialog_placement(const DrawArea& area, std::string_view title);

}  // namespace kestrix
