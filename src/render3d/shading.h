// Small colour helpers shared by the scene painter and the legend (internal to render3d).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "draw/color.h"

namespace render3d {

// Component in [0, 1] to a byte: x 255, clamped to [0, 255], truncated. NaN gives 0.
inline uint8_t unit_to_byte(float c) {
    float v = c * 255.0f;
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

// Opaque colour from three components in [0, 1].
inline draw::Rgba opaque_color(std::array<float, 3> c) {
    return draw::rgb(unit_to_byte(c[0]), unit_to_byte(c[1]), unit_to_byte(c[2]));
}

// Theme index usable with the per-theme colour tables.
inline int clamp_theme(int theme) { return std::clamp(theme, 0, 2); }

} // namespace render3d
