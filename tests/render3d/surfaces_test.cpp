#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "common/same_bits.h"
#include "render3d/surfaces.h"

using render3d::Mesh3D;
using render3d::Vec3;
using render3d::Vertex3D;

namespace {

constexpr double PI = 3.141592653589793;
constexpr double TAU = 2 * PI;

expr::Expr compile(const std::string& text) {
    auto r = expr::parse(text);
    EXPECT_TRUE(expr::is_ok(r)) << text;
    return expr::is_ok(r) ? expr::value_of(r) : expr::Expr{};
}

double area(const Mesh3D& m, size_t t) {
    const Vec3 a = m.corner(t, 0).position, b = m.corner(t, 1).position, c = m.corner(t, 2).position;
    return 0.5 * render3d::length(render3d::cross(b - a, c - a));
}

// Calls f(vertex) for every corner of every triangle, in order.
template <class F> void for_each_corner(const Mesh3D& m, F f) {
    for (const render3d::MeshTriangle& t : m.triangles)
        for (uint32_t v : t.v) f(m.vertices.at(v));
}

Mesh3D param(const std::string& x, const std::string& y, const std::string& z, int R, double u_max = TAU,
             double v_max = TAU) {
    return render3d::parametric(compile(x), compile(y), compile(z), {}, R, u_max, v_max);
}

} // namespace

//-----------------------------------------------------------------------------
// Isosurfaces
//-----------------------------------------------------------------------------

TEST(Isosurface, SphereAreaAndRadialNormals) {
    for (double E : {4.8, 2.5}) {
        expr::EvalVars vars;
        vars.a = 4; // the radius comes in through the base variables
        Mesh3D mesh = render3d::isosurface(compile("x^2 + y^2 + z^2 - a"), vars, 24, E);
        ASSERT_FALSE(mesh.triangles.empty());
        EXPECT_TRUE(mesh.segments.empty() && mesh.points.empty());
        const double cell = 2 * E / 24;
        double total = 0;
        for (size_t t = 0; t < mesh.triangles.size(); ++t) total += area(mesh, t);
        for_each_corner(mesh, [&](const Vertex3D& v) {
            const Vec3 p = v.position, n = v.normal;
            EXPECT_EQ(v.value, p.z);
            EXPECT_NEAR(render3d::length(p), 2.0, cell);
            EXPECT_NEAR(render3d::length(n), 1.0, 1e-12);
            EXPECT_GT(render3d::dot(n, p) / render3d::length(p), 0.9999);
        });
        EXPECT_NEAR(total, 16 * PI, 0.02 * 16 * PI) << "E = " << E;
        // Every crossing is one vertex shared by all its triangles: the sphere's indices alone give
        // Euler characteristic 2, and no vertex is left unused.
        std::map<std::pair<uint32_t, uint32_t>, int> edges;
        std::vector<int> uses(mesh.vertices.size(), 0);
        for (const render3d::MeshTriangle& t : mesh.triangles)
            for (int k = 0; k < 3; ++k) {
                ++uses[t.v[k]];
                ++edges[std::minmax(t.v[k], t.v[(k + 1) % 3])];
            }
        for (const auto& [edge, count] : edges) ASSERT_EQ(count, 2) << "E = " << E;
        EXPECT_EQ(std::count(uses.begin(), uses.end(), 0), 0);
        EXPECT_EQ(static_cast<long>(mesh.vertices.size()) - static_cast<long>(edges.size()) +
                      static_cast<long>(mesh.triangles.size()),
                  2)
            << "E = " << E;
    }
}

