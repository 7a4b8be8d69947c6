// The runtime's units on a screen: twips and points to the pixels both window systems draw in.
#pragma once

#include <cmath>

#include "forms/controls.hpp"

namespace forms {

inline constexpr float kTwipsPerPixel = 15;  // 1440 twips an inch at 96 pixels an inch
inline constexpr float kPixelsPerInch = 96;
inline constexpr float kPointsPerInch = 72;

// Twips to the nearest whole logical pixel.
inline int to_pixels(float twips) {
    return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}

// A font size in points to the nearest whole pixel, at the designs' 96 dpi.
inline int points_to_pixels(float points) {
    return static_cast<int>(std::lround(double{points} * kPixelsPerInch / kPointsPerInch));
}

// A control's place in its container, in pixels.
struct PixelArea {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const PixelArea&) const = default;
};
inline PixelArea to_pixels(const Placed& placed) {
    return {to_pixels(placed.Left.value()), to_pixels(placed.Top.value()),
            to_pixels(placed.Width.value()), to_pixels(placed.Height.value())};
}

}  // namespace forms
