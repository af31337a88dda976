// 4D manifolds, complex surfaces, w-slices and the w sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "common/same_bits.h"
#include "polytope4d/manifold.h"
#include "polytope4d/polytope.h"

using poly4d::ManifoldGrid;
using poly4d::Vec4;

namespace {

constexpr double TAU = 2 * std::numbers::pi;

expr::Expr parse_ok(const char* text) {
    auto r = expr::parse(text);
    EXPECT_TRUE(expr::is_ok(r)) << text;
    return expr::is_ok(r) ? expr::value_of(r) : expr::Expr{};
}

bool missing(const Vec4& s) {
    return std::isnan(s.x) && std::isnan(s.y) && std::isnan(s.z) && std::isnan(s.w);
}

poly4d::Rotation4D zero_rotation() {
    poly4d::Rotation4D r;
    r.xw = r.yw = r.zw = 0;
    return r;
}

struct Clifford {
    expr::Expr x = parse_ok("1.55*cos(u)"), y = parse_ok("1.55*sin(u)"), z = parse_ok("1.55*cos(v)"),
               w = parse_ok("1.55*sin(v)");
    ManifoldGrid sample(int R) const {
        return poly4d::sample_manifold(x, y, z, w, expr::EvalVars{}, R, TAU, TAU);
    }
};

double normal_gap(const render3d::Vec3& a, const render3d::Vec3& b) { return render3d::length(a - b); }

} // namespace

TEST(SampleManifold, CliffordTorusRowsRunAlongV) {
    Clifford torus;
    ManifoldGrid g = torus.sample(60);
    ASSERT_EQ(g.n, 60);
    ASSERT_EQ(g.samples.size(), 61u * 61u);
    // Row i is v = i/n 2pi, column j is u = j/n 2pi.
    const Vec4& s = g.samples[15 * 61 + 30]; // v = pi/2, u = pi
    EXPECT_NEAR(s.x, -1.55, 1e-12);
    EXPECT_NEAR(s.y, 0.0, 1e-12);
    EXPECT_NEAR(s.z, 0.0, 1e-12);
    EXPECT_NEAR(s.w, 1.55, 1e-12);
    for (const Vec4& p : g.samples) EXPECT_NEAR(p.x * p.x + p.y * p.y, 1.55 * 1.55, 1e-12);
}

TEST(SampleManifold, ResolutionIsClamped) {
    Clifford torus;
    const int cases[][2] = {{0, 8}, {3, 8}, {8, 8}, {40, 40}, {84, 84}, {200, 84}};
    for (const auto& c : cases) {
        ManifoldGrid g = torus.sample(c[0]);
        EXPECT_EQ(g.n, c[1]) << c[0];
        EXPECT_EQ(g.samples.size(), static_cast<size_t>((c[1] + 1) * (c[1] + 1)));
    }
}

TEST(SampleManifold, NonFiniteComponentLeavesAWholeSampleMissing) {
    // sqrt(u - 3) is NaN on the first four columns (u < 3), ln(v) is -inf on row 0.
    expr::Expr x = parse_ok("cos(u)"), y = parse_ok("sqrt(u - 3)"), z = parse_ok("v"), w = parse_ok("ln(v)");
    ManifoldGrid g = poly4d::sample_manifold(x, y, z, w, expr::EvalVars{}, 8, TAU, TAU);
    ASSERT_EQ(g.n, 8);
    for (int i = 0; i <= 8; ++i) {
        for (int j = 0; j <= 8; ++j) {
            const Vec4& s = g.samples[i * 9 + j];
            bool hole = i == 0 || j < 4;
            EXPECT_EQ(missing(s), hole) << i << "," << j;
            if (!hole) {
                EXPECT_TRUE(std::isfinite(s.x + s.y + s.z + s.w));
            }
        }
    }
    // Only cells with all four corners present mesh: rows 1..7 x columns 4..7.
    EXPECT_EQ(poly4d::manifold_mesh(g, poly4d::Rotation4D{}).triangles.size(), 2u * 7u * 4u);
}

