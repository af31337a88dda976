// One 2D frame: the background gradient and the paint order of the plane.
#include <cmath>
#include <vector>

#include "plot2d/calculus.h"
#include "plot2d/contours.h"
#include "plot2d/curves.h"
#include "plot2d/faithful.h"
#include "plot2d/grid.h"
#include "plot2d/plot.h"
#include "plot2d/points.h"

namespace plot2d {

// Four corners, the top pair in the theme's top colour and the bottom pair in its bottom colour,
// so the mesh blends them into a vertical gradient; out-of-range themes fall back through
// theme_slot.
void paint_background(draw::Painter& painter, draw::Rect rect, int theme) {
    const int t = theme_slot(theme);
    const draw::MeshVertex v[4] = {
        {{rect.min_x, rect.min_y}, BACKGROUND_TOP[t]},
        {{rect.max_x, rect.min_y}, BACKGROUND_TOP[t]},
        {{rect.max_x, rect.max_y}, BACKGROUND_BOTTOM[t]},
        {{rect.min_x, rect.max_y}, BACKGROUND_BOTTOM[t]},
    };
    // Two triangles sharing the 0–2 diagonal cover the whole rectangle.
    const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    painter.mesh(v, idx);
}

namespace {

// Faithful mode's relation pictures for one frame: from the cache (refined until the deadline) or
// computed whole here.
struct FaithfulFrame {
    const Faithful& options;
    const Plane& plane;
    PixelWindow window;
    std::vector<RelationPicture> local;
    // Indexed like the rows; a pointer is set only for implicit and inequality rows, so paint()
    // returns at once for every other row.
    std::vector<RelationPicture*> pictures; // by row; null for curves
    PixelMesh mesh;

    // Every relation picture is set before any is refined. `local` is sized once, before pointers
    // into it are taken, so those pointers stay valid.
    FaithfulFrame(const Faithful& o, const Plane& p, std::span<const Row> rows, const expr::EvalVars& vars)
        : options(o), plane(p), window(pixel_window(p, o.pixels_per_point)), pictures(rows.size(), nullptr) {
        if (options.cache)
            options.cache->prepare(rows.size());
        else
            local.resize(rows.size());
        for (size_t k = 0; k < rows.size(); ++k) {
            const expr::EquationForm* form = rows[k].form;
            if (!form || rows[k].color.a == 0) continue;
            const CurveKind kind = curve_kind(*form);
            // Only relations get pictures here; explicit, polar, parametric and point rows are
            // drawn later by their own painters.
            if (kind != CurveKind::Implicit && kind != CurveKind::Inequality) continue;
            if (options.cache) {
                pictures[k] = &options.cache->picture(k, form->expr(), relation_of(*form), row_vars(rows[k], vars), window);
            } else {
                pictures[k] = &local[k];
                local[k].set(form->expr(), relation_of(*form), row_vars(rows[k], vars), window);
            }
        }
        // With a cache, refinement stops at the frame's deadline and can resume next frame;
        // without one, time_point::max refines every picture completely within this frame.
        for (RelationPicture* picture : pictures)
            if (picture)
                picture->refine(options.cache ? options.deadline : RelationPicture::Clock::time_point::max());
        if (options.cache) options.cache->note(rows.size());
    }

