// Decoding PNG files: every row filter and pixel format we accept, every kind of deflate block,
// and malformed files, which must be refused with an exception without reading past their end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/assets.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// --- building test files --------------------------------------------------------------------

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    // A bitwise CRC-32 with the reflected polynomial, as PNG chunks use, starting from all ones
    // and inverted at the end.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
    // Adler-32, which ends a zlib stream: a sums the bytes starting from 1, b sums the running a,
    // both modulo 65521, packed with b in the high half.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : bytes) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Big-endian, the order of every PNG length and CRC.
void put_be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

struct Chunk {
    std::string type;
    Bytes data;
};

// Writes the 8-byte signature, then each chunk as length, type, data and a CRC over the type and
// data only. Chunk order is never checked, so malformed files can be built too.
Bytes png_file(const std::vector<Chunk>& chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Chunk& c : chunks) {
        put_be32(out, static_cast<std::uint32_t>(c.data.size()));
        Bytes body(c.type.begin(), c.type.end());
        body.insert(body.end(), c.data.begin(), c.data.end());
        out.insert(out.end(), body.begin(), body.end());
        put_be32(out, crc32(body));
    }
    return out;
}

// Builds the 13-byte IHDR: width, height, depth and colour type, then compression 0, filter 0 and
// the interlace method.
Chunk ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour,
           std::uint8_t interlace = 0) {
    Bytes d;
    put_be32(d, width);
    put_be32(d, height);
    d.insert(d.end(), {depth, colour, 0, 0, interlace});
    return {"IHDR", d};
}

// A zlib stream of stored (uncompressed) blocks, each at most 65535 bytes.
Bytes zlib_stored(const Bytes& raw) {
    // 0x7801 is a multiple of 31, so the zlib header check passes, and its preset-dictionary bit
    // is clear.
    Bytes out = {0x78, 0x01};
    std::size_t pos = 0;
    // A do-while, so an empty input still gets one final, empty block.
    do {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
        // A header byte of 1 marks the final stored block and 0 one with more to follow. It is
        // followed by LEN and its complement NLEN, both little-endian.
        out.push_back(pos + n == raw.size() ? 1 : 0);
        out.insert(out.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                               static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)});
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                   raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < raw.size());
    put_be32(out, adler32(raw));
    return out;
}

// Wraps hand-built deflate bytes with the same header and whatever Adler-32 the case chooses, so
// checks after the data can be made to fail.
Bytes zlib_with_deflate(const Bytes& deflate, std::uint32_t adler) {
    Bytes out = {0x78, 0x01};
    out.insert(out.end(), deflate.begin(), deflate.end());
    put_be32(out, adler);
    return out;
}

Chunk idat(const Bytes& zlib) {
    return {"IDAT", zlib};
}
const Chunk iend{"IEND", {}};

// An 8-bit RGB picture (colour type 2) with all of its data in one IDAT.
Bytes rgb_png(std::uint32_t width, std::uint32_t height, const Bytes& zlib) {
    return png_file({ihdr(width, height, 8, 2), idat(zlib), iend});
}

