// The 2D Plane: view mapping, background, and one painted frame (fills, grid, curves, calculus).
#pragma once

#include <optional>
#include <span>

#include "draw/painter.h"
#include "expr/expr.h"
#include "expr/numbers.h"

namespace plot2d {

// Centre (world units) and scale (pixels per unit) of the 2D Plane.
struct View2D {
    double cx = 0, cy = 0, scale = 72;
};

// One visible, error-free row of the 2D list.
struct Row {
    const expr::EquationForm* form = nullptr;
    draw::Rgba color;
};

// The studio's calculus block and curve bounds.
struct CalcSettings {
    double integral_a = -2, integral_b = 2;
    double theta_max = expr::TAU, u_max = expr::TAU;
    bool show_roots_extrema = true, show_intersections = false, show_integral = false;
};

// Vertical gradient over the canvas, shared by all three dimensions.
void paint_background(draw::Painter& painter, draw::Rect rect, int theme);

// Paints one 2D frame clipped to `rect`: inequality fills, grid and axes, integral shading,
// curves and contours, markers, and the hover read-out when `hover` is given. `density` is the picture's
// pixels per canvas unit (Plane::density).
void paint_plane(draw::Painter& painter, draw::Rect rect, const View2D& view, int theme, std::span<const Row> rows,
                 const expr::EvalVars& base_vars, const CalcSettings& calc, std::optional<draw::Vec2f> hover,
                 float density = 1.0f);

// Simpson integral and arc length over [from, to] with 600 intervals; empty when undefined
// (a non-finite sample in the interval).
struct Integral {
    double integral = 0, arc_length = 0;
};
std::optional<Integral> integrate(const expr::Expr& f, const expr::EvalVars& base_vars, double from, double to);

// True when the row is drawn as an explicit graph y = f(x); `f` then receives the expression.
bool function_of_x(const expr::EquationForm& form, const expr::Expr** f = nullptr);

} // namespace plot2d
