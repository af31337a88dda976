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
#include <memory>
#include <unordered_map>

#ifdef __linux__
#include <sys/mman.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/parallel.h"
#include "expr/batch.h"

namespace render3d {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr Vec3 MISSING{NaN, NaN, NaN};

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

// Samplers fill stack arrays of coordinates and hand them to the batched evaluator a chunk at a
// time, so sampling allocates nothing. Points per batched call where grid rows (surfaces,
// isosurface planes) or probes (gradients) are pooled:
constexpr size_t CHUNK = 1024;
// Space-curve samples per batched call.
constexpr size_t CURVE_CHUNK = 256;

bool finite3(double x, double y, double z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// A fine mesh is hundreds of megabytes written once: in 4 KB pages the page faults cost more than
// the meshing (measured: half the time of a 128-cell gyroid). Asks the kernel to back the
// untouched part of the buffer with huge pages where it only does so on request.
template <class T> void ask_for_huge_pages(T* first, size_t count) {
#ifdef __linux__
    constexpr uintptr_t HUGE_PAGE = uintptr_t{2} << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(first) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(first + count) & ~(HUGE_PAGE - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)first;
    (void)count;
#endif
}

// Room for `count` more elements after the first `size`, which are kept; returns where they go.
// Growth gives the new buffer huge pages before the kept elements are copied into it.
template <class T> T* extend(std::vector<T>& v, size_t size, size_t count) {
    const size_t total = size + count;
    if (total > v.capacity()) {
        std::vector<T> larger;
        larger.reserve(std::max(total, v.capacity() + v.capacity() / 2));
        ask_for_huge_pages(larger.data(), larger.capacity());
        larger.insert(larger.end(), v.begin(),
                      v.begin() + static_cast<std::ptrdiff_t>(std::min(size, v.size())));
        v.swap(larger);
    }
    v.resize(total);
    return v.data() + size;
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

namespace {

void triangulate_grid_append(Mesh3D& mesh, std::span<const Vec3> points, std::span<const double> values,
                             int n);

// A grid point at fractional grid coordinates (row a, column b): its position (MISSING where the
// surface is not defined) and colour value.
struct GridProbe {
    Vec3 point;
    double value;
};

// Halvings of a cell edge when looking for where the surface stops: 2^-32 of a step, below the
// 1e-9 steps the rim is asked to keep to (each halving is a scalar evaluation per rim edge).
constexpr int RIM_HALVINGS = 32;

// The cells a restriction's boundary crosses, cut along it. triangulate_grid_append left them out
// (a cell is drawn only with its four corners); here each of the cell's two triangles that has some
// but not all of its corners is clipped: on every edge from a present corner to a missing one the
// last defined point is found by bisection on `probe`, and the part of the triangle on the defined
// side is fanned into triangles with the winding of the whole ones. A rim point is shared by the
// triangles on both sides of its edge, and takes the normal of its edge's defined corner.
// `base` is the index of grid point (0, 0) in the mesh.
template <class Probe>
void clip_grid_rim(Mesh3D& mesh, size_t base, std::span<const Vec3> points, int n, const Probe& probe) {
    const size_t side = static_cast<size_t>(n) + 1;
    auto present = [&](size_t g) { return std::isfinite(points[g].x); };
    std::unordered_map<uint64_t, uint32_t> rim; // (grid point in, grid point out) -> vertex
    auto rim_vertex = [&](size_t in, size_t out) -> uint32_t {
        const uint64_t key = (static_cast<uint64_t>(std::min(in, out)) << 32) | std::max(in, out);
        if (auto found = rim.find(key); found != rim.end()) return found->second;
        double ia = static_cast<double>(in / side), ib = static_cast<double>(in % side);
        const double oa = static_cast<double>(out / side), ob = static_cast<double>(out % side);
        // Bisection on the fraction along the edge: `lo` stays defined, `hi` undefined.
        double lo = 0, hi = 1;
        GridProbe kept{points[in], mesh.vertices[base + in].value};
        for (int k = 0; k < RIM_HALVINGS; ++k) {
            const double mid = 0.5 * (lo + hi);
            const GridProbe p = probe(ia + mid * (oa - ia), ib + mid * (ob - ib));
            if (std::isfinite(p.point.x)) {
                lo = mid;
                kept = p;
            } else hi = mid;
        }
        const auto index = static_cast<uint32_t>(mesh.vertices.size());
        mesh.vertices.push_back({kept.point, mesh.vertices[base + in].normal, kept.value});
        rim.emplace(key, index);
        return index;
    };
    for (size_t i = 0; i + 1 < side; ++i) {
        for (size_t j = 0; j + 1 < side; ++j) {
            const size_t c00 = i * side + j, c01 = c00 + 1, c11 = c00 + side + 1, c10 = c00 + side;
            const int count = present(c00) + present(c01) + present(c11) + present(c10);
            if (count == 0 || count == 4) continue;
            // The two triangles of triangulate_grid_append's split, in its corner order.
            for (const std::array<size_t, 3> tri : {std::array<size_t, 3>{c00, c01, c11}, {c00, c11, c10}}) {
                std::array<uint32_t, 4> polygon{};
                size_t corners = 0;
                for (size_t k = 0; k < 3; ++k) {
                    const size_t a = tri[k], b = tri[(k + 1) % 3];
                    if (present(a)) polygon[corners++] = static_cast<uint32_t>(base + a);
                    if (present(a) != present(b) && corners < 4)
                        polygon[corners++] = present(a) ? rim_vertex(a, b) : rim_vertex(b, a);
                }
                for (size_t k = 1; k + 1 < corners; ++k)
                    mesh.triangles.push_back({{polygon[0], polygon[k], polygon[k + 1]}});
            }
        }
    }
}

} // namespace

namespace {

// Grid samples of the surface samplers, kept across rebuilds (a fresh 300 KB buffer is a fresh
// mapping, and page faults, every time). Named through references inside the parallel loops.
struct GridSamples {
    std::vector<Vec3> points;
    std::vector<double> values;
};

GridSamples& grid_samples(size_t total) {
    thread_local GridSamples samples;
    release_if_oversized(samples.points, total);
    release_if_oversized(samples.values, total);
    samples.points.resize(total);
    samples.values.resize(total);
    return samples;
}


void append_explicit_surface(Mesh3D& mesh, const expr::Expr& f, const expr::EvalVars& vars, int R, double E,
                             int max_cells, const cancel::Token* cancel) {
    const int n = std::clamp(R, 8, std::clamp(max_cells, 8, SURFACE_EXPORT_MAX_CELLS));
    const size_t side = static_cast<size_t>(n) + 1;
    const size_t total = side * side;
    // Heights beyond 4.5 E are left out: clipping by omission keeps spikes out of the scene cube.
    const double z_limit = 4.5 * E;
    GridSamples& samples = grid_samples(total);
    std::vector<Vec3>& points = samples.points;
    std::vector<double>& values = samples.values;

    // Sample (i, j) sits at x = c[j], y = c[i]: grid rows have fixed y.
    std::array<double, SURFACE_EXPORT_MAX_CELLS + 1> coord;
    for (size_t j = 0; j < side; ++j) coord[j] = static_cast<double>(j) / n * (2.0 * E) - E;
    par::for_chunks(total, CHUNK, [&](size_t start, size_t count) {
        if (cancel::requested(cancel)) return;
        std::array<double, CHUNK> xs, ys, z;
        for (size_t s = 0; s < count; ++s) {
            xs[s] = coord[(start + s) % side];
            ys[s] = coord[(start + s) / side];
        }
        expr::BatchVars batch;
        batch.x = xs.data();
        batch.y = ys.data();
        batch.theta_from_xy = true;
        expr::eval_batch(f, vars, batch, count, z.data());
        for (size_t s = 0; s < count; ++s) {
            const bool kept = std::isfinite(z[s]) && std::fabs(z[s]) <= z_limit;
            points[start + s] = kept ? Vec3{xs[s], ys[s], z[s]} : MISSING;
            values[start + s] = kept ? z[s] : NaN;
        }
    });
    if (cancel::requested(cancel)) return;
    const size_t base = mesh.vertices.size();
    triangulate_grid_append(mesh, points, values, n);
    if (expr::has_conditions(f)) {
        const double step = 2.0 * E / n;
        clip_grid_rim(mesh, base, points, n, [&](double a, double b) {
            expr::EvalVars at = vars;
            at.x = b * step - E;
            at.y = a * step - E;
            at.theta = std::atan2(at.y, at.x);
            const double z = expr::eval(f, at);
            const bool kept = std::isfinite(z) && std::fabs(z) <= z_limit;
            return kept ? GridProbe{{at.x, at.y, z}, z} : GridProbe{MISSING, NaN};
        });
    }
}

} // namespace

Mesh3D explicit_surface(const expr::Expr& f, const expr::EvalVars& vars, int R, double E, int max_cells,
                        const cancel::Token* cancel) {
    Mesh3D mesh;
    append_explicit_surface(mesh, f, vars, R, E, max_cells, cancel);
    return mesh;
}

namespace {

void append_parametric_surface(Mesh3D& mesh, const expr::Expr& fx, const expr::Expr& fy, const expr::Expr& fz,
                               const expr::EvalVars& vars, int R, double u_max, double v_max, int max_cells,
                               const cancel::Token* cancel) {
    const int n = std::clamp(R, 12, std::clamp(max_cells, 12, SURFACE_EXPORT_MAX_CELLS));
    const size_t side = static_cast<size_t>(n) + 1;
    const size_t total = side * side;
    GridSamples& samples = grid_samples(total);
    std::vector<Vec3>& points = samples.points;
    std::vector<double>& values = samples.values;

    // Sample (i, j) sits at u = j / n u_max, v = i / n v_max: grid rows have fixed v.
    par::for_chunks(total, CHUNK, [&](size_t start, size_t count) {
        if (cancel::requested(cancel)) return;
        std::array<double, CHUNK> us, vs, x, y, z;
        grid_uv(start, count, side, n, u_max, v_max, us.data(), vs.data());
        expr::BatchVars batch;
        batch.u = us.data();
        batch.v = vs.data();
        expr::eval_batch(fx, vars, batch, count, x.data());
        expr::eval_batch(fy, vars, batch, count, y.data());
        expr::eval_batch(fz, vars, batch, count, z.data());
        for (size_t s = 0; s < count; ++s) {
            const bool kept = finite3(x[s], y[s], z[s]);
            points[start + s] = kept ? Vec3{x[s], y[s], z[s]} : MISSING;
            values[start + s] = kept ? z[s] : NaN;
        }
    });
    if (cancel::requested(cancel)) return;
    const size_t base = mesh.vertices.size();
    triangulate_grid_append(mesh, points, values, n);
    if (expr::has_conditions(fx) || expr::has_conditions(fy) || expr::has_conditions(fz)) {
        clip_grid_rim(mesh, base, points, n, [&](double a, double b) {
            expr::EvalVars at = vars;
            at.u = b / n * u_max;
            at.v = a / n * v_max;
            const double x = expr::eval(fx, at), y = expr::eval(fy, at), z = expr::eval(fz, at);
            return finite3(x, y, z) ? GridProbe{{x, y, z}, z} : GridProbe{MISSING, NaN};
        });
    }
}

// A polyline of segments coloured by parameter fraction; a non-finite sample breaks the run. Each
// valid sample is a vertex (no normal) whose value is its fraction, and a segment carries the
// fraction of its end.
void append_space_curve(Mesh3D& mesh, const expr::Expr& fx, const expr::Expr& fy, const expr::Expr& fz,
                        const expr::EvalVars& vars, int R, double u_max) {
    const int m = std::clamp(12 * std::clamp(R, 0, 1000), 240, 1600);
    const size_t total = static_cast<size_t>(m) + 1;
    mesh.segments.reserve(mesh.segments.size() + static_cast<size_t>(m));
    mesh.vertices.reserve(mesh.vertices.size() + total);

    std::array<double, CURVE_CHUNK> us, x, y, z;
    bool prev_valid = false;
    for (size_t start = 0; start < total; start += CURVE_CHUNK) {
        const size_t count = std::min(CURVE_CHUNK, total - start);
        for (size_t s = 0; s < count; ++s) us[s] = u_max * static_cast<double>(start + s) / m;
        expr::eval_over(fx, vars, expr::VAR_U, us.data(), count, x.data());
        expr::eval_over(fy, vars, expr::VAR_U, us.data(), count, y.data());
        expr::eval_over(fz, vars, expr::VAR_U, us.data(), count, z.data());
        for (size_t s = 0; s < count; ++s) {
            const bool valid = finite3(x[s], y[s], z[s]);
            if (valid) {
                const double fraction = static_cast<double>(start + s) / m;
                const uint32_t index = static_cast<uint32_t>(mesh.vertices.size());
                mesh.vertices.push_back({{x[s], y[s], z[s]}, {}, fraction});
                if (prev_valid)
                    mesh.segments.push_back({index - 1, index, fraction, CURVE_STROKE_WIDTH, false});
            }
            prev_valid = valid;
        }
    }
}

void append_parametric(Mesh3D& mesh, const expr::Expr& x, const expr::Expr& y, const expr::Expr& z,
                       const expr::EvalVars& vars, int R, double u_max, double v_max, int max_cells,
                       const cancel::Token* cancel) {
    const bool surface = x.uses(expr::VAR_V) || y.uses(expr::VAR_V) || z.uses(expr::VAR_V);
    if (surface)
        append_parametric_surface(mesh, x, y, z, vars, R, u_max, v_max, max_cells, cancel);
    else append_space_curve(mesh, x, y, z, vars, R, u_max);
}

} // namespace

Mesh3D parametric(const expr::Expr& x, const expr::Expr& y, const expr::Expr& z, const expr::EvalVars& vars,
                  int R, double u_max, double v_max, int max_cells, const cancel::Token* cancel) {
    Mesh3D mesh;
    append_parametric(mesh, x, y, z, vars, R, u_max, v_max, max_cells, cancel);
    return mesh;
}

//-----------------------------------------------------------------------------
// [SECTION] Grid mesher
//-----------------------------------------------------------------------------

Mesh3D triangulate_grid(std::span<const Vec3> points, std::span<const double> values, int n) {
    Mesh3D mesh;
    triangulate_grid_append(mesh, points, values, n);
    return mesh;
}

void triangulate_grid_into(Mesh3D& mesh, std::span<const Vec3> points, std::span<const double> values,
                           int n) {
    mesh.clear();
    triangulate_grid_append(mesh, points, values, n);
}

namespace {

// One vertex per grid point (a missing point is a vertex no triangle uses) and two triangles per
// complete cell.
void triangulate_grid_append(Mesh3D& mesh, std::span<const Vec3> points, std::span<const double> values,
                             int n) {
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
    auto quad_present = [&](int i, int j) {
        return present(i, j) && present(i, j + 1) && present(i + 1, j + 1) && present(i + 1, j);
    };

    // Kept across calls: the 4D manifold view triangulates a fresh grid every frame. row_start
    // holds each cell row's triangle count until the prefix sum turns it into the row's first slot.
    // (Named through a reference: inside the parallel loops a thread_local name would be the worker's.)
    thread_local std::vector<size_t> row_start_kept;
    std::vector<size_t>& row_start = row_start_kept;
    row_start.resize(side);
    const size_t base = mesh.vertices.size();
    Vertex3D* const vertices = extend(mesh.vertices, base, side * side);
    // Rows of vertices (normals from central differences) and triangle counts, then the triangles of
    // each cell row in its own slots: the same bits for any thread count.
    constexpr size_t ROW_GRAIN = 8;
    par::for_range(side, ROW_GRAIN, [&](size_t first, size_t last) {
        for (int i = static_cast<int>(first); i < static_cast<int>(last); ++i) {
            size_t count = 0;
            for (int j = 0; j <= n; ++j) {
                if (i < n && j < n && quad_present(i, j)) count += 2;
                Vertex3D& v = vertices[at(i, j)];
                v.position = points[at(i, j)];
                v.value = values[at(i, j)];
                if (!present(i, j)) {
                    v.normal = Vec3{0, 0, 1};
                    continue;
                }
                const Vec3 p = points[at(i, j)];
                auto neighbour = [&](int ni, int nj) { return present(ni, nj) ? points[at(ni, nj)] : p; };
                const Vec3 left = neighbour(i, prev_index(j, closed_cols));
                const Vec3 right = neighbour(i, next_index(j, closed_cols));
                const Vec3 down = neighbour(prev_index(i, closed_rows), j);
                const Vec3 up = neighbour(next_index(i, closed_rows), j);
                v.normal = unit_or_up(cross(right - left, up - down));
            }
            row_start[static_cast<size_t>(i)] = count;
        }
    });
    const size_t first_triangle = mesh.triangles.size();
    size_t total = 0;
    for (int i = 0; i < n; ++i) {
        const size_t count = row_start[static_cast<size_t>(i)];
        row_start[static_cast<size_t>(i)] = total;
        total += count;
    }
    MeshTriangle* const out = extend(mesh.triangles, first_triangle, total);
    par::for_range(static_cast<size_t>(n), ROW_GRAIN, [&](size_t first, size_t last) {
        for (int i = static_cast<int>(first); i < static_cast<int>(last); ++i) {
            MeshTriangle* t = out + row_start[static_cast<size_t>(i)];
            auto emit = [&](size_t a, size_t b, size_t c) {
                t->v = {static_cast<uint32_t>(base + a), static_cast<uint32_t>(base + b),
                        static_cast<uint32_t>(base + c)};
                ++t;
            };
            for (int j = 0; j < n; ++j) {
                if (!quad_present(i, j)) continue;
                emit(at(i, j), at(i, j + 1), at(i + 1, j + 1));
                emit(at(i, j), at(i + 1, j + 1), at(i + 1, j));
            }
        }
    });
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Isosurfaces
//-----------------------------------------------------------------------------
//
// The field is swept plane by plane along z and never held whole: a layer of cells needs only the
// samples of its bottom and top planes, so memory stays at two planes of samples plus the output,
// whatever the resolution. For each layer k (between planes k and k+1):
//
//   1. crossings: every edge with a sign change gets one surface point, its gradient normal and
//      an id (parallel over grid rows). A layer owns the edges lying in its top plane and the edges
//      rising from its bottom plane to its top; the bottom plane's edges were made by the layer
//      below. So each crossing is found, and its six gradient probes evaluated, exactly once.
//   2. triangles: the crossed cells of the layer cut by the Kuhn tetrahedra, written straight to
//      their slots in the mesh (parallel over cell rows), while the plane two above is sampled
//      into the buffer the layer no longer needs.
//
// Each grid row's crossings and each cell row's triangles depend on the row alone, and triangles
// land in (layer, row, cell, tetrahedron) order, so the mesh is the same bits for any thread count.
//
// Most of a field's cost is its one-coordinate parts (the gyroid's six sines and cosines), and the
// evaluator can work those out once per distinct coordinate: planes are sampled as lines along x
// (sin x once per column, sin y once per row, sin z once per plane), and the probes go in as points
// picked from per-axis coordinate lists, so the probes of crossings on one grid line share that
// line's two coordinates. Every value is still the same IEEE operations on the same operands.

namespace {

// Kuhn (Freudenthal) split of a cube into six tetrahedra around the main diagonal 0-7. Corner c
// sits at bit0 = x, bit1 = y, bit2 = z of the cell's lowest corner.
//
//   tet 1: 0 1 3 7     tet 4: 0 4 6 7
//   tet 2: 0 1 5 7     tet 5: 0 2 6 7
//   tet 3: 0 4 5 7     tet 6: 0 2 3 7
constexpr int KUHN[6][4] = {{0, 1, 3, 7}, {0, 1, 5, 7}, {0, 4, 5, 7},
                            {0, 4, 6, 7}, {0, 2, 6, 7}, {0, 2, 3, 7}};

// Each tetrahedron is a monotone path 0 -> a -> b -> 7 through the corner bits, so every one of its
// edges runs from a corner `from` to a corner with more bits: it starts at the grid point of `from`
// and points along dir = to ^ from. Seven directions in all:
//
//   dir  1 x   2 y   3 xy      (in a plane of constant z)
//   dir  4 z   5 xz  6 yz  7 xyz  (rising from the bottom plane to the top)
//
// The six tetrahedra use 19 distinct edges: 12 of the cube, the 6 face diagonals and 0-7.
struct CellEdge {
    uint8_t from = 0, dir = 0;
};
constexpr int CELL_EDGES = 19;
constexpr int IN_PLANE_DIRS = 3, RISING_DIRS = 4;

struct EdgeTable {
    std::array<CellEdge, CELL_EDGES> edges{};
    std::array<std::array<uint8_t, 8>, 8> id{}; // id[a][b] for the unordered corner pair
};

constexpr EdgeTable EDGE_TABLE = [] {
    EdgeTable t{};
    for (auto& row : t.id) row.fill(0xFF);
    int count = 0;
    for (const auto& tet : KUHN) {
        for (int p = 0; p < 4; ++p) {
            for (int q = p + 1; q < 4; ++q) {
                const int a = tet[p], b = tet[q]; // a's bits are a subset of b's
                if (t.id[a][b] != 0xFF) continue;
                t.edges[count] = {static_cast<uint8_t>(a), static_cast<uint8_t>(a ^ b)};
                t.id[a][b] = t.id[b][a] = static_cast<uint8_t>(count++);
            }
        }
    }
    return t;
}();

// The triangles of a cell, by its sign mask (bit c set when corner c is non-negative, exactly zero
// counting as non-negative), as cell-edge ids, tetrahedron by tetrahedron. Each tetrahedron is cut
// by the zero set of its linear interpolant:
//
//   |POS|  triangles (E(a, b) = crossing on edge a-b)
//   0, 4   none
//   1      a = POS[0]: E(a, NEG[0]) E(a, NEG[1]) E(a, NEG[2])
//   3      a = NEG[0]: E(a, POS[0]) E(a, POS[1]) E(a, POS[2])
//   2      p, q = POS, m, o = NEG: A = E(p,m) B = E(p,o) C = E(q,m) D = E(q,o); (A B D) (A D C)
struct CellCase {
    uint8_t count = 0;
    std::array<std::array<uint8_t, 3>, 12> triangles{};
};

constexpr std::array<CellCase, 256> CELL_CASES = [] {
    std::array<CellCase, 256> cases{};
    for (int mask = 0; mask < 256; ++mask) {
        CellCase& cc = cases[mask];
        auto add = [&](int a, int b, int c) {
            cc.triangles[cc.count++] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                                        static_cast<uint8_t>(c)};
        };
        for (const auto& tet : KUHN) {
            int pos[4] = {}, neg[4] = {}, np = 0, nn = 0;
            for (int c : tet) {
                if ((mask >> c) & 1)
                    pos[np++] = c;
                else
                    neg[nn++] = c;
            }
            auto e = [&](int a, int b) { return static_cast<int>(EDGE_TABLE.id[a][b]); };
            if (np == 1) {
                add(e(pos[0], neg[0]), e(pos[0], neg[1]), e(pos[0], neg[2]));
            } else if (np == 3) {
                add(e(neg[0], pos[0]), e(neg[0], pos[1]), e(neg[0], pos[2]));
            } else if (np == 2) {
                const int A = e(pos[0], neg[0]), B = e(pos[0], neg[1]);
                const int C = e(pos[1], neg[0]), D = e(pos[1], neg[1]);
                add(A, B, D);
                add(A, D, C);
            }
        }
    }
    return cases;
}();

// Corner c of the unit cell, doubled so that edge midpoints are whole numbers.
constexpr std::array<int, 3> doubled_corner(int c) { return {2 * (c & 1), (c & 2), (c & 4) / 2}; }

// CELL_CASES with each triangle's corners in the order whose normal (B - A) x (C - A) points along
// +grad F, towards the tetrahedron's non-negative corners. Moving the crossings along their edges
// never turns a triangle over (the signed volume of a cut triangle and its tetrahedron's corner is a
// product of edge fractions), so the order worked out with the crossings at the edge midpoints holds
// for every field.
constexpr std::array<CellCase, 256> CELL_CASES_ALONG_GRADIENT = [] {
    std::array<CellCase, 256> cases = CELL_CASES;
    auto midpoint = [](int edge) {
        const CellEdge e = EDGE_TABLE.edges[edge];
        const std::array<int, 3> a = doubled_corner(e.from), b = doubled_corner(e.from | e.dir);
        return std::array<int, 3>{a[0] + b[0], a[1] + b[1], a[2] + b[2]}; // 4 x the midpoint
    };
    for (int mask = 0; mask < 256; ++mask) {
        CellCase& cc = cases[mask];
        for (int t = 0; t < cc.count; ++t) {
            std::array<uint8_t, 3>& tri = cc.triangles[t];
            const std::array<int, 3> a = midpoint(tri[0]), b = midpoint(tri[1]), c = midpoint(tri[2]);
            const int u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                      v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const int n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                              u[0] * v[1] - u[1] * v[0]};
            // Every crossing edge joins a non-negative corner to a negative one: the triangle faces
            // +grad F when its normal points from the first edge's negative end to its other end.
            const CellEdge e = EDGE_TABLE.edges[tri[0]];
            const int from = e.from, to = e.from | e.dir;
            const bool from_positive = (mask >> from) & 1;
            const std::array<int, 3> pos = doubled_corner(from_positive ? from : to);
            const std::array<int, 3> neg = doubled_corner(from_positive ? to : from);
            const int along = n[0] * (pos[0] - neg[0]) + n[1] * (pos[1] - neg[1]) + n[2] * (pos[2] - neg[2]);
            if (along < 0) std::swap(tri[1], tri[2]);
        }
    }
    return cases;
}();

// Zero crossing on the edge a-b, a being the edge's start. A crossing at an end is that end's
// grid point exactly.
Vec3 edge_point(Vec3 pa, double va, Vec3 pb, double vb) {
    double t = 0.5; // equal values: no crossing to find, take the midpoint
    if (std::fabs(vb - va) > 1e-12) t = std::clamp(-va / (vb - va), 0.0, 1.0);
    if (t == 1.0) return pb;
    return pa + (pb - pa) * t;
}

// Probes per batched evaluation of the gradients: six per surface point.
constexpr size_t PROBE_CHUNK = 1024;

// Gradient probes of up to PROBE_CHUNK / 6 surface points, by their coordinates: one list per axis holds
// p - h, p, p + h for the points' coordinates, so that the field's one-coordinate parts are worked out
// once per entry. A coordinate that is a grid value (a crossing's coordinates off its edge's direction
// are) has one entry per chunk, shared by every point on that grid line or plane; the others (along the
// edge) are each a point's own.
struct ProbeAxis {
    std::array<double, PROBE_CHUNK> values;
    size_t count = 0;
    std::vector<uint32_t> grid_entry; // by grid index: the entry of that grid value this chunk, when
    std::vector<uint32_t> grid_stamp; // its stamp is the generation
    uint32_t generation = 1;

    // The entry of p - h (p and p + h follow it).
    uint32_t add(double p, double h) {
        const uint32_t e = static_cast<uint32_t>(count);
        values[count] = p - h;
        values[count + 1] = p;
        values[count + 2] = p + h;
        count += 3;
        return e;
    }
    // The same for p, grid value `index`.
    uint32_t add_grid(size_t index, double p, double h) {
        if (grid_stamp[index] == generation) return grid_entry[index];
        grid_stamp[index] = generation;
        return grid_entry[index] = add(p, h);
    }
    void clear() {
        count = 0;
        if (++generation == 0) { // wrapped: stamps of 4 billion chunks ago would look current
            std::fill(grid_stamp.begin(), grid_stamp.end(), 0);
            generation = 1;
        }
    }
};

struct Probes {
    std::array<ProbeAxis, 3> axis;
    std::array<std::array<uint32_t, PROBE_CHUNK>, 3> pick; // per probe: its entry in each axis's list
};

// Per thread and kept (about 40 KB: too big for a worker's stack).
Probes& thread_probes() {
    thread_local std::unique_ptr<Probes> probes;
    if (!probes) probes = std::make_unique<Probes>();
    return *probes;
}

// A sample's sign code: non-negative (exactly zero counts as non-negative), negative, or not finite
// (which takes part in no crossing). Codes OR to 3 exactly when both signs are present and no sample
// is non-finite: an edge crosses the surface, or a cell holds some of it.
constexpr uint8_t SIGN_NON_NEGATIVE = 1, SIGN_NEGATIVE = 2, SIGN_NONE = 4;

uint8_t sign_code(double v) {
    const uint8_t sign = v >= 0.0 ? SIGN_NON_NEGATIVE : SIGN_NEGATIVE;
    return std::isfinite(v) ? sign : SIGN_NONE;
}

#if !defined(__SSE2__)
unsigned crosses(uint8_t a, uint8_t b) { return (a | b) == 3 ? 1u : 0u; }
#endif

// Work space of isosurface_into, kept across rebuilds so that dragging a slider or sweeping w does
// not allocate once the buffers have grown. Two generations of edge data alternate: the layer's
// bottom-plane edges (made by the layer below) and the ones the layer makes.
struct IsosurfaceScratch {
    std::array<std::vector<double>, 2> plane;                  // samples of plane k in plane[k & 1]
    std::array<std::vector<uint8_t>, 2> codes;                 // their sign codes, rows padded (see IsoSweep)
    std::array<std::vector<std::vector<Vertex3D>>, 2> rows;    // crossings by generation and grid row
    std::array<std::vector<uint32_t>, 2> row_base;             // vertex index of each row's first crossing
    std::array<std::vector<uint32_t>, 2> in_plane;             // [dir - 1][grid point] -> id in its row
    std::vector<uint32_t> rising;                              // [dir - 4][grid point] -> id in its row
    std::vector<uint8_t> masks;                                // the layer's cells; 0 = nothing to cut
    std::vector<size_t> row_start;                             // first triangle of each cell row
};

IsosurfaceScratch& isosurface_scratch() {
    thread_local IsosurfaceScratch scratch;
    return scratch;
}

// One isosurface build: the grid, the field and the scratch it sweeps with.
class IsoSweep {
public:
    IsoSweep(const expr::Expr& F, const expr::EvalVars& vars, int n, double E, Orientation orientation,
             IsosurfaceScratch& s, const cancel::Token* cancel)
        : cancel_(cancel), F_(F), vars_(vars), n_(n), side_(static_cast<size_t>(n) + 1), stride_(side_ + 1),
          area_(side_ * side_), mask_stride_((static_cast<size_t>(n) + LANES - 1) / LANES * LANES), s_(s),
          cases_(orientation == Orientation::AlongGradient ? CELL_CASES_ALONG_GRADIENT : CELL_CASES) {
        for (size_t i = 0; i < side_; ++i) coord_[i] = static_cast<double>(i) / n * (2.0 * E) - E;
        h_ = std::max(0.25 * (2.0 * E / n), 1e-4);
        for (auto& p : s_.plane) p.resize(area_);
        // Code rows have one more entry and the planes one more row (and a few bytes for the last
        // 16-byte reads), all SIGN_NONE and never written: a grid point's neighbours past the edge
        // read as "no sample" without a bounds test.
        for (auto& c : s_.codes) {
            c.resize(stride_ * stride_ + CODE_SLACK);
            for (size_t row = 0; row < side_; ++row) c[row * stride_ + side_] = SIGN_NONE;
            std::fill(c.begin() + static_cast<std::ptrdiff_t>(side_ * stride_), c.end(), SIGN_NONE);
        }
        for (auto& r : s_.rows) r.resize(side_);
        for (auto& b : s_.row_base) b.resize(side_);
        for (auto& ids : s_.in_plane) ids.resize(IN_PLANE_DIRS * area_);
        s_.rising.resize(RISING_DIRS * area_);
        s_.masks.resize(mask_stride_ * static_cast<size_t>(n));
        s_.row_start.resize(side_);
    }

    // Writes the vertices from mesh.vertices[first_vertex] on and the triangles from
    // mesh.triangles[first_triangle] on, and ends both lists after them. Elements already there are
    // stale: they are overwritten in place, which spares the lists the zeroing a resize gives new
    // elements (a rebuild of the same scene never resizes).
    void run(Mesh3D& mesh, size_t first_vertex, size_t first_triangle) {
        std::vector<MeshTriangle>& triangles = mesh.triangles;
        std::vector<Vertex3D>& vertices = mesh.vertices;
        size_t used = first_triangle, placed = first_vertex;
        sample_chunks(0, 0, sample_chunk_count());
        sample_chunks(1, 0, sample_chunk_count());
        par::for_range(side_, ROW_GRAIN, [&](size_t a, size_t b) { find_crossings(-1, a, b); });
        placed = place_rows(0, placed); // plane 0's own crossings, copied with layer 0's
        for (int k = 0; k < n_ && !cancel::requested(cancel_); ++k) {
            // One part of the rows per thread, weighted by the crossings the layer below found in each
            // row (a surface moves little from one layer to the next). A thread keeps its rows from
            // loop to loop, so it mostly reads samples and crossings it made itself.
            const std::vector<std::vector<Vertex3D>>& below = s_.rows[k & 1];
            par::for_parts(
                side_, [&](size_t j) { return CROSSING_ROW_COST + below[j].size(); },
                [&](size_t a, size_t b) { find_crossings(k, a, b); });

            size_t layer_triangles = 0;
            for (int j = 0; j < n_; ++j) {
                const size_t count = s_.row_start[j];
                s_.row_start[j] = layer_triangles;
                layer_triangles += count;
            }
            const int gen = (k + 1) & 1;
            const size_t layer_first_vertex = k == 0 ? first_vertex : placed;
            placed = place_rows(gen, placed);
            const size_t first = used;
            used += layer_triangles;
            if (used > triangles.size()) {
                grow(triangles, first, used, static_cast<size_t>(k) + 1, static_cast<size_t>(n_));
                triangles.resize(used);
            }
            if (placed > vertices.size()) {
                grow(vertices, layer_first_vertex, placed, static_cast<size_t>(k) + 2, side_);
                vertices.resize(placed);
            }
            MeshTriangle* out = triangles.data() + first;
            Vertex3D* vertex_out = vertices.data();

            // Cell rows of this layer with their crossing rows (layer 0 also plane 0's), and the sample
            // chunks of plane k + 2 (into plane k's buffer): each part samples the chunks whose first
            // row is one of its rows, the last part also those starting past the last cell row.
            const size_t rows = static_cast<size_t>(n_);
            const size_t chunks = k + 2 <= n_ ? sample_chunk_count() : 0;
            const size_t sample_cost = chunks > 0 ? SAMPLE_ROW_COST : 0;
            auto row_cost = [&](size_t t) {
                const size_t end = t + 1 < rows ? s_.row_start[t + 1] : layer_triangles;
                return EMIT_ROW_COST + sample_cost + (end - s_.row_start[t]);
            };
            par::for_parts(rows, row_cost, [&](size_t a, size_t b) {
                const size_t last_row = b == rows ? side_ : b;
                copy_rows(gen, a, last_row, vertex_out);
                if (k == 0) copy_rows(0, a, last_row, vertex_out);
                for (size_t t = a; t < b; ++t) emit_row(k, static_cast<int>(t), out);
                const size_t first_chunk = (a + SAMPLE_ROWS - 1) / SAMPLE_ROWS;
                const size_t last_chunk =
                    b == rows ? chunks : std::min(chunks, (b + SAMPLE_ROWS - 1) / SAMPLE_ROWS);
                if (first_chunk < last_chunk) sample_chunks(k + 2, first_chunk, last_chunk);
            });
        }
        triangles.resize(used);
        vertices.resize(placed);
    }

private:
    // Grid rows per task: enough crossings to fill the evaluator's blocks with gradient probes.
    static constexpr size_t ROW_GRAIN = 2;
    // Grid points or cells whose sign codes are compared at once, and the bytes read past a code
    // row's last entry when its last run is.
    static constexpr size_t LANES = 16;
    static constexpr size_t CODE_SLACK = LANES + 1;
    // Grid rows per sampling task.
    static constexpr size_t SAMPLE_ROWS = 8;
    // Rough costs for splitting rows between threads, in units of one crossing (searching a row,
    // about two) and of one triangle written (scanning a cell row, about five; sampling one grid row
    // of the plane two above, about twelve).
    static constexpr size_t CROSSING_ROW_COST = 2;
    static constexpr size_t EMIT_ROW_COST = 5;
    static constexpr size_t SAMPLE_ROW_COST = 12;

    size_t sample_chunk_count() const { return (side_ + SAMPLE_ROWS - 1) / SAMPLE_ROWS; }

    // Samples chunks [first, last) of plane k, each SAMPLE_ROWS grid rows (x fastest, then y): as
    // lines along x, so what depends on x alone is worked out once per chunk, on y and z once per row.
    void sample_chunks(int k, size_t first, size_t last) {
        double* values = s_.plane[k & 1].data();
        uint8_t* codes = s_.codes[k & 1].data();
        std::array<double, SAMPLE_ROWS> z;
        z.fill(coord_[k]);
        for (size_t c = first; c < last; ++c) {
            const size_t row = c * SAMPLE_ROWS, rows = std::min(SAMPLE_ROWS, side_ - row);
            expr::eval_lines(F_, vars_, expr::VAR_X, coord_.data(), side_, coord_.data() + row, z.data(), rows,
                             values + row * side_);
            for (size_t r = row; r < row + rows; ++r) {
                const double* v = values + r * side_;
                uint8_t* out = codes + r * stride_;
                for (size_t i = 0; i < side_; ++i) out[i] = sign_code(v[i]);
            }
        }
    }

    // The crossings of layer k on grid rows [first, last): the edges in plane k + 1 and those rising
    // from plane k, with their normals; for cell rows also the cell masks and triangle counts (kept
    // in row_start until the layer's prefix sum). k = -1 makes plane 0's own edges.
    void find_crossings(int k, size_t first, size_t last) {
        const int gen = (k + 1) & 1;
        const double* top = s_.plane[(k + 1) & 1].data();
        const double* bottom = k >= 0 ? s_.plane[k & 1].data() : nullptr;
        uint32_t* in_plane = s_.in_plane[gen].data();
        uint32_t* rising = s_.rising.data();
        const double z0 = k >= 0 ? coord_[k] : 0.0, z1 = coord_[k + 1];
        const size_t n = static_cast<size_t>(n_);

        // Sign codes of both planes: past the grid's last row and column they read SIGN_NONE, and
        // below plane 0 the padding row stands in for a plane.
        const uint8_t* top_codes = s_.codes[(k + 1) & 1].data();
        const uint8_t* bottom_codes = k >= 0 ? s_.codes[k & 1].data() : nullptr;
        const uint8_t* none_row = top_codes + side_ * stride_;
        for (size_t j = first; j < last; ++j) {
            std::vector<Vertex3D>& found = s_.rows[gen][j];
            found.clear();
            const uint8_t* top0 = top_codes + j * stride_;
            const uint8_t* top1 = top_codes + (j + 1) * stride_;
            const uint8_t* bottom0 = bottom_codes ? bottom_codes + j * stride_ : none_row;
            const double y0 = coord_[j], y1 = coord_[std::min(j + 1, n)];
            auto cross = [&](double va, Vec3 pa, double vb, Vec3 pb, uint32_t& id) {
                id = static_cast<uint32_t>(found.size());
                const Vec3 at = edge_point(pa, va, pb, vb);
                found.push_back({at, {}, at.z}); // height colouring
            };
            auto point = [&](size_t i, unsigned edges) {
                const size_t g = j * side_ + i;
                const double x0 = coord_[i], x1 = coord_[std::min(i + 1, n)];
                const double v = top[g];
                const Vec3 p{x0, y0, z1};
                if (edges & 1) cross(v, p, top[g + 1], {x1, y0, z1}, in_plane[g]);
                if (edges & 2) cross(v, p, top[g + side_], {x0, y1, z1}, in_plane[area_ + g]);
                if (edges & 4) cross(v, p, top[g + side_ + 1], {x1, y1, z1}, in_plane[2 * area_ + g]);
                if ((edges >> 3) == 0) return;
                const double vb = bottom[g];
                const Vec3 pb{x0, y0, z0};
                if (edges & 8) cross(vb, pb, top[g], p, rising[g]);
                if (edges & 16) cross(vb, pb, top[g + 1], {x1, y0, z1}, rising[area_ + g]);
                if (edges & 32) cross(vb, pb, top[g + side_], {x0, y1, z1}, rising[2 * area_ + g]);
                if (edges & 64) cross(vb, pb, top[g + side_ + 1], {x1, y1, z1}, rising[3 * area_ + g]);
            };
            // Bit e of a point's edges is set when edge e from the point crosses: x, y, xy in the top
            // plane, then z, xz, yz, xyz rising from the bottom one. Missing neighbours have SIGN_NONE.
#if defined(__SSE2__)
            // LANES points at a time: the seven edges' crossing tests as byte compares, then the
            // points with any crossing one by one, in order.
            const __m128i three = _mm_set1_epi8(3);
            auto crossing_bits = [&](__m128i a, __m128i b) {
                return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(a, b), three)));
            };
            auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
            for (size_t i0 = 0; i0 <= n; i0 += LANES) {
                const __m128i c = load(top0 + i0), cx = load(top0 + i0 + 1), cy = load(top1 + i0),
                              cxy = load(top1 + i0 + 1), cb = load(bottom0 + i0);
                const unsigned m[7] = {crossing_bits(c, cx),  crossing_bits(c, cy),  crossing_bits(c, cxy),
                                       crossing_bits(cb, c),  crossing_bits(cb, cx), crossing_bits(cb, cy),
                                       crossing_bits(cb, cxy)};
                const size_t live = std::min(LANES, n + 1 - i0);
                unsigned any = (m[0] | m[1] | m[2] | m[3] | m[4] | m[5] | m[6]) & ((1u << live) - 1);
                while (any != 0) {
                    const int b = std::countr_zero(any);
                    any &= any - 1;
                    unsigned edges = 0;
                    for (unsigned e = 0; e < 7; ++e) edges |= ((m[e] >> b) & 1u) << e;
                    point(i0 + static_cast<size_t>(b), edges);
                }
            }
#else
            for (size_t i = 0; i <= n; ++i) {
                const uint8_t c = top0[i], cb = bottom0[i];
                const unsigned edges = crosses(c, top0[i + 1]) | crosses(c, top1[i]) << 1 |
                                       crosses(c, top1[i + 1]) << 2 | crosses(cb, c) << 3 |
                                       crosses(cb, top0[i + 1]) << 4 | crosses(cb, top1[i]) << 5 |
                                       crosses(cb, top1[i + 1]) << 6;
                if (edges != 0) point(i, edges);
            }
#endif
            if (bottom && j < n) {
                classify_row(j, bottom0, bottom_codes + (j + 1) * stride_, top0, top1);
            }
        }
        gradient_normals(gen, first, last);
    }

    // Masks of the cells of row j from the sign codes of its corners, and the number of triangles
    // they make.
    void classify_row(size_t j, const uint8_t* bottom0, const uint8_t* bottom1, const uint8_t* top0,
                      const uint8_t* top1) {
        const size_t n = static_cast<size_t>(n_);
        uint8_t* masks = s_.masks.data() + j * mask_stride_;
        size_t triangles = 0;
#if defined(__SSE2__)
        // LANES cells at a time. A cell's corner c (bit 0 x, bit 1 y, bit 2 z) gives bit c of its mask
        // when its code is SIGN_NON_NEGATIVE. Uniform cells hold no surface and cells touching a
        // non-finite sample leave a hole: both are told by the OR of the codes not being 3, and get
        // mask 0 (most cells are one or the other).
        auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i three = _mm_set1_epi8(3), one = _mm_set1_epi8(SIGN_NON_NEGATIVE);
        for (size_t i0 = 0; i0 < n; i0 += LANES) {
            const __m128i c[8] = {load(bottom0 + i0),     load(bottom0 + i0 + 1), load(bottom1 + i0),
                                  load(bottom1 + i0 + 1), load(top0 + i0),        load(top0 + i0 + 1),
                                  load(top1 + i0),        load(top1 + i0 + 1)};
            __m128i any = c[0], mask = _mm_setzero_si128();
            for (int k = 1; k < 8; ++k) any = _mm_or_si128(any, c[k]);
            for (int k = 0; k < 8; ++k)
                mask = _mm_or_si128(
                    mask, _mm_and_si128(_mm_cmpeq_epi8(c[k], one), _mm_set1_epi8(static_cast<char>(1 << k))));
            const __m128i cut = _mm_cmpeq_epi8(any, three);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(masks + i0), _mm_and_si128(mask, cut));
            const size_t live = std::min(LANES, n - i0);
            unsigned cells = static_cast<unsigned>(_mm_movemask_epi8(cut)) & ((1u << live) - 1);
            while (cells != 0) {
                const size_t i = i0 + static_cast<size_t>(std::countr_zero(cells));
                cells &= cells - 1;
                triangles += CELL_CASES[masks[i]].count;
            }
        }
        // Cells past the row's end (a mask row is whole runs of LANES) were written too; they are
        // never read.
#else
        for (size_t i = 0; i < n; ++i) {
            const uint8_t c[8] = {bottom0[i], bottom0[i + 1], bottom1[i], bottom1[i + 1],
                                  top0[i],    top0[i + 1],    top1[i],    top1[i + 1]};
            if ((c[0] | c[1] | c[2] | c[3] | c[4] | c[5] | c[6] | c[7]) != 3) {
                masks[i] = 0;
                continue;
            }
            unsigned mask = 0;
            // A plain branch on purpose: g++ 12 with -fsanitize=shift,bounds folds the form
            // `mask |= (c[k] == ...) << k` over such an array to 0, and every cell read as empty.
            for (unsigned k = 0; k < 8; ++k)
                if (c[k] == SIGN_NON_NEGATIVE) mask |= 1u << k;
            masks[i] = static_cast<uint8_t>(mask);
            triangles += CELL_CASES[mask].count;
        }
#endif
        s_.row_start[j] = triangles;
    }

