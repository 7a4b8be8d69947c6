// Writing a picture as a 24-bit Windows bitmap file.
#include <stdexcept>

#include "assets/assets.hpp"

namespace assets {
namespace {

void put_16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put_16(out, v & 0xFFFFu);
    put_16(out, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> bmp_24(const forms::Picture& picture) {
    if (picture.width < 0 || picture.height < 0 ||
        picture.rgb.size() != static_cast<std::size_t>(picture.width) * picture.height * 3)
        throw std::invalid_argument("bmp_24: picture size does not match its pixels");

    constexpr std::uint32_t headers = 14 + 40;
    constexpr std::uint32_t pixels_per_metre = 3780;  // 96 dpi
    const std::size_t width = static_cast<std::size_t>(picture.width);
    const std::size_t height = static_cast<std::size_t>(picture.height);
    // Each row is rounded up to a multiple of four bytes: a width of 5 gives 15 bytes of pixels,
    // so the stride is 16.
    const std::size_t stride = (width * 3 + 3) / 4 * 4;
    const std::size_t image_size = stride * height;
    // The file-size field holds only 32 bits, so the headers plus the pixel data must fit in it.
    if (image_size > 0xFFFFFFFFu - headers)
        throw std::invalid_argument("bmp_24: picture too large");

    std::vector<std::uint8_t> out;
    out.reserve(headers + image_size);
    // BITMAPFILEHEADER
    out.push_back('B');
    out.push_back('M');
    // File size, two reserved zero fields, then offset 54, where the pixels start.
    put_32(out, static_cast<std::uint32_t>(headers + image_size));
    put_32(out, 0);
    put_32(out, headers);
    // BITMAPINFOHEADER; a positive height means rows run from the bottom up.
    put_32(out, 40);
    put_32(out, static_cast<std::uint32_t>(width));
    put_32(out, static_cast<std::uint32_t>(height));
    put_16(out, 1);
    put_16(out, 24);
    put_32(out, 0);
    put_32(out, static_cast<std::uint32_t>(image_size));
    put_32(out, pixels_per_metre);
    put_32(out, pixels_per_metre);
    put_32(out, 0);
    put_32(out, 0);

    // `y-- > 0` visits height-1 down to 0, writing the bottom row first to match the positive
    // height. A height of zero writes no rows.
    for (std::size_t y = height; y-- > 0;) {
        const std::uint8_t* row = picture.rgb.data() + y * width * 3;
        for (std::size_t x = 0; x < width; ++x) {
            // Each pixel is stored blue, green, red.
            out.push_back(row[x * 3 + 2]);
            out.push_back(row[x * 3 + 1]);
            out.push_back(row[x * 3]);
        }
        // Zero padding up to the stride: one byte per row for width 5.
        out.resize(out.size() + (stride - width * 3), 0);
    }
    return out;
}

}  // namespace assets