TEST(SampleManifold, BaseVariablesReachTheComponents) {
    expr::EvalVars vars;
    vars.a = 2;
    vars.t = 0.5;
    vars.w = 0.8;
    expr::Expr x = parse_ok("a*u"), y = parse_ok("t"), z = parse_ok("w"), w = parse_ok("v");
    ManifoldGrid g = poly4d::sample_manifold(x, y, z, w, vars, 8, 1.0, 3.0);
    const Vec4& s = g.samples[8 * 9 + 8];
    EXPECT_DOUBLE_EQ(s.x, 2.0);
    EXPECT_DOUBLE_EQ(s.y, 0.5);
    EXPECT_DOUBLE_EQ(s.z, 0.8);
    EXPECT_DOUBLE_EQ(s.w, 3.0);
}

TEST(ManifoldMesh, CliffordTorusClosesInBothDirections) {
    Clifford torus;
    ManifoldGrid g = torus.sample(60);
    poly4d::Rotation4D r;
    render3d::Mesh3D mesh = poly4d::manifold_mesh(g, r);
    const int n = 60;
    ASSERT_EQ(mesh.triangles.size(), 7200u);
    EXPECT_TRUE(mesh.segments.empty());
    EXPECT_TRUE(mesh.points.empty());
    for (const render3d::Vertex3D& v : mesh.vertices) EXPECT_TRUE(render3d::has_normal(v));

    // Cell (i, j) emits triangles 2(i n + j) = (P(i,j), P(i,j+1), P(i+1,j+1)) and
    // 2(i n + j) + 1 = (P(i,j), P(i+1,j+1), P(i+1,j)).
    auto corner = [&](int i, int j, int k, int c) -> const render3d::Vertex3D& {
        return mesh.corner(static_cast<size_t>(2 * (i * n + j) + k), c);
    };
    for (int i = 0; i < n; ++i) {
        // P(i, 0) from the first cell of the row, P(i, n) from the last: same point, same normal.
        EXPECT_LT(render3d::length(corner(i, 0, 0, 0).position - corner(i, n - 1, 0, 1).position), 1e-9) << i;
        EXPECT_LT(normal_gap(corner(i, 0, 0, 0).normal, corner(i, n - 1, 0, 1).normal), 1e-9) << i;
        // The first row's P(0, i) and the last row's P(n, i).
        EXPECT_LT(render3d::length(corner(0, i, 0, 0).position - corner(n - 1, i, 1, 2).position), 1e-9) << i;
        EXPECT_LT(normal_gap(corner(0, i, 0, 0).normal, corner(n - 1, i, 1, 2).normal), 1e-9) << i;
    }

    // Values are the rotated w of the samples.
    poly4d::Projected4 p = poly4d::rotate_project(r, g.samples[61 + 1]);
    EXPECT_EQ(corner(0, 0, 0, 2).value, p.w);
    EXPECT_EQ(corner(0, 0, 0, 2).position.y, p.q.y);
}

TEST(ManifoldMesh, EmptyGridsGiveEmptyMeshes) {
    EXPECT_TRUE(poly4d::manifold_mesh(ManifoldGrid{}, poly4d::Rotation4D{}).empty());
    ManifoldGrid no_samples;
    no_samples.n = 8;
    EXPECT_TRUE(poly4d::manifold_mesh(no_samples, poly4d::Rotation4D{}).empty());
    // A full grid of holes.
    expr::Expr nan = parse_ok("sqrt(-1)");
    ManifoldGrid holes = poly4d::sample_manifold(nan, nan, nan, nan, expr::EvalVars{}, 10, TAU, TAU);
    EXPECT_EQ(holes.n, 10);
    EXPECT_TRUE(poly4d::manifold_mesh(holes, poly4d::Rotation4D{}).empty());
}

