// Faithful curves: explicit, polar and parametric rows sampled adaptively under interval enclosures.
//
// The parameter range is cut into first pieces (a pixel column each for explicit graphs) and every
// piece is split until the enclosure of its points, clipped to the view, is below a quarter of a pixel
// (then the chord between its ends is drawn) or until it is 1/2^MAX_DEPTH of the first piece. A piece
// whose enclosure misses the view, or has no value anywhere, ends the polyline; so does a piece that
// is still not continuous at the finest split (a pole or a jump: no riser, no asymptote). A continuous
// piece that leaves the view is split until the chord that crosses the edge is short, so graphs reach
// the edge at their asymptotes. Coordinates are limited relative to the view, not to a fixed size.
#include <algorithm>
#include <cmath>

#include "expr/batch.h"
#include "plot2d/curves.h"
#include "plot2d/faithful.h"

namespace plot2d {

using interval::Interval;
using interval::Set;

namespace {

constexpr int MAX_DEPTH = 14;
// Pieces that cross the view's edge (towards an asymptote) are followed further, so the graph reaches
// the edge however steep it gets there.
constexpr int EDGE_DEPTH = 48;
constexpr double TOLERANCE_PX = 0.25;
// At most this many enclosures per curve and frame; past it the remaining pieces are drawn as chords.
constexpr int MAX_ENCLOSURES = 1 << 18;

struct CurveSampler {
    // The curve: its enclosure over a parameter interval and its point at a parameter value.
    const expr::EquationForm& form;
    CurveKind kind;
    interval::Program px, py; // explicit: py is f; polar: px is r
    interval::Box box;
    expr::EvalVars vars;
    const Plane& plane;
    double pixel;                  // world size of a pixel
    double lo_x, hi_x, lo_y, hi_y; // the view with a margin, where points are clamped
    std::vector<draw::Vec2f>& pending;
    PieceSink sink;
    int budget = MAX_ENCLOSURES;

    struct Box2 {
        Set x, y;
        interval::Dec dec() const { return interval::min_dec(x.dec, y.dec); }
    };

    Box2 enclose(double t0, double t1) {
        --budget;
        const Interval t{t0, t1};
        switch (kind) {
        case CurveKind::Explicit: {
            box.x() = t;
            return {interval::make_set(t), py.eval(box)};
        }
        case CurveKind::Polar: {
            box.x() = t;
            box.theta() = t;
            const Set r = px.eval(box), angle = interval::make_set(t);
            return {interval::mul(r, interval::cos(angle)), interval::mul(r, interval::sin(angle))};
        }
        default:
            box.u() = t;
            return {px.eval(box), py.eval(box)};
        }
    }

    // The point at t (NaN when it has no value there).
    Vec2d at(double t) {
        switch (kind) {
        case CurveKind::Explicit:
            vars.x = t;
            return {t, expr::eval(form.expr(), vars)};
        case CurveKind::Polar: {
            vars.x = vars.theta = t;
            const double r = expr::eval(form.expr(), vars);
            return {r * std::cos(t), r * std::sin(t)};
        }
        default:
            vars.u = t;
            return {expr::eval(form.exprs[0], vars), expr::eval(form.exprs[1], vars)};
        }
    }

    void flush() {
        if (pending.size() >= 2) sink(std::span<const draw::Vec2f>(pending));
        pending.clear();
    }

    void push(Vec2d p) {
        const draw::Vec2f s = plane.to_screen(std::clamp(p.x, lo_x, hi_x), std::clamp(p.y, lo_y, hi_y));
        if (!pending.empty() && pending.back().x == s.x && pending.back().y == s.y) return;
        pending.push_back(s);
    }

    // The extent of a set clipped to [lo, hi], in world units (0 when it misses).
    static double clipped(const Set& s, double lo, double hi) {
        const double a = std::max(s.lo(), lo), b = std::min(s.hi(), hi);
        return b > a ? b - a : 0.0;
    }
    bool meets(const Set& s, double lo, double hi) const {
        return !s.empty() && s.lo() <= hi && s.hi() >= lo;
    }

