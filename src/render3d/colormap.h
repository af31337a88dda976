// The five surface palettes, value normalisation, the colour legend and the palette bar.
#pragma once

#include <array>
#include <string_view>

#include "draw/painter.h"

namespace render3d {

inline constexpr int COLORMAP_COUNT = 5;
inline constexpr const char* COLORMAP_NAMES[COLORMAP_COUNT] = {"Cyan-Violet", "Plasma", "Viridis",
                                                               "Solar Sunset", "Turbo Spectrum"};

using ColorStop = std::array<float, 3>;

// Five stops per palette at t = 0, 0.25, 0.5, 0.75, 1; the order is the picker's order.
// clang-format off
inline constexpr ColorStop COLORMAP_STOPS[COLORMAP_COUNT][5] = {
    // Cyan-Violet
    {{0.06f, 0.28f, 0.64f}, {0.12f, 0.72f, 0.94f}, {0.48f, 0.52f, 0.98f}, {0.88f, 0.38f, 0.95f}, {0.99f, 0.85f, 0.52f}},
    // Plasma
    {{0.05f, 0.03f, 0.53f}, {0.49f, 0.01f, 0.66f}, {0.80f, 0.28f, 0.47f}, {0.97f, 0.58f, 0.25f}, {0.94f, 0.98f, 0.13f}},
    // Viridis
    {{0.27f, 0.00f, 0.33f}, {0.23f, 0.32f, 0.55f}, {0.13f, 0.57f, 0.55f}, {0.37f, 0.79f, 0.38f}, {0.99f, 0.91f, 0.15f}},
    // Solar Sunset
    {{0.12f, 0.18f, 0.42f}, {0.42f, 0.22f, 0.65f}, {0.86f, 0.28f, 0.48f}, {0.98f, 0.60f, 0.24f}, {1.00f, 0.93f, 0.68f}},
    // Turbo Spectrum
    {{0.19f, 0.07f, 0.23f}, {0.16f, 0.58f, 0.96f}, {0.18f, 0.92f, 0.56f}, {0.96f, 0.78f, 0.16f}, {0.85f, 0.16f, 0.12f}},
};
// clang-format on

struct Colormap {
    // Palette colour at t in [0, 1], computed in single precision. Inline because the scene
    // painter samples it for every triangle corner of every frame.
    static std::array<float, 3> sample(int index, float t) {
        const int map = index < 0 ? 0 : (index >= COLORMAP_COUNT ? COLORMAP_COUNT - 1 : index);
        const ColorStop* p = COLORMAP_STOPS[map];
        const float s = 4.0f * t;
        // For s >= 0 truncation is floor. Negative s and NaN land on the first segment; a NaN colour
        // then stays NaN and the byte conversion turns it into 0.
        const int i = s >= 3.0f ? 3 : (s >= 0.0f ? static_cast<int>(s) : 0);
        const float f = s - static_cast<float>(i);
        std::array<float, 3> result;
        for (int c = 0; c < 3; ++c) result[c] = p[i][c] + (p[i + 1][c] - p[i][c]) * f;
        return result;
    }
};

// clamp((v - vmin) / max(vmax - vmin, 1e-6), 0, 1)
double normalise(double v, double vmin, double vmax);

// Legend card in the canvas's bottom-left corner.
void draw_legend(draw::Painter& painter, draw::Rect rect, int theme, int colormap, std::string_view title,
                 double vmin, double vmax);

// Horizontal gradient bar of 20 cells with a rounded outline.
void draw_palette_bar(draw::Painter& painter, draw::Rect bar, int colormap);

} // namespace render3d