// 16 x 8 RGB, one byte per channel from this pattern, compressed by zlib at level 9 into a
// single block with dynamic Huffman codes.
std::array<std::uint8_t, 3> pattern(int x, int y) {
    // For x < 16 and y < 8 the values fit in a byte. Larger pictures such as 200 x 120 wrap in the
    // casts, and pattern_pixels builds its expectation the same way.
    return {static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 32),
            static_cast<std::uint8_t>((x ^ y) * 8)};
}
const Bytes pattern_dynamic = {
    0x78, 0xda, 0x05, 0xc1, 0xa1, 0x01, 0xc0, 0x20, 0x0c, 0x04, 0xc0, 0x97, 0x95, 0x48, 0x64, 0x24,
    0x12, 0x89, 0x8c, 0xac, 0x44, 0x22, 0x23, 0x2b, 0x91, 0xc8, 0x8c, 0xc0, 0x08, 0x19, 0x81, 0x11,
    0x32, 0x42, 0x47, 0xc8, 0x08, 0x1d, 0xa1, 0x77, 0x00, 0x90, 0x70, 0x11, 0x52, 0x45, 0x66, 0x50,
    0x47, 0x11, 0xd4, 0x89, 0xa6, 0xe0, 0x8d, 0xdb, 0xd0, 0x0f, 0x86, 0x43, 0x5e, 0x3c, 0x81, 0xf9,
    0x61, 0x01, 0x74, 0x25, 0x02, 0x51, 0xae, 0x94, 0x98, 0x4a, 0x27, 0x12, 0x6a, 0x93, 0xaa, 0xd2,
    0xbd, 0x89, 0x8d, 0xc6, 0xa1, 0xee, 0xf4, 0xbc, 0x24, 0x41, 0xeb, 0xa3, 0x09, 0x70, 0x4a, 0x9c,
    0x89, 0x51, 0xf9, 0x62, 0xae, 0x9d, 0x9b, 0x30, 0x4d, 0x2e, 0xca, 0x7d, 0xf3, 0x30, 0xe6, 0xc3,
    0xb7, 0xf3, 0x7c, 0x79, 0x05, 0xcb, 0xc7, 0x0f, 0x20, 0x39, 0x49, 0x22, 0xb9, 0xaa, 0x80, 0xa5,
    0x75, 0xa9, 0x22, 0x65, 0x0a, 0xa9, 0x8c, 0x2d, 0xdd, 0xe4, 0x3e, 0xc2, 0x2e, 0xeb, 0x95, 0x19,
    0xf2, 0x7c, 0x22, 0x80, 0x52, 0xd2, 0x42, 0x5a, 0xab, 0x36, 0x56, 0x74, 0xbd, 0x44, 0xd3, 0xd4,
    0xac, 0x2a, 0x5b, 0x1f, 0xd3, 0x79, 0x74, 0xb9, 0xf2, 0xab, 0x77, 0x68, 0xff, 0x74, 0x00, 0x56,
    0x92, 0x11, 0x59, 0xab, 0x56, 0xd9, 0xae, 0x6e, 0x10, 0xcb, 0xd3, 0x92, 0xda, 0xb3, 0x4d, 0xcc,
    0xd6, 0xb1, 0xe9, 0x76, 0xbf, 0xc6, 0x61, 0xe3, 0xb3, 0x0e, 0x78, 0x4d, 0xde, 0xc8, 0xa9, 0x7a,
    0x61, 0x4f, 0xdd, 0xb3, 0x38, 0xa6, 0x5f, 0xea, 0x73, 0xfb, 0x32, 0x97, 0xe3, 0x8f, 0x7b, 0x7f,
    0x7d, 0x84, 0xf3, 0xe7, 0x37, 0x10, 0x2d, 0x45, 0xa5, 0x28, 0x35, 0x88, 0x23, 0xf7, 0x48, 0x12,
    0xd7, 0x0c, 0x68, 0xac, 0x1d, 0xd3, 0xe2, 0x39, 0x21, 0x1e, 0xe3, 0x8d, 0x1e, 0x71, 0x7f, 0xc1,
    0x3f, 0x1a, 0xfb, 0x92, 0x01,
};
Bytes pattern_pixels(int width, int height) {
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto p = pattern(x, y);
            out.insert(out.end(), p.begin(), p.end());
        }
    return out;
}
Bytes pattern_raw_rows(int width, int height) {  // filter byte 0 before each row
    Bytes out;
    const Bytes pixels = pattern_pixels(width, height);
    for (int y = 0; y < height; ++y) {
        // Filter 0 leaves each row unchanged, so decoding must give pattern_pixels back.
        out.push_back(0);
        const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(y) * width * 3;
        out.insert(out.end(), row, row + width * 3);
    }
    return out;
}

// 4 x 2 RGB, every pixel (200, 100, 50): zlib level 9 makes one fixed-Huffman block of literals
// and back-references.
const Bytes solid_fixed = {0x78, 0xda, 0x63, 0x38, 0x91, 0x62, 0x04, 0x47,
                           0x0c, 0xc8, 0x1c, 0x00, 0x92, 0xfa, 0x0a, 0xf1};

