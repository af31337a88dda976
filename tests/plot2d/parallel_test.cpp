// The contour and fill grids give the same samples, segments and fill meshes, bit for bit and in
// the same order, at any thread count.
#include <gtest/gtest.h>

#include <vector>

#include "common/parallel.h"
#include "common/same_bits.h"
#include "plot2d/contours.h"
#include "plot_fixture.h"

using namespace plot2d;
using testing_support::same_bits;
using testing_support::THREAD_COUNTS;

namespace {

struct Built {
    SampleGrid grid;
    std::vector<double> segments; // x0 y0 x1 y1 per segment, in emission order
    FillMesh fill;
};

Built build(const expr::EquationForm& form, const Plane& plane) {
    expr::EvalVars vars;
    vars.t = 0.8;
    Built b;
    sample_grid(form.expr(), vars, plane, contour_grid_size(plane.rect.width(), plane.rect.height()), b.grid);
    march_squares(b.grid, form.expr(), vars, false, [&](Vec2d p, Vec2d q) {
        b.segments.insert(b.segments.end(), {p.x, p.y, q.x, q.y});
    });
    build_fill_mesh(b.grid, expr::Relation::Less, draw::rgb(56, 189, 248), plane, b.fill);
    return b;
}

} // namespace

TEST(ParallelGrids, ContoursAndFillsAreTheSameBitsAtEveryThreadCount) {
    // Many saddles (the centre is evaluated per cell), a hole where sqrt is undefined, theta and t.
    const expr::EquationForm form =
        plot2d_test::form_of("sin(3*x)*cos(3*y) + 0.2*cos(theta + t) + 0*sqrt(x + 3) < 0");
    const Plane plane = plot2d_test::default_plane();
    Built serial;
    {
        const par::ThreadLimit one(1);
        serial = build(form, plane);
    }
    ASSERT_GT(serial.segments.size(), 4000u);
    ASSERT_GT(serial.fill.indices.size(), 4000u);
    // The grids are small: repeated builds give the pool's threads time to wake up and take pieces.
    for (int threads : THREAD_COUNTS) {
      const par::ThreadLimit limit(threads);
      for (int repeat = 0; repeat < 20; ++repeat) {
        const Built parallel = build(form, plane);
        ASSERT_EQ(parallel.grid.values.size(), serial.grid.values.size());
        for (size_t i = 0; i < serial.grid.values.size(); ++i)
            ASSERT_TRUE(same_bits(serial.grid.values[i], parallel.grid.values[i])) << "sample " << i;
        ASSERT_EQ(parallel.segments.size(), serial.segments.size()) << threads << " threads";
        for (size_t i = 0; i < serial.segments.size(); ++i)
            ASSERT_TRUE(same_bits(serial.segments[i], parallel.segments[i])) << "segment value " << i;
        ASSERT_EQ(parallel.fill.indices, serial.fill.indices) << threads << " threads";
        ASSERT_EQ(parallel.fill.vertices.size(), serial.fill.vertices.size());
        for (size_t i = 0; i < serial.fill.vertices.size(); ++i) {
            const draw::MeshVertex &a = serial.fill.vertices[i], &b = parallel.fill.vertices[i];
            ASSERT_TRUE(a.pos.x == b.pos.x && a.pos.y == b.pos.y) << "vertex " << i;
        }
      }
    }
}