TEST(FrameMesh, FillingInPlaceReplacesTheLastFrame) {
    // The 4D view keeps one mesh across frames and refills it every frame, whichever object it
    // shows; nothing of the previous frame may survive, and the result is the fresh mesh's.
    using testing_support::same_mesh;
    Clifford torus;
    ManifoldGrid grid = torus.sample(30);
    grid.samples[40] = Vec4{NAN, NAN, NAN, NAN};
    const poly4d::Polytope4D cell24 = poly4d::build_polytope(2, 1.3, 0);
    poly4d::Rotation4D r;
    render3d::Mesh3D frame;

    poly4d::polytope_mesh_into(frame, cell24, r, true, true);
    EXPECT_TRUE(same_mesh(frame, poly4d::polytope_mesh(cell24, r, true, true)));
    poly4d::manifold_mesh_into(frame, grid, r);
    EXPECT_TRUE(same_mesh(frame, poly4d::manifold_mesh(grid, r)));
    EXPECT_EQ(frame.triangles.size(), 2u * 30 * 30 - 8u); // the hole takes its four cells
    r.xw += 0.3;
    poly4d::polytope_mesh_into(frame, cell24, r, false, true);
    EXPECT_TRUE(same_mesh(frame, poly4d::polytope_mesh(cell24, r, false, true)));
    EXPECT_TRUE(frame.triangles.empty());
    poly4d::manifold_mesh_into(frame, ManifoldGrid{}, r);
    EXPECT_TRUE(frame.empty());
}

TEST(SampleComplex, GridOverTheSquareWithOutOfRangeHoles) {
    // n = 8 over [-3, 3]: x = -3, -2.25, ..., 3; the cap is 4.5 E = 13.5.
    const double E = 3.0;
    expr::Expr re = parse_ok("x"), im = parse_ok("6*y");
    ManifoldGrid g = poly4d::sample_complex(re, im, expr::EvalVars{}, 2, E);
    ASSERT_EQ(g.n, 8);
    ASSERT_EQ(g.samples.size(), 81u);
    for (int i = 0; i <= 8; ++i) {
        double y = i / 8.0 * 2 * E - E;
        for (int j = 0; j <= 8; ++j) {
            double x = j / 8.0 * 2 * E - E;
            const Vec4& s = g.samples[i * 9 + j];
            if (std::fabs(6 * y) > 13.5) {
                EXPECT_TRUE(missing(s)) << i << "," << j;
                continue;
            }
            ASSERT_FALSE(missing(s)) << i << "," << j;
            EXPECT_DOUBLE_EQ(s.x, x);
            EXPECT_DOUBLE_EQ(s.y, y);
            EXPECT_DOUBLE_EQ(s.z, x);
            EXPECT_DOUBLE_EQ(s.w, 6 * y);
        }
    }
    // |6y| = 13.5 sits exactly on the cap (y = -2.25) and stays; |6y| = 18 goes.
    EXPECT_FALSE(missing(g.samples[1 * 9]));
    EXPECT_TRUE(missing(g.samples[0]));

    // The real part is capped as well, and non-finite values are holes.
    ManifoldGrid r = poly4d::sample_complex(parse_ok("5*x"), parse_ok("sqrt(x)"), expr::EvalVars{}, 8, E);
    EXPECT_TRUE(missing(r.samples[4 * 9 + 0]));  // x = -3: sqrt NaN
    EXPECT_FALSE(missing(r.samples[4 * 9 + 4])); // x = 0
    EXPECT_TRUE(missing(r.samples[4 * 9 + 8]));  // x = 3: re = 15 > 13.5
}

TEST(SampleComplex, ThetaIsTheArgumentOfTheSample) {
    ManifoldGrid g = poly4d::sample_complex(parse_ok("theta"), parse_ok("r"), expr::EvalVars{}, 8, 2.0);
    for (const Vec4& s : g.samples) {
        EXPECT_DOUBLE_EQ(s.z, std::atan2(s.y, s.x));
        EXPECT_NEAR(s.w, std::hypot(s.x, s.y), 1e-12);
    }
    // At zero rotation the colour value is Im f.
    render3d::Mesh3D mesh = poly4d::manifold_mesh(g, zero_rotation());
    ASSERT_EQ(mesh.triangles.size(), 128u);
    EXPECT_DOUBLE_EQ(mesh.corner(0, 0).value, g.samples[0].w);
    EXPECT_DOUBLE_EQ(mesh.corner(0, 1).value, g.samples[1].w);
}