    // Smooth normals from central differences of F, six probes per crossing, pooled over the rows
    // into full evaluator blocks.
    void gradient_normals(int gen, size_t first, size_t last) {
        constexpr size_t POINTS_PER_CHUNK = PROBE_CHUNK / 6;
        // Probe q of a point, as offsets from the entries of its p - h: x + h, x - h, y + h, y - h,
        // z + h, z - h.
        static constexpr uint8_t OFFSET[6][3] = {{2, 1, 1}, {0, 1, 1}, {1, 2, 1}, {1, 0, 1}, {1, 1, 2}, {1, 1, 0}};
        Probes& probes = thread_probes();
        thread_local std::array<double, PROBE_CHUNK> f_kept; // too big for a worker's stack
        std::array<double, PROBE_CHUNK>& f = f_kept;
        std::array<Vertex3D*, POINTS_PER_CHUNK> targets;
        size_t count = 0;
        auto flush = [&] {
            const double* coords[3] = {probes.axis[0].values.data(), probes.axis[1].values.data(),
                                       probes.axis[2].values.data()};
            const size_t entries[3] = {probes.axis[0].count, probes.axis[1].count, probes.axis[2].count};
            const uint32_t* pick[3] = {probes.pick[0].data(), probes.pick[1].data(), probes.pick[2].data()};
            expr::eval_picked(F_, vars_, coords, entries, pick, 6 * count, f.data());
            for (size_t c = 0; c < count; ++c) {
                const double* d = &f[6 * c];
                const Vec3 g{d[0] - d[1], d[2] - d[3], d[4] - d[5]};
                Vec3 normal{0, 0, 1};
                const double len = length(g);
                if (finite3(g.x, g.y, g.z) && len > 1e-12) normal = {g.x / len, g.y / len, g.z / len};
                targets[c]->normal = normal;
            }
            count = 0;
            for (ProbeAxis& a : probes.axis) a.clear();
        };
        const double h = h_;
        for (ProbeAxis& a : probes.axis) {
            if (a.grid_stamp.size() < side_) {
                a.grid_stamp.assign(side_, 0);
                a.grid_entry.resize(side_);
            }
        }
        // A coordinate's grid index when it is a grid value, bit for bit; else -1.
        const double to_index = n_ / (coord_[n_] - coord_[0]);
        auto grid_index = [&](double p) {
            const double at = (p - coord_[0]) * to_index;
            if (!(at > -0.5 && at < n_ + 0.5)) return ptrdiff_t{-1};
            const size_t i = static_cast<size_t>(at + 0.5);
            return std::bit_cast<uint64_t>(coord_[i]) == std::bit_cast<uint64_t>(p) ? static_cast<ptrdiff_t>(i)
                                                                                     : ptrdiff_t{-1};
        };
        auto add = [&](ProbeAxis& a, double p) {
            const ptrdiff_t i = grid_index(p);
            return i >= 0 ? a.add_grid(static_cast<size_t>(i), p, h) : a.add(p, h);
        };
        for (size_t j = first; j < last; ++j) {
            for (Vertex3D& s : s_.rows[gen][j]) {
                const uint32_t entry[3] = {add(probes.axis[0], s.position.x), add(probes.axis[1], s.position.y),
                                           add(probes.axis[2], s.position.z)};
                for (size_t q = 0; q < 6; ++q)
                    for (size_t c = 0; c < 3; ++c) probes.pick[c][6 * count + q] = entry[c] + OFFSET[q][c];
                targets[count++] = &s;
                if (count == POINTS_PER_CHUNK) flush();
            }
        }
        if (count > 0) flush();
    }

