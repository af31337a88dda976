// Mesh files written by the exporter and read back by the plain readers of mesh_files.h.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "export/mesh_export.h"
#include "export/mesh_files.h"
#include "export/scratch_dir.h"
#include "polytope4d/manifold.h"
#include "render3d/surfaces.h"

using exporter::MeshPart;
using exporter::MeshReport;
using exporter::write_mesh;
using render3d::Mesh3D;
using testing_support::facts;
using testing_support::read_all;
using testing_support::ReadMesh;
using testing_support::ScratchDir;
using testing_support::SolidFacts;

namespace {

constexpr double PI = std::numbers::pi;

expr::Expr compile(const std::string& text) {
    auto r = expr::parse(text);
    EXPECT_TRUE(expr::is_ok(r)) << text;
    return expr::is_ok(r) ? expr::value_of(r) : expr::Expr{};
}

Mesh3D isosurface(const std::string& f, int cells, double extent, expr::EvalVars vars = {}) {
    return render3d::isosurface(compile(f), vars, cells, extent, render3d::ISOSURFACE_EXPORT_MAX_CELLS,
                                render3d::Orientation::AlongGradient);
}

// A genus-2 surface: the tube of radius 0.6 around two unit circles that touch at the origin, as the zero
// set of (distance to the circles in the plane, z) minus the radius. Its solid is a slab in z over the
// points within 0.35 of the circles: its volume is the integral of 2 sqrt(0.35^2 - d^2) over the plane
// (midpoint rule on a fine grid; the integrand is continuous, so this is good to far better than 1 %).
constexpr const char* GENUS2 =
    "sqrt(min(abs(sqrt((x - 1)^2 + y^2) - 1), abs(sqrt((x + 1)^2 + y^2) - 1))^2 + z^2) - 0.6";

double genus2_volume() {
    const int n = 4000;
    const double x0 = -2.7, x1 = 2.7, y0 = -1.7, y1 = 1.7;
    const double dx = (x1 - x0) / n, dy = (y1 - y0) / n;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double x = x0 + (i + 0.5) * dx;
        for (int j = 0; j < n; ++j) {
            const double y = y0 + (j + 0.5) * dy;
            const double d =
                std::min(std::fabs(std::hypot(x - 1, y) - 1), std::fabs(std::hypot(x + 1, y) - 1));
            if (d < 0.6) sum += 2 * std::sqrt(0.6 * 0.6 - d * d);
        }
    }
    return sum * dx * dy;
}

} // namespace

TEST(MeshExport, ClosedSurfacesReadBackAsSolidsFacingOutwards) {
    // Each shape at 40 and 160 cells, in all three formats, parsed back without the exporter's code: a
    // closed 2-manifold (every edge shared by exactly two facets, each running it once each way), nothing
    // degenerate, duplicated or coincident, and the signed volume positive and within 1 % of the solid's.
    struct Shape {
        const char* name;
        std::function<std::vector<MeshPart>(int cells)> parts;
        double volume;
        int euler;
    };
    const expr::Expr sx = compile("2*sin(v)*cos(u)"), sy = compile("2*sin(v)*sin(u)"),
                     sz = compile("2*cos(v)");
    const Shape shapes[] = {
        {"sphere",
         [](int n) {
             return std::vector<MeshPart>{{isosurface("x^2 + y^2 + z^2 - 4", n, 2.5), false}};
         },
         4.0 / 3 * PI * 8, 2},
        {"torus",
         [](int n) {
             return std::vector<MeshPart>{
                 {isosurface("sqrt((sqrt(x^2 + y^2) - 2)^2 + z^2) - 0.75", n, 3.0), false}};
         },
         2 * PI * PI * 2 * 0.5625, 0},
        {"genus-2",
         [](int n) {
             return std::vector<MeshPart>{{isosurface(GENUS2, n, 2.65), false}};
         },
         genus2_volume(), -2},
        // Its seams and poles meet only in the file, and its parameters run it inside out: turned.
        {"parametric sphere",
         [&](int n) {
             return std::vector<MeshPart>{
                 {render3d::parametric(sx, sy, sz, {}, n, 2 * PI, PI, render3d::SURFACE_EXPORT_MAX_CELLS),
                  true}};
         },
         4.0 / 3 * PI * 8, 2},
        {"hypersphere slice",
         [](int n) {
             expr::EvalVars vars;
             vars.w = 0.8;
             const char* text = "x^2 + y^2 + z^2 + w^2 = 4";
             return std::vector<MeshPart>{{poly4d::slice_mesh(text, expr::classify(text), vars, n, 2.6,
                                                              render3d::ISOSURFACE_EXPORT_MAX_CELLS, nullptr,
                                                              render3d::Orientation::AlongGradient),
                                           false}};
         },
         4.0 / 3 * PI * std::pow(3.36, 1.5), 2},
    };
    ScratchDir dir;
    for (const Shape& shape : shapes) {
        for (int cells : {40, 160}) {
            const std::vector<MeshPart> parts = shape.parts(cells);
            for (const char* name : {"m.stl", "m.obj", "m.ply"}) {
                SCOPED_TRACE(testing::Message() << shape.name << " at " << cells << " cells, " << name);
                const auto written = write_mesh(dir / name, parts);
                ASSERT_EQ(written.index(), 0u) << std::get<1>(written);
                const std::string bytes = read_all(dir / name);
                const ReadMesh read = name[2] == 's'   ? testing_support::read_stl(bytes)
                                      : name[2] == 'o' ? testing_support::read_obj(bytes)
                                                       : testing_support::read_ply(bytes);
                ASSERT_TRUE(read.ok);
                const SolidFacts f = facts(read);
                EXPECT_TRUE(f.closed())
                    << f.open_edges << " open and " << f.crowded_edges << " crowded edges";
                EXPECT_EQ(f.misturned_edges, 0u);
                EXPECT_EQ(f.degenerate, 0u);
                EXPECT_EQ(f.duplicate_facets, 0u);
                EXPECT_EQ(f.coincident_vertices, 0u);
                EXPECT_EQ(f.unused_vertices, 0u);
                EXPECT_EQ(f.normals_against, 0u);
                EXPECT_EQ(f.euler(), shape.euler);
                EXPECT_GT(f.volume, 0);
                EXPECT_NEAR(f.volume, shape.volume, 0.01 * shape.volume);
                // The writer's own report agrees with the reader.
                const MeshReport& r = std::get<0>(written);
                EXPECT_TRUE(r.closed);
                EXPECT_EQ(r.triangles, f.triangles);
                EXPECT_NEAR(r.volume, f.volume, 1e-6 * shape.volume);
            }
        }
    }
}