namespace {

// Distances of all slice vertices from the origin, as (min, max).
std::pair<double, double> radius_range(const render3d::Mesh3D& mesh) {
    double lo = 1e300, hi = 0;
    for (const auto& t : mesh.triangles) {
        for (uint32_t v : t.v) {
            lo = std::min(lo, render3d::length(mesh.vertices[v].position));
            hi = std::max(hi, render3d::length(mesh.vertices[v].position));
        }
    }
    return {lo, hi};
}

expr::Result<expr::EquationForm> hand_form(expr::FormKind kind, const char* e0) {
    expr::EquationForm f;
    f.kind = kind;
    f.exprs[0] = parse_ok(e0);
    return f;
}

} // namespace

TEST(SliceMesh, CrossSectionsOfHyperspheresAndParaboloids) {
    struct Case {
        const char* text;
        double w0, radius;
    };
    // The ExplicitW forms rebuild rhs - w from the text; the rest use their stored expression.
    const Case cases[] = {
        {"w = x^2 + y^2 + z^2", 0.8, std::sqrt(0.8)},
        {"f(x,y,z) = x^2 + y^2 + z^2", 1.5, std::sqrt(1.5)},
        {"W = x^2 + y^2 + z^2 + 0*t", 2.0, std::sqrt(2.0)},
        {"x^2 + y^2 + z^2 + w^2 = 4", 1.2, 1.6},
        {"x^2 + y^2 + z^2 + w^2 <= 4", -1.2, 1.6},
        {"x^2 + y^2 + z^2 + w^2 - 4", 0.0, 2.0},
    };
    for (const Case& c : cases) {
        auto form = expr::classify(c.text);
        ASSERT_TRUE(expr::is_ok(form)) << c.text;
        expr::EvalVars vars;
        vars.w = c.w0;
        render3d::Mesh3D mesh = poly4d::slice_mesh(c.text, form, vars, 22, 2.6);
        ASSERT_GT(mesh.triangles.size(), 100u) << c.text;
        auto [lo, hi] = radius_range(mesh);
        EXPECT_GT(lo, c.radius * 0.95) << c.text; // chords of a convex zero set lie inside it
        EXPECT_LT(hi, c.radius * 1.01) << c.text;
    }
}

// A cancelled export hands its token to the samplers and the slice: asked to stop before they start,
// they sample nothing, so the export is not kept waiting; with a token nobody pulls, the mesh is the
// one built without a token, bit for bit.
TEST(Cancel, ManifoldSamplersAndSlicesStopWhenAsked) {
    cancel::Token stop, idle;
    stop.request();
    const Clifford c;
    const expr::Expr re = parse_ok("x^2 - y^2"), im = parse_ok("2*x*y");
    const auto form = expr::classify("x^2 + y^2 + z^2 + w^2 = 4");
    auto manifold = [&](const cancel::Token* t) {
        return poly4d::manifold_mesh(poly4d::sample_manifold(c.x, c.y, c.z, c.w, {}, 40, TAU, TAU, 84, t),
                                     zero_rotation());
    };
    auto complex = [&](const cancel::Token* t) {
        return poly4d::manifold_mesh(poly4d::sample_complex(re, im, {}, 40, 2.0, 84, t), zero_rotation());
    };
    auto slice = [&](const cancel::Token* t) {
        return poly4d::slice_mesh("x^2 + y^2 + z^2 + w^2 = 4", form, {}, 30, 2.6, 44, nullptr,
                                  render3d::Orientation::Table, t);
    };
    for (const auto& mesher : {std::function<render3d::Mesh3D(const cancel::Token*)>(manifold),
                               std::function<render3d::Mesh3D(const cancel::Token*)>(complex),
                               std::function<render3d::Mesh3D(const cancel::Token*)>(slice)}) {
        const render3d::Mesh3D whole = mesher(nullptr);
        ASSERT_GT(whole.triangles.size(), 1000u);
        EXPECT_TRUE(mesher(&stop).triangles.empty());
        const render3d::Mesh3D same = mesher(&idle);
        ASSERT_EQ(same.triangles.size(), whole.triangles.size());
        for (size_t i = 0; i < whole.vertices.size(); ++i)
            ASSERT_TRUE(testing_support::same_bits(same.vertices[i].position.x, whole.vertices[i].position.x)) << i;
    }
}

