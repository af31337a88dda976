// Meshers of the 3D view: explicit surfaces, parametric surfaces and space curves, the grid
// mesher shared with the 4D manifolds, and Kuhn marching-tetrahedra isosurfaces.
//
// [SECTION] Helpers
// [SECTION] Explicit and parametric surfaces
// [SECTION] Grid mesher
// [SECTION] Isosurfaces
// [SECTION] Per-equation dispatch
#include "render3d/surfaces.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "expr/batch.h"

namespace render3d {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr Vec3 MISSING{NaN, NaN, NaN};

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

// Samplers fill stack arrays of coordinates and hand them to the batched evaluator a grid row or a
// chunk at a time, so sampling allocates nothing. A row of the finest surface grid has 121 samples.
constexpr size_t ROW_MAX = 121;
// Points per batched call where many short rows (isosurface) or probes (gradients) are pooled.
constexpr size_t CHUNK = 1024;
// Space-curve samples per batched call.
constexpr size_t CURVE_CHUNK = 256;

bool finite3(double x, double y, double z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

Vec3 unit_or_up(Vec3 v) {
    double len = length(v);
    if (!(len > 1e-12)) return {0, 0, 1};
    return {v.x / len, v.y / len, v.z / len};
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Explicit and parametric surfaces
//-----------------------------------------------------------------------------

Mesh3D explicit_surface(const expr::Expr& f, const expr::EvalVars& vars, int R, double E) {
    const int n = std::clamp(R, 8, 120);
    const size_t side = static_cast<size_t>(n) + 1;
    const size_t total = side * side;
    // Heights beyond 4.5 E are left out: clipping by omission keeps spikes out of the scene cube.
    const double z_limit = 4.5 * E;
    std::vector<Vec3> points(total, MISSING);
    std::vector<double> values(total, NaN);

    // Grid rows have fixed y; every row shares the same x coordinates.
    std::array<double, ROW_MAX> xs, z;
    for (size_t j = 0; j < side; ++j) xs[j] = static_cast<double>(j) / n * (2.0 * E) - E;
    for (size_t i = 0; i < side; ++i) {
        const double y = static_cast<double>(i) / n * (2.0 * E) - E;
        expr::eval_grid_row(f, vars, xs.data(), y, side, z.data());
        const size_t start = i * side;
        for (size_t j = 0; j < side; ++j) {
            if (!std::isfinite(z[j]) || !(std::fabs(z[j]) <= z_limit)) continue;
            points[start + j] = {xs[j], y, z[j]};
            values[start + j] = z[j];
        }
    }
    Mesh3D mesh;
    mesh.triangles = triangulate_grid(points, values, n);
    return mesh;
}

namespace {

Mesh3D parametric_surface(const expr::Expr& fx, const expr::Expr& fy, const expr::Expr& fz,
                          const expr::EvalVars& vars, int R, double u_max, double v_max) {
    const int n = std::clamp(R, 12, 96);
    const size_t side = static_cast<size_t>(n) + 1;
    const size_t total = side * side;
    std::vector<Vec3> points(total, MISSING);
    std::vector<double> values(total, NaN);

    // Grid rows have fixed v; every row shares the same u values.
    std::array<double, ROW_MAX> us, x, y, z;
    for (size_t j = 0; j < side; ++j) us[j] = static_cast<double>(j) / n * u_max;
    expr::EvalVars row = vars;
    for (size_t i = 0; i < side; ++i) {
        row.v = static_cast<double>(i) / n * v_max;
        expr::eval_over(fx, row, expr::VAR_U, us.data(), side, x.data());
        expr::eval_over(fy, row, expr::VAR_U, us.data(), side, y.data());
        expr::eval_over(fz, row, expr::VAR_U, us.data(), side, z.data());
        const size_t start = i * side;
        for (size_t j = 0; j < side; ++j) {
            if (!finite3(x[j], y[j], z[j])) continue;
            points[start + j] = {x[j], y[j], z[j]};
            values[start + j] = z[j];
        }
    }
    Mesh3D mesh;
    mesh.triangles = triangulate_grid(points, values, n);
    return mesh;
}

// A polyline of segments coloured by parameter fraction; a non-finite sample breaks the run.
Mesh3D space_curve(const expr::Expr& fx, const expr::Expr& fy, const expr::Expr& fz,
                   const expr::EvalVars& vars, int R, double u_max) {
    const int m = std::clamp(12 * std::clamp(R, 0, 1000), 240, 1600);
    const size_t total = static_cast<size_t>(m) + 1;
    Mesh3D mesh;
    mesh.segments.reserve(static_cast<size_t>(m));

    std::array<double, CURVE_CHUNK> us, x, y, z;
    bool prev_valid = false;
    Vec3 prev;
    for (size_t start = 0; start < total; start += CURVE_CHUNK) {
        const size_t count = std::min(CURVE_CHUNK, total - start);
        for (size_t s = 0; s < count; ++s) us[s] = u_max * static_cast<double>(start + s) / m;
        expr::eval_over(fx, vars, expr::VAR_U, us.data(), count, x.data());
        expr::eval_over(fy, vars, expr::VAR_U, us.data(), count, y.data());
        expr::eval_over(fz, vars, expr::VAR_U, us.data(), count, z.data());
        for (size_t s = 0; s < count; ++s) {
            const bool valid = finite3(x[s], y[s], z[s]);
            const Vec3 p{x[s], y[s], z[s]};
            if (valid && prev_valid) {
                mesh.segments.push_back({prev, p, static_cast<double>(start + s) / m, 3.2f, false});
            }
            prev_valid = valid;
            prev = p;
        }
    }
    return mesh;
}

} // namespace

Mesh3D parametric(const expr::Expr& x, const expr::Expr& y, const expr::Expr& z, const expr::EvalVars& vars,
                  int R, double u_max, double v_max) {
    const bool surface = x.uses(expr::VAR_V) || y.uses(expr::VAR_V) || z.uses(expr::VAR_V);
    if (surface) return parametric_surface(x, y, z, vars, R, u_max, v_max);
    return space_curve(x, y, z, vars, R, u_max);
}

//-----------------------------------------------------------------------------
// [SECTION] Grid mesher
//-----------------------------------------------------------------------------

std::vector<MeshTriangle> triangulate_grid(std::span<const Vec3> points, std::span<const double> values,
                                           int n) {
    std::vector<MeshTriangle> triangles;
    triangulate_grid_into(triangles, points, values, n);
    return triangles;
}

void triangulate_grid_into(std::vector<MeshTriangle>& triangles, std::span<const Vec3> points,
                           std::span<const double> values, int n) {
    triangles.clear();
    if (n < 1) return;
    const size_t side = static_cast<size_t>(n) + 1;
    assert(points.size() == side * side && values.size() == side * side &&
           "triangulate_grid needs (n + 1)^2 points and values");
    if (points.size() != side * side || values.size() != side * side) return;

    auto at = [&](int i, int j) { return static_cast<size_t>(i) * side + static_cast<size_t>(j); };
    auto present = [&](int i, int j) { return std::isfinite(points[at(i, j)].x); };
    auto same_point = [&](size_t a, size_t b) {
        Vec3 d = points[a] - points[b];
        return dot(d, d) < 1e-6;
    };

    // A grid whose first and last column (or row) coincide is closed: tori and spheres then get
    // central differences across the seam and shade without a crease.
    bool closed_cols = false, closed_rows = false;
    if (n >= 4 && present(0, 0)) {
        closed_cols = present(0, n) && same_point(at(0, 0), at(0, n));
        closed_rows = present(n, 0) && same_point(at(0, 0), at(n, 0));
    }
    auto prev_index = [n](int k, bool closed) { return k > 0 ? k - 1 : (closed ? n - 1 : 0); };
    auto next_index = [n](int k, bool closed) { return k < n ? k + 1 : (closed ? 1 : n); };

    // Kept across calls: the 4D manifold view triangulates a fresh grid every frame.
    thread_local std::vector<Vec3> normals;
    release_if_oversized(normals, side * side);
    normals.assign(side * side, Vec3{0, 0, 1});
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j) {
            if (!present(i, j)) continue;
            const Vec3 p = points[at(i, j)];
            auto neighbour = [&](int ni, int nj) { return present(ni, nj) ? points[at(ni, nj)] : p; };
            const Vec3 left = neighbour(i, prev_index(j, closed_cols));
            const Vec3 right = neighbour(i, next_index(j, closed_cols));
            const Vec3 down = neighbour(prev_index(i, closed_rows), j);
            const Vec3 up = neighbour(next_index(i, closed_rows), j);
            normals[at(i, j)] = unit_or_up(cross(right - left, up - down));
        }
    }

    triangles.reserve(2 * static_cast<size_t>(n) * static_cast<size_t>(n));
    auto emit = [&](size_t a, size_t b, size_t c) {
        MeshTriangle t;
        t.has_normals = true;
        t.positions = {points[a], points[b], points[c]};
        t.normals = {normals[a], normals[b], normals[c]};
        t.values = {values[a], values[b], values[c]};
        triangles.push_back(t);
    };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (!present(i, j) || !present(i, j + 1) || !present(i + 1, j + 1) || !present(i + 1, j))
                continue;
            emit(at(i, j), at(i, j + 1), at(i + 1, j + 1));
            emit(at(i, j), at(i + 1, j + 1), at(i + 1, j));
        }
    }
    // Measured against the room reserved above, so that a grid with many holes does not shrink and
    // regrow the list every frame.
    if (oversized(triangles, 2 * static_cast<size_t>(n) * static_cast<size_t>(n))) triangles.shrink_to_fit();
}

