// Marching-squares contours, saddles, dashed strict boundaries and inequality fills.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "common/recording_painter.h"
#include "plot2d/contours.h"
#include "plot_fixture.h"

using namespace plot2d;
using plot2d_test::CANVAS;
using plot2d_test::form_of;
using testing_support::RecordingPainter;

namespace {

constexpr double PI = std::numbers::pi;
const double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr draw::Rgba SKY = draw::rgb(56, 189, 248);

// A unit cell from (0, 0) to (1, 1) with the given corner values.
SampleGrid unit_cell(double bl, double br, double tr, double tl) {
    SampleGrid g;
    // A single cell has (1 + 1)·(1 + 1) = 4 corner values.
    g.cols = g.rows = 1;
    g.dx = g.dy = 1;
    // The arguments go around the cell as BL, BR, TR, TL, so TL is stored before TR.
    g.values = {bl, br, tl, tr}; // bottom grid row first, x fastest
    return g;
}

using Seg = std::array<double, 4>;

// Segments with their endpoints in a canonical order, sorted, for order-free comparison.
std::vector<Seg> canonical(std::vector<Seg> segs) {
    for (Seg& s : segs)
        if (std::make_pair(s[2], s[3]) < std::make_pair(s[0], s[1])) s = {s[2], s[3], s[0], s[1]};
    std::sort(segs.begin(), segs.end());
    return segs;
}

double polygon_area(std::span<const Vec2d> poly) {
    // Shoelace formula: the signed area is positive for a counter-clockwise polygon.
    double twice = 0;
    for (size_t k = 0; k < poly.size(); ++k) {
        const Vec2d& a = poly[k];
        const Vec2d& b = poly[(k + 1) % poly.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return 0.5 * twice;
}

double mesh_area(const FillMesh& m) {
    double sum = 0;
    for (size_t k = 0; k + 2 < m.indices.size(); k += 3) {
        const draw::Vec2f a = m.vertices[m.indices[k]].pos, b = m.vertices[m.indices[k + 1]].pos,
                         c = m.vertices[m.indices[k + 2]].pos;
        // Triangle areas are taken as absolute values in screen pixels, so the winding does not
        // matter. The callers divide by 72² to get world units.
        sum += 0.5 * std::fabs((double(b.x) - a.x) * (double(c.y) - a.y) -
                               (double(c.x) - a.x) * (double(b.y) - a.y));
    }
    return sum;
}

} // namespace

TEST(GridSizes, FollowTheCanvasAspect) {
    struct Case {
        float w, h;
        int fill_rows, contour_rows;
    };
    const Case cases[] = {
        {800, 600, 102, 108},  {1000, 1000, 136, 144}, {1400, 300, 68, 68}, // wide: the minimum
        {300, 1000, 136, 148},                                              // tall: the maxima
        {0, 0, 68, 68},        {0, 500, 136, 148},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fill_grid_size(c.w, c.h).cols, 136);
        EXPECT_EQ(fill_grid_size(c.w, c.h).rows, c.fill_rows) << c.w << " x " << c.h;
        EXPECT_EQ(contour_grid_size(c.w, c.h).cols, 144);
        EXPECT_EQ(contour_grid_size(c.w, c.h).rows, c.contour_rows) << c.w << " x " << c.h;
    }
}

TEST(GridSizes, GrowWithThePicturesPixelsPerCanvasUnit) {
    // An export at k times the canvas samples k times finer: columns, rows and their bounds times k;
    // density 1 (the screen) and below keep the screen's grid.
    struct Case {
        float w, h, density;
        GridSize fill, contour;
    };
    const Case cases[] = {
        {800, 600, 2, {272, 204}, {288, 216}},
        {1400, 300, 2, {272, 136}, {288, 136}}, // the minimum rows, doubled
        {300, 1000, 3, {408, 408}, {432, 444}}, // the maxima, tripled
        {800, 600, 0.5f, {136, 102}, {144, 108}},
        {800, 600, std::nanf(""), {136, 102}, {144, 108}},
    };
    for (const Case& c : cases) {
        const GridSize fill = fill_grid_size(c.w, c.h, c.density), contour = contour_grid_size(c.w, c.h, c.density);
        EXPECT_EQ(fill.cols, c.fill.cols) << c.density;
        EXPECT_EQ(fill.rows, c.fill.rows) << c.w << " x " << c.h << " at " << c.density;
        EXPECT_EQ(contour.cols, c.contour.cols) << c.density;
        EXPECT_EQ(contour.rows, c.contour.rows) << c.w << " x " << c.h << " at " << c.density;
    }
}

TEST(MarchingSquares, SingleCellCasesAndSaddles) {
    struct Case {
        const char* name;
        std::array<double, 4> corners; // BL, BR, TR, TL
        const char* centre;            // F evaluated at the centre of a saddle
        std::vector<Seg> expected;
    };
    // Each segment's endpoints are edge midpoints, because the corner values ±1 interpolate to ½.
    const Seg left_top{0, .5, .5, 1}, bottom_right{.5, 0, 1, .5}, left_bottom{0, .5, .5, 0},
        right_top{1, .5, .5, 1};
    const Case cases[] = {
        {"5, centre with BL", {1, -1, 1, -1}, "1", {left_top, bottom_right}},
        {"5, centre against BL", {1, -1, 1, -1}, "-1", {left_bottom, right_top}},
        {"5, NaN centre counts negative", {1, -1, 1, -1}, "sqrt(-1)", {left_bottom, right_top}},
        {"10, centre with BL", {-1, 1, -1, 1}, "-1", {left_top, bottom_right}},
        {"10, NaN centre counts negative", {-1, 1, -1, 1}, "sqrt(-1)", {left_top, bottom_right}},
        {"10, centre against BL", {-1, 1, -1, 1}, "1", {left_bottom, right_top}},
        {"6: bottom to top", {-1, 1, 1, -1}, "0", {{.5, 0, .5, 1}}},
        {"9: bottom to top", {1, -3, -3, 1}, "0", {{.25, 0, .25, 1}}},
        {"exact zero counts as non-negative", {0, -1, -1, -1}, "0", {{0, 0, 0, 0}}},
        {"all non-negative", {0, 0, 0, 0}, "0", {}},
        {"NaN corner", {1, -1, NaN, -1}, "0", {}},
    };
    for (const Case& c : cases) {
        const SampleGrid g = unit_cell(c.corners[0], c.corners[1], c.corners[2], c.corners[3]);
        const expr::EquationForm centre = form_of(c.centre);
        std::vector<Seg> got;
        // The corners are made up, not F's: a centre defined nowhere (sqrt(-1)) has an empty enclosure,
        // which the mend of false crossings would read as a gap across every edge. The saddle rule is
        // the subject here, so those cases march without the mend.
        const bool nowhere = std::isnan(expr::eval(centre.expr(), expr::EvalVars{}));
        march_squares(
            g, centre.expr(), expr::EvalVars{}, false,
            [&](Vec2d a, Vec2d b) { got.push_back({a.x, a.y, b.x, b.y}); }, !nowhere);
        EXPECT_EQ(canonical(got), canonical(c.expected)) << c.name;
    }
}

TEST(InsidePolygons, CellPiecesAndTheirAreas) {
    using R = expr::Relation;
    struct Case {
        const char* name;
        R relation;
        std::array<double, 4> corners; // BL, BR, TR, TL
        size_t vertices;
        double area;
    };
    const Case cases[] = {
        {"all inside", R::LessEqual, {-1, -1, -1, -1}, 4, 1},
        {"one corner", R::LessEqual, {-1, 1, 1, 1}, 3, 0.125},
        {"three corners", R::LessEqual, {1, -1, -1, -1}, 5, 0.875},
        {"alternating", R::LessEqual, {-1, 1, -1, 1}, 6, 0.75},
        {"none", R::LessEqual, {1, 1, 1, 1}, 0, 0},
        {"NaN corner", R::LessEqual, {-1, -1, NaN, -1}, 0, 0},
        {"zero is not strictly less", R::Less, {0, 0, 0, 0}, 0, 0},
        {"zero satisfies <=", R::LessEqual, {0, 0, 0, 0}, 4, 1},
        {"greater", R::Greater, {1, 1, 1, 1}, 4, 1},
        {"greater-equal, one corner", R::GreaterEqual, {-1, -1, 0, -1}, 3, 0},
    };
    for (const Case& c : cases) {
        const SampleGrid g = unit_cell(c.corners[0], c.corners[1], c.corners[2], c.corners[3]);
        size_t vertices = 0;
        double area = 0;
        // The third argument is the cell row, here row 0 of the single cell.
        inside_row(g, c.relation, 0, [&](std::span<const Vec2d> poly) {
            vertices = poly.size();
            area = polygon_area(poly);
        });
        EXPECT_EQ(vertices, c.vertices) << c.name;
        EXPECT_NEAR(area, c.area, 1e-12) << c.name; // counter-clockwise: positive
    }
}

TEST(ImplicitContour, CircleOfRadiusTwoIsClosedAndOnTheCircle) {
    const Plane plane = plot2d_test::default_plane();
    const expr::EquationForm form = form_of("x^2 + y^2 = 4");
    RecordingPainter p;
    paint_contour(p, Row{&form, SKY}, expr::EvalVars{}, plane);
    ASSERT_FALSE(p.lines.empty());

    const GridSize size = contour_grid_size(800, 600);
    const double cell =
        std::hypot((plane.xmax - plane.xmin) / size.cols, (plane.ymax - plane.ymin) / size.rows);
    std::array<bool, 36> covered{};
    for (const auto& l : p.lines) {
        EXPECT_EQ(l.width, 2.3f);
        EXPECT_EQ(l.color, SKY);
        for (draw::Vec2f s : {l.a, l.b}) {
            Vec2d w = plane.to_world(s);
            // Every endpoint must lie within a tenth of a cell diagonal of radius 2.
            EXPECT_NEAR(plot2d_test::dist(w.x, w.y), 2, 0.1 * cell);
            double angle = std::atan2(w.y, w.x) + PI;
            // The angle is in [0, 2π]. The cap at bin 35 catches an angle of exactly 2π. Filling
            // all 36 ten-degree bins shows the contour goes all the way around.
            covered[std::min(35, static_cast<int>(angle / (2 * PI) * 36))] = true;
        }
    }
    EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](bool b) { return b; }));
}

