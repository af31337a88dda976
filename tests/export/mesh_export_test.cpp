#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "export/mesh_export.h"
#include "export/scratch_dir.h"
#include "render3d/surfaces.h"

using exporter::MeshReport;
using exporter::write_mesh;
using render3d::Mesh3D;
using render3d::MeshTriangle;
using render3d::Vec3;
using testing_support::read_all;
using testing_support::ScratchDir;

namespace {

constexpr double PI = 3.141592653589793;

expr::Expr compile(const std::string& text) {
    auto r = expr::parse(text);
    EXPECT_TRUE(expr::is_ok(r)) << text;
    return expr::is_ok(r) ? expr::value_of(r) : expr::Expr{};
}

Mesh3D sphere() { return render3d::isosurface(compile("x^2 + y^2 + z^2 - 4"), {}, 44, 2.5); }

Mesh3D torus() {
    return render3d::parametric(compile("(2 + cos(v)) * cos(u)"), compile("(2 + cos(v)) * sin(u)"),
                                compile("sin(v)"), {}, 48, 2 * PI, 2 * PI);
}

MeshReport report_of(const Mesh3D& m) { return exporter::inspect(exporter::weld(m)); }

template <class T>
T take(const std::string& bytes, size_t& at) {
    T v{};
    if (at + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + at, sizeof v);
    at += sizeof v;
    return v;
}

// Binary STL back into a triangle soup; empty when the size does not match the count.
Mesh3D read_stl(const std::string& bytes) {
    Mesh3D m;
    size_t at = 80;
    const uint32_t count = take<uint32_t>(bytes, at);
    if (bytes.size() != 84 + size_t(count) * 50) return m;
    for (uint32_t i = 0; i < count; ++i) {
        MeshTriangle t;
        at += 12; // facet normal
        for (Vec3& p : t.positions) {
            p.x = take<float>(bytes, at);
            p.y = take<float>(bytes, at);
            p.z = take<float>(bytes, at);
        }
        at += 2;
        m.triangles.push_back(t);
    }
    return m;
}

struct PlyVertex {
    Vec3 p;
    uint8_t rgb[3];
};

// The binary PLY this exporter writes, back into a soup plus its vertex table.
Mesh3D read_ply(const std::string& bytes, std::vector<PlyVertex>& vertices) {
    Mesh3D m;
    const size_t end = bytes.find("end_header\n");
    if (end == std::string::npos) return m;
    std::istringstream header(bytes.substr(0, end));
    std::string line;
    size_t nv = 0, nf = 0;
    while (std::getline(header, line)) {
        std::sscanf(line.c_str(), "element vertex %zu", &nv);
        std::sscanf(line.c_str(), "element face %zu", &nf);
    }
    size_t at = end + 11;
    if (bytes.size() != at + nv * 15 + nf * 13) return m;
    for (size_t i = 0; i < nv; ++i) {
        PlyVertex v;
        v.p.x = take<float>(bytes, at);
        v.p.y = take<float>(bytes, at);
        v.p.z = take<float>(bytes, at);
        for (uint8_t& c : v.rgb) c = take<uint8_t>(bytes, at);
        vertices.push_back(v);
    }
    for (size_t i = 0; i < nf; ++i) {
        if (take<uint8_t>(bytes, at) != 3) return {};
        MeshTriangle t;
        for (Vec3& p : t.positions) p = vertices.at(size_t(take<int32_t>(bytes, at))).p;
        m.triangles.push_back(t);
    }
    return m;
}

} // namespace

TEST(MeshExport, SphereAndTorusAreClosedWithTheRightArea) {
    const MeshReport s = report_of(sphere());
    EXPECT_TRUE(s.closed) << s.open_edges << " open, " << s.crowded_edges << " crowded";
    EXPECT_NEAR(s.area, 16 * PI, 0.01 * 16 * PI);
    EXPECT_EQ(s.triangles, sphere().triangles.size());
    // Euler characteristic of a sphere: V - E + F = 2 with E = 3F / 2.
    EXPECT_EQ(int64_t(s.vertices) - int64_t(s.triangles) / 2, 2);

    // The parametric grid's seams (u = 0 and 2 pi, v likewise) meet only after welding.
    const MeshReport t = report_of(torus());
    EXPECT_TRUE(t.closed) << t.open_edges << " open, " << t.crowded_edges << " crowded";
    EXPECT_EQ(int64_t(t.vertices) - int64_t(t.triangles) / 2, 0) << "a torus has Euler characteristic 0";
    EXPECT_NEAR(t.area, 4 * PI * PI * 2, 0.01 * 8 * PI * PI);
}