TEST(Isosurface, ResolutionIsClampedTo8Through44) {
    // A plane strictly inside one slab of cells cuts each of its n^2 cells into 8 triangles
    // (tetrahedra 3 and 6 give two each, the rest one).
    struct Case {
        int R, n;
    };
    const expr::Expr plane = compile("x - 0.01");
    for (Case c : {Case{3, 8}, Case{8, 8}, Case{24, 24}, Case{44, 44}, Case{100, 44}}) {
        Mesh3D mesh = render3d::isosurface(plane, {}, c.R, 4.0);
        EXPECT_EQ(mesh.triangles.size(), 8u * c.n * c.n) << "R = " << c.R;
        for_each_corner(mesh, [](const Vertex3D& v) {
            ASSERT_NEAR(v.position.x, 0.01, 1e-12);
            ASSERT_NEAR(v.normal.x, 1.0, 1e-9);
        });
    }
}

TEST(Isosurface, ExactZeroCountsAsNonNegative) {
    // F = x is exactly 0 on the grid plane x = 0: the cells left of it are cut with every vertex
    // on that plane; the cells right of it are all >= 0 and produce nothing.
    Mesh3D mesh = render3d::isosurface(compile("x"), {}, 8, 4.0);
    EXPECT_EQ(mesh.triangles.size(), 8u * 64u);
    for_each_corner(mesh, [](const Vertex3D& v) { ASSERT_EQ(v.position.x, 0.0); });
}

TEST(Isosurface, NothingWithoutASignChange) {
    for (const char* f : {"x^2 + 1", "x^2", "0", "sqrt(-1 - x^2)", "-1"}) {
        EXPECT_TRUE(render3d::isosurface(compile(f), {}, 24, 4.8).triangles.empty()) << f;
    }
}

TEST(Isosurface, NonFiniteSamplesLeaveHoles) {
    // The sphere where x >= 0 only; cells touching x < 0 have NaN corners and are skipped.
    Mesh3D half = render3d::isosurface(compile("x^2 + y^2 + z^2 - 4 + 0*sqrt(x)"), {}, 24, 4.8);
    Mesh3D full = render3d::isosurface(compile("x^2 + y^2 + z^2 - 4"), {}, 24, 4.8);
    ASSERT_FALSE(half.triangles.empty());
    EXPECT_LT(half.triangles.size(), full.triangles.size() / 2 + full.triangles.size() / 10);
    for_each_corner(half, [](const Vertex3D& v) { ASSERT_GE(v.position.x, 0.0); });
}

TEST(Isosurface, GyroidIsColouredByHeight) {
    Mesh3D mesh = render3d::isosurface(compile("sin(x)*cos(y) + sin(y)*cos(z) + sin(z)*cos(x)"), {}, 24, 4.8);
    ASSERT_GT(mesh.triangles.size(), 1000u);
    double zmin = 1e9, zmax = -1e9;
    for_each_corner(mesh, [&](const Vertex3D& v) {
        ASSERT_EQ(v.value, v.position.z);
        zmin = std::min(zmin, v.value);
        zmax = std::max(zmax, v.value);
    });
    EXPECT_LT(zmin, -4.0);
    EXPECT_GT(zmax, 4.0);
}

