// The film's geometry and the glide's constants, in twips (15 twips a pixel).
#pragma once

namespace display {

inline constexpr float kFramePitch = 2805;   // between neighbouring frames: 187 pixels
inline constexpr double kFrameOffset = 120;  // frame 0 stands 8 pixels above the window's top
inline constexpr double kFirstFrame = 0;
inline constexpr double kLastFrame = 71;
inline constexpr double kFrameStep = 1;   // the change of No on a one-frame move
inline constexpr float kGlideStep = 20;   // film movement per tick
inline constexpr float kStopMargin = 10;  // the stop test asks for this much past the target

// Picture1.Top when frame n is in the window.
constexpr double frame_position(double n) {
    return -(kFramePitch * n + kFrameOffset);
}

}  // namespace display
