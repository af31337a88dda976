// Manifold and complex-surface grids, their per-frame meshes and w-slices are the same bits at any
// thread count.
#include <gtest/gtest.h>

#include <numbers>

#include "common/parallel.h"
#include "common/same_bits.h"
#include "polytope4d/manifold.h"

using testing_support::same_bits;
using testing_support::same_mesh;
using testing_support::THREAD_COUNTS;

namespace {

// Parses the text and records a test failure naming it if parsing fails. It still returns an Expr,
// a default one on error, so build() runs to the end and the comparisons report what differs.
expr::Expr parse_ok(const char* text) {
    auto r = expr::parse(text);
    EXPECT_TRUE(expr::is_ok(r)) << text;
    return expr::is_ok(r) ? expr::value_of(r) : expr::Expr{};
}

// Keeps all four outputs of one build() run together, so a serial run and a parallel run can be
// compared field by field.
struct Built {
    poly4d::ManifoldGrid manifold, complex;
    render3d::Mesh3D manifold_mesh, slice;
};

// Builds every output from the same fixed inputs. The test calls it once under a one-thread limit
// and again at each thread count, so any difference can only come from the thread count.
Built build() {
    constexpr double TAU = 2 * std::numbers::pi;
    expr::EvalVars vars;
    vars.w = 0.3;
    vars.t = 1.1;
    Built b;
    // A Klein bottle with a hole where the square root is undefined, a complex function that reads
    // theta, and the hyper-gyroid slice at export resolution.
    b.manifold = poly4d::sample_manifold(parse_ok("(2 + cos(v))*cos(u)"), parse_ok("(2 + cos(v))*sin(u)"),
                                         parse_ok("sin(v)*cos(u/2) + 0*sqrt(u - 0.5)"),
                                         parse_ok("sin(v)*sin(u/2 + t)"), vars, 84, TAU, TAU);
    // Complex surface over [-2.5, 2.5] at resolution 84, with the real part reading theta.
    b.complex = poly4d::sample_complex(parse_ok("x^2 - y^2 + cos(theta)"), parse_ok("2*x*y"), vars, 84, 2.5);
    poly4d::Rotation4D rotation;
    poly4d::manifold_mesh_into(b.manifold_mesh, b.manifold, rotation);
    const char* slice = "w = sin(x)*cos(y) + sin(y)*cos(z) + sin(z)*cos(x)";
    // The w-slice is classified from the same text that is passed in, with resolution 80, extent
    // 3.0 and a cell cap of 160.
    poly4d::slice_mesh_into(b.slice, slice, expr::classify(slice), vars, 80, 3.0, 160);
    return b;
}

// Checks n and the sample count first, because the loop below indexes both vectors by the same i.
// It then compares all four components of each sample through same_bits and reports the first
// index that differs.
testing::AssertionResult same_grid(const poly4d::ManifoldGrid& a, const poly4d::ManifoldGrid& b) {
    if (a.n != b.n || a.samples.size() != b.samples.size()) return testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < a.samples.size(); ++i) {
        const poly4d::Vec4 &p = a.samples[i], &q = b.samples[i];
        if (!same_bits(p.x, q.x) || !same_bits(p.y, q.y) || !same_bits(p.z, q.z) || !same_bits(p.w, q.w))
            return testing::AssertionFailure() << "sample " << i << " differs";
    }
    return testing::AssertionSuccess();
}

} // namespace

TEST(ParallelMeshing, FourDimensionalMeshesAreTheSameBitsAtEveryThreadCount) {
    Built serial;
    {
        // The limit is scoped to this block, so the serial reference is built at one thread and
        // the limit ends before the loop sets its own.
        const par::ThreadLimit one(1);
        serial = build();
    }
    // Requires large meshes so that bitwise equality is not met trivially by tiny or empty output.
    ASSERT_GT(serial.manifold_mesh.triangles.size(), 10000u);
    ASSERT_GT(serial.slice.triangles.size(), 10000u);
    for (int threads : THREAD_COUNTS) {
        const par::ThreadLimit limit(threads);
        const Built parallel = build();
        EXPECT_TRUE(same_grid(serial.manifold, parallel.manifold)) << threads << " threads";
        EXPECT_TRUE(same_grid(serial.complex, parallel.complex)) << threads << " threads";
        EXPECT_TRUE(same_mesh(serial.manifold_mesh, parallel.manifold_mesh)) << threads << " threads";
        EXPECT_TRUE(same_mesh(serial.slice, parallel.slice)) << threads << " threads";
    }
}