// --- well-formed files ------------------------------------------------------------------------

struct Format {
    const char* name;
    std::uint32_t width, height;
    std::uint8_t depth, colour;
    Bytes palette;  // PLTE contents, empty for none
    Bytes rows;     // filter byte, then the row's bytes
    Bytes rgb;      // what decoding gives
};

TEST(DecodePng, UndoesEveryRowFilterForEveryPixelFormat) {
    // With this row above, sub adds the byte one pixel to the left (4 + 1 = 5 for the second red)
    // and up adds the byte above (1 + 10 = 11).
    const Bytes row0 = {0, 10, 20, 30, 10, 20, 30};
    auto two_rows = [&](Bytes second) {
        Bytes r = row0;
        r.insert(r.end(), second.begin(), second.end());
        return r;
    };
    // Average adds the floor of (left + above) / 2: the first red gives 1 + (0 + 10) / 2 = 6 and
    // the second 4 + (6 + 10) / 2 = 12. In the grey paeth case the second row starts at 10 + 10 =
    // 20; its second byte's predictor 20 + 0 - 10 = 10 lies nearest the upper-left 10, giving 5 +
    // 10 = 15.
    const Bytes top = {10, 20, 30, 10, 20, 30};
    auto after_top = [&](Bytes second) {
        Bytes r = top;
        r.insert(r.end(), second.begin(), second.end());
        return r;
    };
    // clang-format off
    const Format cases[] = {
        {"none", 2, 2, 8, 2, {}, two_rows({0, 1, 2, 3, 4, 5, 6}), after_top({1, 2, 3, 4, 5, 6})},
        {"sub", 2, 2, 8, 2, {}, two_rows({1, 1, 2, 3, 4, 5, 6}), after_top({1, 2, 3, 5, 7, 9})},
        {"up", 2, 2, 8, 2, {}, two_rows({2, 1, 2, 3, 4, 5, 6}),
         after_top({11, 22, 33, 14, 25, 36})},
        {"average", 2, 2, 8, 2, {}, two_rows({3, 1, 2, 3, 4, 5, 6}),
         after_top({6, 12, 18, 12, 21, 30})},
        {"paeth taking above, then left", 2, 2, 8, 2, {}, two_rows({4, 1, 2, 3, 4, 5, 6}),
         after_top({11, 22, 33, 15, 27, 39})},
        {"paeth taking upper left", 2, 2, 8, 0, {}, {0, 10, 0, 4, 10, 5},
         {10, 10, 10, 0, 0, 0, 20, 20, 20, 15, 15, 15}},
        {"average on the first row sees zeros above, rounding down", 2, 1, 8, 2, {},
         {3, 11, 21, 31, 4, 6, 8}, {11, 21, 31, 9, 16, 23}},
        {"paeth on the first row acts as sub", 2, 1, 8, 2, {}, {4, 10, 20, 30, 4, 6, 8},
         {10, 20, 30, 14, 26, 38}},
        {"rgba: alpha dropped, sub steps four bytes", 2, 1, 8, 6, {}, {1, 1, 2, 3, 4, 1, 1, 1, 1},
         {1, 2, 3, 2, 3, 4}},
        {"grey with alpha: sub steps two bytes", 2, 1, 8, 4, {}, {1, 7, 128, 1, 1},
         {7, 7, 7, 8, 8, 8}},
        {"8-bit palette", 2, 1, 8, 3, {1, 2, 3, 4, 5, 6}, {0, 1, 0}, {4, 5, 6, 1, 2, 3}},
        {"2-bit palette, rows ending inside a byte", 5, 2, 2, 3,
         {0, 0, 0, 85, 85, 85, 170, 0, 0, 0, 0, 170},
         {0, 0xE4, 0xC0, 1, 0x1B, 0x00},
         {0, 0, 170, 170, 0, 0, 85, 85, 85, 0, 0, 0, 0, 0, 170,
          0, 0, 0, 85, 85, 85, 170, 0, 0, 0, 0, 170, 0, 0, 0}},
        {"1-bit grey", 3, 1, 1, 0, {}, {0, 0xA0}, {255, 255, 255, 0, 0, 0, 255, 255, 255}},
        {"4-bit grey", 2, 1, 4, 0, {}, {0, 0xF7}, {255, 255, 255, 119, 119, 119}},
    };
    // clang-format on
    for (const Format& c : cases) {
        // Packed samples read from the top bit: 0xA0 at 1 bit gives 1, 0, 1, and 0xF7 at 4 bits
        // gives 15 and 7, scaled by 17 to 255 and 119. At 2 bits the filters step one whole byte,
        // and the unused low bits that end each 5-pixel row are ignored.
        SCOPED_TRACE(c.name);
        // PLTE goes between IHDR and IDAT, and only for cases that have a palette.
        std::vector<Chunk> chunks = {ihdr(c.width, c.height, c.depth, c.colour)};
        if (!c.palette.empty()) chunks.push_back({"PLTE", c.palette});
        chunks.push_back(idat(zlib_stored(c.rows)));
        chunks.push_back(iend);
        const forms::Picture picture = assets::decode_png(png_file(chunks));
        EXPECT_EQ(picture.width, static_cast<int>(c.width));
        EXPECT_EQ(picture.height, static_cast<int>(c.height));
        EXPECT_EQ(picture.rgb, c.rgb);
    }
}

