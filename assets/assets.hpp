// The program's artwork (sign box, film, icon) built into the executable, and the picture formats
// it needs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "forms/picture.hpp"

namespace assets {

// The sign box: a navy field with the white window the film shows through.
// Decoded on first use; every later call returns the same picture.
const forms::Picture& sign_box();

// The destination film: 187-row frames, one legend a frame, top to bottom.
// Decoded on first use; every later call returns the same picture.
const forms::Picture& film();

// The program's icon as a complete .ico file.
std::span<const std::uint8_t> icon_file();

// Decodes a non-interlaced PNG with 8-bit channels (grey, RGB, grey+alpha, RGBA)
// or a palette of 1, 2, 4 or 8 bits. Alpha is dropped. Throws std::runtime_error
// on anything malformed or unsupported.
forms::Picture decode_png(std::span<const std::uint8_t> file);

}  // namespace assets
