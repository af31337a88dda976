// Palettes, value normalisation, the colour legend card and the palette bar.
#include "render3d/colormap.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "render3d/shading.h"

namespace render3d {

namespace {

constexpr draw::Rgba PALETTE_BAR_OUTLINE = draw::rgba(148, 163, 184, 110);

} // namespace

// Example: vmin = vmax = 2 makes the divisor 1e-6, so v = 2 maps to 0 and v = 3 maps to 1e6, which
// is clamped to 1.
double normalise(double v, double vmin, double vmax) {
    return std::clamp((v - vmin) / std::max(vmax - vmin, 1e-6), 0.0, 1.0);
}

void draw_palette_bar(draw::Painter& painter, draw::Rect bar, int colormap) {
    const float w = bar.width();
    for (int i = 0; i < 20; ++i) {
        // Each of the 20 cells takes a twentieth of the width.
        float x0 = bar.min_x + static_cast<float>(i) * w / 20.0f;
        // The 0.6 overlap hides the hairline seams between neighbouring cells.
        float x1 = x0 + w / 20.0f + 0.6f;
        // Cell i samples i / 19, so the first cell shows t = 0 and the last shows t = 1.
        float t = std::min(static_cast<float>(i) / 19.0f, 1.0f);
        painter.rect_filled({x0, bar.min_y, x1, bar.max_y}, 0.0f,
                            opaque_color(Colormap::sample(colormap, t)));
    }
    painter.rect(bar, 3.0f, 1.0f, PALETTE_BAR_OUTLINE);
}

void draw_legend(draw::Painter& painter, draw::Rect rect, int theme, int colormap, std::string_view title,
                 double vmin, double vmax) {
    // The theme is clamped first because it indexes the per-theme colour tables below.
    theme = clamp_theme(theme);
    const float left = rect.min_x + 12.0f;
    // The 42-high card ends 12 above the canvas bottom, level with its 12 left margin.
    const float top = rect.max_y - 54.0f;
    const float right = left + 196.0f;
    const float bottom = top + 42.0f;
    const draw::Rect card{left, top, right, bottom};
    painter.rect_filled(card, 8.0f, draw::OVERLAY_FILL[theme]);
    painter.rect(card, 8.0f, 1.0f, draw::CARD_STROKE[theme]);
    painter.text({(left + right) * 0.5f, top + 6.0f}, draw::Anchor::CenterTop, draw::Font::Monospace, 10.0f,
                 draw::TEXT_STATUS[theme], title);

    // The bar leaves 42 on each side for the range labels, which leaves it 112 wide.
    const draw::Rect bar{left + 42.0f, bottom - 16.0f, right - 42.0f, bottom - 7.0f};
    draw_palette_bar(painter, bar, colormap);
    const float mid = (bar.min_y + bar.max_y) * 0.5f;
    // Signed one-decimal labels, so -1.234 shows as -1.2 and 3 as +3.0.
    painter.text({left + 7.0f, mid}, draw::Anchor::LeftCenter, draw::Font::Monospace, 10.0f,
                 draw::TEXT_MUTED[theme], fmt::format("{:+.1f}", vmin));
    painter.text({right - 7.0f, mid}, draw::Anchor::RightCenter, draw::Font::Monospace, 10.0f,
                 draw::TEXT_MUTED[theme], fmt::format("{:+.1f}", vmax));
}

} // namespace render3d
