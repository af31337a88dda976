// The five surface palettes, value normalisation, the colour legend and the palette bar.
#pragma once

#include <array>
#include <string_view>

#include "app/painter.h"

namespace render3d {

inline constexpr int COLORMAP_COUNT = 5;
inline constexpr const char* COLORMAP_NAMES[COLORMAP_COUNT] = {"Cyan-Violet", "Plasma", "Viridis", "Solar Sunset",
                                                               "Turbo Spectrum"};

struct Colormap {
    // Palette colour at t in [0, 1], computed in single precision.
    static std::array<float, 3> sample(int index, float t);
};

// clamp((v - vmin) / max(vmax - vmin, 1e-6), 0, 1)
double normalise(double v, double vmin, double vmax);

// Legend card in the canvas's bottom-left corner.
void draw_legend(app::Painter& painter, app::Rect rect, int theme, int colormap, std::string_view title,
                 double vmin, double vmax);

// Horizontal gradient bar of 20 cells with a rounded outline.
void draw_palette_bar(app::Painter& painter, app::Rect bar, int colormap);

} // namespace render3d