    // Vertex indices of generation gen's rows, from `first` on in row order; returns the index after
    // the last.
    size_t place_rows(int gen, size_t first) {
        for (size_t j = 0; j < side_; ++j) {
            s_.row_base[gen][j] = static_cast<uint32_t>(first);
            first += s_.rows[gen][j].size();
        }
        return first;
    }

    // Copies generation gen's crossings of grid rows [first, last) to their places in `out`.
    void copy_rows(int gen, size_t first, size_t last, Vertex3D* out) const {
        for (size_t j = first; j < last; ++j) {
            const std::vector<Vertex3D>& row = s_.rows[gen][j];
            std::copy(row.begin(), row.end(), out + s_.row_base[gen][j]);
        }
    }

    // The triangles of cell row j of layer k, written from out + row_start[j] on. The vertex of the
    // crossing on cell edge e of cell i is base[e] + ids[e][i]: the row's first vertex and the
    // crossing's place in its row, worked out per edge once for the whole row.
    void emit_row(int k, int j, MeshTriangle* out) const {
        const int gen = (k + 1) & 1;
        const size_t n = static_cast<size_t>(n_);
        const uint8_t* masks = s_.masks.data() + static_cast<size_t>(j) * mask_stride_;
        std::array<const uint32_t*, CELL_EDGES> ids;
        std::array<uint32_t, CELL_EDGES> base;
        for (int edge = 0; edge < CELL_EDGES; ++edge) {
            const CellEdge e = EDGE_TABLE.edges[edge];
            const size_t row = static_cast<size_t>(j) + ((e.from >> 1) & 1);
            const size_t g = row * side_ + (e.from & 1);
            if (e.dir >= 4) {
                ids[edge] = s_.rising.data() + (e.dir - 4) * area_ + g;
                base[edge] = s_.row_base[gen][row];
            } else {
                const int owner =
                    (e.from & 4) ? gen : gen ^ 1; // top plane: this layer; bottom: the one below
                ids[edge] = s_.in_plane[owner].data() + (e.dir - 1) * area_ + g;
                base[edge] = s_.row_base[owner][row];
            }
        }
        MeshTriangle* t = out + s_.row_start[j];
        for (size_t i = 0; i < n; ++i) {
            if (masks[i] == 0) continue;
            const CellCase& cc = cases_[masks[i]];
            for (int tri = 0; tri < cc.count; ++tri, ++t) {
                const std::array<uint8_t, 3>& corners = cc.triangles[tri];
                t->v = {base[corners[0]] + ids[corners[0]][i], base[corners[1]] + ids[corners[1]][i],
                        base[corners[2]] + ids[corners[2]][i]};
            }
        }
    }

