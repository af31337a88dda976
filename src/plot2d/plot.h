// The 2D Plane: view mapping, background, and one painted frame (fills, grid, curves, calculus).
#pragma once

#include <chrono>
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

// The parameter interval of a polar (θ) or parametric (u) row.
struct ParameterRange {
    double from = 0, to = expr::TAU;
    bool operator==(const ParameterRange&) const = default;
};

enum class MarkerStyle : uint8_t { Filled, Open, Cross };
inline constexpr size_t MARKER_STYLE_COUNT = 3;
// The marker's radius in canvas units: its default and range.
inline constexpr float MARKER_SIZE = 5.0f, MIN_MARKER_SIZE = 2.0f, MAX_MARKER_SIZE = 16.0f;

// How a point row ((x, y)) is drawn: its marker, the marker's radius in canvas units, and whether its
// coordinates are written beside it.
struct PointStyle {
    MarkerStyle marker = MarkerStyle::Filled;
    float size = MARKER_SIZE;
    bool label = false;
    bool operator==(const PointStyle&) const = default;
};

// One visible, error-free row of the 2D list. `range`, when set, replaces the studio's [0, θ max] or
// [0, u max] for this row. `params`, when set, are the row's own parameter values (one member of a row
// reading a list), in place of the base variables'.
struct Row {
    const expr::EquationForm* form = nullptr;
    draw::Rgba color;
    std::optional<ParameterRange> range;
    const double* params = nullptr;
    PointStyle point;

    Row() = default;
    Row(const expr::EquationForm* f, draw::Rgba c, std::optional<ParameterRange> r = std::nullopt)
        : form(f), color(c), range(r) {}
};

// The studio's calculus block and curve bounds.
struct CalcSettings {
    double integral_a = -2, integral_b = 2;
    double theta_max = expr::TAU, u_max = expr::TAU;
    bool show_roots_extrema = true, show_intersections = false, show_integral = false;
};

// The variables `row` is evaluated with.
inline expr::EvalVars row_vars(const Row& row, const expr::EvalVars& base_vars) {
    expr::EvalVars v = base_vars;
    if (row.params != nullptr) v.params = row.params;
    return v;
}

class FaithfulCache;

// Faithful mode (faithful.h): relations classified pixel by pixel with interval arithmetic, curves
// sampled adaptively. With a cache the relation pictures are kept between frames and refined until
// `deadline` each frame (the screen); without one they are computed whole (exports).
struct Faithful {
    FaithfulCache* cache = nullptr;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    double pixels_per_point = 1.0; // the display's or export's pixels per canvas unit
};

// Vertical gradient over the canvas, shared by all three dimensions.
void paint_background(draw::Painter& painter, draw::Rect rect, int theme);

// Paints one 2D frame clipped to `rect`: inequality fills, grid and axes, integral shading,
// curves and contours, markers, and the hover read-out when `hover` is given. `density` is the picture's
// pixels per canvas unit (Plane::density). With `faithful`, the rows are drawn in faithful mode, with a
// progress bar while pixels are pending and a note of the pixels left uncertain.
void paint_plane(draw::Painter& painter, draw::Rect rect, const View2D& view, int theme, std::span<const Row> rows,
                 const expr::EvalVars& base_vars, const CalcSettings& calc, std::optional<draw::Vec2f> hover,
                 float density = 1.0f, const Faithful* faithful = nullptr);

// Simpson integral and arc length over [from, to] with 600 intervals; empty when undefined
// (a non-finite sample in the interval).
struct Integral {
    double integral = 0, arc_length = 0;
};
std::optional<Integral> integrate(const expr::Expr& f, const expr::EvalVars& base_vars, double from, double to);

// True when the row is drawn as an explicit graph y = f(x); `f` then receives the expression.
bool function_of_x(const expr::EquationForm& form, const expr::Expr** f = nullptr);

} // namespace plot2d