TEST(Isosurface, EveryCornerNormalIsTheGradientAtThatCorner) {
    // Corners are shared between tetrahedra, and the mesher works each point's gradient out once;
    // every corner must still carry exactly the six-probe central difference at its own position.
    // The gyroid passes exactly through grid points (collapsed triangles there), the third
    // function reads theta (so every probe needs its own atan2), and the last has non-finite
    // gradients near its holes (normal (0, 0, 1)).
    struct Case {
        const char* f;
        int R;
        double E;
    };
    for (Case c :
         {Case{"sin(1.35*x)*cos(1.35*y) + sin(1.35*y)*cos(1.35*z) + sin(1.35*z)*cos(1.35*x)", 24, 3.2},
          Case{"(4*x^4 - 4*x^2 + 1) + (4*y^4 - 4*y^2 + 1) + (4*z^4 - 4*z^2 + 1) - 1.65", 17, 1.5},
          Case{"x^2 + y^2 + z^2 - 4 + 0.5*sin(3*theta)", 20, 3.0},
          Case{"x^2 + y^2 + z^2 - 4 + 0*sqrt(1.2 - abs(x))", 12, 3.0}}) {
        const expr::Expr F = compile(c.f);
        expr::EvalVars vars;
        vars.t = 0.7;
        const Mesh3D mesh = render3d::isosurface(F, vars, c.R, c.E);
        ASSERT_GT(mesh.triangles.size(), 100u) << c.f;
        const double h = std::max(0.25 * (2 * c.E / c.R), 1e-4);
        auto at = [&](double x, double y, double z) {
            expr::EvalVars v = vars;
            v.x = x, v.y = y, v.z = z, v.theta = std::atan2(y, x);
            return expr::eval(F, v);
        };
        for_each_corner(mesh, [&](const Vertex3D& v) {
            const Vec3 p = v.position;
            const Vec3 g{at(p.x + h, p.y, p.z) - at(p.x - h, p.y, p.z),
                         at(p.x, p.y + h, p.z) - at(p.x, p.y - h, p.z),
                         at(p.x, p.y, p.z + h) - at(p.x, p.y, p.z - h)};
            const double len = render3d::length(g);
            Vec3 n{0, 0, 1};
            if (std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.z) && len > 1e-12)
                n = {g.x / len, g.y / len, g.z / len};
            ASSERT_TRUE(v.normal.x == n.x && v.normal.y == n.y && v.normal.z == n.z)
                << c.f << " at (" << p.x << ", " << p.y << ", " << p.z << ")";
        });
    }
}

TEST(Isosurface, FillingAReusedMeshGivesAFreshResult) {
    // The per-frame buffers (a mesh kept by the caller, the mesher's own work space) must not leak
    // one surface into the next: a big gyroid, then a small sphere, then nothing at all, at grids
    // that shrink and grow (the work space's padding must follow the grid).
    const expr::Expr gyroid = compile("sin(x)*cos(y) + sin(y)*cos(z) + sin(z)*cos(x)");
    const expr::Expr sphere = compile("x^2 + y^2 + z^2 - 2");
    const expr::Expr positive = compile("x^2 + 1");
    Mesh3D reused;
    reused.segments.push_back({});
    reused.points.push_back({});
    const std::pair<const expr::Expr*, int> builds[] = {
        {&gyroid, 30}, {&sphere, 44}, {&positive, 30}, {&sphere, 9}, {&sphere, 30}};
    for (const auto& [f, cells] : builds) {
        render3d::isosurface_into(reused, *f, {}, cells, 4.8);
        Mesh3D fresh; // built on a new thread, so with a work space of its own
        std::thread([&, f = f, cells = cells] { fresh = render3d::isosurface(*f, {}, cells, 4.8); }).join();
        EXPECT_TRUE(testing_support::same_mesh(fresh, reused)) << cells << " cells";
    }
}

//-----------------------------------------------------------------------------
// Explicit surfaces
//-----------------------------------------------------------------------------

TEST(ExplicitSurface, GridSizeCoverageAndTheta) {
    struct Case {
        int R, n;
    };
    for (Case c : {Case{3, 8}, Case{60, 60}, Case{200, 120}}) {
        Mesh3D mesh = render3d::explicit_surface(compile("theta"), {}, c.R, 4.5);
        ASSERT_EQ(mesh.triangles.size(), 2u * c.n * c.n) << "R = " << c.R;
        double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
        for_each_corner(mesh, [&](const Vertex3D& v) {
            const Vec3 p = v.position;
            ASSERT_EQ(p.z, std::atan2(p.y, p.x));
            ASSERT_EQ(v.value, p.z);
            xmin = std::min(xmin, p.x), xmax = std::max(xmax, p.x);
            ymin = std::min(ymin, p.y), ymax = std::max(ymax, p.y);
        });
        EXPECT_EQ(xmin, -4.5);
        EXPECT_EQ(xmax, 4.5);
        EXPECT_EQ(ymin, -4.5);
        EXPECT_EQ(ymax, 4.5);
    }
}

