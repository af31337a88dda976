/*
 * Turns Point2 forms into world points and draws a point row's marker, with an optional coordinate
 * label, at a screen position the caller supplies.
 */
#include "plot2d/points.h"

#include <cmath>

#include <fmt/format.h>

namespace plot2d {

// Forms of any other kind give nothing; both coordinates are evaluated before either is checked.
std::optional<Vec2d> point_of(const expr::EquationForm& form, const expr::EvalVars& vars) {
    if (form.kind != expr::FormKind::Point2) return std::nullopt;
    const double x = expr::eval(form.exprs[0], vars), y = expr::eval(form.exprs[1], vars);
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return Vec2d{x, y};
}

void paint_point_marker(draw::Painter& painter, draw::Vec2f at, Vec2d world, const PointStyle& style,
                        draw::Rgba color) {
    const float r = style.size;
    switch (style.marker) {
    case MarkerStyle::Filled:
        painter.circle_filled(at, r, color);
        break;
    case MarkerStyle::Open:
        // A 1.8-wide stroke centred at r - 0.9 spans r - 1.8 to r, so the ring's outer edge
        // matches the filled marker's radius.
        painter.circle(at, r - 0.9f, 1.8f, color);
        break;
    case MarkerStyle::Cross:
        painter.line({at.x - r, at.y - r}, {at.x + r, at.y + r}, 2.0f, color);
        painter.line({at.x - r, at.y + r}, {at.x + r, at.y - r}, 2.0f, color);
        break;
    }
    // The label starts 4 units right of and 2 above the marker's box; {:.4g} keeps four
    // significant digits, so 3.14159 prints as 3.142.
    if (style.label)
        painter.text({at.x + r + 4, at.y - r - 2}, draw::Anchor::LeftBottom, draw::Font::Monospace, 13.0f, color,
                     fmt::format("({:.4g}, {:.4g})", world.x, world.y));
}

} // namespace plot2d
