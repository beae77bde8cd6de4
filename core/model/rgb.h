// A colour of 8-bit red, green and blue: a chart picture's pixel, a cell's stored colour.
#pragma once

#include <cstdint>

namespace kestrix {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const Rgb&) const = default;
};

}  // namespace kestrix