    void paint(draw::Painter& painter, size_t k, draw::Rgba color) {
        if (!pictures[k]) return;
        // One mesh buffer is rebuilt for each row, so every call overwrites the previous row's
        // vertices.
        PixelMesh& m = options.cache ? options.cache->mesh() : mesh;
        build_pixel_mesh(*pictures[k], plane, color, m);
        if (!m.indices.empty()) painter.mesh(m.vertices, m.indices);
    }
};

} // namespace

// Later layers cover earlier ones: inequality fills, grid, integral shading, curves and points,
// markers, hover, then the faithful status.
void paint_plane(draw::Painter& painter, draw::Rect rect, const View2D& view, int theme,
                 std::span<const Row> rows, const expr::EvalVars& base_vars, const CalcSettings& calc,
                 std::optional<draw::Vec2f> hover, float density, const Faithful* faithful) {
    // Nothing is visible on an empty canvas, and a non-positive scale has no mapping.
    if (!(rect.width() > 0 && rect.height() > 0) || !(view.scale > 0) || !std::isfinite(view.scale)) return;
    draw::ClipScope clip(painter, rect);
    Plane plane = make_plane(rect, view);
    plane.density = density;
    // When `faithful` is given, the constructor computes and refines every relation picture before
    // anything is painted.
    std::optional<FaithfulFrame> exact;
    if (faithful) exact.emplace(*faithful, plane, rows, base_vars);

    // Inequality fills come before the grid, so grid lines and curves stay visible over the shaded
    // regions.
    for (size_t k = 0; k < rows.size(); ++k) {
        const Row& row = rows[k];
        if (!row.form || curve_kind(*row.form) != CurveKind::Inequality) continue;
        if (exact)
            exact->paint(painter, k, row.color);
        else
            paint_inequality_fill(painter, row, row_vars(row, base_vars), plane);
    }

    paint_grid(painter, plane, theme);

    const expr::Expr* first_fx = nullptr;
    const Row* first_row = nullptr;
    // Only the first row that is a function of x gets integral shading; `first_row` is kept so the
    // shading uses that row's own variables.
    for (const Row& row : rows)
        if (row.form && function_of_x(*row.form, &first_fx)) {
            first_row = &row;
            break;
        }
    if (calc.show_integral && first_fx)
        paint_integral_shading(painter, integral_shading(*first_fx, row_vars(*first_row, base_vars), plane,
                                                         calc.integral_a, calc.integral_b));

    // One buffer is shared by all curve rows so the polyline storage is reused rather than
    // reallocated for each row.
    std::vector<draw::Vec2f> pending;
    for (size_t k = 0; k < rows.size(); ++k) {
        const Row& row = rows[k];
        if (!row.form) continue;
        const expr::EvalVars vars = row_vars(row, base_vars);
        switch (curve_kind(*row.form)) {
        case CurveKind::Implicit:
        case CurveKind::Inequality:
            // In faithful mode, inequality rows were already filled from their pictures above, so
            // only implicit rows are painted here.
            if (!exact)
                paint_contour(painter, row, vars, plane);
            else if (curve_kind(*row.form) == CurveKind::Implicit)
                exact->paint(painter, k, row.color);
            break;
        case CurveKind::Explicit:
        case CurveKind::Polar:
        case CurveKind::Parametric:
            if (exact)
                paint_curve_faithful(painter, row, vars, plane, calc, faithful->pixels_per_point,
                                     pending);
            else
                paint_curve(painter, row, vars, plane, calc, pending);
            break;
        case CurveKind::Point:
            // A point with no value, or one whose screen position falls outside the canvas, draws
            // no marker.
            if (const std::optional<Vec2d> p = point_of(*row.form, vars))
                if (plane.rect.contains(plane.to_screen(p->x, p->y)))
                    paint_point_marker(painter, plane.to_screen(p->x, p->y), *p, row.point, row.color);
            break;
        }
    }

    // Declared outside the branch so hover receives an empty list when roots, extrema and
    // intersections are all off.
    std::vector<Marker> markers;
    if (calc.show_roots_extrema || calc.show_intersections) {
        markers = find_markers(rows, plane, base_vars, {calc.show_roots_extrema, calc.show_intersections});
        paint_markers(painter, markers, plane);
    }

    if (hover && rect.contains(*hover)) paint_hover(painter, rows, markers, plane, base_vars, theme, *hover);

    if (exact) {
        if (faithful->cache) {
            const FaithfulCache& c = *faithful->cache;
            paint_faithful_status(painter, plane, theme, c.refining(), c.progress(), c.uncertain());
        } else {
            // Without a cache every picture was refined to completion, so the status reports no
            // ongoing refinement, full progress, and the uncertain cells summed over the local
            // pictures.
            size_t uncertain = 0;
            for (const RelationPicture& p : exact->local) uncertain += p.count(Truth::Uncertain);
            paint_faithful_status(painter, plane, theme, false, 1.0, uncertain);
        }
    }
}

} // namespace plot2d
