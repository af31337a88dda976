// Integral and arc length, marker scan, integral shading and the hover read-out.
//
// [SECTION] Integral
// [SECTION] Marker scan
// [SECTION] Integral shading
// [SECTION] Hover read-out
#include "plot2d/calculus.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include <fmt/format.h>

#include "plot2d/curves.h"

namespace plot2d {

namespace {

// A function of x over a copy of the base variables.
class Fx {
public:
    Fx(const expr::Expr& f, const expr::EvalVars& base) : f_(f), vars_(base) {}
    double operator()(double x) {
        vars_.x = x;
        return expr::eval(f_, vars_);
    }

private:
    const expr::Expr& f_;
    expr::EvalVars vars_;
};

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Integral
//-----------------------------------------------------------------------------

namespace {
constexpr int SIMPSON_INTERVALS = 600;
}

std::optional<Integral> integrate(const expr::Expr& f, const expr::EvalVars& base_vars, double from,
                                  double to) {
    if (!std::isfinite(from) || !std::isfinite(to) || std::fabs(to - from) < 1e-12) return Integral{};
    Fx fx(f, base_vars);
    const double lo = std::min(from, to), hi = std::max(from, to);
    const double step = (hi - lo) / SIMPSON_INTERVALS;
    const double h = std::clamp(0.05 * step, 1e-7, 1e-4);
    double sum_f = 0, sum_arc = 0;
    for (int k = 0; k <= SIMPSON_INTERVALS; ++k) {
        const double x = lo + k * step;
        const double y = fx(x);
        if (!std::isfinite(y)) return std::nullopt; // a pole or discontinuity inside the interval
        const double ya = fx(x + h), yb = fx(x - h);
        double integrand = 1;
        if (std::isfinite(ya) && std::isfinite(yb)) {
            const double s = (ya - yb) / (2 * h);
            integrand = std::sqrt(1 + s * s);
        }
        const double w = (k == 0 || k == SIMPSON_INTERVALS) ? 1 : (k % 2 ? 4 : 2);
        sum_f += w * y;
        sum_arc += w * integrand;
    }
    Integral out;
    out.integral = step / 3 * sum_f;
    if (from > to) out.integral = -out.integral;
    out.arc_length = step / 3 * sum_arc;
    return out;
}

std::string integral_summary(const std::optional<Integral>& result) {
    if (!result) return "Integral undefined (pole/discontinuity in interval)";
    return fmt::format("∫ f(x) dx = {:.6f}    ·    Arc L = {:.6f}", result->integral, result->arc_length);
}

//-----------------------------------------------------------------------------
// [SECTION] Marker scan
//-----------------------------------------------------------------------------

namespace {

constexpr int SCAN_INTERVALS = 260;
constexpr int BISECTIONS = 42;
constexpr double ZERO_TEST = 1e-12;
// Residual a bisected point must beat (rejects the sign flips at poles), and the slope and
// curvature a root or extremum must exceed.
constexpr double ACCEPT = 0.001;
constexpr size_t ROOT_EXTREMUM_LIMIT = 80, INTERSECT_LIMIT = 96;

// A zero of g on [a, b] given g(a) and g(b): an exact zero at either end, else a bisected sign
// change whose residual is below ACCEPT. Empty when neither, or when g is non-finite on the way.
// `a_taken` says the previous interval already reported a (as its b): the interval then only
// offers b, so a zero sitting on a scan point is reported once, not by both intervals.
template <class G>
std::optional<double> zero_in(G&& g, double a, double b, double ga, double gb, bool a_taken) {
    if (!std::isfinite(ga) || !std::isfinite(gb)) return std::nullopt;
    if (std::fabs(ga) < ZERO_TEST) {
        if (!a_taken) return a;
        if (std::fabs(gb) < ZERO_TEST) return b;
        return std::nullopt; // any sign change here is the crossing at a itself
    }
    if (std::fabs(gb) < ZERO_TEST) return b;
    if ((ga > 0) == (gb > 0)) return std::nullopt;
    double lo = a, hi = b, glo = ga, mid = a, gmid = ga;
    for (int n = 0; n < BISECTIONS; ++n) {
        mid = 0.5 * (lo + hi);
        gmid = g(mid);
        if (!std::isfinite(gmid)) return std::nullopt;
        if ((gmid > 0) == (glo > 0)) {
            lo = mid;
            glo = gmid;
        } else {
            hi = mid;
        }
    }
    if (!(std::fabs(gmid) < ACCEPT)) return std::nullopt;
    return mid;
}

// Walks g over the 260 scan intervals, calling found(x) once per candidate zero. Neighbouring
// intervals share their scan point, so g is evaluated once per point.
template <class G, class Found> void scan_zeros(G&& g, const Plane& plane, Found&& found) {
    const double dx = (plane.xmax - plane.xmin) / SCAN_INTERVALS;
    double a = plane.xmin, ga = g(a);
    bool a_taken = false;
    for (int k = 0; k < SCAN_INTERVALS; ++k) {
        const double b = plane.xmin + (k + 1) * dx, gb = g(b);
        const std::optional<double> x = zero_in(g, a, b, ga, gb, a_taken);
        a_taken = x && *x == b;
        if (x) found(*x);
        a = b;
        ga = gb;
    }
}

} // namespace

std::vector<Marker> find_markers(std::span<const Row> rows, const Plane& plane,
                                 const expr::EvalVars& base_vars, MarkerFlags flags) {
    std::vector<Marker> markers;
    const double h = std::clamp(0.02 * (plane.xmax - plane.xmin) / SCAN_INTERVALS, 1e-7, 1e-4);
    auto in_view_y = [&](double y) { return std::isfinite(y) && y >= plane.ymin && y <= plane.ymax; };

    const expr::Expr* first = nullptr;
    const Row* first_row = nullptr;
    int function_rows = 0;
    for (const Row& row : rows) {
        const expr::Expr* f = nullptr;
        if (row.form && function_of_x(*row.form, &f)) {
            if (!first) first = f, first_row = &row;
            ++function_rows;
        }
    }

    if (flags.roots_extrema && first) {
        Fx f(*first, row_vars(*first_row, base_vars));
        auto d = [&](double x) { return (f(x + h) - f(x - h)) / (2 * h); };
        // Roots and extrema are merged by interval so that each interval lists its root first.
        const double dx = (plane.xmax - plane.xmin) / SCAN_INTERVALS;
        double a = plane.xmin, fa = f(a), da = d(a);
        bool root_a_taken = false, ext_a_taken = false;
        for (int k = 0; k < SCAN_INTERVALS; ++k) {
            const double b = plane.xmin + (k + 1) * dx, fb = f(b), db = d(b);
            const std::optional<double> root = zero_in(f, a, b, fa, fb, root_a_taken);
            root_a_taken = root && *root == b;
            // Tangential zeros have a near-flat slope; the extremum test reports those.
            if (root && std::fabs(d(*root)) > ACCEPT && markers.size() < ROOT_EXTREMUM_LIMIT)
                markers.push_back({"Root", *root, 0.0, ROOT_COLOR});

            const std::optional<double> ext = zero_in(d, a, b, da, db, ext_a_taken);
            ext_a_taken = ext && *ext == b;
            if (ext) {
                const double x = *ext, y = f(x);
                if (in_view_y(y) && markers.size() < ROOT_EXTREMUM_LIMIT) {
                    const double c = ((f(x + 2 * h) - y) / (2 * h) - (y - f(x - 2 * h)) / (2 * h)) / (2 * h);
                    if (std::isfinite(c) && std::fabs(c) > ACCEPT)
                        markers.push_back({c < 0 ? "Max" : "Min", x, y, EXTREMUM_COLOR});
                }
            }
            a = b;
            fa = fb;
            da = db;
        }
    }

    if (flags.intersections && function_rows >= 2) {
        for (size_t i = 0; i < rows.size(); ++i) {
            const expr::Expr* fi_expr = nullptr;
            if (!rows[i].form || !function_of_x(*rows[i].form, &fi_expr)) continue;
            Fx fi(*fi_expr, row_vars(rows[i], base_vars));
            for (size_t j = i + 1; j < rows.size(); ++j) {
                const expr::Expr* fj_expr = nullptr;
                if (!rows[j].form || !function_of_x(*rows[j].form, &fj_expr)) continue;
                Fx fj(*fj_expr, row_vars(rows[j], base_vars));
                scan_zeros([&](double x) { return fi(x) - fj(x); }, plane,
                           [&](double x) {
                               const double y = fi(x);
                               if (in_view_y(y) && markers.size() < INTERSECT_LIMIT)
                                   markers.push_back({"Intersect", x, y, INTERSECT_COLOR});
                           });
            }
        }
    }
    return markers;
}

void paint_markers(draw::Painter& painter, std::span<const Marker> markers, const Plane& plane) {
    for (const Marker& m : markers) {
        const draw::Vec2f p = plane.to_screen(m.x, m.y);
        if (!plane.rect.contains(p)) continue;
        painter.circle_filled(p, 4.3f, m.color);
        painter.circle(p, 4.3f, 1.4f, draw::rgb(255, 255, 255));
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Integral shading
//-----------------------------------------------------------------------------

namespace {
constexpr int SHADING_STRIPS = 220;
constexpr draw::Rgba SHADE_POSITIVE = draw::rgba(56, 189, 248, 52);
constexpr draw::Rgba SHADE_NEGATIVE = draw::rgba(251, 113, 133, 52);
constexpr draw::Rgba END_LINE = draw::rgba(56, 189, 248, 204);
// The screen point of (x, y) kept within a million pixels of the canvas: a finite value such as 1e308
// would otherwise land at an infinite float coordinate. A strip edge cut that far out is, on the canvas,
// within a thousandth of a pixel of the true, steeper one.
draw::Vec2f shading_point(const Plane& plane, double x, double y) {
    const double margin = 1e6 / plane.view.scale;
    return plane.to_screen(std::clamp(x, plane.xmin - margin, plane.xmax + margin),
                           std::clamp(y, plane.ymin - margin, plane.ymax + margin));
}
} // namespace

IntegralShading integral_shading(const expr::Expr& f, const expr::EvalVars& base_vars, const Plane& plane,
                                 double a, double b) {
    IntegralShading out;
    const double lo = std::min(a, b), hi = std::max(a, b);
    if (!(hi - lo >= 1e-9)) return out;
    Fx fx(f, base_vars);
    out.vertices.reserve(4 * SHADING_STRIPS);
    out.indices.reserve(6 * SHADING_STRIPS);
    for (int k = 0; k < SHADING_STRIPS; ++k) {
        const double xa = lo + (static_cast<double>(k) / SHADING_STRIPS) * (hi - lo);
        const double xb = lo + (static_cast<double>(k + 1) / SHADING_STRIPS) * (hi - lo);
        const double fa = fx(xa), fb = fx(xb);
        if (!std::isfinite(fa) || !std::isfinite(fb)) continue;
        const draw::Rgba c = (fa + fb) / 2 >= 0 ? SHADE_POSITIVE : SHADE_NEGATIVE;
        const auto base = static_cast<uint32_t>(out.vertices.size());
        out.vertices.push_back({shading_point(plane, xa, 0), c});
        out.vertices.push_back({shading_point(plane, xb, 0), c});
        out.vertices.push_back({shading_point(plane, xb, fb), c});
        out.vertices.push_back({shading_point(plane, xa, fa), c});
        for (uint32_t q : {0u, 1u, 2u, 0u, 2u, 3u}) out.indices.push_back(base + q);
    }
    for (double x : {lo, hi}) {
        const double y = fx(x);
        if (!std::isfinite(y)) continue;
        out.ends[out.end_count][0] = shading_point(plane, x, 0);
        out.ends[out.end_count][1] = shading_point(plane, x, y);
        ++out.end_count;
    }
    return out;
}

void paint_integral_shading(draw::Painter& painter, const IntegralShading& shading) {
    if (!shading.indices.empty()) painter.mesh(shading.vertices, shading.indices);
    for (int k = 0; k < shading.end_count; ++k)
        painter.line(shading.ends[k][0], shading.ends[k][1], 1.3f, END_LINE);
}

//-----------------------------------------------------------------------------
// [SECTION] Hover read-out
//-----------------------------------------------------------------------------

namespace {
constexpr double SNAP_RADIUS_PX = 14, TRACE_BAND_PX = 26;
constexpr draw::Rgba WHITE = draw::rgb(255, 255, 255);
} // namespace

Readout hover_readout(std::span<const Row> rows, std::span<const Marker> markers, const Plane& plane,
                      const expr::EvalVars& base_vars, int theme, draw::Vec2f pointer) {
    Readout out;
    const Vec2d w = plane.to_world(pointer);

    // Snap: nearest marker in screen distance, the first one found winning ties.
    const Marker* snap = nullptr;
    double best = SNAP_RADIUS_PX;
    for (const Marker& m : markers) {
        const draw::Vec2f p = plane.to_screen(m.x, m.y);
        const double dist =
            std::hypot(static_cast<double>(p.x) - pointer.x, static_cast<double>(p.y) - pointer.y);
        if (dist < best) {
            best = dist;
            snap = &m;
        }
    }
    if (snap) {
        out.text = fmt::format("{}:  x = {:.6f}   y = {:.6f}", snap->label, snap->x, snap->y);
        out.border = snap->color;
        out.has_dot = true;
        out.dot = plane.to_screen(snap->x, snap->y);
        out.dot_radius = 6.5f;
        out.ring_width = 2.0f;
        out.dot_color = snap->color;
        return out;
    }

    // Trace: the function-of-x graph closest to the pointer vertically, within the band.
    const Row* traced = nullptr;
    const expr::Expr* traced_f = nullptr;
    double traced_y = 0, traced_gap = 0;
    for (const Row& row : rows) {
        const expr::Expr* f = nullptr;
        if (!row.form || !function_of_x(*row.form, &f)) continue;
        const double y = Fx(*f, row_vars(row, base_vars))(w.x);
        if (!std::isfinite(y)) continue;
        const double gap = std::fabs(static_cast<double>(plane.to_screen(w.x, y).y) - pointer.y);
        if (gap <= TRACE_BAND_PX && (!traced || gap < traced_gap)) {
            traced = &row;
            traced_f = f;
            traced_y = y;
            traced_gap = gap;
        }
    }
    if (traced) {
        Fx f(*traced_f, row_vars(*traced, base_vars));
        const double h = std::max(1e-4 / std::max(plane.view.scale, 1.0), 1e-6);
        const double slope = (f(w.x + h) - f(w.x - h)) / (2 * h);
        out.text = fmt::format("x = {:.4f}   y = {:.4f}   f'(x) = {:.4f}", w.x, traced_y, slope);
        out.border = traced->color;
        out.has_dot = true;
        out.dot = plane.to_screen(w.x, traced_y);
        out.dot_radius = 5.2f;
        out.ring_width = 1.6f;
        out.dot_color = traced->color;
        return out;
    }

    double theta = std::atan2(w.y, w.x);
    if (theta < 0) theta += 2 * std::numbers::pi;
    if (theta >= 2 * std::numbers::pi) theta = 0; // -tiny + 2π can round up to 2π
    out.text = fmt::format("x = {:.4f}   y = {:.4f}   (r = {:.3f}, θ = {:.3f})", w.x, w.y,
                           std::hypot(w.x, w.y), theta);
    out.border = draw::CARD_STROKE[theme_slot(theme)];
    return out;
}

ReadoutLayout readout_layout(draw::Rect canvas, draw::Vec2f text_size) {
    const float w = text_size.x + 18, h = text_size.y + 10;
    const float left = canvas.min_x + 12, bottom = canvas.max_y - 12;
    return {{left, bottom - h, left + w, bottom}, {left + 9, bottom - h + 5}};
}

void paint_hover(draw::Painter& painter, std::span<const Row> rows, std::span<const Marker> markers,
                 const Plane& plane, const expr::EvalVars& base_vars, int theme, draw::Vec2f pointer) {
    const int t = theme_slot(theme);
    const draw::Rect& rc = plane.rect;
    const draw::Rgba cross = draw::scale_bytes(AXIS_LINE[t], 0.45f);
    painter.line({pointer.x, rc.min_y}, {pointer.x, rc.max_y}, 1.0f, cross);
    painter.line({rc.min_x, pointer.y}, {rc.max_x, pointer.y}, 1.0f, cross);

    const Readout r = hover_readout(rows, markers, plane, base_vars, theme, pointer);
    if (r.has_dot) {
        painter.circle_filled(r.dot, r.dot_radius, r.dot_color);
        painter.circle(r.dot, r.dot_radius, r.ring_width, WHITE);
    }
    const draw::Vec2f size = painter.measure_text(draw::Font::Monospace, READOUT_FONT_SIZE, r.text);
    const ReadoutLayout layout = readout_layout(rc, size);
    painter.rect_filled(layout.box, 8.0f, draw::OVERLAY_FILL[t]);
    painter.rect(layout.box, 8.0f, 1.0f, r.border);
    painter.text(layout.text_pos, draw::Anchor::LeftTop, draw::Font::Monospace, READOUT_FONT_SIZE,
                 draw::TEXT_TITLE[t], r.text);
}

} // namespace plot2d