    // Room for `needed` elements after `done` of `total` layers (planes, for vertices), growing to the
    // running average times the total and an eighth, or by a quarter, whichever is more: a big export
    // reallocates a few times at most and ends with little unused room. The first `valid` elements
    // are kept. The new buffer is given
    // huge pages before anything is copied into it: copied first, most of it would be faulted in 4 KB
    // pages, which on a virtual machine cost ten times the copy (iso160's first build: 0.6-0.9 s).
    template <class T>
    static void grow(std::vector<T>& list, size_t valid, size_t needed, size_t done, size_t total) {
        if (needed <= list.capacity()) return;
        const size_t estimate = needed / done * total / 8 * 9;
        std::vector<T> larger;
        larger.reserve(std::max({needed, estimate, list.capacity() + list.capacity() / 4}));
        ask_for_huge_pages(larger.data(), larger.capacity());
        larger.insert(larger.end(), list.begin(), list.begin() + static_cast<std::ptrdiff_t>(valid));
        list.swap(larger);
    }

    const cancel::Token* const cancel_;
    const expr::Expr& F_;
    const expr::EvalVars& vars_;
    const int n_;
    const size_t side_, stride_, area_; // stride_: of the code rows
    const size_t mask_stride_;          // of the mask rows: whole runs of LANES cells
    IsosurfaceScratch& s_;
    const std::array<CellCase, 256>& cases_;
    std::array<double, ISOSURFACE_EXPORT_MAX_CELLS + 1> coord_{};
    double h_ = 1e-4;
};

} // namespace