//-----------------------------------------------------------------------------
// [SECTION] Isosurfaces
//-----------------------------------------------------------------------------

namespace {

// Kuhn (Freudenthal) split of a cube into six tetrahedra around the main diagonal 0-7. Corner c
// sits at bit0 = x, bit1 = y, bit2 = z of the cell's lowest corner.
//
//   tet 1: 0 1 3 7     tet 4: 0 4 6 7
//   tet 2: 0 1 5 7     tet 5: 0 2 6 7
//   tet 3: 0 4 5 7     tet 6: 0 2 3 7
constexpr int KUHN[6][4] = {{0, 1, 3, 7}, {0, 1, 5, 7}, {0, 4, 5, 7},
                            {0, 4, 6, 7}, {0, 2, 6, 7}, {0, 2, 3, 7}};

// Zero crossing on the edge a-b; `a` is always the lone vertex (or p/q of the two-and-two case),
// which fixes which end the rounding starts from.
Vec3 edge_point(Vec3 pa, double va, Vec3 pb, double vb) {
    double t = 0.5; // equal values: no crossing to find, take the midpoint
    if (std::fabs(vb - va) > 1e-12) t = std::clamp(-va / (vb - va), 0.0, 1.0);
    return pa + (pb - pa) * t;
}

void add_triangle(Mesh3D& mesh, Vec3 a, Vec3 b, Vec3 c) {
    MeshTriangle t;
    t.positions = {a, b, c};
    t.values = {a.z, b.z, c.z}; // height colouring
    mesh.triangles.push_back(t);
}

// Cuts one tetrahedron by the zero set of the linear interpolant.
//
//   |POS|  triangles (E(a, b) = crossing on edge a-b, lone vertex first)
//   0, 4   none
//   1      a = POS[0]: E(a, NEG[0]) E(a, NEG[1]) E(a, NEG[2])
//   3      a = NEG[0]: E(a, POS[0]) E(a, POS[1]) E(a, POS[2])
//   2      p, q = POS, m, o = NEG: A = E(p,m) B = E(p,o) C = E(q,m) D = E(q,o); (A B D) (A D C)
void march_tetrahedron(Mesh3D& mesh, const std::array<Vec3, 4>& p, const std::array<double, 4>& v) {
    std::array<int, 4> pos, neg;
    int np = 0, nn = 0;
    for (int k = 0; k < 4; ++k) {
        // Exactly zero counts as non-negative.
        if (v[k] >= 0.0)
            pos[np++] = k;
        else
            neg[nn++] = k;
    }
    auto e = [&](int a, int b) { return edge_point(p[a], v[a], p[b], v[b]); };
    switch (np) {
    case 1:
        add_triangle(mesh, e(pos[0], neg[0]), e(pos[0], neg[1]), e(pos[0], neg[2]));
        break;
    case 3:
        add_triangle(mesh, e(neg[0], pos[0]), e(neg[0], pos[1]), e(neg[0], pos[2]));
        break;
    case 2: {
        const Vec3 A = e(pos[0], neg[0]), B = e(pos[0], neg[1]);
        const Vec3 C = e(pos[1], neg[0]), D = e(pos[1], neg[1]);
        add_triangle(mesh, A, B, D);
        add_triangle(mesh, A, D, C);
        break;
    }
    default:
        break;
    }
}

// Triangles a cell emits, by its sign mask (bit c set when corner c is non-negative): one per
// tetrahedron with one or three non-negative corners, two per tetrahedron with two. Lets the
// mesher size its output exactly before marching.
constexpr std::array<uint8_t, 256> CELL_TRIANGLES = [] {
    std::array<uint8_t, 256> count{};
    for (int mask = 0; mask < 256; ++mask) {
        for (const auto& tet : KUHN) {
            int np = 0;
            for (int c : tet) np += (mask >> c) & 1;
            count[mask] += np == 2 ? 2 : (np == 1 || np == 3 ? 1 : 0);
        }
    }
    return count;
}();

// Coordinates of up to CHUNK points, each evaluated at (x, y, z) with theta = atan2(y, x).
struct PointChunk {
    std::array<double, CHUNK> x, y, z;
    size_t count = 0;