TEST(ImplicitContour, VerticalLineOneSegmentPerCellRow) {
    const Plane plane = plot2d_test::default_plane();
    const expr::EquationForm form = form_of("x = 3");
    SampleGrid grid;
    const GridSize size = contour_grid_size(800, 600);
    sample_grid(form.expr(), expr::EvalVars{}, plane, size, grid);
    int count = 0;
    double length = 0;
    // F = x − 3 is linear in x, so the interpolated crossings fall on x = 3 to within rounding.
    march_squares(grid, form.expr(), expr::EvalVars{}, false, [&](Vec2d a, Vec2d b) {
        EXPECT_NEAR(a.x, 3, 1e-9);
        EXPECT_NEAR(b.x, 3, 1e-9);
        length += std::fabs(b.y - a.y);
        ++count;
    });
    // Each cell row is crossed exactly once, and the segments together span the full view height.
    EXPECT_EQ(count, size.rows);
    EXPECT_NEAR(length, plane.ymax - plane.ymin, 1e-9);
}

TEST(InequalityFill, DiscAreaWithinOnePercent) {
    const Plane plane = plot2d_test::default_plane();
    // All three forms describe the disc of radius 3, including the one with the relation written
    // in reverse. Its area is 9π ≈ 28.27.
    for (const char* text : {"x^2 + y^2 <= 9", "x^2 + y^2 < 9", "9 > x^2 + y^2"}) {
        const expr::EquationForm form = form_of(text);
        SampleGrid grid;
        sample_grid(form.expr(), expr::EvalVars{}, plane, fill_grid_size(800, 600), grid);
        FillMesh mesh;
        build_fill_mesh(grid, form.relation, draw::rgb(232, 121, 249), plane, mesh);
        ASSERT_FALSE(mesh.indices.empty());
        // The fill uses the row colour at alpha 38.
        for (const auto& v : mesh.vertices) EXPECT_EQ(v.color, draw::rgba(232, 121, 249, 38));
        const double area = mesh_area(mesh) / (72.0 * 72.0);
        EXPECT_NEAR(area, 9 * PI, 0.01 * 9 * PI) << text;
    }
}

