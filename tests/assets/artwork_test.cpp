// The sign box, the film and the icon as the program embeds them, read back through our own
// decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "assets/assets.hpp"

namespace {

using Rgb = std::array<std::uint8_t, 3>;

// These are the only three colours the sign box may contain, as red, green, blue.
constexpr Rgb navy = {0, 0, 128};
constexpr Rgb black = {0, 0, 0};
constexpr Rgb white = {255, 255, 255};

// Copies the three bytes at p.pixel(x, y) into a value that can be compared and kept in a set.
Rgb at(const forms::Picture& p, int x, int y) {
    const std::uint8_t* px = p.pixel(x, y);
    return {px[0], px[1], px[2]};
}

// Formats a colour as "(r,g,b)" so that a failed comparison prints readable numbers rather than
// raw bytes.
std::string name(const Rgb& c) {
    return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) +
           ")";
}

// --- sign box -------------------------------------------------------------------------------

TEST(SignBox, Is753By316AndDecodedOnlyOnce) {
    const forms::Picture& box = assets::sign_box();
    EXPECT_EQ(box.width, 753);
    EXPECT_EQ(box.height, 316);
    EXPECT_EQ(box.rgb.size(), 753u * 316u * 3u);
    // The same address on a second call shows the picture is kept and returned by reference, not
    // decoded again.
    EXPECT_EQ(&assets::sign_box(), &box);
}

// Visits all 753 x 316 pixels. The set must equal exactly these three colours, so a missing colour
// fails as well as an extra one.
TEST(SignBox, UsesExactlyNavyBlackAndWhite) {
    const forms::Picture& box = assets::sign_box();
    std::set<Rgb> colours;
    for (int y = 0; y < box.height; ++y)
        for (int x = 0; x < box.width; ++x) colours.insert(at(box, x, y));
    EXPECT_EQ(colours, (std::set<Rgb>{navy, black, white}));
}

TEST(SignBox, PanelBorderAndWindowSitWhereTheFilmIsShown) {
    // Each group of four cases steps from navy through a four-pixel black border into white, or
    // back out. Along row 150 the black runs over x 62 to 65 and 677 to 680; down column 300 it
    // runs over y 55 to 58 and 246 to 249.
    struct Case {
        int x, y;
        Rgb colour;
    };
    // clang-format off
    const Case cases[] = {
        // across row 150
        {61, 150, navy}, {62, 150, black}, {65, 150, black}, {66, 150, white},
        {676, 150, white}, {677, 150, black}, {680, 150, black}, {681, 150, navy},
        // down column 300
        {300, 54, navy}, {300, 55, black}, {300, 58, black}, {300, 59, white},
        {300, 245, white}, {300, 246, black}, {300, 249, black}, {300, 250, navy},
    };
    // clang-format on
    const forms::Picture& box = assets::sign_box();
    for (const Case& c : cases) {
        // Names the pixel, so a failure inside the loop says which case it was.
        SCOPED_TRACE("pixel (" + std::to_string(c.x) + "," + std::to_string(c.y) + ")");
        EXPECT_EQ(name(at(box, c.x, c.y)), name(c.colour));
    }
}

TEST(SignBox, BottomThreeRowsBelowTheClientAreaAreNavy) {
    const forms::Picture& box = assets::sign_box();
    // Covers rows 313 to 315, the last three of the 316. ASSERT stops at the first wrong pixel
    // instead of reporting up to 753 x 3 failures.
    for (int y = 313; y < 316; ++y)
        for (int x = 0; x < box.width; ++x)
            ASSERT_EQ(name(at(box, x, y)), name(navy)) << x << "," << y;
}

TEST(SignBox, WindowIsWhiteButForEightBorderPixelsRoundingEachCorner) {
    const forms::Picture& box = assets::sign_box();
    // This is the white window bounded by the border in the previous test, inclusive on all four
    // sides.
    constexpr int left = 66, right = 676, top = 59, bottom = 245;
    int corner_black[2][2] = {};
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const Rgb c = at(box, x, y);
            if (c == white) continue;
            ASSERT_EQ(name(c), name(black)) << x << "," << y;
            // A pixel counts as near a corner only when it lies within 8 of both a vertical and a
            // horizontal edge, so black anywhere else along the edges fails.
            const bool near_x = x - left < 8 || right - x < 8,
                       near_y = y - top < 8 || bottom - y < 8;
            ASSERT_TRUE(near_x && near_y)
                << "border colour away from the corners at " << x << "," << y;
            // Buckets each black pixel by corner as [top or bottom][left or right]. All four
            // buckets must end up holding exactly 8.
            ++corner_black[y - top < 8 ? 0 : 1][x - left < 8 ? 0 : 1];
        }
    }
    for (const auto& row : corner_black)
        for (int count : row) EXPECT_EQ(count, 8);
}

// --- film -----------------------------------------------------------------------------------