    void add(double px, double py, double pz) {
        x[count] = px;
        y[count] = py;
        z[count] = pz;
        ++count;
    }
    void eval(const expr::Expr& F, const expr::EvalVars& vars, double* out) const {
        expr::eval_points_3d(F, vars, x.data(), y.data(), z.data(), count, out);
    }
};

// The distinct surface points of a mesh, told apart by the exact bits of their coordinates.
// Neighbouring tetrahedra compute the same edge crossing independently and each stores its own
// copy; the gradient normal depends on the point alone, so each distinct point needs its six
// probes only once. Exact bits, not equality or closeness: -0 and +0 compare equal yet atan2
// tells them apart, and two copies that differ in the last bit keep their own normals.
class PointIndex {
public:
    // Empties the index for up to `max_points` points (open addressing, at most half full).
    void reset(size_t max_points) {
        size_t capacity = 1024;
        while (capacity < 2 * max_points) capacity *= 2;
        shift_ = 64 - std::countr_zero(capacity);
        release_if_oversized(slots_, capacity);
        release_if_oversized(points_, max_points);
        slots_.assign(capacity, EMPTY);
        points_.clear();
    }

    // The id of p (ids count up from 0 in order of first appearance), adding it when new.
    uint32_t find_or_add(Vec3 p) {
        const uint64_t bx = std::bit_cast<uint64_t>(p.x), by = std::bit_cast<uint64_t>(p.y),
                       bz = std::bit_cast<uint64_t>(p.z);
        uint64_t h = bx * 0x9E3779B97F4A7C15ull + by * 0xC2B2AE3D27D4EB4Full + bz * 0x165667B19E3779F9ull;
        h ^= h >> 31;
        const size_t mask = slots_.size() - 1;
        for (size_t slot = static_cast<size_t>((h * 0xD6E8FEB86659FD93ull) >> shift_);;
             slot = (slot + 1) & mask) {
            const uint32_t id = slots_[slot];
            if (id == EMPTY) {
                slots_[slot] = static_cast<uint32_t>(points_.size());
                points_.push_back(p);
                return slots_[slot];
            }
            const Vec3& q = points_[id];
            if (std::bit_cast<uint64_t>(q.x) == bx && std::bit_cast<uint64_t>(q.y) == by &&
                std::bit_cast<uint64_t>(q.z) == bz)
                return id;
        }
    }