Mesh3D isosurface(const expr::Expr& F, const expr::EvalVars& vars, int R, double E, int max_cells,
                  Orientation orientation, const cancel::Token* cancel) {
    Mesh3D mesh;
    isosurface_into(mesh, F, vars, R, E, max_cells, orientation, cancel);
    return mesh;
}

namespace {

// Cells per axis of an isosurface asked for R cells under the limit max_cells.
int isosurface_cells(int R, int max_cells) {
    return std::clamp(R, 8, std::clamp(max_cells, 8, ISOSURFACE_EXPORT_MAX_CELLS));
}

} // namespace

void isosurface_into(Mesh3D& mesh, const expr::Expr& F, const expr::EvalVars& vars, int R, double E,
                     int max_cells, Orientation orientation, const cancel::Token* cancel) {
    mesh.segments.clear();
    mesh.points.clear();
    // The old vertices and triangles are overwritten in place rather than cleared first.
    IsoSweep(F, vars, isosurface_cells(R, max_cells), E, orientation, isosurface_scratch(), cancel)
        .run(mesh, 0, 0);
}

void append_isosurface(Mesh3D& mesh, const expr::Expr& F, const expr::EvalVars& vars, int R, double E,
                       int max_cells, Orientation orientation, const cancel::Token* cancel) {
    IsoSweep(F, vars, isosurface_cells(R, max_cells), E, orientation, isosurface_scratch(), cancel)
        .run(mesh, mesh.vertices.size(), mesh.triangles.size());
}

