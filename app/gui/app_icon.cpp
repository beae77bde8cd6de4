/*
 * Turns the PNG bytes in the program into RGBA pixels held in the image's own vector, and can then
 * scale their colours by alpha.
 */
#include "app/gui/app_icon.h"

#include <climits>

#include <stb_image.h>

namespace kestrix {

extern const unsigned char kAppIconPng[];
extern const std::size_t kAppIconPng_size;

std::span<const std::uint8_t> app_icon_png() { return {kAppIconPng, kAppIconPng_size}; }

RgbaImage decode_png_rgba(std::span<const std::uint8_t> png) {
    // The decoder takes its length as an int, which a larger size would overflow.
    if (png.empty() || png.size() > static_cast<std::size_t>(INT_MAX)) return {};
    int w = 0, h = 0, channels = 0;
    // The final 4 forces four channels whatever the PNG holds; the copy below relies on that.
    stbi_uc* data = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
    if (!data) return {};
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    image.pixels.assign(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(data);
    return image;
}

RgbaImage decode_app_icon() { return decode_png_rgba(app_icon_png()); }

RgbaImage premultiplied(RgbaImage image) {
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const unsigned a = image.pixels[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            // Adding 127 rounds to nearest: 201 at alpha 128 gives 25855 / 255 = 101, not 100.
            image.pixels[i + c] = static_cast<std::uint8_t>((image.pixels[i + c] * a + 127) / 255);
        }
    }
    return image;
}

}  // namespace kestrix