    const std::vector<Vec3>& points() const { return points_; }

private:
    static constexpr uint32_t EMPTY = 0xFFFFFFFFu;
    std::vector<uint32_t> slots_;
    std::vector<Vec3> points_;
    int shift_ = 54;
};

// Work space of isosurface_into, kept across rebuilds so that dragging a slider or sweeping w
// does not allocate once the buffers have grown.
struct IsosurfaceScratch {
    std::vector<double> field;
    std::vector<uint32_t> cells; // grid index of the lowest corner of each crossed cell
    PointIndex index;
    std::vector<uint32_t> corner_point; // distinct-point id of every triangle corner
    std::vector<Vec3> normals;          // by distinct-point id
};

IsosurfaceScratch& isosurface_scratch() {
    thread_local IsosurfaceScratch scratch;
    return scratch;
}

// Smooth normals from central differences of F, six probes per distinct corner point, evaluated
// in blocks.
void gradient_normals(Mesh3D& mesh, const expr::Expr& F, const expr::EvalVars& vars, double h,
                      IsosurfaceScratch& scratch) {
    const size_t corners = 3 * mesh.triangles.size();
    scratch.index.reset(corners);
    scratch.corner_point.resize(corners);
    for (size_t c = 0; c < corners; ++c)
        scratch.corner_point[c] = scratch.index.find_or_add(mesh.triangles[c / 3].positions[c % 3]);

    const std::vector<Vec3>& points = scratch.index.points();
    scratch.normals.resize(points.size());
    constexpr size_t POINTS_PER_CHUNK = CHUNK / 6;
    PointChunk probes;
    std::array<double, CHUNK> f;
    for (size_t start = 0; start < points.size(); start += POINTS_PER_CHUNK) {
        const size_t count = std::min(POINTS_PER_CHUNK, points.size() - start);
        probes.count = 0;
        for (size_t c = 0; c < count; ++c) {
            const Vec3 p = points[start + c];
            probes.add(p.x + h, p.y, p.z);
            probes.add(p.x - h, p.y, p.z);
            probes.add(p.x, p.y + h, p.z);
            probes.add(p.x, p.y - h, p.z);
            probes.add(p.x, p.y, p.z + h);
            probes.add(p.x, p.y, p.z - h);
        }
        probes.eval(F, vars, f.data());
        for (size_t c = 0; c < count; ++c) {
            const double* d = &f[6 * c];
            const Vec3 g{d[0] - d[1], d[2] - d[3], d[4] - d[5]};
            Vec3 n{0, 0, 1};
            const double len = length(g);
            if (finite3(g.x, g.y, g.z) && len > 1e-12) n = {g.x / len, g.y / len, g.z / len};
            scratch.normals[start + c] = n;
        }
    }

    for (size_t c = 0; c < corners; ++c) {
        MeshTriangle& t = mesh.triangles[c / 3];
        t.normals[c % 3] = scratch.normals[scratch.corner_point[c]];
        t.has_normals = true;
    }
}

} // namespace