//-----------------------------------------------------------------------------
// [SECTION] Per-equation dispatch
//-----------------------------------------------------------------------------

Mesh3D mesh_for_form(const expr::EquationForm& form, const expr::EvalVars& vars, const SurfaceSettings& s) {
    Mesh3D mesh;
    append_mesh_for_form(mesh, form, vars, s);
    return mesh;
}

bool drawn_as_isosurface(const expr::EquationForm& form) {
    using expr::FormKind;
    return form.kind == FormKind::Implicit || form.kind == FormKind::Inequality ||
           (form.kind == FormKind::Expression && form.expr().uses(expr::VAR_Z));
}

void mesh_for_form_into(Mesh3D& mesh, const expr::EquationForm& form, const expr::EvalVars& vars,
                        const SurfaceSettings& s) {
    if (drawn_as_isosurface(form)) {
        isosurface_into(mesh, form.expr(), vars, s.voxel_grid, s.extent, s.voxel_max, s.orientation, s.cancel);
        return;
    }
    mesh.clear();
    append_mesh_for_form(mesh, form, vars, s);
}

void append_mesh_for_form(Mesh3D& mesh, const expr::EquationForm& form, const expr::EvalVars& vars,
                          const SurfaceSettings& s) {
    using expr::FormKind;
    if (drawn_as_isosurface(form)) {
        append_isosurface(mesh, form.expr(), vars, s.voxel_grid, s.extent, s.voxel_max, s.orientation, s.cancel);
        return;
    }
    switch (form.kind) {
    case FormKind::Expression: // without z: a height field
    case FormKind::ExplicitY:
    case FormKind::ExplicitZ:
    case FormKind::ExplicitW:
    case FormKind::Polar:
        // In 3D the left-hand variable does not matter: the right side is always the height.
        append_explicit_surface(mesh, form.expr(), vars, s.surface_grid, s.extent, s.surface_max, s.cancel);
        break;
    case FormKind::Parametric3:
        append_parametric(mesh, form.exprs[0], form.exprs[1], form.exprs[2], vars, s.surface_grid, s.u_max,
                          s.v_max, s.parametric_max, s.cancel);
        break;
    case FormKind::Implicit: // isosurfaces, above
    case FormKind::Inequality:
    case FormKind::Parametric2:
    case FormKind::Point2:
    case FormKind::Point3: // drawn as markers, not meshed
        break;
    }
}

} // namespace render3d
