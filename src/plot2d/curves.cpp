// Curve sampling. Each sampler fills a small stack array with parameter values, runs the batched
// evaluator over it and then consumes the batch.
#include "plot2d/curves.h"
#include "plot2d/points.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "expr/batch.h"

namespace plot2d {

namespace {

constexpr int BATCH = 256;
// Polar radius and parametric coordinates must stay below this magnitude to be drawn.
constexpr double COORD_LIMIT = 1e4;
constexpr double TAU = 2 * std::numbers::pi;

// Halvings of the sample step when a row with conditions ends between two samples.
constexpr int EDGE_HALVINGS = 52;

// Hands the pending piece to the sink when it has a segment, and empties it in every case.
void flush(std::vector<draw::Vec2f>& pending, PieceSink sink) {
    if (pending.size() >= 2) sink(std::span<const draw::Vec2f>(pending));
    pending.clear();
}

// Appends a sample's screen point, or breaks the piece where the view itself is not finite (a
// non-finite centre or scale maps every point to NaN or infinity).
void push_or_break(std::vector<draw::Vec2f>& pending, PieceSink sink, draw::Vec2f p) {
    if (std::isfinite(p.x) && std::isfinite(p.y)) pending.push_back(p);
    else flush(pending, sink);
}

void prepare(std::vector<draw::Vec2f>& pending, int count) {
    pending.clear();
    pending.reserve(static_cast<size_t>(count) + 1);
}

// Truncated sample count from a value, at least `lo`, capped at `hi` (NaN gives `lo`).
int bounded_count(double value, double lo, double hi) {
    if (!(value >= lo)) value = lo;
    if (value > hi) value = hi;
    return static_cast<int>(value);
}

} // namespace

CurveKind curve_kind(const expr::EquationForm& form) {
    using expr::FormKind;
    switch (form.kind) {
    case FormKind::ExplicitY:
        return CurveKind::Explicit;
    case FormKind::Polar:
        return CurveKind::Polar;
    case FormKind::Implicit:
        return CurveKind::Implicit;
    case FormKind::Inequality:
        return CurveKind::Inequality;
    case FormKind::Parametric2:
    case FormKind::Parametric3:
        return CurveKind::Parametric;
    case FormKind::Point2:
    case FormKind::Point3:
        return CurveKind::Point;
    case FormKind::Expression:
    case FormKind::ExplicitZ:
    case FormKind::ExplicitW:
        break;
    }
    const expr::Expr& e = form.expr();
    bool x = e.uses(expr::VAR_X), y = e.uses(expr::VAR_Y);
    if (e.uses(expr::VAR_THETA) && !x && !y) return CurveKind::Polar;
    if (y) return CurveKind::Implicit;
    return CurveKind::Explicit;
}

bool function_of_x(const expr::EquationForm& form, const expr::Expr** f) {
    if (curve_kind(form) != CurveKind::Explicit) return false;
    if (f) *f = &form.expr();
    return true;
}

double defined_edge(const expr::Expr& f, expr::EvalVars vars, double x_in, double x_out) {
    for (int i = 0; i < EDGE_HALVINGS; ++i) {
        const double mid = x_in + 0.5 * (x_out - x_in);
        if (mid == x_in || mid == x_out) break;
        vars.x = mid;
        if (std::isnan(expr::eval(f, vars))) x_out = mid;
        else x_in = mid;
    }
    return x_in;
}

namespace {

int denser(int count, float density) {
    return std::isfinite(density) && density > 1.0f ? static_cast<int>(std::lround(count * static_cast<double>(density)))
                                                    : count;
}

} // namespace

int explicit_count(float canvas_width, float density) {
    // Truncation first: the count follows the whole-pixel width.
    double w = std::isfinite(canvas_width) && canvas_width > 0 ? std::trunc(canvas_width) : 0.0;
    return denser(static_cast<int>(std::min(std::max(2 * w, 400.0), 2800.0)), density);
}

int polar_count(double theta_max, float density) {
    return denser(bounded_count(900 * theta_max / TAU, 600, 4800), density);
}

int parametric_count(double u_max, float density) {
    return denser(bounded_count(800 * u_max / TAU, 500, 4200), density);
}

void sample_explicit(const expr::Expr& f, const expr::EvalVars& base_vars, const Plane& plane,
                     std::vector<draw::Vec2f>& pending, PieceSink sink) {
    const int n = explicit_count(plane.rect.width(), plane.density);
    const double hv = std::max(plane.ymax - plane.ymin, 1e-6);
    const double margin = 1.6 * hv, jump = 1.7 * hv, big_jump = 2.2 * hv;
    const double lo = plane.ymin - margin, hi = plane.ymax + margin;
    const double span = plane.xmax - plane.xmin;
    prepare(pending, n);

    // A row with conditions ends exactly where it stops being defined: the boundary point between the
    // last defined sample and the first undefined one (either way round) joins the piece.
    const bool edges = expr::has_conditions(f);
    auto push_edge = [&](double x_in, double x_out) {
        expr::EvalVars vars = base_vars;
        vars.x = defined_edge(f, vars, x_in, x_out);
        const double y = expr::eval(f, vars);
        if (y >= lo && y <= hi) push_or_break(pending, sink, plane.to_screen(vars.x, y));
    };

    bool have_prev = false, prev_nan = false;
    double prev_x = 0, prev_y = 0, prev_dy = 0;
    double xs[BATCH], ys[BATCH];
    for (int first = 0; first <= n; first += BATCH) {
        const int m = std::min(BATCH, n + 1 - first);
        for (int k = 0; k < m; ++k) xs[k] = plane.xmin + (static_cast<double>(first + k) / n) * span;
        expr::eval_over(f, base_vars, expr::VAR_X, xs, static_cast<size_t>(m), ys);
        for (int k = 0; k < m; ++k) {
            const double x = xs[k], y = ys[k];
            if (!(y >= lo && y <= hi)) { // also catches NaN
                if (edges && have_prev && std::isnan(y)) push_edge(prev_x, x);
                flush(pending, sink);
                have_prev = false; // prev_dy survives the gap on purpose
                prev_nan = std::isnan(y);
                prev_x = x;
                continue;
            }
            if (edges && prev_nan) push_edge(x, prev_x);
            prev_nan = false;
            prev_x = x;
            if (have_prev) {
                double dy = y - prev_y;
                // A step across more than the view height that reverses the trend, or a very large
                // one, is a discontinuity (poles of tan, 1/x), not a steep stretch of graph.
                if (std::fabs(dy) > jump && (prev_dy * dy <= 0 || std::fabs(dy) > big_jump))
                    flush(pending, sink);
                prev_dy = dy;
            }
            push_or_break(pending, sink, plane.to_screen(x, y));
            prev_y = y;
            have_prev = true;
        }
    }
    flush(pending, sink);
}

void sample_polar(const expr::Expr& r, const expr::EvalVars& base_vars, const Plane& plane, double theta_max,
                  std::vector<draw::Vec2f>& pending, PieceSink sink) {
    sample_polar(r, base_vars, plane, ParameterRange{0, theta_max}, pending, sink);
}

void sample_polar(const expr::Expr& r, const expr::EvalVars& base_vars, const Plane& plane, ParameterRange range,
                  std::vector<draw::Vec2f>& pending, PieceSink sink) {
    const double from = range.from, span = range.to - range.from;
    const int n = polar_count(std::fabs(span), plane.density);
    prepare(pending, n);
    // The angle is also x, so a polar row written in x (r = 1 + cos(x)) traces the same curve.
    expr::BatchVars angle;
    double ts[BATCH], rs[BATCH];
    angle.x = angle.theta = ts;
    for (int first = 0; first <= n; first += BATCH) {
        const int m = std::min(BATCH, n + 1 - first);
        for (int k = 0; k < m; ++k) ts[k] = from + (static_cast<double>(first + k) / n) * span;
        expr::eval_batch(r, base_vars, angle, static_cast<size_t>(m), rs);
        for (int k = 0; k < m; ++k) {
            const double rad = rs[k];
            if (std::fabs(rad) < COORD_LIMIT) {
                double s, c;
                ::sincos(ts[k], &s, &c);
                push_or_break(pending, sink, plane.to_screen(rad * c, rad * s));
            } else {
                flush(pending, sink);
            }
        }
    }
    flush(pending, sink);
}

void sample_parametric(const expr::Expr& fx, const expr::Expr& fy, const expr::EvalVars& base_vars,
                       const Plane& plane, double u_max, std::vector<draw::Vec2f>& pending, PieceSink sink) {
    sample_parametric(fx, fy, base_vars, plane, ParameterRange{0, u_max}, pending, sink);
}

void sample_parametric(const expr::Expr& fx, const expr::Expr& fy, const expr::EvalVars& base_vars,
                       const Plane& plane, ParameterRange range, std::vector<draw::Vec2f>& pending, PieceSink sink) {
    const double from = range.from, span = range.to - range.from;
    const int n = parametric_count(std::fabs(span), plane.density);
    prepare(pending, n);
    double us[BATCH], px[BATCH], py[BATCH];
    for (int first = 0; first <= n; first += BATCH) {
        const int m = std::min(BATCH, n + 1 - first);
        for (int k = 0; k < m; ++k) us[k] = from + (static_cast<double>(first + k) / n) * span;
        expr::eval_over(fx, base_vars, expr::VAR_U, us, static_cast<size_t>(m), px);
        expr::eval_over(fy, base_vars, expr::VAR_U, us, static_cast<size_t>(m), py);
        for (int k = 0; k < m; ++k) {
            // The comparisons are false for NaN, and |±inf| fails the limit.
            if (std::fabs(px[k]) < COORD_LIMIT && std::fabs(py[k]) < COORD_LIMIT)
                push_or_break(pending, sink, plane.to_screen(px[k], py[k]));
            else
                flush(pending, sink);
        }
    }
    flush(pending, sink);
}

ParameterRange parameter_range(const Row& row, const CalcSettings& calc) {
    if (row.range) return *row.range;
    if (row.form && curve_kind(*row.form) == CurveKind::Polar) return {0, calc.theta_max};
    return {0, calc.u_max};
}

int sample_curve(const expr::EquationForm& form, const expr::EvalVars& base_vars, const Plane& plane,
                 const CalcSettings& calc, std::vector<draw::Vec2f>& pending, PieceSink sink) {
    return sample_curve(Row{&form, {}, std::nullopt}, base_vars, plane, calc, pending, sink);
}

int sample_curve(const Row& row, const expr::EvalVars& base_vars, const Plane& plane, const CalcSettings& calc,
                 std::vector<draw::Vec2f>& pending, PieceSink sink) {
    const expr::EquationForm& form = *row.form;
    const ParameterRange range = parameter_range(row, calc);
    switch (curve_kind(form)) {
    case CurveKind::Explicit:
        sample_explicit(form.expr(), base_vars, plane, pending, sink);
        return explicit_count(plane.rect.width(), plane.density) + 1;
    case CurveKind::Polar:
        sample_polar(form.expr(), base_vars, plane, range, pending, sink);
        return polar_count(std::fabs(range.to - range.from), plane.density) + 1;
    case CurveKind::Parametric:
        sample_parametric(form.exprs[0], form.exprs[1], base_vars, plane, range, pending, sink);
        return parametric_count(std::fabs(range.to - range.from), plane.density) + 1;
    case CurveKind::Point: // a piece of one point, so that samples of the plane list it
        if (const std::optional<Vec2d> p = point_of(form, base_vars)) {
            pending.assign(1, plane.to_screen(p->x, p->y));
            sink(pending);
        }
        return 1;
    case CurveKind::Implicit:
    case CurveKind::Inequality:
        break;
    }
    return 0;
}

void paint_curve(draw::Painter& painter, const Row& row, const expr::EvalVars& base_vars, const Plane& plane,
                 const CalcSettings& calc, std::vector<draw::Vec2f>& pending) {
    if (!row.form || row.color.a == 0) return;
    const float halo_width = curve_kind(*row.form) == CurveKind::Explicit ? EXPLICIT_HALO : PARAMETRIC_HALO;
    const draw::Rgba halo = draw::scale_bytes(row.color, 0.2f);
    sample_curve(row, base_vars, plane, calc, pending, [&](std::span<const draw::Vec2f> piece) {
        painter.polyline(piece, halo_width, halo);
        painter.polyline(piece, MAIN_STROKE, row.color);
    });
}

} // namespace plot2d