Mesh3D isosurface(const expr::Expr& F, const expr::EvalVars& vars, int R, double E) {
    Mesh3D mesh;
    isosurface_into(mesh, F, vars, R, E);
    return mesh;
}

void isosurface_into(Mesh3D& mesh, const expr::Expr& F, const expr::EvalVars& vars, int R, double E) {
    mesh.clear();
    IsosurfaceScratch& scratch = isosurface_scratch();
    const int n = std::clamp(R, 8, 44);
    const size_t side = static_cast<size_t>(n) + 1;
    const size_t total = side * side * side;
    const double d = 2.0 * E / n;

    // One coordinate table serves x, y and z: sample (i, j, k) sits at (c[i], c[j], c[k]).
    std::array<double, 45> coord;
    for (size_t i = 0; i < side; ++i) coord[i] = static_cast<double>(i) / n * (2.0 * E) - E;

    // Samples with x fastest, then y, then z. Rows of x (fixed y and z) hold at most 45 samples, far
    // fewer than the evaluator's block, so whole rows are pooled into chunks of points.
    std::vector<double>& field = scratch.field;
    field.resize(total);
    const size_t rows_per_chunk = CHUNK / side;
    PointChunk samples;
    for (size_t row = 0; row < side * side; row += rows_per_chunk) {
        const size_t rows = std::min(rows_per_chunk, side * side - row);
        samples.count = 0;
        for (size_t r = row; r < row + rows; ++r) {
            const double y = coord[r % side], z = coord[r / side];
            for (size_t i = 0; i < side; ++i) samples.add(coord[i], y, z);
        }
        samples.eval(F, vars, field.data() + row * side);
    }

    std::array<size_t, 8> corner_offset;
    for (int c = 0; c < 8; ++c) corner_offset[c] = (c & 1) + (c & 2 ? side : 0) + (c & 4 ? side * side : 0);

    // First pass: the cells the surface crosses (z index outer, then y, then x) and how many
    // triangles they make, so the triangle list is sized once instead of regrowing.
    std::vector<uint32_t>& cells = scratch.cells;
    cells.clear();
    size_t triangle_count = 0;
    for (int k = 0; k < n; ++k) {
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const size_t base = (static_cast<size_t>(k) * side + j) * side + i;
                bool finite = true;
                unsigned mask = 0;
                for (int c = 0; c < 8; ++c) {
                    const double v = field[base + corner_offset[c]];
                    finite = finite && std::isfinite(v);
                    // Exactly zero counts as non-negative.
                    mask |= (v >= 0.0 ? 1u : 0u) << c;
                }
                // Cells touching a non-finite sample leave a hole; uniform cells hold no surface.
                if (!finite || mask == 0 || mask == 255) continue;
                cells.push_back(static_cast<uint32_t>(base));
                triangle_count += CELL_TRIANGLES[mask];
            }
        }
    }
    mesh.triangles.reserve(triangle_count);

    for (const uint32_t base : cells) {
        const size_t i = base % side, j = (base / side) % side, k = base / (side * side);
        std::array<double, 8> cv;
        std::array<Vec3, 8> cp;
        for (int c = 0; c < 8; ++c) {
            cv[c] = field[base + corner_offset[c]];
            cp[c] = {coord[i + (c & 1)], coord[j + ((c >> 1) & 1)], coord[k + ((c >> 2) & 1)]};
        }
        for (const auto& tet : KUHN) {
            march_tetrahedron(mesh, {cp[tet[0]], cp[tet[1]], cp[tet[2]], cp[tet[3]]},
                              {cv[tet[0]], cv[tet[1]], cv[tet[2]], cv[tet[3]]});
        }
    }

    gradient_normals(mesh, F, vars, std::max(0.25 * d, 1e-4), scratch);
    release_if_oversized(field, total);
    release_if_oversized(cells, cells.size());
    release_if_oversized(scratch.corner_point, scratch.corner_point.size());
    release_if_oversized(scratch.normals, scratch.normals.size());
    mesh.fit();
}

