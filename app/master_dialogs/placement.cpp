/*
 * Computes a dialog's opening corner and the rectangle it stays in from the drawing area and title
 * alone.
 */
#include "app/master_dialogs/placement.h"

#include <algorithm>
#include <cstdint>

namespace kestrix {

float cascade_offset(std::string_view title, float free_height) {
    if (free_height < 560) return 0;
    std::uint8_t h = 0;
    // The title "B" hashes to 66, and 66 % 4 is 2, so its offset is 44. The cast keeps the hash
    // within 0 to 255.
    for (char c : title) h = static_cast<std::uint8_t>(h * 31 + static_cast<std::uint8_t>(c));
    return 22.0f * static_cast<float>(h % 4);
}

DialogPlacement dialog_placement(const DrawArea& a, std::string_view title) {
    const float top = a.top + 84;
    const float bottom = std::max(a.bottom - 28, a.top + 184);
    const float free_height = std::max(bottom - top, 100.0f);
    const float d = cascade_offset(title, free_height);
    DialogPlacement p;
    p.x = a.left + 120 + d;
    p.y = a.top + 88 + d;
    p.min_x = a.left;
    p.min_y = top;
    p.max_x = a.right;
    p.max_y = bottom;
    p.max_height = free_height - 12;
    return p;
}

}  // namespace kestrix
