// The application icon: a 512 x 512 RGBA PNG of our own, compiled into the program.
#pragma once

#include <cstdint>
#include <span>

#include "app/gui/platform.h"

namespace kestrix {

// The PNG bytes of the icon.
std::span<const std::uint8_t> app_icon_png();

// The PNG decoded to 8-bit RGBA rows; an empty image (0 x 0) when decoding fails.
RgbaImage decode_png_rgba(std::span<const std::uint8_t> png);
RgbaImage decode_app_icon();

// The image with each pixel's colour multiplied by its alpha (rounded), as the About
// box's texture takes it.
RgbaImage premultiplied(RgbaImage image);

}  // namespace kestrix
