// Meshers: explicit and parametric surfaces, space curves, the grid mesher and isosurfaces.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/cancel.h"
#include "expr/expr.h"
#include "expr/numbers.h"
#include "render3d/mesh.h"

namespace render3d {

// Cells per axis of explicit surfaces: the 3D view's limit, and the limit an export may ask for.
inline constexpr int SURFACE_MAX_CELLS = 120;
inline constexpr int SURFACE_EXPORT_MAX_CELLS = 400;

// z = f(x, y) over [-E, E]^2 on an n x n grid, n = clamp(R, 8, max_cells) (max_cells itself at most
// 400); samples beyond |z| > 4.5 E omitted. Every mesher here polls `cancel` once per batch of grid
// rows (or per plane) and, when asked to stop, returns early with an incomplete mesh to throw away.
Mesh3D explicit_surface(const expr::Expr& f, const expr::EvalVars& vars, int R, double E,
                        int max_cells = SURFACE_MAX_CELLS, const cancel::Token* cancel = nullptr);

// The stroke width of space curves on the canvas, in points.
inline constexpr float CURVE_STROKE_WIDTH = 3.2f;

// Cells per axis of parametric surfaces: the 3D view's limit (an export may ask for up to 400).
inline constexpr int PARAMETRIC_MAX_CELLS = 96;

// [x, y, z](u, v): a surface of n x n cells, n = clamp(R, 12, max_cells) (max_cells itself at most 400),
// when any component reads v, else a space curve of segments.
Mesh3D parametric(const expr::Expr& x, const expr::Expr& y, const expr::Expr& z, const expr::EvalVars& vars,
                  int R, double u_max, double v_max, int max_cells = PARAMETRIC_MAX_CELLS,
                  const cancel::Token* cancel = nullptr);

// Triangulates an (n+1)^2 grid (row by row) with smooth normals and seam detection; a point is
// missing when its x is not finite. Vertex (n + 1) i + j is grid point (i, j), used or not.
Mesh3D triangulate_grid(std::span<const Vec3> points, std::span<const double> values, int n);

// triangulate_grid into `out`, replacing its lists and reusing their capacity.
void triangulate_grid_into(Mesh3D& out, std::span<const Vec3> points, std::span<const double> values, int n);

// Cells per axis of isosurfaces: the interactive views' limit, and the limit an export may ask for.
inline constexpr int ISOSURFACE_MAX_CELLS = 44;
inline constexpr int ISOSURFACE_EXPORT_MAX_CELLS = 160;

// The corner order of isosurface triangles: the marching table's, which the view draws, or turned
// so that every triangle's normal (B - A) x (C - A) points along +grad F, out of the region F < 0
// (the order mesh files want).
enum class Orientation : uint8_t { Table, AlongGradient };

// Zero set of F over [-E, E]^3 by Kuhn marching tetrahedra, n = clamp(R, 8, max_cells) (max_cells
// itself at most 160); gradient normals. One vertex per edge the surface crosses, shared by every
// triangle through it, whose value is its z. Memory: two planes of samples plus the mesh.
Mesh3D isosurface(const expr::Expr& F, const expr::EvalVars& vars, int R, double E,
                  int max_cells = ISOSURFACE_MAX_CELLS, Orientation orientation = Orientation::Table,
                  const cancel::Token* cancel = nullptr);

// isosurface into `out`, replacing all of its lists and reusing their capacity.
void isosurface_into(Mesh3D& out, const expr::Expr& F, const expr::EvalVars& vars, int R, double E,
                     int max_cells = ISOSURFACE_MAX_CELLS, Orientation orientation = Orientation::Table,
                     const cancel::Token* cancel = nullptr);

// isosurface's vertices and triangles appended to `out`'s.
void append_isosurface(Mesh3D& out, const expr::Expr& F, const expr::EvalVars& vars, int R, double E,
                       int max_cells = ISOSURFACE_MAX_CELLS, Orientation orientation = Orientation::Table,
                       const cancel::Token* cancel = nullptr);

// Settings the 3D view's meshers read from the studio.
struct SurfaceSettings {
    int surface_grid = 60;
    int voxel_grid = 24;
    double extent = 4.8;
    double u_max = expr::TAU;
    double v_max = expr::TAU;
    // Grid limits: the interactive views' by default; an export may raise them to the export limits.
    int surface_max = SURFACE_MAX_CELLS;
    int parametric_max = PARAMETRIC_MAX_CELLS;
    int voxel_max = ISOSURFACE_MAX_CELLS;
    Orientation orientation = Orientation::Table; // of isosurface triangles
    const cancel::Token* cancel = nullptr;        // an export's: the meshers stop early when it is requested
};

// Forms drawn as the zero set of their expression: F = 0, an inequality by its boundary, and a bare
// expression in z (read as F = 0; without z it is a height field).
bool drawn_as_isosurface(const expr::EquationForm& form);

// The mesh of one classified 3D equation (dispatch on its form); empty for forms not drawn in 3D.
Mesh3D mesh_for_form(const expr::EquationForm& form, const expr::EvalVars& vars,
                     const SurfaceSettings& settings);

// mesh_for_form appended to `out`'s lists, growing them in place: the studio refills one mesh with
// every equation's, and keeps its capacity from one rebuild to the next.
void append_mesh_for_form(Mesh3D& out, const expr::EquationForm& form, const expr::EvalVars& vars,
                          const SurfaceSettings& settings);

// mesh_for_form into `out`, replacing its lists: an isosurface is written over the old triangles in
// place (isosurface_into: no zeroing of the list first), other forms clear and append.
void mesh_for_form_into(Mesh3D& out, const expr::EquationForm& form, const expr::EvalVars& vars,
                        const SurfaceSettings& settings);

// The (u, v) of grid points start … start + count - 1 of an (n+1)^2 grid walked row by row (`side` = n + 1):
// u = j / n u_max along a row, v = i / n v_max down the rows.
inline void grid_uv(size_t start, size_t count, size_t side, int n, double u_max, double v_max, double* us,
                    double* vs) {
    for (size_t s = 0; s < count; ++s) {
        us[s] = static_cast<double>((start + s) % side) / n * u_max;
        vs[s] = static_cast<double>((start + s) / side) / n * v_max;
    }
}

} // namespace render3d
