// The 3D meshers give the same mesh, bit for bit, at any thread count; ZORVANE_THREADS sets the count;
// the isosurface sweep's weighted split of rows between threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/parallel.h"
#include "common/same_bits.h"
#include "render3d/surfaces.h"

using render3d::Mesh3D;
using testing_support::same_mesh;
using testing_support::THREAD_COUNTS;

namespace {

expr::Expr compile(const std::string& text) {
    auto r = expr::parse(text);
    EXPECT_TRUE(expr::is_ok(r)) << text;
    return expr::is_ok(r) ? expr::value_of(r) : expr::Expr{};
}

} // namespace

TEST(ParallelMeshing, IsosurfacesAreTheSameBitsAtEveryThreadCount) {
    // A gyroid through exact grid zeros, a surface with holes where sqrt is undefined and one that
    // reads theta and t; fine grids (export resolution included) so every thread gets many rows.
    struct Case {
        const char* f;
        int R, max_cells;
        double E;
    };
    expr::EvalVars vars;
    vars.t = 0.4;
    for (Case c : {Case{"sin(1.35*x)*cos(1.35*y) + sin(1.35*y)*cos(1.35*z) + sin(1.35*z)*cos(1.35*x)", 44, 44, 3.2},
                   Case{"x^2 + y^2 + z^2 - 4 + 0*sqrt(1.2 - abs(x))", 36, 44, 3.0},
                   Case{"x^2 + y^2 + z^2 - 4 + 0.5*sin(3*theta + t)", 90, 160, 3.0}}) {
        const expr::Expr F = compile(c.f);
        Mesh3D serial;
        {
            const par::ThreadLimit one(1);
            serial = render3d::isosurface(F, vars, c.R, c.E, c.max_cells);
        }
        ASSERT_GT(serial.triangles.size(), 1000u) << c.f;
        for (int threads : THREAD_COUNTS) {
            const par::ThreadLimit limit(threads);
            // Twice: the second build reuses the mesh and the mesher's work space.
            Mesh3D reused = render3d::isosurface(compile("x^2 + y^2 + z^2 - 1"), vars, 20, 3.0);
            render3d::isosurface_into(reused, F, vars, c.R, c.E, c.max_cells);
            EXPECT_TRUE(same_mesh(serial, reused)) << c.f << " at " << threads << " threads";
        }
    }
}

TEST(ParallelMeshing, SurfacesAreTheSameBitsAtEveryThreadCount) {
    const expr::Expr ripple = compile("3*sin(sqrt(x^2 + y^2))/(sqrt(x^2 + y^2)) + 0*sqrt(y + 3)");
    const expr::Expr tx = compile("(2 + cos(v))*cos(u)"), ty = compile("(2 + cos(v))*sin(u)"), tz = compile("sin(v)");
    auto build = [&] {
        Mesh3D m = render3d::explicit_surface(ripple, {}, 300, 4.8, render3d::SURFACE_EXPORT_MAX_CELLS);
        m.append(render3d::parametric(tx, ty, tz, {}, 96, 6.283185307179586, 6.283185307179586));
        return m;
    };
    Mesh3D serial;
    {
        const par::ThreadLimit one(1);
        serial = build();
    }
    ASSERT_GT(serial.triangles.size(), 2u * 300 * 200);
    for (int threads : THREAD_COUNTS) {
        const par::ThreadLimit limit(threads);
        EXPECT_TRUE(same_mesh(serial, build())) << threads << " threads";
    }
}

TEST(ParallelMeshing, ZorvaneThreadsSetsTheThreadCount) {
    // Only positive whole numbers count; anything else means every hardware thread.
    const int hardware = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    struct Case {
        const char* value;
        int threads;
    };
    const par::ThreadLimit restore(par::max_threads());
    for (Case c : {Case{"1", 1}, Case{"3", 3}, Case{"12", 12}, Case{"0", hardware}, Case{"-2", hardware},
                   Case{"2x", hardware}, Case{"", hardware}}) {
        setenv("ZORVANE_THREADS", c.value, 1);
        par::set_max_threads(0);
        EXPECT_EQ(par::max_threads(), c.threads) << "ZORVANE_THREADS=" << c.value;
    }
    unsetenv("ZORVANE_THREADS");
    par::set_max_threads(0);
    EXPECT_EQ(par::max_threads(), hardware);
}

namespace {

using Parts = std::vector<std::pair<size_t, size_t>>;

// The parts par::for_parts hands out, in index order.
template <class Weight> Parts parts_of(size_t count, const Weight& weight) {
    std::mutex lock;
    Parts got;
    par::for_parts(count, weight, [&](size_t a, size_t b) {
        const std::lock_guard guard(lock);
        got.emplace_back(a, b);
    });
    std::sort(got.begin(), got.end());
    return got;
}

} // namespace

TEST(ParallelParts, OneContiguousPartPerThreadSplitByWeight) {
    // Each case: index count, threads, the weights, and the parts expected.
    struct Case {
        size_t count;
        int threads;
        std::vector<size_t> weights; // empty: every index weighs 1
        Parts parts;
    };
    const std::vector<size_t> last_heavy = {0, 0, 0, 0, 0, 0, 0, 1000};
    const std::vector<size_t> first_heavy = {1000, 1, 1, 1, 1, 1};
    const Case cases[] = {
        {10, 1, {}, {{0, 10}}},
        {10, 2, {}, {{0, 5}, {5, 10}}},
        {9, 3, {}, {{0, 3}, {3, 6}, {6, 9}}},
        {3, 7, {}, {{0, 1}, {1, 2}, {2, 3}}},          // fewer indices than threads
        {8, 2, last_heavy, {{0, 7}, {7, 8}}},          // the heavy index alone
        {6, 3, first_heavy, {{0, 1}, {1, 2}, {2, 6}}}, // every part keeps at least one index
        {6, 2, {0, 0, 0, 0, 0, 0}, {{0, 3}, {3, 6}}},  // no weight at all: split evenly
    };
    for (const Case& c : cases) {
        const par::ThreadLimit limit(c.threads);
        const Parts got =
            parts_of(c.count, [&](size_t i) { return c.weights.empty() ? size_t{1} : c.weights[i]; });
        EXPECT_EQ(got, c.parts) << c.count << " indices, " << c.threads << " threads";
    }

    // More threads than parts can have bounds: at most 256 parts, still covering every index once.
    const par::ThreadLimit many(300);
    const Parts got = parts_of(1000, [](size_t) { return size_t{1}; });
    ASSERT_EQ(got.size(), 256u);
    for (size_t q = 0; q < got.size(); ++q) {
        EXPECT_EQ(got[q].first, q == 0 ? 0 : got[q - 1].second) << "part " << q;
        EXPECT_LT(got[q].first, got[q].second) << "part " << q;
    }
    EXPECT_EQ(got.back().second, 1000u);
}
