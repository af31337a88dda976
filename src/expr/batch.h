// Batched evaluation: one program over many points at once, instruction by instruction over blocks
// of points, with results bit-identical to expr::eval at every point.
//
// [SECTION] General entry point
// [SECTION] Common sampling shapes
// [SECTION] Lines of points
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

//-----------------------------------------------------------------------------
// [SECTION] Lines of points
//-----------------------------------------------------------------------------

// Points on m lines parallel to one coordinate axis (`axis` is VAR_X, VAR_Y or VAR_Z): point (i, j)
// has that coordinate values[i] (i < n) and the other two, in x, y, z order, first[j] and second[j];
// theta = atan2(y, x). out[j * n + i] = eval(e, point (i, j)), bit for bit; allocates nothing once
// a thread has evaluated a program this long. Sub-expressions that read the axis coordinate but no
// other coordinate are worked out once per value for all lines, those that do not read it once per
// line: each is the same IEEE operations on the same operands either way. A grid plane is its rows;
// the six probes of a central difference are two short lines and four one-point ones.
void eval_lines(const Expr& e, const EvalVars& base, Var axis, const double* values, size_t n,
                const double* first, const double* second, size_t m, double* out);

// Points whose coordinates are picked from three lists: point i is (x[pick[0][i]], y[pick[1][i]],
// z[pick[2][i]]) with x = coords[0] (count[0] values), y = coords[1], z = coords[2]; theta =
// atan2(y, x). out[i] = eval(e, point i), bit for bit; allocates nothing once a thread has seen
// lists and a program this long. Sub-expressions that read one coordinate only are worked out once
// per entry of its list, the rest per point: probes around points on grid lines share most of
// their coordinates.
void eval_picked(const Expr& e, const EvalVars& base, const double* const coords[3], const size_t count[3],
                 const uint32_t* const pick[3], size_t n, double* out);

} // namespace expr
