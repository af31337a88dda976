// Palettes, value normalisation, the colour legend card and the palette bar.
#include "render3d/colormap.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "render3d/shading.h"

namespace render3d {

namespace {

using Stop = std::array<float, 3>;

// Five stops per palette at t = 0, 0.25, 0.5, 0.75, 1; the order is the picker's order.
// clang-format off
constexpr Stop STOPS[COLORMAP_COUNT][5] = {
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

constexpr app::Rgba PALETTE_BAR_OUTLINE = app::rgba(148, 163, 184, 110);

} // namespace

std::array<float, 3> Colormap::sample(int index, float t) {
    const Stop* p = STOPS[std::clamp(index, 0, COLORMAP_COUNT - 1)];
    float s = 4.0f * t;
    float fl = std::floor(s);
    // NaN lands on the first segment like a negative value; the colour then stays NaN and the
    // byte conversion turns it into 0.
    int i = fl >= 3.0f ? 3 : (fl >= 0.0f ? static_cast<int>(fl) : 0);
    float f = s - static_cast<float>(i);
    std::array<float, 3> result;
    for (int c = 0; c < 3; ++c) result[c] = p[i][c] + (p[i + 1][c] - p[i][c]) * f;
    return result;
}

double normalise(double v, double vmin, double vmax) {
    return std::clamp((v - vmin) / std::max(vmax - vmin, 1e-6), 0.0, 1.0);
}

void draw_palette_bar(app::Painter& painter, app::Rect bar, int colormap) {
    const float w = bar.width();
    for (int i = 0; i < 20; ++i) {
        float x0 = bar.min_x + static_cast<float>(i) * w / 20.0f;
        // The 0.6 overlap hides the hairline seams between neighbouring cells.
        float x1 = x0 + w / 20.0f + 0.6f;
        float t = std::min(static_cast<float>(i) / 19.0f, 1.0f);
        painter.rect_filled({x0, bar.min_y, x1, bar.max_y}, 0.0f,
                            opaque_color(Colormap::sample(colormap, t)));
    }
    painter.rect(bar, 3.0f, 1.0f, PALETTE_BAR_OUTLINE);
}

void draw_legend(app::Painter& painter, app::Rect rect, int theme, int colormap, std::string_view title,
                 double vmin, double vmax) {
    theme = clamp_theme(theme);
    const float left = rect.min_x + 12.0f;
    const float top = rect.max_y - 54.0f;
    const float right = left + 196.0f;
    const float bottom = top + 42.0f;
    const app::Rect card{left, top, right, bottom};
    painter.rect_filled(card, 8.0f, app::OVERLAY_FILL[theme]);
    painter.rect(card, 8.0f, 1.0f, app::CARD_STROKE[theme]);
    painter.text({(left + right) * 0.5f, top + 6.0f}, app::Anchor::CenterTop, app::Font::Monospace, 10.0f,
                 app::TEXT_STATUS[theme], title);

    const app::Rect bar{left + 42.0f, bottom - 16.0f, right - 42.0f, bottom - 7.0f};
    draw_palette_bar(painter, bar, colormap);
    const float mid = (bar.min_y + bar.max_y) * 0.5f;
    painter.text({left + 7.0f, mid}, app::Anchor::LeftCenter, app::Font::Monospace, 10.0f,
                 app::TEXT_MUTED[theme], fmt::format("{:+.1f}", vmin));
    painter.text({right - 7.0f, mid}, app::Anchor::RightCenter, app::Font::Monospace, 10.0f,
                 app::TEXT_MUTED[theme], fmt::format("{:+.1f}", vmax));
}

} // namespace render3d
