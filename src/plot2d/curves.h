// Curve sampling: the row dispatch, explicit graphs with discontinuity breaking, polar and
// parametric curves. Producers hand finished pieces (screen polylines of at least two points) to
// a sink; painting strokes each piece twice, halo first.
#pragma once

#include <span>
#include <vector>

#include "draw/painter.h"
#include "expr/expr.h"
#include "plot2d/function_ref.h"
#include "plot2d/grid.h"
#include "plot2d/plot.h"

namespace plot2d {

enum class CurveKind : uint8_t { Explicit, Polar, Parametric, Implicit, Inequality, Point };

// Curve strokes: the halo (wider, C at a fifth of every byte) under the main stroke.
inline constexpr float EXPLICIT_HALO = 5.5f, PARAMETRIC_HALO = 5.2f, MAIN_STROKE = 2.3f;

// How a 2D row is drawn. Bare expressions and z=/w= rows read as polar when they use θ but not x
// or y, as implicit F(x, y) = 0 when they use y, and as graphs of x otherwise.
CurveKind curve_kind(const expr::EquationForm& form);

// Samples are indices 0 … count, so a curve takes count + 1 evaluations. A picture with `density`
// pixels per canvas unit (above 1) multiplies the screen's count by it.
// Explicit: min(max(2w, 400), 2800) with w the canvas width in whole pixels.
int explicit_count(float canvas_width, float density = 1.0f);
// Polar: truncate(max(900·θmax/2π, 600)), capped at 4800.
int polar_count(double theta_max, float density = 1.0f);
// Parametric: truncate(max(800·umax/2π, 500)), capped at 4200.
int parametric_count(double u_max, float density = 1.0f);

// Receives one finished piece of a curve in screen coordinates (always two points or more).
using PieceSink = FunctionRef<void(std::span<const draw::Vec2f>)>;

// y = f(x) across the visible x range; breaks where f is non-finite, leaves the ±1.6·Hv window
// or jumps across the view. `pending` is scratch reused between curves.
void sample_explicit(const expr::Expr& f, const expr::EvalVars& base_vars, const Plane& plane,
                     std::vector<draw::Vec2f>& pending, PieceSink sink);
// r(θ) for θ in [0, θmax] (x and θ both set to θ); breaks where |r| ≥ 1e4 or r is NaN.
void sample_polar(const expr::Expr& r, const expr::EvalVars& base_vars, const Plane& plane, double theta_max,
                  std::vector<draw::Vec2f>& pending, PieceSink sink);
// (x(u), y(u)) for u in [0, umax]; breaks where a coordinate is non-finite or reaches 1e4.
void sample_parametric(const expr::Expr& fx, const expr::Expr& fy, const expr::EvalVars& base_vars,
                       const Plane& plane, double u_max, std::vector<draw::Vec2f>& pending, PieceSink sink);
// The same over a row's own parameter range (the count follows the range's length; [0, max] gives
// the very samples of the forms above).
void sample_polar(const expr::Expr& r, const expr::EvalVars& base_vars, const Plane& plane, ParameterRange range,
                  std::vector<draw::Vec2f>& pending, PieceSink sink);
void sample_parametric(const expr::Expr& fx, const expr::Expr& fy, const expr::EvalVars& base_vars,
                       const Plane& plane, ParameterRange range, std::vector<draw::Vec2f>& pending, PieceSink sink);

// The parameter range of a row: its own, else [0, θ max] (polar) or [0, u max].
ParameterRange parameter_range(const Row& row, const CalcSettings& calc);

// Where y = f(x), defined at x_in, stops being defined on the way to x_out: bisects on whether f is
// defined (not NaN) and returns the last defined x, within 2^-52 of |x_out - x_in| of the boundary. The
// explicit samplers end a row with conditions (expr::has_conditions) there, so that y = x^2 {x > 0}
// starts at x = 0 and not at the first sample after it.
double defined_edge(const expr::Expr& f, expr::EvalVars vars, double x_in, double x_out);

// Samples an explicit, polar or parametric row; returns the number of samples taken (0 for rows
// drawn as contours).
int sample_curve(const expr::EquationForm& form, const expr::EvalVars& base_vars, const Plane& plane,
                 const CalcSettings& calc, std::vector<draw::Vec2f>& pending, PieceSink sink);
// The same for a row, with its own parameter range when it has one.
int sample_curve(const Row& row, const expr::EvalVars& base_vars, const Plane& plane, const CalcSettings& calc,
                 std::vector<draw::Vec2f>& pending, PieceSink sink);

// Strokes a sampled row: each piece with the halo (C at a fifth of every byte), then the main
// 2.3 px stroke. A transparent colour draws nothing.
void paint_curve(draw::Painter& painter, const Row& row, const expr::EvalVars& base_vars, const Plane& plane,
                 const CalcSettings& calc, std::vector<draw::Vec2f>& pending);

} // namespace plot2d
