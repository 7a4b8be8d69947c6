// A decoded picture: what a form's or picture box's Picture property shows.
#pragma once

#include <cstdint>
#include <vector>

namespace forms {

// 24-bit pixels, rows from the top, three bytes a pixel in the order red, green, blue.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    const std::uint8_t* pixel(int x, int y) const {
        return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    }
};

}  // namespace forms