TEST(ExplicitSurface, HeightsBeyondFourAndAHalfExtentsAreDropped) {
    // Bound 4.5 * 4.5 = 20.25, inclusive.
    struct Case {
        const char* f;
        size_t triangles;
    };
    for (Case c : {Case{"100", 0}, Case{"20.25", 7200}, Case{"-20.25", 7200}, Case{"20.2500001", 0},
                   Case{"sqrt(-1)", 0}}) {
        EXPECT_EQ(render3d::explicit_surface(compile(c.f), {}, 60, 4.5).triangles.size(), c.triangles) << c.f;
    }
}

TEST(ExplicitSurface, SingularitiesLeaveHoles) {
    // 1/(x y) is infinite on the axes (grid lines x = 0 and y = 0 exist for even n) and too tall
    // near them; no triangle touches those samples.
    Mesh3D mesh = render3d::explicit_surface(compile("1/(x*y)"), {}, 60, 4.8);
    ASSERT_GT(mesh.triangles.size(), 0u);
    EXPECT_LT(mesh.triangles.size(), 2u * 60 * 60 - 4u * 60);
    for_each_corner(mesh, [](const Vertex3D& v) {
        ASSERT_NE(v.position.x, 0.0);
        ASSERT_NE(v.position.y, 0.0);
        ASSERT_LE(std::fabs(v.position.z), 4.5 * 4.8);
    });
}

//-----------------------------------------------------------------------------
// Parametric surfaces and curves
//-----------------------------------------------------------------------------

// Surfaces with a restriction end on its boundary: the cells it crosses are clipped, so the rim is
// round (on the circle to a sliver of a step) and the area is the restricted area, not a staircase's.
// The parametric row restricts a flat sheet in (u, v), so the same disc shows its winding too.
TEST(RestrictedSurface, CellsAreCutAlongTheBoundary) {
    struct Case {
        const char* x;
        const char* y;
        const char* z; // a height field when x is empty
        double cx, cy; // centre of the boundary circle of radius 2
        double area;
    };
    const double s5 = std::sqrt(5.0), s17 = std::sqrt(17.0);
    const Case cases[] = {
        {"", "", "x y {x^2 + y^2 < 4}", 0, 0, TAU / 3 * (5 * s5 - 1)},
        {"", "", "x^2 + y^2 {x^2 + y^2 < 4}", 0, 0, PI / 6 * (17 * s17 - 1)},
        {"", "", "{x^2 + y^2 < 4: 1}", 0, 0, 4 * PI},
        {"u", "v", "0 {(u - pi)^2 + (v - pi)^2 < 4}", PI, PI, 4 * PI},
    };
    constexpr int R = 40;
    for (const Case& c : cases) {
        const bool height = c.x[0] == 0;
        const double E = 4.8;
        const Mesh3D mesh = height ? render3d::explicit_surface(compile(c.z), {}, R, E) : param(c.x, c.y, c.z, R);
        const double step = height ? 2 * E / R : TAU / R;
        const size_t grid_points = (R + 1) * (R + 1);
        double total = 0;
        size_t rim = 0;
        for (size_t t = 0; t < mesh.triangles.size(); ++t) {
            total += area(mesh, t);
            const Vec3 a = mesh.corner(t, 0).position, b = mesh.corner(t, 1).position,
                       d = mesh.corner(t, 2).position;
            EXPECT_GT(render3d::cross(b - a, d - a).z, 0) << c.z << ": a triangle turned over";
        }
        std::vector<bool> used(mesh.vertices.size());
        for (const render3d::MeshTriangle& t : mesh.triangles)
            for (uint32_t v : t.v) used[v] = true;
        for (size_t v = 0; v < mesh.vertices.size(); ++v) {
            if (!used[v]) continue;
            const Vec3 p = mesh.vertices[v].position;
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << c.z;
            const double r = std::hypot(p.x - c.cx, p.y - c.cy);
            if (v >= grid_points) {
                ++rim;
                EXPECT_NEAR(r, 2.0, 1e-9 * step) << c.z << " rim vertex " << v;
            } else EXPECT_LT(r, 2.0) << c.z;
        }
        EXPECT_GT(rim, size_t{40}) << c.z;
        EXPECT_NEAR(total / c.area, 1.0, 0.005) << c.z;
    }
}

