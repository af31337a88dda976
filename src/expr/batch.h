// Batched evaluation: one program over many points at once, instruction by instruction over blocks
// of points, with results bit-identical to expr::eval at every point.
//
// [SECTION] General entry point
// [SECTION] Common sampling shapes
#pragma once

#include <cstddef>

#include "expr/expr.h"

namespace expr {

//-----------------------------------------------------------------------------
// [SECTION] General entry point
//-----------------------------------------------------------------------------

// The variables that change from point to point, as arrays of n values; a null pointer means the
// value in the EvalVars base. t, a, b, c and ans are the same for all points of a batch. r and rho
// follow x, y, z per point, as in eval.
struct BatchVars {
    const double* x = nullptr;
    const double* y = nullptr;
    const double* z = nullptr;
    const double* w = nullptr;
    const double* u = nullptr;
    const double* v = nullptr;
    const double* theta = nullptr;
    // With theta null: theta = atan2(y, x) at every point (the polar angle the grid samplers use),
    // computed only when the program reads theta.
    bool theta_from_xy = false;
};

// out[i] = eval(e, point i) for i < n; allocates nothing. `out` may be one of the input arrays
// (evaluation in place) but must not overlap them otherwise.
void eval_batch(const Expr& e, const EvalVars& base, const BatchVars& varying, size_t n, double* out);

//-----------------------------------------------------------------------------
// [SECTION] Common sampling shapes
//-----------------------------------------------------------------------------

// One variable varies (x of explicit curves, u of parametric curves and of manifold rows with v in
// base, theta of polar curves); `var` is one of VAR_X .. VAR_THETA.
void eval_over(const Expr& e, const EvalVars& base, Var var, const double* values, size_t n, double* out);

// A grid row: x = xs[i], y fixed, theta = atan2(y, x) (contours, shading, explicit surfaces).
void eval_grid_row(const Expr& e, const EvalVars& base, const double* xs, double y, size_t n, double* out);

// Points in space: x, y, z per point, theta = atan2(y, x) (isosurface and slice corners).
void eval_points_3d(const Expr& e, const EvalVars& base, const double* xs, const double* ys, const double* zs,
                    size_t n, double* out);

} // namespace expr