TEST(MeshExport, FieldZerosOnGridPointsLeaveNoCollapsedFacets) {
    // x^2 + y^2 + z^2 = 4 on a grid through (+-2, 0, 0) and its kin: F is exactly 0 at those grid points,
    // where several crossings land on one point and the triangles between them collapse. The file has
    // one vertex there and keeps none of the collapsed triangles.
    const Mesh3D mesh = isosurface("x^2 + y^2 + z^2 - 4", 24, 4.0);
    size_t collapsed = 0;
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        const render3d::Vec3 a = mesh.corner(t, 0).position, b = mesh.corner(t, 1).position,
                             c = mesh.corner(t, 2).position;
        collapsed += render3d::length(render3d::cross(b - a, c - a)) == 0;
    }
    ASSERT_GT(collapsed, 0u) << "the grid should pass through the surface";
    ScratchDir dir;
    const auto written = write_mesh(dir / "s.ply", mesh);
    ASSERT_EQ(written.index(), 0u);
    EXPECT_GE(std::get<0>(written).dropped, collapsed);
    const SolidFacts f = facts(testing_support::read_ply(read_all(dir / "s.ply")));
    EXPECT_TRUE(f.closed());
    EXPECT_EQ(f.degenerate + f.duplicate_facets + f.coincident_vertices + f.misturned_edges, 0u);
    EXPECT_EQ(f.euler(), 2);
}

TEST(MeshExport, OpenSurfacesAreReportedOpen) {
    // A square sheet: its rim edges are used once; its parameters face it up (+z), and it is not turned.
    const Mesh3D sheet = render3d::explicit_surface(compile("0.5"), {}, 10, 2);
    ScratchDir dir;
    const std::vector<MeshPart> parts = {{sheet, true}};
    const auto written = write_mesh(dir / "sheet.stl", parts);
    ASSERT_EQ(written.index(), 0u);
    const MeshReport& r = std::get<0>(written);
    EXPECT_FALSE(r.closed);
    EXPECT_EQ(r.open_edges, 4u * 10);
    const ReadMesh read = testing_support::read_stl(read_all(dir / "sheet.stl"));
    const SolidFacts f = facts(read);
    EXPECT_EQ(f.open_edges, 4u * 10);
    EXPECT_EQ(f.misturned_edges, 0u);
    EXPECT_NEAR(f.area, 16.0, 1e-5);
    const testing_support::Point& a = read.vertices[read.triangles[0][0]];
    const testing_support::Point& b = read.vertices[read.triangles[0][1]];
    const testing_support::Point& c = read.vertices[read.triangles[0][2]];
    EXPECT_GT((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]), 0) << "facing +z";
}

TEST(MeshExport, PlyColoursFollowTheValues) {
    ScratchDir dir;
    auto red_above = [](double z) { return z > 0 ? draw::rgb(255, 0, 0) : draw::rgb(0, 0, 255); };
    const std::vector<MeshPart> parts = {{isosurface("x^2 + y^2 + z^2 - 4", 30, 2.5), false}};
    ASSERT_EQ(write_mesh(dir / "s.ply", parts, red_above).index(), 0u);
    const ReadMesh read = testing_support::read_ply(read_all(dir / "s.ply"));
    ASSERT_TRUE(read.ok);
    for (size_t i = 0; i < read.vertices.size(); ++i) {
        const bool red = read.vertices[i][2] > 0;
        EXPECT_EQ(read.colours[i][0], red ? 255 : 0);
        EXPECT_EQ(read.colours[i][2], red ? 0 : 255);
    }
}

TEST(MeshExport, RefusedRequestsWriteNothing) {
    ScratchDir dir;
    const Mesh3D sphere = isosurface("x^2 + y^2 + z^2 - 4", 20, 2.5);
    const struct {
        std::filesystem::path path;
        Mesh3D mesh;
        std::string message;
    } CASES[] = {
        {dir / "m.3mf", sphere, "unsupported file type '.3mf' (use .stl, .obj or .ply)"},
        {dir / "m.stl", Mesh3D{}, "nothing to export: the scene shows no surface"},
        {dir / "missing" / "m.stl", sphere,
         (dir / "missing" / "m.stl").string() + ": No such file or directory"},
    };
    for (const auto& c : CASES) {
        auto result = write_mesh(c.path, c.mesh);
        ASSERT_EQ(result.index(), 1u) << c.path;
        EXPECT_EQ(std::get<1>(result), c.message);
    }
    EXPECT_TRUE(dir.names().empty());
}