    // One piece [t0, t1] with its end points p0, p1 (NaN where undefined); `open` says whether the
    // pending polyline ends at p0.
    void piece(double t0, double t1, Vec2d p0, Vec2d p1, int depth) {
        const Box2 e = enclose(t0, t1);
        if (!meets(e.x, plane.xmin - pixel, plane.xmax + pixel) ||
            !meets(e.y, plane.ymin - pixel, plane.ymax + pixel)) {
            flush();
            return;
        }
        const bool continuous = e.dec() == interval::Dec::Continuous && e.x.count == 1 && e.y.count == 1;
        const double w = clipped(e.x, lo_x, hi_x), h = clipped(e.y, lo_y, hi_y);
        const bool fine = std::max(w, h) <= TOLERANCE_PX * pixel;
        const bool finite =
            std::isfinite(p0.x) && std::isfinite(p0.y) && std::isfinite(p1.x) && std::isfinite(p1.y);
        const bool at_edge =
            e.x.lo() < plane.xmin || e.x.hi() > plane.xmax || e.y.lo() < plane.ymin || e.y.hi() > plane.ymax;
        const int limit = at_edge ? EDGE_DEPTH : MAX_DEPTH;
        if (continuous && finite && (fine || depth >= limit || budget <= 0)) {
            if (pending.empty()) push(p0);
            push(p1);
            return;
        }
        const double tm = t0 + 0.5 * (t1 - t0);
        if (depth >= limit || budget <= 0 || !(tm > t0 && tm < t1)) {
            flush(); // a pole or a jump at the finest split: the polyline breaks
            return;
        }
        const Vec2d pm = at(tm);
        piece(t0, tm, p0, pm, depth + 1);
        piece(tm, t1, pm, p1, depth + 1);
    }
};

} // namespace

void sample_curve_faithful(const expr::EquationForm& form, const expr::EvalVars& vars, const Plane& plane,
                           ParameterRange range, double pixels_per_point, std::vector<draw::Vec2f>& pending,
                           PieceSink sink) {
    const CurveKind kind = curve_kind(form);
    if (kind == CurveKind::Implicit || kind == CurveKind::Inequality) return;
    const double ratio = pixels_per_point > 0 && std::isfinite(pixels_per_point) ? pixels_per_point : 1.0;
    const double pixel = 1.0 / (plane.view.scale * ratio);
    if (!(pixel > 0) || !std::isfinite(pixel)) return;
    const double vw = plane.xmax - plane.xmin, vh = plane.ymax - plane.ymin;
    interval::Program px, py;
    if (kind == CurveKind::Explicit)
        py = interval::Program(form.expr());
    else if (kind == CurveKind::Polar)
        px = interval::Program(form.expr());
    else {
        px = interval::Program(form.exprs[0]);
        py = interval::Program(form.exprs[1]);
    }
    CurveSampler s{form,    kind,  std::move(px),   std::move(py),   interval::box_at(vars), vars,
                   plane,   pixel, plane.xmin - vw, plane.xmax + vw, plane.ymin - vh,        plane.ymax + vh,
                   pending, sink};
    pending.clear();

    // First pieces: a pixel column each for graphs; for polar and parametric curves the default
    // sample count over the range's length (at least the default's).
    double t0 = plane.xmin, t1 = plane.xmax;
    int n = std::max(1, static_cast<int>(std::ceil(vw / pixel)));
    if (kind != CurveKind::Explicit) {
        t0 = range.from;
        t1 = range.to;
        if (!(std::isfinite(t0) && std::isfinite(t1)) || t1 == t0) return;
        const double length = std::fabs(t1 - t0);
        n = kind == CurveKind::Polar ? std::max(polar_count(std::min(length, 12 * expr::PI)), 1)
                                     : std::max(parametric_count(std::min(length, 8 * expr::PI)), 1);
        n = static_cast<int>(
            std::min(1e6, n * std::max(1.0, length / (kind == CurveKind::Polar ? 12 : 8) / expr::PI)));
    }
    Vec2d prev = s.at(t0);
    for (int i = 0; i < n; ++i) {
        const double a = t0 + (t1 - t0) * (static_cast<double>(i) / n);
        const double b = i + 1 == n ? t1 : t0 + (t1 - t0) * (static_cast<double>(i + 1) / n);
        const Vec2d next = s.at(b);
        s.piece(a, b, prev, next, 0);
        prev = next;
    }
    s.flush();
}

void paint_curve_faithful(draw::Painter& painter, const Row& row, const expr::EvalVars& base_vars,
                          const Plane& plane, const CalcSettings& calc, double pixels_per_point,
                          std::vector<draw::Vec2f>& pending) {
    if (!row.form || row.color.a == 0) return;
    const float halo_width = curve_kind(*row.form) == CurveKind::Explicit ? EXPLICIT_HALO : PARAMETRIC_HALO;
    const draw::Rgba halo = draw::scale_bytes(row.color, 0.2f);
    sample_curve_faithful(*row.form, base_vars, plane, parameter_range(row, calc), pixels_per_point, pending,
                          [&](std::span<const draw::Vec2f> piece) {
                              painter.polyline(piece, halo_width, halo);
                              painter.polyline(piece, MAIN_STROKE, row.color);
                          });
}

} // namespace plot2d