//-----------------------------------------------------------------------------
// [SECTION] Per-equation dispatch
//-----------------------------------------------------------------------------

Mesh3D mesh_for_form(const expr::EquationForm& form, const expr::EvalVars& vars, const SurfaceSettings& s) {
    using expr::FormKind;
    switch (form.kind) {
    case FormKind::Expression:
        // A bare expression in z is read as F = 0; otherwise it is a height field.
        if (form.expr().uses(expr::VAR_Z)) return isosurface(form.expr(), vars, s.voxel_grid, s.extent);
        return explicit_surface(form.expr(), vars, s.surface_grid, s.extent);
    case FormKind::ExplicitY:
    case FormKind::ExplicitZ:
    case FormKind::ExplicitW:
    case FormKind::Polar:
        // In 3D the left-hand variable does not matter: the right side is always the height.
        return explicit_surface(form.expr(), vars, s.surface_grid, s.extent);
    case FormKind::Implicit:
    case FormKind::Inequality:
        // An inequality is drawn by its boundary F = 0.
        return isosurface(form.expr(), vars, s.voxel_grid, s.extent);
    case FormKind::Parametric3:
        return parametric(form.exprs[0], form.exprs[1], form.exprs[2], vars, s.surface_grid, s.u_max,
                          s.v_max);
    case FormKind::Parametric2:
        break;
    }
    return {};
}

} // namespace render3d
