// 4D manifolds, complex surfaces, hypersurface w-slices and the w sweep.
//
// [SECTION] Sampling
// [SECTION] Per-frame manifold mesh
// [SECTION] w-slice
// [SECTION] Sweep
#include "polytope4d/manifold.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "expr/batch.h"
#include "render3d/surfaces.h"

namespace poly4d {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr Vec4 MISSING{NaN, NaN, NaN, NaN};

constexpr int MAX_CELLS = 84;
int grid_cells(int R) { return std::clamp(R, 8, MAX_CELLS); }

// One grid row of samples, evaluated by the batched evaluator.
using RowValues = std::array<double, MAX_CELLS + 1>;

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Sampling
//-----------------------------------------------------------------------------

ManifoldGrid sample_manifold(const expr::Expr& x, const expr::Expr& y, const expr::Expr& z,
                             const expr::Expr& w, const expr::EvalVars& vars, int R, double u_max,
                             double v_max) {
    ManifoldGrid grid;
    grid.n = grid_cells(R);
    const int n = grid.n;
    grid.samples.assign(static_cast<size_t>(n + 1) * (n + 1), MISSING);
    // Grid rows have fixed v; every row shares the same u values.
    const size_t side = static_cast<size_t>(n) + 1;
    RowValues us, sx, sy, sz, sw;
    for (int j = 0; j <= n; ++j) us[j] = static_cast<double>(j) / n * u_max;
    expr::EvalVars at = vars;
    Vec4* out = grid.samples.data();
    for (int i = 0; i <= n; ++i) {
        at.v = static_cast<double>(i) / n * v_max;
        expr::eval_over(x, at, expr::VAR_U, us.data(), side, sx.data());
        expr::eval_over(y, at, expr::VAR_U, us.data(), side, sy.data());
        expr::eval_over(z, at, expr::VAR_U, us.data(), side, sz.data());
        expr::eval_over(w, at, expr::VAR_U, us.data(), side, sw.data());
        for (size_t j = 0; j < side; ++j, ++out) {
            const Vec4 s{sx[j], sy[j], sz[j], sw[j]};
            if (std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) && std::isfinite(s.w))
                *out = s;
        }
    }
    return grid;
}

ManifoldGrid sample_complex(const expr::Expr& re, const expr::Expr& im, const expr::EvalVars& vars, int R,
                            double E) {
    ManifoldGrid grid;
    grid.n = grid_cells(R);
    const int n = grid.n;
    grid.samples.assign(static_cast<size_t>(n + 1) * (n + 1), MISSING);
    // Values far outside the view box would only stretch the projection; they become holes.
    const double limit = 4.5 * E;
    // Grid rows have fixed y (theta = atan2(y, x)); every row shares the same x coordinates.
    const size_t side = static_cast<size_t>(n) + 1;
    RowValues xs, res, ims;
    for (int j = 0; j <= n; ++j) xs[j] = static_cast<double>(j) / n * 2.0 * E - E;
    Vec4* out = grid.samples.data();
    for (int i = 0; i <= n; ++i) {
        const double y = static_cast<double>(i) / n * 2.0 * E - E;
        expr::eval_grid_row(re, vars, xs.data(), y, side, res.data());
        expr::eval_grid_row(im, vars, xs.data(), y, side, ims.data());
        for (size_t j = 0; j < side; ++j, ++out) {
            const double r = res[j], m = ims[j];
            if (std::isfinite(r) && std::isfinite(m) && std::fabs(r) <= limit && std::fabs(m) <= limit)
                *out = Vec4{xs[j], y, r, m};
        }
    }
    return grid;
}

//-----------------------------------------------------------------------------
// [SECTION] Per-frame manifold mesh
//-----------------------------------------------------------------------------

render3d::Mesh3D manifold_mesh(const ManifoldGrid& grid, const Rotation4D& rotation) {
    render3d::Mesh3D mesh;
    manifold_mesh_into(mesh, grid, rotation);
    return mesh;
}

void manifold_mesh_into(render3d::Mesh3D& mesh, const ManifoldGrid& grid, const Rotation4D& rotation) {
    mesh.clear();
    const size_t count = static_cast<size_t>(grid.n + 1) * (grid.n + 1);
    if (grid.n <= 0 || grid.samples.size() != count) {
        mesh.fit();
        return;
    }

    // The projected grid, kept across frames: the view rebuilds it every frame as the rotation turns.
    thread_local std::vector<render3d::Vec3> points;
    thread_local std::vector<double> values;
    render3d::release_if_oversized(points, count);
    render3d::release_if_oversized(values, count);
    points.resize(count);
    values.resize(count);
    const PreparedRotation4D rotate(rotation);
    for (size_t k = 0; k < count; ++k) {
        const Vec4& s = grid.samples[k];
        if (!std::isfinite(s.x)) { // missing samples stay holes
            points[k] = render3d::Vec3{NaN, NaN, NaN};
            values[k] = NaN;
            continue;
        }
        const Projected4 pr = rotate(s);
        points[k] = pr.q;
        values[k] = pr.w;
    }
    render3d::triangulate_grid_into(mesh.triangles, points, values, grid.n);
}

//-----------------------------------------------------------------------------
// [SECTION] w-slice
//-----------------------------------------------------------------------------

render3d::Mesh3D slice_mesh(std::string_view slice_text, const expr::Result<expr::EquationForm>& slice_form,
                            const expr::EvalVars& vars, int R, double E) {
    render3d::Mesh3D mesh;
    slice_mesh_into(mesh, slice_text, slice_form, vars, R, E);
    return mesh;
}

void slice_mesh_into(render3d::Mesh3D& mesh, std::string_view slice_text,
                     const expr::Result<expr::EquationForm>& slice_form, const expr::EvalVars& vars, int R,
                     double E) {
    mesh.clear();
    const expr::EquationForm* form = expr::ok_ptr(slice_form);
    if (!form) return;
    switch (form->kind) {
    case expr::FormKind::ExplicitW: {
        // The stored expression is only the right-hand side; the hypersurface is rhs - w = 0,
        // whose zero set at the current w is the cross-section.
        std::string_view rhs = "0";
        if (size_t eq = slice_text.find('='); eq != std::string_view::npos) {
            rhs = slice_text.substr(eq + 1);
            if (size_t next = rhs.find('='); next != std::string_view::npos) rhs = rhs.substr(0, next);
        }
        std::string text = "(";
        text.append(rhs);
        text.append(") - w");
        expr::Result<expr::Expr> parsed = expr::parse(text);
        const expr::Expr* F = expr::ok_ptr(parsed);
        if (!F) return;
        render3d::isosurface_into(mesh, *F, vars, R, E);
        return;
    }
    case expr::FormKind::Expression:
    case expr::FormKind::ExplicitY:
    case expr::FormKind::ExplicitZ:
    case expr::FormKind::Polar:
    case expr::FormKind::Implicit:
    case expr::FormKind::Inequality:
        render3d::isosurface_into(mesh, form->expr(), vars, R, E);
        return;
    case expr::FormKind::Parametric2:
    case expr::FormKind::Parametric3:
        return;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Sweep
//-----------------------------------------------------------------------------

void sweep_w(double& w, double& direction, double range, double dt) {
    w += 1.15 * dt * direction;
    if (w >= range) {
        w = range;
        direction = -1.0;
    } else if (w <= -range) {
        w = -range;
        direction = 1.0;
    }
}

} // namespace poly4d