// The 3D meshers stop at once when their token is pulled before they start (an export cancelled
// early), and build the same mesh as without a token when it is not.
TEST(Cancel, SurfaceMeshersStopWhenAsked) {
    cancel::Token stop, idle;
    stop.request();
    const char* rows[] = {"z = x y {x^2 + y^2 < 4}", "[cos(u) sin(v), sin(u) sin(v), cos(v)]",
                          "cos(x) sin(y) + cos(y) sin(z) + cos(z) sin(x) = 0"};
    for (const char* row : rows) {
        const auto form = expr::classify(row);
        ASSERT_TRUE(expr::is_ok(form)) << row;
        render3d::SurfaceSettings settings;
        const Mesh3D whole = render3d::mesh_for_form(expr::value_of(form), {}, settings);
        ASSERT_GT(whole.triangles.size(), 1000u) << row;
        settings.cancel = &stop;
        EXPECT_TRUE(render3d::mesh_for_form(expr::value_of(form), {}, settings).triangles.empty()) << row;
        settings.cancel = &idle;
        const Mesh3D same = render3d::mesh_for_form(expr::value_of(form), {}, settings);
        ASSERT_EQ(same.triangles.size(), whole.triangles.size()) << row;
        for (size_t i = 0; i < whole.vertices.size(); ++i)
            ASSERT_TRUE(testing_support::same_bits(same.vertices[i].position.z, whole.vertices[i].position.z)) << row << " " << i;
    }
}

TEST(Parametric, TorusIsClosedInBothDirections) {
    Mesh3D mesh = param("(2 + cos(v))*cos(u)", "(2 + cos(v))*sin(u)", "sin(v)", 24);
    ASSERT_EQ(mesh.triangles.size(), 2u * 24 * 24);
    // Corners at the same place (including the two sides of both seams) share one normal, and
    // every normal points across the tube.
    std::map<std::tuple<long, long, long>, Vec3> seen;
    int sign = 0;
    for_each_corner(mesh, [&](const Vertex3D& v) {
        const Vec3 p = v.position, n = v.normal;
        const auto key =
            std::make_tuple(std::lround(p.x * 1e6), std::lround(p.y * 1e6), std::lround(p.z * 1e6));
        auto [it, fresh] = seen.emplace(key, n);
        if (!fresh) {
            ASSERT_NEAR(render3d::length(it->second - n), 0.0, 1e-9) << p.x << " " << p.y << " " << p.z;
        }
        const double ring = std::hypot(p.x, p.y);
        const Vec3 radial{p.x - 2 * p.x / ring, p.y - 2 * p.y / ring, p.z};
        const double along = render3d::dot(n, radial) / render3d::length(radial);
        ASSERT_GT(std::fabs(along), 0.99);
        const int s = along > 0 ? 1 : -1;
        if (sign == 0) sign = s;
        ASSERT_EQ(s, sign);
    });
    EXPECT_EQ(seen.size(), 24u * 24u);
}

TEST(Parametric, SurfaceResolutionIsClampedTo12Through96) {
    struct Case {
        int R, n;
    };
    for (Case c : {Case{3, 12}, Case{60, 60}, Case{500, 96}}) {
        Mesh3D mesh = param("u", "v", "0", c.R, 2.0, 3.0);
        ASSERT_EQ(mesh.triangles.size(), 2u * c.n * c.n) << "R = " << c.R;
        // First cell, in corner order (0,0) (0,1) (1,1) and (0,0) (1,1) (1,0); rows run along v.
        const double du = 2.0 / c.n, dv = 3.0 / c.n;
        EXPECT_NEAR(mesh.corner(0, 1).position.x, du, 1e-12);
        EXPECT_NEAR(mesh.corner(0, 2).position.x, du, 1e-12);
        EXPECT_NEAR(mesh.corner(0, 2).position.y, dv, 1e-12);
        EXPECT_NEAR(mesh.corner(1, 2).position.x, 0.0, 1e-12);
        EXPECT_NEAR(mesh.corner(1, 2).position.y, dv, 1e-12);
        EXPECT_EQ(mesh.corner(mesh.triangles.size() - 1, 1).position.x, 2.0);
        EXPECT_EQ(mesh.corner(mesh.triangles.size() - 1, 1).position.y, 3.0);
    }
}