TEST(SliceMesh, UnsupportedFormsAndBadTextGiveNothing) {
    expr::EvalVars vars;
    vars.w = 0.8;
    auto sphere = hand_form(expr::FormKind::ExplicitW, "x^2 + y^2 + z^2");
    // Only the text between the first and second '=' counts for ExplicitW.
    EXPECT_FALSE(poly4d::slice_mesh("w = x^2 + y^2 + z^2 = 9", sphere, vars, 16, 2.6).empty());
    // No '=' means rhs 0: F = -w has no zero at w = 0.8.
    EXPECT_TRUE(poly4d::slice_mesh("x^2 + y^2 + z^2", sphere, vars, 16, 2.6).empty());
    // "(x^2 + ) - w" does not parse.
    EXPECT_TRUE(poly4d::slice_mesh("w = x^2 + ", sphere, vars, 16, 2.6).empty());

    expr::EquationForm curve;
    curve.kind = expr::FormKind::Parametric3;
    curve.exprs = {parse_ok("x^2 + y^2 + z^2 - 1"), parse_ok("u"), parse_ok("v")};
    EXPECT_TRUE(poly4d::slice_mesh("[x^2 + y^2 + z^2 - 1, u, v]", curve, vars, 16, 2.6).empty());
    curve.kind = expr::FormKind::Parametric2;
    EXPECT_TRUE(poly4d::slice_mesh("[x^2 + y^2 + z^2 - 1, u]", curve, vars, 16, 2.6).empty());
    expr::Result<expr::EquationForm> error = std::string("empty equation");
    EXPECT_TRUE(poly4d::slice_mesh("", error, vars, 16, 2.6).empty());

    // The other single-expression forms slice their stored expression whatever the text says.
    for (auto kind : {expr::FormKind::Expression, expr::FormKind::ExplicitY, expr::FormKind::ExplicitZ,
                      expr::FormKind::Polar, expr::FormKind::Implicit, expr::FormKind::Inequality}) {
        auto form = hand_form(kind, "x^2 + y^2 + z^2 - 1");
        EXPECT_FALSE(poly4d::slice_mesh("", form, vars, 16, 2.6).empty()) << static_cast<int>(kind);
    }
}

TEST(SweepW, BouncesBetweenTheBoundsAtOnePointOneFivePerSecond) {
    const double dt = 1.0 / 600.0;
    double w = 0.8, dir = 1.0, time = 0.0;
    while (dir > 0) {
        poly4d::sweep_w(w, dir, 2.6, dt);
        time += dt;
        ASSERT_LT(time, 10.0);
    }
    EXPECT_EQ(w, 2.6);
    EXPECT_NEAR(time, 1.8 / 1.15, 2 * dt); // about 1.57 s
    double turned = time;
    while (dir < 0) {
        poly4d::sweep_w(w, dir, 2.6, dt);
        time += dt;
        ASSERT_LT(time, 20.0);
    }
    EXPECT_EQ(w, -2.6);
    EXPECT_NEAR(time - turned, 5.2 / 1.15, 2 * dt); // about 4.52 s

    // A long step clamps to the bound instead of overshooting.
    w = 2.5;
    dir = 1.0;
    poly4d::sweep_w(w, dir, 2.6, 0.05 * 10);
    EXPECT_EQ(w, 2.6);
    EXPECT_EQ(dir, -1.0);
    poly4d::sweep_w(w, dir, 2.6, 0.05);
    EXPECT_DOUBLE_EQ(w, 2.6 - 1.15 * 0.05);
    EXPECT_EQ(dir, -1.0);
}
