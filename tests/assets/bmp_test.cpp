// Writing pictures as 24-bit bitmap files.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "assets/assets.hpp"

namespace {

forms::Picture blank(int width, int height) {
    return forms::Picture{width, height,
                          std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
}

TEST(Bmp24, FilesOfTheSignBoxAndFilmSizesHaveTheirExactLength) {
    struct Case {
        int width, height;
        std::size_t bytes;
    };
    for (const Case& c : {Case{753, 316, 714'214}, Case{611, 13'276, 24'374'790}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(assets::bmp_24(blank(c.width, c.height)).size(), c.bytes);
    }
}

TEST(Bmp24, WritesHeadersThenRowsBottomUpInBlueGreenRedPaddedToFourBytes) {
    // clang-format off
    const forms::Picture picture{3, 2, {
        1, 2, 3,    4, 5, 6,    7, 8, 9,     // top row
        10, 11, 12, 13, 14, 15, 16, 17, 18,  // bottom row
    }};
    const std::vector<std::uint8_t> expected = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,   // file header: 78 bytes, pixels at 54
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, // info header: 3 x 2 bottom-up, 24 bits
        0, 0, 0, 0, 24, 0, 0, 0,                          // uncompressed, 24 bytes of pixels
        0xC4, 0x0E, 0, 0, 0xC4, 0x0E, 0, 0,               // 96 dpi
        0, 0, 0, 0, 0, 0, 0, 0,                           // no palette
        12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0,      // bottom row first, padded
        3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0,
    };
    // clang-format on
    EXPECT_EQ(assets::bmp_24(picture), expected);
}

TEST(Bmp24, RefusesAPictureWhosePixelsDoNotMatchItsSize) {
    forms::Picture picture = blank(4, 4);
    picture.rgb.pop_back();
    EXPECT_THROW(assets::bmp_24(picture), std::invalid_argument);
}

}  // namespace
