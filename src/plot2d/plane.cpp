// One 2D frame: the background gradient and the paint order of the plane.
#include <cmath>
#include <vector>

#include "plot2d/calculus.h"
#include "plot2d/contours.h"
#include "plot2d/curves.h"
#include "plot2d/grid.h"
#include "plot2d/plot.h"

namespace plot2d {

void paint_background(draw::Painter& painter, draw::Rect rect, int theme) {
    const int t = theme_slot(theme);
    const draw::MeshVertex v[4] = {
        {{rect.min_x, rect.min_y}, BACKGROUND_TOP[t]},
        {{rect.max_x, rect.min_y}, BACKGROUND_TOP[t]},
        {{rect.max_x, rect.max_y}, BACKGROUND_BOTTOM[t]},
        {{rect.min_x, rect.max_y}, BACKGROUND_BOTTOM[t]},
    };
    const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    painter.mesh(v, idx);
}

void paint_plane(draw::Painter& painter, draw::Rect rect, const View2D& view, int theme,
                 std::span<const Row> rows, const expr::EvalVars& base_vars, const CalcSettings& calc,
                 std::optional<draw::Vec2f> hover, float density) {
    // Nothing is visible on an empty canvas, and a non-positive scale has no mapping.
    if (!(rect.width() > 0 && rect.height() > 0) || !(view.scale > 0) || !std::isfinite(view.scale)) return;
    draw::ClipScope clip(painter, rect);
    Plane plane = make_plane(rect, view);
    plane.density = density;

    for (const Row& row : rows)
        if (row.form && curve_kind(*row.form) == CurveKind::Inequality)
            paint_inequality_fill(painter, row, base_vars, plane);

    paint_grid(painter, plane, theme);

    const expr::Expr* first_fx = nullptr;
    for (const Row& row : rows)
        if (row.form && function_of_x(*row.form, &first_fx)) break;
    if (calc.show_integral && first_fx)
        paint_integral_shading(
            painter, integral_shading(*first_fx, base_vars, plane, calc.integral_a, calc.integral_b));

    std::vector<draw::Vec2f> pending;
    for (const Row& row : rows) {
        if (!row.form) continue;
        switch (curve_kind(*row.form)) {
        case CurveKind::Implicit:
        case CurveKind::Inequality:
            paint_contour(painter, row, base_vars, plane);
            break;
        case CurveKind::Explicit:
        case CurveKind::Polar:
        case CurveKind::Parametric:
            paint_curve(painter, row, base_vars, plane, calc, pending);
            break;
        }
    }

    std::vector<Marker> markers;
    if (calc.show_roots_extrema || calc.show_intersections) {
        markers = find_markers(rows, plane, base_vars, {calc.show_roots_extrema, calc.show_intersections});
        paint_markers(painter, markers, plane);
    }

    if (hover && rect.contains(*hover)) paint_hover(painter, rows, markers, plane, base_vars, theme, *hover);
}

} // namespace plot2d
