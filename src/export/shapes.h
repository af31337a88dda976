// Conventions every file painter shares with the screen painter (Dear ImGui), so that files show what the
// screen shows: where strokes sit, how corners round, how text boxes anchor.
#pragma once

#include <algorithm>
#include <cmath>

#include "draw/painter.h"

namespace exporter {

inline bool finite(draw::Vec2f p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Straight lines are offset by half a pixel, so one-pixel lines land on pixel centres.
inline constexpr draw::Vec2f LINE_OFFSET{0.5f, 0.5f};
// Circle outlines are stroked half a pixel inside the radius; smaller circles draw no outline.
inline constexpr float CIRCLE_INSET = 0.5f;

// Rectangle outlines run through the centres of the border pixels.
inline draw::Rect outline_rect(draw::Rect r) { return {r.min_x + 0.5f, r.min_y + 0.5f, r.max_x - 0.5f, r.max_y - 0.5f}; }

// The corner radius drawn: at most half the shorter side less a pixel; below half a pixel, square.
inline double clamp_rounding(draw::Rect r, float rounding) {
    const double limit = std::min(std::fabs(r.width()), std::fabs(r.height())) * 0.5 - 1.0;
    const double result = std::min<double>(rounding, limit);
    return result >= 0.5 ? result : 0.0;
}

// Where a text box of `size` starts for an anchor at the origin.
inline draw::Vec2f anchor_offset(draw::Anchor anchor, draw::Vec2f size) {
    const int col = static_cast<int>(anchor) % 3; // 0 left, 1 centre, 2 right
    const int row = static_cast<int>(anchor) / 3; // 0 top, 1 centre, 2 bottom
    return {-size.x * 0.5f * static_cast<float>(col), -size.y * 0.5f * static_cast<float>(row)};
}

// The stroke, in canvas units, that opaque mesh runs of a vector file get in their own paint to close the
// seams viewers leave between separately anti-aliased fills: a hairline for 2D content, one output
// pixel for the triangles of a 3D surface (neighbouring colours differ more there).
inline double seam_stroke_width(bool surface, double pixels_per_unit) {
    return surface ? 1.0 / std::max(pixels_per_unit, 1e-3) : 0.5;
}

} // namespace exporter
