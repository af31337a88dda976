// Implicit contours (marching squares) and inequality shading on uniform sample grids over the
// visible world box.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "draw/painter.h"
#include "expr/expr.h"
#include "interval/program.h"
#include "plot2d/function_ref.h"
#include "plot2d/grid.h"
#include "plot2d/plot.h"

namespace plot2d {

struct GridSize {
    int cols = 0, rows = 0;
};

// The screen's grids: 136 columns for fills, rows following the canvas aspect within [68, 136]; 144 columns
// for contours, rows within [68, 148]. A picture with `density` pixels per canvas unit multiplies
// columns, rows and both bounds by it.
GridSize fill_grid_size(float width, float height, float density = 1.0f);
GridSize contour_grid_size(float width, float height, float density = 1.0f);

// F sampled at the (cols + 1) × (rows + 1) corners of the cells; row 0 is the bottom of the view.
struct SampleGrid {
    int cols = 0, rows = 0;
    double x0 = 0, y0 = 0, dx = 0, dy = 0;
    std::vector<double> values; // grid row by grid row, x fastest

    double at(int i, int j) const { return values[static_cast<size_t>(i) * (cols + 1) + j]; }
    double x(int j) const { return x0 + j * dx; }
    double y(int i) const { return y0 + i * dy; }
};

// Fills `grid` with F over the plane's visible box, with x, y and θ = atan2(y, x) set on a copy
// of `base_vars`. Allocates nothing once the grid's storage has grown.
void sample_grid(const expr::Expr& f, const expr::EvalVars& base_vars, const Plane& plane, GridSize size,
                 SampleGrid& grid);

// Marching squares over `grid`, emitting each contour segment in world coordinates. Cells with a
// non-finite corner are skipped; `dashed` also skips the cells of every other 2×2 block. Saddle
// cells are resolved by evaluating `f` at the cell centre.
//
// With `drop_false_crossings`, a segment is not drawn when one of its crossings is a sign change of F
// across a pole or a jump rather than a zero (see is_false_crossing): x = tan(y) has no horizontal
// lines at y = ±π/2. Crossings of a cell on which F is continuous are never dropped.
void march_squares(const SampleGrid& grid, const expr::Expr& f, const expr::EvalVars& base_vars, bool dashed,
                   FunctionRef<void(Vec2d, Vec2d)> emit, bool drop_false_crossings = true);

// Whether the sign change of F between corners p0 (value f0) and p1 (f1, of the other sign) of a
// cell comes from a pole or a jump: the interval enclosure of F over the cell is not continuous, and
// bisecting the edge twelve times leaves |F| above a hundredth of the larger corner value on both
// sides (at a zero it shrinks; at a pole it grows; across a jump it keeps the one-sided values). `cell` is
// the cell's box; `continuity` caches the enclosure's verdict (-1 unknown, 0 not continuous, 1 continuous).
bool is_false_crossing(const expr::Expr& f, const interval::Program& enclosure, expr::EvalVars& vars,
                       Vec2d p0, double f0, Vec2d p1, double f1, const interval::Box& cell, int& continuity);

// Whether the segment a-b passes through a pole or jump of F: a stretch of it (halved up to `depth`
// times) over whose bounding box F is not continuous and certainly not 0.
bool crosses_discontinuity(const interval::Program& enclosure, const interval::Box& box, Vec2d a, Vec2d b,
                           int depth);

// The part of every finite cell of cell row i where F `relation` 0 holds, in cell order, as a convex
// polygon of 3 to 6 world points walked BL, BR, TR, TL (the inequality fill is made of them).
void inside_row(const SampleGrid& grid, expr::Relation relation, int i,
                FunctionRef<void(std::span<const Vec2d>)> emit);

struct FillMesh {
    std::vector<draw::MeshVertex> vertices;
    std::vector<uint32_t> indices;
};

// Fill alpha of inequality regions.
inline constexpr uint8_t FILL_ALPHA = 38;

// The inside polygons as triangle fans in screen space, in C's hue at alpha 38.
void build_fill_mesh(const SampleGrid& grid, expr::Relation relation, draw::Rgba color, const Plane& plane,
                     FillMesh& mesh);

// Samples an inequality row on the fill grid and paints its region as one mesh.
void paint_inequality_fill(draw::Painter& painter, const Row& row, const expr::EvalVars& base_vars,
                           const Plane& plane);

// Samples a contour row on the contour grid and strokes its segments: 2.3 px in C for implicit rows
// and non-strict boundaries; 1.8 px, dashed, with C's bytes at 0.75 for strict boundaries.
void paint_contour(draw::Painter& painter, const Row& row, const expr::EvalVars& base_vars,
                   const Plane& plane);

} // namespace plot2d
