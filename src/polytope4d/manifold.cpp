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

#include "common/parallel.h"
#include "expr/batch.h"
#include "render3d/surfaces.h"

namespace poly4d {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr Vec4 MISSING{NaN, NaN, NaN, NaN};

int grid_cells(int R, int max_cells) {
    return std::clamp(R, 8, std::clamp(max_cells, 8, render3d::SURFACE_EXPORT_MAX_CELLS));
}

// Points per batched call: grid rows are pooled into chunks so the evaluator's blocks run full.
constexpr size_t CHUNK = 1024;


} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Sampling
//-----------------------------------------------------------------------------

ManifoldGrid sample_manifold(const expr::Expr& x, const expr::Expr& y, const expr::Expr& z,
                             const expr::Expr& w, const expr::EvalVars& vars, int R, double u_max,
                             double v_max, int max_cells, const cancel::Token* cancel) {
    ManifoldGrid grid;
    grid.n = grid_cells(R, max_cells);
    const int n = grid.n;
    const size_t side = static_cast<size_t>(n) + 1;
    grid.samples.resize(side * side);
    // Sample (i, j) sits at u = j / n u_max, v = i / n v_max: grid rows have fixed v.
    Vec4* out = grid.samples.data();
    par::for_chunks(side * side, CHUNK, [&](size_t start, size_t count) {
        if (cancel::requested(cancel)) { // the grid is thrown away: no need to sample it
            std::fill_n(out + start, count, MISSING);
            return;
        }
        std::array<double, CHUNK> us, vs, sx, sy, sz, sw;
        render3d::grid_uv(start, count, side, n, u_max, v_max, us.data(), vs.data());
        expr::BatchVars batch;
        batch.u = us.data();
        batch.v = vs.data();
        expr::eval_batch(x, vars, batch, count, sx.data());
        expr::eval_batch(y, vars, batch, count, sy.data());
        expr::eval_batch(z, vars, batch, count, sz.data());
        expr::eval_batch(w, vars, batch, count, sw.data());
        for (size_t s = 0; s < count; ++s) {
            const Vec4 p{sx[s], sy[s], sz[s], sw[s]};
            const bool kept = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w);
            out[start + s] = kept ? p : MISSING;
        }
    });
    return grid;
}

ManifoldGrid sample_complex(const expr::Expr& re, const expr::Expr& im, const expr::EvalVars& vars, int R,
                            double E, int max_cells, const cancel::Token* cancel) {
    ManifoldGrid grid;
    grid.n = grid_cells(R, max_cells);
    const int n = grid.n;
    const size_t side = static_cast<size_t>(n) + 1;
    grid.samples.resize(side * side);
    // Values far outside the view box would only stretch the projection; they become holes.
    const double limit = 4.5 * E;
    // Sample (i, j) sits at x = c[j], y = c[i] (theta = atan2(y, x)): grid rows have fixed y.
    std::array<double, render3d::SURFACE_EXPORT_MAX_CELLS + 1> coord;
    for (size_t j = 0; j < side; ++j) coord[j] = static_cast<double>(j) / n * 2.0 * E - E;
    Vec4* out = grid.samples.data();
    par::for_chunks(side * side, CHUNK, [&](size_t start, size_t count) {
        if (cancel::requested(cancel)) { // the grid is thrown away: no need to sample it
            std::fill_n(out + start, count, MISSING);
            return;
        }
        std::array<double, CHUNK> xs, ys, res, ims;
        for (size_t s = 0; s < count; ++s) {
            xs[s] = coord[(start + s) % side];
            ys[s] = coord[(start + s) / side];
        }
        expr::BatchVars batch;
        batch.x = xs.data();
        batch.y = ys.data();
        batch.theta_from_xy = true;
        expr::eval_batch(re, vars, batch, count, res.data());
        expr::eval_batch(im, vars, batch, count, ims.data());
        for (size_t s = 0; s < count; ++s) {
            const double r = res[s], m = ims[s];
            const bool kept = std::isfinite(r) && std::isfinite(m) && std::fabs(r) <= limit && std::fabs(m) <= limit;
            out[start + s] = kept ? Vec4{xs[s], ys[s], r, m} : MISSING;
        }
    });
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
    render3d::triangulate_grid_into(mesh, points, values, grid.n);
}

//-----------------------------------------------------------------------------
// [SECTION] w-slice
//-----------------------------------------------------------------------------

render3d::Mesh3D slice_mesh(std::string_view slice_text, const expr::Result<expr::EquationForm>& slice_form,
                            const expr::EvalVars& vars, int R, double E, int max_cells,
                            const expr::Definitions* definitions, render3d::Orientation orientation,
                            const cancel::Token* cancel) {
    render3d::Mesh3D mesh;
    slice_mesh_into(mesh, slice_text, slice_form, vars, R, E, max_cells, definitions, orientation, cancel);
    return mesh;
}

namespace {

// rhs - w for the text of "w = rhs". Parsed at every call: the same text means another program once a
// definition it calls changes, and a parse costs microseconds against the isosurface's milliseconds.
expr::Result<expr::Expr> hypersurface_of(std::string_view slice_text, const expr::Definitions* definitions) {
    std::string_view rhs = "0";
    if (size_t eq = slice_text.find('='); eq != std::string_view::npos) {
        rhs = slice_text.substr(eq + 1);
        if (size_t next = rhs.find('='); next != std::string_view::npos) rhs = rhs.substr(0, next);
    }
    std::string text;
    text.reserve(rhs.size() + 6);
    text.push_back('(');
    text.append(rhs);
    text.append(") - w");
    expr::ParseOptions options;
    options.definitions = definitions;
    return expr::parse(text, options);
}

} // namespace

void slice_mesh_into(render3d::Mesh3D& mesh, std::string_view slice_text,
                     const expr::Result<expr::EquationForm>& slice_form, const expr::EvalVars& vars, int R,
                     double E, int max_cells, const expr::Definitions* definitions,
                     render3d::Orientation orientation, const cancel::Token* cancel) {
    mesh.clear();
    const expr::EquationForm* form = expr::ok_ptr(slice_form);
    if (!form) return;
    switch (form->kind) {
    case expr::FormKind::ExplicitW: {
        // The stored expression is only the right-hand side; the hypersurface is rhs - w = 0,
        // whose zero set at the current w is the cross-section.
        const expr::Result<expr::Expr> surface = hypersurface_of(slice_text, definitions);
        const expr::Expr* F = expr::ok_ptr(surface);
        if (!F) return;
        render3d::isosurface_into(mesh, *F, vars, R, E, max_cells, orientation, cancel);
        return;
    }
    case expr::FormKind::Expression:
    case expr::FormKind::ExplicitY:
    case expr::FormKind::ExplicitZ:
    case expr::FormKind::Polar:
    case expr::FormKind::Implicit:
    case expr::FormKind::Inequality:
        render3d::isosurface_into(mesh, form->expr(), vars, R, E, max_cells, orientation, cancel);
        return;
    case expr::FormKind::Parametric2:
    case expr::FormKind::Parametric3:
    case expr::FormKind::Point2:
    case expr::FormKind::Point3:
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