TEST(InequalityFill, NaNCellsStayEmpty) {
    const Plane plane = plot2d_test::default_plane();
    const expr::EquationForm form = form_of("sqrt(x) > y");
    SampleGrid grid;
    // sqrt(x) is NaN for x < 0, so cells with a NaN corner produce no polygon.
    sample_grid(form.expr(), expr::EvalVars{}, plane, fill_grid_size(800, 600), grid);
    bool any = false;
    for (int i = 0; i < grid.rows; ++i)
        inside_row(grid, form.relation, i, [&](std::span<const Vec2d> poly) {
            any = true;
            for (const Vec2d& q : poly) EXPECT_GE(q.x, -1e-12);
        });
    EXPECT_TRUE(any);

    RecordingPainter p;
    paint_contour(p, Row{&form, SKY}, expr::EvalVars{}, plane);
    ASSERT_FALSE(p.lines.empty());
    for (const auto& l : p.lines) {
        // Boundary lines are compared with a looser 1e-4, allowing for the round trip through
        // float screen points.
        EXPECT_GE(plane.to_world(l.a).x, -1e-4);
        EXPECT_GE(plane.to_world(l.b).x, -1e-4);
    }
}

TEST(InequalityBoundary, StrictIsDashedInTwoByTwoBlocksAndDimmed) {
    const Plane plane = plot2d_test::default_plane();
    const GridSize size = contour_grid_size(800, 600);
    const double dx = (plane.xmax - plane.xmin) / size.cols, dy = (plane.ymax - plane.ymin) / size.rows;
    // The segment's midpoint gives its cell (j, i). Cells are grouped into 2×2 blocks, and the
    // blocks alternate in a checkerboard.
    auto odd_block = [&](const testing_support::RecLine& l) {
        Vec2d a = plane.to_world(l.a), b = plane.to_world(l.b);
        int j = static_cast<int>(std::floor((0.5 * (a.x + b.x) - plane.xmin) / dx));
        int i = static_cast<int>(std::floor((0.5 * (a.y + b.y) - plane.ymin) / dy));
        return ((j / 2 + i / 2) & 1) != 0;
    };

    const expr::EquationForm strict = form_of("x^2 + y^2 < 9"), solid = form_of("x^2 + y^2 <= 9");
    RecordingPainter dashed, full;
    paint_contour(dashed, Row{&strict, SKY}, expr::EvalVars{}, plane);
    paint_contour(full, Row{&solid, SKY}, expr::EvalVars{}, plane);
    ASSERT_FALSE(dashed.lines.empty());

    for (const auto& l : dashed.lines) {
        EXPECT_EQ(l.width, 1.8f);
        // A strict boundary is thinner at 1.8 px and uses a darker, translucent shade instead of
        // the row colour.
        EXPECT_EQ(l.color, draw::rgba(42, 142, 186, 191));
        EXPECT_FALSE(odd_block(l));
        Vec2d w = plane.to_world(l.a);
        EXPECT_NEAR(plot2d_test::dist(w.x, w.y), 3, 0.05);
    }
    int full_odd = 0;
    for (const auto& l : full.lines) {
        EXPECT_EQ(l.width, 2.3f);
        EXPECT_EQ(l.color, SKY);
        full_odd += odd_block(l);
    }
    EXPECT_GT(full_odd, 0);
    // The dashed set equals the solid set minus its segments in odd blocks.
    EXPECT_EQ(dashed.lines.size() + full_odd, full.lines.size());
}