TEST(Parametric, CurveSegmentsCarryTheParameterFraction) {
    struct Case {
        int R, m;
    };
    for (Case c : {Case{1, 240}, Case{60, 720}, Case{1000, 1600}}) {
        Mesh3D mesh = param("cos(u)", "sin(u)", "u/3", c.R);
        ASSERT_TRUE(mesh.triangles.empty());
        ASSERT_EQ(mesh.segments.size(), static_cast<size_t>(c.m)) << "R = " << c.R;
        ASSERT_EQ(mesh.vertices.size(), static_cast<size_t>(c.m) + 1); // one per sample
        for (int k = 0; k < c.m; ++k) {
            const auto& s = mesh.segments[k];
            ASSERT_EQ(s.value, static_cast<double>(k + 1) / c.m);
            ASSERT_FLOAT_EQ(s.width, 3.2f);
            ASSERT_FALSE(s.highlight);
            ASSERT_EQ(s.a, static_cast<uint32_t>(k));
            ASSERT_EQ(s.b, static_cast<uint32_t>(k + 1));
            ASSERT_EQ(mesh.vertices[s.b].value, s.value);
        }
        EXPECT_NEAR(mesh.vertices[mesh.segments.back().b].position.z, TAU / 3, 1e-12);
    }
}

TEST(Parametric, NonFiniteSamplesBreakTheCurve) {
    // z is NaN for u in (2.5, 3.5): two runs, no segment bridging the gap.
    Mesh3D mesh = param("u", "0", "sqrt(abs(u - 3) - 0.5)", 60);
    ASSERT_GT(mesh.segments.size(), 500u);
    int breaks = 0;
    for (size_t k = 0; k < mesh.segments.size(); ++k) {
        const double a = mesh.vertices[mesh.segments[k].a].position.x,
                     b = mesh.vertices[mesh.segments[k].b].position.x;
        ASSERT_FALSE(a < 2.5 && b > 2.5);
        ASSERT_FALSE(a < 3.5 && b > 3.5);
        if (k > 0 && mesh.segments[k - 1].b != mesh.segments[k].a) ++breaks;
    }
    EXPECT_EQ(breaks, 1);

    EXPECT_TRUE(param("sqrt(-1)", "v", "u", 60).empty());
}

//-----------------------------------------------------------------------------
// Grid mesher
//-----------------------------------------------------------------------------

TEST(TriangulateGrid, MissingPointsRemoveTheirCells) {
    // A flat 2 x 2 cell grid P(i, j) = (j, i, 0); normals (right - left) x (up - down) = +z.
    struct Case {
        int missing; // flat index of the missing point, -1 for none
        size_t triangles;
    };
    for (Case c : {Case{-1, 8}, Case{4, 0}, Case{0, 6}, Case{1, 4}, Case{8, 6}}) {
        std::vector<Vec3> points;
        std::vector<double> values;
        for (int i = 0; i <= 2; ++i) {
            for (int j = 0; j <= 2; ++j) {
                points.push_back({double(j), double(i), 0});
                values.push_back(10.0 * i + j);
            }
        }
        if (c.missing >= 0) points[c.missing] = {std::nan(""), std::nan(""), std::nan("")};
        const Mesh3D mesh = render3d::triangulate_grid(points, values, 2);
        ASSERT_EQ(mesh.triangles.size(), c.triangles) << "missing " << c.missing;
        ASSERT_EQ(mesh.vertices.size(), 9u); // vertex 3 i + j is grid point (i, j)
        for_each_corner(mesh, [](const Vertex3D& v) {
            EXPECT_EQ(v.normal.z, 1.0);
            EXPECT_EQ(v.value, 10.0 * v.position.y + v.position.x);
        });
        if (c.missing == -1) {
            // Corner order of the first cell: (0,0) (0,1) (1,1), then (0,0) (1,1) (1,0).
            EXPECT_EQ(mesh.triangles[0].v, (std::array<uint32_t, 3>{0, 1, 4}));
            EXPECT_EQ(mesh.triangles[1].v, (std::array<uint32_t, 3>{0, 4, 3}));
        }
    }
}