constexpr int frame_height = 187;
// There are 71 frames of 187 rows stacked vertically, so frame n starts at row n * 187.
constexpr int frame_count = 71;

bool is_white(const forms::Picture& p, int x, int y) {
    return at(p, x, y) == white;
}

// Rows of frame n that exist in the film (the last frame is one row short).
int rows_of(const forms::Picture& film, int frame) {
    // Clips the last frame: for frame 70 this gives 13276 - 70 * 187 = 186 rows.
    return std::min(frame_height, film.height - frame * frame_height);
}

bool is_blank(int frame) {
    // These frames hold no legend: 18, 21, 22, and every frame from 60 to 70.
    return frame == 18 || frame == 21 || frame == 22 || frame >= 60;
}

TEST(Film, Is611WideAnd71FramesTallWithTheLastFrameOneRowShort) {
    const forms::Picture& film = assets::film();
    EXPECT_EQ(film.width, 611);
    EXPECT_EQ(film.height, 13276);
    // 71 * 187 = 13277, one more than the height, which is why the last frame lacks one row.
    EXPECT_EQ(film.height, frame_count * frame_height - 1);
    EXPECT_EQ(rows_of(film, 70), 186);
    EXPECT_EQ(&assets::film(), &film);
}

TEST(Film, BlankFramesArePureWhite) {
    const forms::Picture& film = assets::film();
    for (int frame = 0; frame < frame_count; ++frame) {
        if (!is_blank(frame)) continue;
        SCOPED_TRACE("frame " + std::to_string(frame));
        int ink = 0;
        // Uses rows_of so that reading the short last frame, which is blank, stays inside the
        // picture.
        for (int y = 0; y < rows_of(film, frame); ++y)
            for (int x = 0; x < film.width; ++x)
                ink += !is_white(film, x, frame * frame_height + y);
        EXPECT_EQ(ink, 0);
    }
}

TEST(Film, EachOtherFrameCarriesALegendInsideItsBoxOnly) {
    // The legend box in frame coordinates, with inclusive bounds. Any non-white pixel outside it
    // fails.
    constexpr int box_left = 21, box_right = 580, box_top = 21, box_bottom = 183;
    const forms::Picture& film = assets::film();
    // Stops at 60 because every later frame is blank, so the full 187 rows can be read without
    // clipping.
    for (int frame = 0; frame < 60; ++frame) {
        if (is_blank(frame)) continue;
        SCOPED_TRACE("frame " + std::to_string(frame));
        int inside = 0, outside = 0;
        for (int y = 0; y < frame_height; ++y) {
            for (int x = 0; x < film.width; ++x) {
                if (is_white(film, x, frame * frame_height + y)) continue;
                const bool in_box =
                    x >= box_left && x <= box_right && y >= box_top && y <= box_bottom;
                ++(in_box ? inside : outside);
            }
        }
        EXPECT_EQ(outside, 0);
        // A legend is more than a stray pixel: a few hundred at the very least.
        EXPECT_GT(inside, 500);
    }
}

// --- icon -----------------------------------------------------------------------------------

std::uint32_t le(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
    // Reads size bytes little-endian, starting from the highest byte, so bytes 0x34, 0x12 give
    // 0x1234. The span's size is not checked, so callers must keep at + size inside it.
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
    return v;
}

struct IconImage {
    int size, bits;
};
// The three images in directory order. icon_pixel indexes this table by the same image number, so
// the order must match the file.
constexpr IconImage icon_images[] = {{32, 1}, {32, 4}, {16, 4}};