TEST(DecodePng, InflatesEachKindOfDeflateBlock) {
    Bytes solid;
    // Eight pixels of (200, 100, 50): what the 4 x 2 solid_fixed stream inflates to.
    for (int i = 0; i < 8; ++i) solid.insert(solid.end(), {200, 100, 50});
    // Split into one-byte IDAT chunks: the stream runs on across chunk boundaries.
    std::vector<Chunk> split = {ihdr(16, 8, 8, 2)};
    // Each byte of the zlib stream goes in its own IDAT, so the inflater must carry its bit
    // position and state from one chunk to the next.
    for (std::uint8_t b : pattern_dynamic) split.push_back(idat({b}));
    split.push_back(iend);

    struct Case {
        const char* name;
        Bytes file;
        int width, height;
        Bytes rgb;
    };
    // The 200 x 120 case has 120 rows of 601 bytes, 72120 in all. That is more than one stored
    // block holds, so zlib_stored splits it in two.
    const Case cases[] = {
        {"stored", rgb_png(16, 8, zlib_stored(pattern_raw_rows(16, 8))), 16, 8,
         pattern_pixels(16, 8)},
        {"stored, more than one block", rgb_png(200, 120, zlib_stored(pattern_raw_rows(200, 120))),
         200, 120, pattern_pixels(200, 120)},
        {"fixed Huffman", rgb_png(4, 2, solid_fixed), 4, 2, solid},
        {"dynamic Huffman", rgb_png(16, 8, pattern_dynamic), 16, 8, pattern_pixels(16, 8)},
        {"dynamic Huffman over many IDAT chunks", png_file(split), 16, 8, pattern_pixels(16, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const forms::Picture picture = assets::decode_png(c.file);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_EQ(picture.rgb, c.rgb);
    }
}

TEST(DecodePng, SkipsAncillaryChunks) {
    // gAMA before IDAT and tEXt after it are both ancillary, marked by a lower-case first letter,
    // so they must be skipped rather than refused.
    const Bytes file = png_file({ihdr(16, 8, 8, 2),
                                 {"gAMA", {0, 0, 0xB1, 0x8F}},
                                 idat(pattern_dynamic),
                                 {"tEXt", {'a', 0, 'b'}},
                                 iend});
    EXPECT_EQ(assets::decode_png(file).rgb, pattern_pixels(16, 8));
}

// --- malformed files ------------------------------------------------------------------------

TEST(DecodePng, RefusesMalformedFiles) {
    // Each case below damages one thing about this otherwise valid file.
    const Bytes good = rgb_png(16, 8, pattern_dynamic);
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // A filter byte of 0 and one RGB pixel, exactly what a 1 x 1 picture needs, so that only the
    // intended fault is wrong in each case.
    const Bytes one_row = zlib_stored({0, 1, 2, 3});  // a 1 x 1 RGB picture
    Bytes huge_length = good;                         // IHDR claims 2^31 - 16 bytes
    huge_length[8] = 0x7F, huge_length[9] = 0xFF, huge_length[10] = 0xFF, huge_length[11] = 0xF0;
    // Byte 8 is the top byte of the IHDR length, right after the signature. 0x80 there makes the
    // length at least 2^31, above the largest a PNG chunk may declare.
    Bytes top_bit_length = good;
    top_bit_length[8] = 0x80;

    struct Case {
        const char* name;
        Bytes file;
    };
    // Byte 29 is the first byte of the IHDR CRC (8 signature, 4 length, 4 type, 13 data bytes).
    // The short IHDR carries 12 data bytes. 0x7802 is not a multiple of 31. The size cases give a
    // 2 x 1 picture 4 bytes where it needs 7, and a 1 x 1 picture 5 where it needs 4.
    const Case cases[] = {
        {"empty", {}},
        {"bad signature", with(1, 'J')},
        {"signature only", Bytes(good.begin(), good.begin() + 8)},
        {"chunk length past the end", huge_length},
        {"chunk length with the top bit set", top_bit_length},
        {"chunk CRC wrong", with(29, static_cast<std::uint8_t>(good[29] ^ 1))},
        {"no IHDR first", png_file({idat(one_row), ihdr(1, 1, 8, 2), iend})},
        {"two IHDR", png_file({ihdr(1, 1, 8, 2), ihdr(1, 1, 8, 2), idat(one_row), iend})},
        {"IHDR too short",
         png_file({{"IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0}}, idat(one_row), iend})},
        {"zero width", png_file({ihdr(0, 1, 8, 2), idat(one_row), iend})},
        {"zero height", png_file({ihdr(1, 0, 8, 2), idat(one_row), iend})},
        {"width over 2^31", png_file({ihdr(0x80000000u, 1, 8, 2), idat(one_row), iend})},
        {"too many pixels to allocate", png_file({ihdr(65536, 65536, 8, 2), idat(one_row), iend})},
        {"interlaced", png_file({ihdr(1, 1, 8, 2, 1), idat(one_row), iend})},
        {"16-bit", png_file({ihdr(1, 1, 16, 2), idat(one_row), iend})},
        {"RGB of 4 bits", png_file({ihdr(1, 1, 4, 2), idat(one_row), iend})},
        {"unknown colour type", png_file({ihdr(1, 1, 8, 5), idat(one_row), iend})},
        {"no IDAT", png_file({ihdr(1, 1, 8, 2), iend})},
        {"no IEND", png_file({ihdr(1, 1, 8, 2), idat(one_row)})},
        {"unknown critical chunk", png_file({ihdr(1, 1, 8, 2), {"ABCD", {}}, idat(one_row), iend})},
        {"palette picture without PLTE",
         png_file({ihdr(1, 1, 8, 3), idat(zlib_stored({0, 0})), iend})},
        {"PLTE not a multiple of 3",
         png_file({ihdr(1, 1, 8, 3), {"PLTE", {1, 2}}, idat(zlib_stored({0, 0})), iend})},
        {"palette index past the palette",
         png_file({ihdr(1, 1, 8, 3), {"PLTE", {1, 2, 3}}, idat(zlib_stored({0, 1})), iend})},
        {"2-bit palette index past the palette",
         png_file({ihdr(1, 1, 2, 3), {"PLTE", {1, 2, 3}}, idat(zlib_stored({0, 0x40})), iend})},
        {"unknown row filter", rgb_png(1, 1, zlib_stored({5, 1, 2, 3}))},
        {"zlib header check fails",
         rgb_png(1, 1, Bytes{0x78, 0x02, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0, 1, 2, 3})},
        {"not deflate", rgb_png(1, 1, Bytes{0x79, 0x18, 0x01})},
        {"preset dictionary", rgb_png(1, 1, Bytes{0x78, 0xBB, 0, 0, 0, 0, 0x01})},
        {"deflate block type 3", rgb_png(1, 1, zlib_with_deflate({0x07}, 0))},
        {"stored length check fails",
         rgb_png(1, 1, zlib_with_deflate({0x01, 4, 0, 0, 0, 0, 1, 2, 3}, 0))},
        {"back-reference before the start",
         rgb_png(1, 1, zlib_with_deflate({0x03, 0x02, 0x00}, 0))},
        // The fixed code has room for lengths 286 and 287 and distances 30 and 31, all invalid.
        {"length symbol 286", rgb_png(1, 1, zlib_with_deflate({0x63, 0x18, 0x03, 0x00}, 0))},
        {"distance symbol 30", rgb_png(1, 1, zlib_with_deflate({0x63, 0x00, 0x3E, 0x00}, 0))},
        {"image data too short", rgb_png(2, 1, zlib_stored({0, 1, 2, 3}))},
        {"image data too long", rgb_png(1, 1, zlib_stored({0, 1, 2, 3, 4}))},
        {"Adler-32 wrong",
         rgb_png(1, 1, zlib_with_deflate({0x01, 4, 0, 0xFB, 0xFF, 0, 1, 2, 3}, 12345))},
        {"Adler-32 missing", rgb_png(1, 1, Bytes{0x78, 0x01, 0x01, 4, 0, 0xFB, 0xFF, 0, 1, 2, 3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Any std::runtime_error passes, so these cases check only that each file is refused, not
        // which message it gets.
        EXPECT_THROW(assets::decode_png(c.file), std::runtime_error);
    }
}

// A forged stream could expand without end; inflating must stop at the first byte the picture
// has no room for, not after producing it all.
TEST(DecodePng, StopsInflatingAtTheFirstByteBeyondThePicture) {
    // One literal, then a 258-byte back-reference: 259 bytes for a 1 x 1 picture that holds 4.
    const Bytes file = rgb_png(1, 1, zlib_with_deflate({0x63, 0x18, 0x05, 0x00}, 0));
    // The message is checked, so the refusal must come from the picture-size limit rather than
    // from a later check such as the Adler-32 of 0.
    try {
        assets::decode_png(file);
        FAIL() << "decoded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("longer than the picture"), std::string::npos)
            << e.what();
    }
}

TEST(DecodePng, RefusesEveryTruncationOfAValidFile) {
    const Bytes good = rgb_png(16, 8, pattern_dynamic);
    // The whole file must decode; otherwise every prefix would throw for an unrelated reason.
    ASSERT_NO_THROW(assets::decode_png(good));
    // Prefixes run from 0 bytes up to one short of the file, the last lacking only the final byte
    // of the IEND CRC.
    for (std::size_t n = 0; n < good.size(); ++n) {
        // A copy of exactly n bytes, so that a read past its end is caught by the sanitizer.
        const Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_THROW(assets::decode_png(prefix), std::runtime_error) << "first " << n << " bytes";
    }
}

// Every byte of a compressed stream damaged in turn, with the chunk CRC made right again, so the
// damage reaches the inflater: each file must decode to a picture of its size or be refused.
TEST(DecodePng, SurvivesDamageAnywhereInTheCompressedData) {
    for (std::size_t at = 0; at < pattern_dynamic.size(); ++at) {
        // Flips the lowest bit, a middle bit, the top bit and then every bit of the byte.
        for (std::uint8_t flip : {0x01, 0x10, 0x80, 0xFF}) {
            Bytes zlib = pattern_dynamic;
            zlib[at] ^= flip;
            try {
                const forms::Picture picture = assets::decode_png(rgb_png(16, 8, zlib));
                // A damaged stream that still inflates may give other pixel values, which are not
                // checked, but never a picture of another size.
                EXPECT_EQ(picture.rgb.size(), 16u * 8u * 3u);
            } catch (const std::runtime_error&) {
                // refused: fine
            }
        }
    }
}

}  // namespace