//-----------------------------------------------------------------------------
// Per-equation dispatch
//-----------------------------------------------------------------------------

TEST(MeshForForm, EachFormGoesToItsMesher) {
    enum Kind { Explicit, Iso, Curve, Nothing };
    struct Case {
        const char* text;
        Kind kind;
    };
    const render3d::SurfaceSettings settings; // R 60, voxels 24, E 4.8
    for (Case c : {Case{"x*y/10", Explicit}, Case{"z = x*y/10", Explicit}, Case{"y = x", Explicit},
                   Case{"x + z", Iso}, Case{"x^2 + y^2 + z^2 = 4", Iso}, Case{"x^2 + y^2 + z^2 < 4", Iso},
                   Case{"[cos(u), sin(u), u/3]", Curve}, Case{"[cos(u), sin(u)]", Nothing}}) {
        auto form = expr::classify(c.text);
        ASSERT_TRUE(expr::is_ok(form)) << c.text;
        Mesh3D mesh = render3d::mesh_for_form(expr::value_of(form), {}, settings);
        switch (c.kind) {
        case Explicit:
            EXPECT_EQ(mesh.triangles.size(), 2u * 60 * 60) << c.text;
            break;
        case Iso:
            EXPECT_GT(mesh.triangles.size(), 0u) << c.text;
            EXPECT_NE(mesh.triangles.size(), 2u * 60 * 60) << c.text;
            ASSERT_FALSE(mesh.triangles.empty());
            EXPECT_TRUE(render3d::has_normal(mesh.corner(0, 0)));
            break;
        case Curve:
            EXPECT_EQ(mesh.segments.size(), 720u) << c.text;
            EXPECT_TRUE(mesh.triangles.empty());
            break;
        case Nothing:
            EXPECT_TRUE(mesh.empty()) << c.text;
            break;
        }
    }
}

TEST(MeshForForm, AppendingAddsTheFormsMeshAfterWhatIsThere) {
    // The studio refills one mesh equation by equation: what it held stays first, each form's mesh
    // follows bit for bit, and a refill after clear() (kept capacity and samplers' buffers, a smaller
    // grid) is as fresh as a new mesh.
    const char* texts[] = {"x*y/10", "x^2 + y^2 + z^2 = 4", "[cos(u)*(2 + cos(v)), sin(u)*(2 + cos(v)), sin(v)]",
                           "[cos(u), sin(u), u/3]", "[cos(u), sin(u)]", "sin(x)*cos(y) + sin(y)*cos(z) + sin(z)*cos(x)"};
    Mesh3D first;
    first.vertices.resize(3);
    first.vertices[1].position.y = 7;
    first.triangles.push_back({{0, 1, 2}});
    first.segments.push_back({0, 2, 0, 1, false});
    first.points.push_back({1, 1});
    for (int grid : {60, 24}) {
        render3d::SurfaceSettings settings;
        settings.surface_grid = grid;
        settings.voxel_grid = grid / 2;
        Mesh3D filled = first, expected = first;
        for (const char* text : texts) {
            const auto form = expr::classify(text);
            ASSERT_TRUE(expr::is_ok(form)) << text;
            render3d::append_mesh_for_form(filled, expr::value_of(form), {}, settings);
            expected.append(render3d::mesh_for_form(expr::value_of(form), {}, settings));
            ASSERT_TRUE(testing_support::same_mesh(expected, filled)) << text << ", grid " << grid;
        }
        EXPECT_GT(filled.triangles.size(), 1000u);
        EXPECT_GT(filled.segments.size(), 100u);
        first.clear();
    }
}