TEST(SampleGrid, EveryValueIsTheScalarValueAtItsCorner) {
    // The grid is evaluated in one batch; each corner must still get exactly one evaluation's value
    // with its own x, y, theta = atan2(y, x) and r, and the base variables (its theta must not leak
    // in). The sizes leave partial evaluation blocks at the end.
    const Plane plane = plot2d_test::default_plane();
    const expr::EquationForm form = form_of("x*y - sin(2*theta) + 0.1*r + t = 0");
    expr::EvalVars base;
    base.t = 0.7;
    // This θ must be overwritten at each corner. A grid value that used 5.0 would fail the exact
    // comparison.
    base.theta = 5.0;
    for (GridSize size : {GridSize{7, 5}, GridSize{136, 102}, contour_grid_size(800, 600)}) {
        SampleGrid grid;
        sample_grid(form.expr(), base, plane, size, grid);
        // The grid holds (cols + 1)·(rows + 1) corner values, for example 8·6 = 48 for 7×5.
        ASSERT_EQ(grid.values.size(), static_cast<size_t>((size.cols + 1) * (size.rows + 1)));
        for (int i = 0; i <= size.rows; ++i) {
            for (int j = 0; j <= size.cols; ++j) {
                expr::EvalVars v = base;
                v.x = grid.x(j);
                v.y = grid.y(i);
                // Only x, y and θ are set here. t keeps its base value of 0.7.
                v.theta = std::atan2(v.y, v.x);
                const double want = expr::eval(form.expr(), v);
                // The comparison is exact, so batched evaluation must give each corner the same
                // value that a single scalar evaluation gives.
                ASSERT_TRUE(grid.at(i, j) == want)
                    << size.cols << "x" << size.rows << " at " << i << "," << j;
            }
        }
    }
}