TEST(MeshExport, OpenAndDegenerateMeshesAreReported) {
    // A square sheet: its rim edges are used once.
    const Mesh3D sheet = render3d::explicit_surface(compile("x * y / 10"), {}, 10, 2);
    const MeshReport r = report_of(sheet);
    EXPECT_FALSE(r.closed);
    EXPECT_EQ(r.open_edges, 4u * 10);
    // Corners nearer than the tolerance collapse; the sliver disappears and is counted.
    Mesh3D soup;
    soup.triangles.push_back({false, {}, {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}, {}});
    soup.triangles.push_back({false, {}, {Vec3{0, 0, 0}, Vec3{1e-12, 0, 0}, Vec3{0, 1, 0}}, {}});
    size_t dropped = 0;
    const exporter::IndexedMesh welded = exporter::weld(soup, &dropped);
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(welded.positions.size(), 3u);
}

TEST(MeshExport, BinaryFilesReadBackAsTheSameClosedSurface) {
    ScratchDir dir;
    const Mesh3D mesh = sphere();
    auto red_above = [](double z) { return z > 0 ? draw::rgb(255, 0, 0) : draw::rgb(0, 0, 255); };
    for (const char* name : {"sphere.stl", "sphere.ply", "sphere.obj"}) {
        auto result = write_mesh(dir / name, mesh, red_above);
        ASSERT_EQ(result.index(), 0u) << std::get<1>(result);
        EXPECT_TRUE(std::get<0>(result).closed) << name;
    }
    const MeshReport expected = report_of(mesh);

    const MeshReport stl = report_of(read_stl(read_all(dir / "sphere.stl")));
    EXPECT_EQ(stl.triangles, expected.triangles);
    EXPECT_EQ(stl.vertices, expected.vertices);
    EXPECT_TRUE(stl.closed);
    EXPECT_NEAR(stl.area, expected.area, 1e-4);

    std::vector<PlyVertex> vertices;
    const MeshReport ply = report_of(read_ply(read_all(dir / "sphere.ply"), vertices));
    EXPECT_EQ(ply.triangles, expected.triangles);
    EXPECT_EQ(vertices.size(), expected.vertices) << "one PLY vertex per welded vertex";
    EXPECT_TRUE(ply.closed);
    for (const PlyVertex& v : vertices) {
        if (std::fabs(v.p.z) < 0.2) continue; // welded values average near the equator
        const bool red = v.p.z > 0;
        EXPECT_EQ(v.rgb[0], red ? 255 : 0);
        EXPECT_EQ(v.rgb[2], red ? 0 : 255);
    }

    // OBJ: every face refers to existing vertices and normals, 1-based.
    std::istringstream obj(read_all(dir / "sphere.obj"));
    std::string line;
    size_t v = 0, vn = 0, f = 0;
    bool in_range = true;
    while (std::getline(obj, line)) {
        unsigned a, na, b, nb, c, nc;
        if (line.rfind("v ", 0) == 0) ++v;
        if (line.rfind("vn ", 0) == 0) ++vn;
        if (std::sscanf(line.c_str(), "f %u//%u %u//%u %u//%u", &a, &na, &b, &nb, &c, &nc) == 6) {
            ++f;
            in_range = in_range && std::min({a, b, c}) >= 1 && std::max({a, b, c}) <= v &&
                       std::min({na, nb, nc}) >= 1 && std::max({na, nb, nc}) <= vn;
        }
    }
    EXPECT_EQ(v, expected.vertices);
    EXPECT_EQ(f, expected.triangles);
    EXPECT_GT(vn, 0u);
    EXPECT_TRUE(in_range);
}

TEST(MeshExport, RefusedRequestsWriteNothing) {
    ScratchDir dir;
    const struct {
        std::filesystem::path path;
        Mesh3D mesh;
        const char* message;
    } CASES[] = {
        {dir / "m.3mf", sphere(), "unsupported file type '.3mf' (use .stl, .obj or .ply)"},
        {dir / "m.stl", Mesh3D{}, "nothing to export: the scene shows no surface"},
        {dir / "missing" / "m.stl", sphere(), "No such file or directory"},
    };
    for (const auto& c : CASES) {
        auto result = write_mesh(c.path, c.mesh);
        ASSERT_EQ(result.index(), 1u) << c.path;
        EXPECT_EQ(std::get<1>(result), c.message);
    }
    EXPECT_TRUE(dir.names().empty());
}