TEST(MeshForForm, ReplacingGivesTheFormsMeshWhateverWasThere) {
    // mesh_for_form_into over meshes of every shape (an isosurface writes over old triangles in
    // place, the rest clear first) must give exactly mesh_for_form, with nothing of the old left.
    const char* texts[] = {"sin(x)*cos(y) + sin(y)*cos(z) + sin(z)*cos(x)",
                           "x^2 + y^2 + z^2 = 4",
                           "x*y/10",
                           "[cos(u), sin(u), u/3]",
                           "x^2 + y^2 + z^2 < 1",
                           "[cos(u), sin(u)]",
                           "sin(x)*cos(y) + sin(y)*cos(z) + sin(z)*cos(x)"};
    render3d::SurfaceSettings settings;
    settings.voxel_grid = 30;
    Mesh3D reused;
    reused.segments.push_back({});
    reused.points.push_back({});
    for (const char* text : texts) {
        const auto form = expr::classify(text);
        ASSERT_TRUE(expr::is_ok(form)) << text;
        render3d::mesh_for_form_into(reused, expr::value_of(form), {}, settings);
        ASSERT_TRUE(
            testing_support::same_mesh(render3d::mesh_for_form(expr::value_of(form), {}, settings), reused))
            << text;
    }
}

//-----------------------------------------------------------------------------
// Batched sampling
//-----------------------------------------------------------------------------

TEST(BatchedSampling, ParametricSurfaceVerticesAreScalarValuesAtTheirParameters) {
    // x and y hand back u and v, so each vertex names its own parameters; z must be exactly one
    // evaluation there, with the base variables. Unequal ranges expose u and v trading places.
    const expr::Expr fz = compile("sin(3*u)*cos(2*v) + t*u");
    expr::EvalVars vars;
    vars.t = 0.7;
    const Mesh3D mesh = render3d::parametric(compile("u"), compile("v"), fz, vars, 30, 1.0, 3.0);
    ASSERT_EQ(mesh.triangles.size(), 2u * 30 * 30);
    for_each_corner(mesh, [&](const Vertex3D& vertex) {
        const Vec3 p = vertex.position;
        ASSERT_TRUE(p.x >= 0 && p.x <= 1.0 && p.y >= 0 && p.y <= 3.0) << p.x << " " << p.y;
        expr::EvalVars v = vars;
        v.u = p.x, v.v = p.y;
        ASSERT_EQ(p.z, expr::eval(fz, v)) << p.x << " " << p.y;
    });
}

TEST(BatchedSampling, IsosurfaceSamplesReadThetaAtTheirOwnPoint) {
    // sin(theta - 1) vanishes on the vertical plane through the z axis at angle 1 (it is continuous
    // across theta = ±pi, so the branch cut makes no surface). A field sampled with a wrong theta
    // (the base value, or x and y swapped) puts the surface elsewhere or nowhere.
    expr::EvalVars vars;
    vars.theta = 0.25;
    const double E = 2.0;
    const int R = 16;
    const Mesh3D mesh = render3d::isosurface(compile("sin(theta - 1)"), vars, R, E);
    ASSERT_GT(mesh.triangles.size(), 100u);
    const double cell = 2 * E / R;
    for_each_corner(mesh, [&](const Vertex3D& v) {
        const Vec3 p = v.position;
        ASSERT_LT(std::fabs(-std::sin(1.0) * p.x + std::cos(1.0) * p.y), cell)
            << p.x << " " << p.y << " " << p.z;
    });
}