TEST(Icon, HoldsThreeClassicImagesEachWithPaletteColourBitmapAndMask) {
    const std::span<const std::uint8_t> ico = assets::icon_file();
    // A 6-byte directory plus three 16-byte entries must be present before any entry is read.
    ASSERT_GE(ico.size(), 6u + 3 * 16);
    // The directory fields in order: a reserved word of 0, then the type, then the image count.
    EXPECT_EQ(le(ico, 0, 2), 0u);
    EXPECT_EQ(le(ico, 2, 2), 1u) << "type 1 is an icon";
    ASSERT_EQ(le(ico, 4, 2), 3u);

    // The first image must start right after the directory, at byte 54.
    std::size_t expected_offset = 6 + 3 * 16;
    for (int i = 0; i < 3; ++i) {
        const IconImage& want = icon_images[i];
        SCOPED_TRACE("image " + std::to_string(i));
        const std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
        // The palette size follows from the depth: 2 colours at 1 bit, 16 at 4 bits. The entry's
        // colour-count byte must match.
        const int colours = 1 << want.bits;
        EXPECT_EQ(ico[entry], want.size);
        EXPECT_EQ(ico[entry + 1], want.size);
        EXPECT_EQ(ico[entry + 2], colours);
        EXPECT_EQ(le(ico, entry + 4, 2), 1u) << "planes";
        EXPECT_EQ(le(ico, entry + 6, 2), static_cast<std::uint32_t>(want.bits));
        const std::uint32_t bytes = le(ico, entry + 8, 4), offset = le(ico, entry + 12, 4);
        EXPECT_EQ(offset, expected_offset) << "images follow one another without gaps";
        ASSERT_LE(std::size_t{offset} + bytes, ico.size());

        // Each bitmap row is padded to a multiple of 4 bytes. 32 pixels give 16 bytes at 4 bits
        // and 4 bytes at 1 bit; 16 pixels at 4 bits give 8 bytes. The 1-bit mask rows are 4 bytes
        // for both sizes.
        const std::size_t xor_stride =
            (static_cast<std::size_t>(want.size * want.bits) + 31) / 32 * 4;
        const std::size_t and_stride = (static_cast<std::size_t>(want.size) + 31) / 32 * 4;
        // Each image is a 40-byte header, 4 palette bytes per colour, then the colour bitmap and
        // the mask. That comes to 304, 744 and 296 bytes for the three images.
        EXPECT_EQ(bytes, 40 + 4 * colours +
                             (xor_stride + and_stride) * static_cast<std::size_t>(want.size));
        EXPECT_EQ(le(ico, offset, 4), 40u) << "BITMAPINFOHEADER";
        EXPECT_EQ(le(ico, offset + 4, 4), static_cast<std::uint32_t>(want.size));
        EXPECT_EQ(le(ico, offset + 8, 4), static_cast<std::uint32_t>(2 * want.size))
            << "colour bitmap and mask";
        EXPECT_EQ(le(ico, offset + 12, 2), 1u);
        EXPECT_EQ(le(ico, offset + 14, 2), static_cast<std::uint32_t>(want.bits));
        EXPECT_EQ(le(ico, offset + 16, 4), 0u) << "uncompressed";
        // Each image must begin where the previous one ended, and the last must end exactly at the
        // end of the file.
        expected_offset = offset + bytes;
    }
    EXPECT_EQ(expected_offset, ico.size()) << "nothing after the last image";
}

// Reads one pixel of an icon image: its colour, or nothing where the mask lets the screen through.
std::optional<Rgb> icon_pixel(std::span<const std::uint8_t> ico, int image, int x, int y) {
    // Recomputes the layout the first Icon test checks: the palette follows the 40-byte header,
    // the colour bitmap follows the palette, and the mask follows the colour bitmap.
    const IconImage& im = icon_images[image];
    const std::size_t offset = le(ico, 6 + 16 * static_cast<std::size_t>(image) + 12, 4);
    const std::size_t palette = offset + 40;
    const std::size_t xor_bits = palette + 4 * (std::size_t{1} << im.bits);
    const std::size_t xor_stride = (static_cast<std::size_t>(im.size * im.bits) + 31) / 32 * 4;
    const std::size_t and_bits = xor_bits + xor_stride * static_cast<std::size_t>(im.size);
    const std::size_t and_stride = (static_cast<std::size_t>(im.size) + 31) / 32 * 4;
    // Both bitmaps store the bottom row first, so row y counted from the top is row size - 1 - y
    // in the data.
    const std::size_t row =
        static_cast<std::size_t>(im.size - 1 - y);  // both bitmaps run bottom-up
    // Mask pixel x is bit 7 - x % 8 of byte x / 8, counting from the byte's top bit; a set bit
    // means the screen shows through.
    if ((ico[and_bits + row * and_stride + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1)
        return std::nullopt;
    const std::size_t bit = static_cast<std::size_t>(x * im.bits);
    // Pixels pack from the high end of each byte. At 4 bits, x = 5 gives bit 20, byte 2 and shift
    // 8 - 4 - 4 = 0, which selects the low nibble.
    const int index = (ico[xor_bits + row * xor_stride + bit / 8] >> (8 - im.bits - bit % 8)) &
                      ((1 << im.bits) - 1);
    const std::size_t entry = palette + 4 * static_cast<std::size_t>(index);
    return Rgb{ico[entry + 2], ico[entry + 1], ico[entry]};  // palette entries are blue, green, red
}

TEST(Icon, EachImageShowsAWindowWithItsTitleBarAtTheTop) {
    const std::span<const std::uint8_t> ico = assets::icon_file();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        const int s = icon_images[i].size;
        EXPECT_FALSE(icon_pixel(ico, i, 0, 0).has_value()) << "the corner is transparent";
        // Sample points scale with the image. For 32 pixels the title is sampled at (10, 6) and
        // the client at (16, 24); for 16 pixels, at (5, 3) and (8, 12).
        const auto title = icon_pixel(ico, i, s / 3, s / 5);
        const auto client = icon_pixel(ico, i, s / 2, 3 * s / 4);
        ASSERT_TRUE(title.has_value());
        ASSERT_TRUE(client.has_value());
        EXPECT_EQ(name(*client), name(white));
        // The title bar only has to differ from white; its exact colour is not checked.
        EXPECT_NE(name(*title), name(white));
    }
}

}  // namespace
