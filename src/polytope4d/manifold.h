// 4D manifolds, complex surfaces in C^2, hypersurface w-slices and the w sweep.
#pragma once

#include <string_view>
#include <vector>

#include "expr/expr.h"
#include "polytope4d/rotation.h"
#include "render3d/mesh.h"
#include "render3d/surfaces.h"

namespace poly4d {

// (n+1)^2 samples row by row; a missing sample is four NaNs. n = 0 means empty.
struct ManifoldGrid {
    int n = 0;
    std::vector<Vec4> samples;
};

// Cells per axis of manifold and complex-surface grids: the 4D view's limit (an export may ask for up to
// render3d::SURFACE_EXPORT_MAX_CELLS).
inline constexpr int MANIFOLD_MAX_CELLS = 84;

// (x, y, z, w)(u, v) over [0, u_max] x [0, v_max], n = clamp(R, 8, max_cells) (max_cells itself at most 400).
// The samplers and the slice poll `cancel` per batch of grid rows (per plane); a cancelled result is
// incomplete and is to be thrown away.
ManifoldGrid sample_manifold(const expr::Expr& x, const expr::Expr& y, const expr::Expr& z,
                             const expr::Expr& w, const expr::EvalVars& vars, int R, double u_max,
                             double v_max, int max_cells = MANIFOLD_MAX_CELLS,
                             const cancel::Token* cancel = nullptr);

// (x, y, re f, im f) over [-E, E]^2, samples with |re| or |im| above 4.5 E missing; n as above.
ManifoldGrid sample_complex(const expr::Expr& re, const expr::Expr& im, const expr::EvalVars& vars, int R,
                            double E, int max_cells = MANIFOLD_MAX_CELLS, const cancel::Token* cancel = nullptr);

// Rotated, projected and triangulated grid (rotated w as the value); built every frame.
render3d::Mesh3D manifold_mesh(const ManifoldGrid& grid, const Rotation4D& rotation);

// manifold_mesh into `out`, replacing all three of its lists and reusing their capacity.
void manifold_mesh_into(render3d::Mesh3D& out, const ManifoldGrid& grid, const Rotation4D& rotation);

// The 3D cross-section of a 4D hypersurface at vars.w, an isosurface of clamp(R, 8, max_cells)
// cells per axis (an export may ask for up to 160); empty for unsupported forms or errors. `definitions`
// is the table the form was classified with: a "w = ..." text is parsed again with it.
render3d::Mesh3D slice_mesh(std::string_view slice_text, const expr::Result<expr::EquationForm>& slice_form,
                            const expr::EvalVars& vars, int R, double E,
                            int max_cells = render3d::ISOSURFACE_MAX_CELLS,
                            const expr::Definitions* definitions = nullptr,
                            render3d::Orientation orientation = render3d::Orientation::Table,
                            const cancel::Token* cancel = nullptr);

// slice_mesh into `out`, replacing all of its lists and reusing their capacity.
void slice_mesh_into(render3d::Mesh3D& out, std::string_view slice_text,
                     const expr::Result<expr::EquationForm>& slice_form, const expr::EvalVars& vars, int R,
                     double E, int max_cells = render3d::ISOSURFACE_MAX_CELLS,
                     const expr::Definitions* definitions = nullptr,
                     render3d::Orientation orientation = render3d::Orientation::Table,
                     const cancel::Token* cancel = nullptr);

// One sweep step: w += 1.15 dt dir, reversing at +-range.
void sweep_w(double& w, double& direction, double range, double dt);

} // namespace poly4d
