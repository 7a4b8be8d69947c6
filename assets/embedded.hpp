// The artwork files as built into the executable; the build generates their definitions.
#pragma once

#include <cstdint>
#include <span>

namespace assets::embedded {

std::span<const std::uint8_t> signbox_png();
std::span<const std::uint8_t> film_png();
std::span<const std::uint8_t> vostrelin_ico();

}  // namespace assets::embedded
