// Exports of the studio's work through app::run_export: meshes read back, CSV samples, animations and the
// failures that must leave no file behind.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/catalog.h"
#include "app/edits.h"
#include "app/studio_export.h"
#include "export/mesh_files.h"
#include "export/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

class ExportDir {
public:
    ExportDir() {
        char pattern[] = "/tmp/zorvane-export-XXXXXX";
        path_ = mkdtemp(pattern) ? pattern : "";
    }
    ~ExportDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Every name in the folder, to show nothing partial was left.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
        return out;
    }

private:
    std::string path_;
};

doc::Document document_of(const char* preset, std::optional<std::string> row3d = std::nullopt) {
    app::StartupOptions options;
    options.preset_id = preset;
    app::Studio s(options);
    if (row3d) {
        while (s.eqs3d.size() > 1) app::remove_equation(s, app::List::Space3D, 1);
        app::set_equation_text(s, app::List::Space3D, 0, *row3d);
    }
    return app::capture_document(s);
}

doc::Document document_4d(const char* preset) {
    doc::Document d = document_of(preset);
    d.mode = 2;
    return d;
}

using testing_support::read_all;

TEST(StudioExport, ScenesAreWrittenAsClosedOutwardSolids) {
    // Read back by the plain readers: surfaces closed where the shape is (the sphere and the slice along
    // +grad F, the grids turned outwards), curves as tubes and polytopes as struts, spheres and slabs:
    // every edge shared by two facets running it both ways, the volume positive.
    struct Case {
        const char* name;
        doc::Document document;
        std::optional<int> resolution;
        size_t triangles; // 0: not checked
        long euler;
        double volume; // 0: only positive
    };
    const Case cases[] = {
        {"sphere.stl", document_of("gyroid", "x^2 + y^2 + z^2 = 4"), 64, 0, 2, 4.0 / 3 * M_PI * 8},
        {"torus.obj", document_of("gyroid", "[(2 + cos(v))*cos(u), (2 + cos(v))*sin(u), sin(v)]"),
         std::nullopt, 2u * 60 * 60, 0, 2 * M_PI * M_PI * 2},
        // Beyond the view's 96 cells for parametric surfaces and 84 for manifolds.
        {"torus300.ply", document_of("gyroid", "[(2 + cos(v))*cos(u), (2 + cos(v))*sin(u), sin(v)]"), 300,
         2u * 300 * 300, 0, 2 * M_PI * M_PI * 2},
        {"clifford.stl", document_4d("clifford-torus"), std::nullopt, 2u * 60 * 60, 0, 0},
        {"clifford200.stl", document_4d("clifford-torus"), 200, 2u * 200 * 200, 0, 0},
        {"slice.obj", document_4d("hypersphere-slice"), std::nullopt, 0, 2, 0},
        {"trefoil.stl", document_of("trefoil-knot"), std::nullopt, 0, 0, 0},
        // Tesseract: 32 struts, 16 vertex spheres, 24 square slabs; each a sphere's topology.
        {"tesseract.ply", document_4d("tesseract"), std::nullopt, 0, 2 * (32 + 16 + 24), 0},
    };
    ExportDir dir;
    for (const Case& c : cases) {
        app::ExportRequest r;
        r.path = dir.file(c.name);
        r.resolution = c.resolution;
        std::string summary;
        ASSERT_EQ(app::run_export(c.document, r, {}, &summary), std::nullopt) << c.name;
        const std::string bytes = read_all(r.path);
        const std::string ext = fs::path(c.name).extension();
        const testing_support::ReadMesh m = ext == ".stl"   ? testing_support::read_stl(bytes)
                                            : ext == ".obj" ? testing_support::read_obj(bytes)
                                                            : testing_support::read_ply(bytes);
        ASSERT_TRUE(m.ok) << c.name;
        const testing_support::SolidFacts f = testing_support::facts(m);
        EXPECT_TRUE(f.closed()) << c.name << ": " << f.open_edges << " open, " << f.crowded_edges
                                << " crowded";
        EXPECT_EQ(f.misturned_edges + f.degenerate + f.duplicate_facets + f.coincident_vertices, 0u)
            << c.name;
        EXPECT_EQ(f.euler(), c.euler) << c.name;
        if (c.triangles) {
            EXPECT_EQ(f.triangles, c.triangles) << c.name;
        }
        EXPECT_GT(f.volume, 0) << c.name;
        if (c.volume > 0) {
            EXPECT_NEAR(f.volume, c.volume, 0.01 * c.volume) << c.name;
        }
        // One line says what was written.
        EXPECT_EQ(summary,
                  fmt::format("{}: {} triangles, closed, volume {:.6g}", r.path, f.triangles, f.volume))
            << c.name;
    }
}

TEST(StudioExport, MeshResolutionsOutsideTheSceneLimitAreRefused) {
    // Isosurfaces and w-slices go to 160 cells; the refusal names the limit, and the command line exits
    // with status 2 before writing anything. A polytope's tubes follow the resolution.
    ExportDir dir;
    app::ExportRequest r;
    r.path = dir.file("g.stl");
    r.resolution = 161;
    EXPECT_EQ(app::run_export(document_of("gyroid"), r),
              "the mesh resolution 161 is above 160, the most for isosurfaces and w-slices");
    EXPECT_EQ(app::run_export(document_4d("hyper-gyroid"), r),
              "the mesh resolution 161 is above 160, the most for isosurfaces and w-slices");
    app::StartupOptions options;
    options.preset_id = "gyroid";
    options.dimension = app::Dimension::Space3D;
    options.export_path = r.path;
    options.export_resolution = 200;
    EXPECT_EQ(app::run_command_line_export(options), 2);
    EXPECT_TRUE(dir.names().empty());

    // Explicit surfaces and polytopes take the export limit of 400.
    options.preset_id = "sinc-ripple";
    options.export_resolution = 400;
    EXPECT_EQ(app::run_command_line_export(options), 0);
    EXPECT_EQ(testing_support::read_stl(read_all(r.path)).triangles.size(), 2u * 400 * 400);
    // So do complex surfaces (84 cells on screen).
    r.resolution = 400;
    ASSERT_EQ(app::run_export(document_4d("riemann-z2"), r), std::nullopt);
    EXPECT_EQ(testing_support::read_stl(read_all(r.path)).triangles.size(), 2u * 400 * 400);
    size_t previous = 0;
    for (int resolution : {16, 64}) {
        r.resolution = resolution;
        ASSERT_EQ(app::run_export(document_4d("tesseract"), r), std::nullopt);
        const size_t triangles = testing_support::read_stl(read_all(r.path)).triangles.size();
        EXPECT_GT(triangles, 3 * previous) << resolution;
        previous = triangles;
    }
}

TEST(StudioExport, CsvSamplesAreExactAndBreakAtPoles) {
    ExportDir dir;
    app::StartupOptions options;
    options.preset_id = "wave-packet";
    app::Studio s(options);
    app::set_equation_text(s, app::List::Plane2D, 0, "y = x^2");
    app::set_equation_text(s, app::List::Plane2D, 1, "y = tan(x)");
    app::remove_equation(s, app::List::Plane2D, 2);
    app::ExportRequest r;
    r.path = dir.file("rows.csv");
    ASSERT_EQ(app::run_export(app::capture_document(s), r), std::nullopt);

    std::ifstream in(r.path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "row,piece,x,y");
    size_t parabola = 0;
    int tan_pieces = 0;
    while (std::getline(in, line)) {
        int row = 0, piece = 0;
        double x = 0, y = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d,%lf,%lf", &row, &piece, &x, &y), 4) << line;
        if (row == 1) {
            ++parabola;
            EXPECT_EQ(y, x * x) << line; // %.17g reads back to the sampled doubles
        } else {
            tan_pieces = std::max(tan_pieces, piece + 1);
        }
    }
    EXPECT_GT(parabola, 400u);
    // 1600 px at 72 px/unit shows x from -11.1 to 11.1: seven poles of tan, so at least eight pieces.
    EXPECT_GE(tan_pieces, 8);
}

TEST(StudioExport, AnimationsHaveTheRequestedFramesAndSize) {
    ExportDir dir;
    app::ExportRequest r;
    r.width = 160;
    r.height = 100;
    r.fps = 10;
    r.duration = 0.6;
    r.path = dir.file("frames/");
    int reported = 0;
    ASSERT_EQ(app::run_export(document_of("wave-packet"), r, [&](int done, int total) {
                  reported = total;
                  return done >= 0;
              }),
              std::nullopt);
    EXPECT_EQ(reported, 6);
    size_t pngs = 0;
    for (const auto& e : fs::directory_iterator(dir.file("frames"))) pngs += e.path().extension() == ".png";
    EXPECT_EQ(pngs, 6u);

    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is not installed";
    r.path = dir.file("wave.mp4");
    ASSERT_EQ(app::run_export(document_of("wave-packet"), r), std::nullopt);
    const std::string probe = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=width,height,nb_read_frames -of csv=p=0 " + r.path + " > " + dir.file("probe.txt");
    ASSERT_EQ(std::system(probe.c_str()), 0);
    std::ifstream probe_out(dir.file("probe.txt"));
    std::string fields;
    std::getline(probe_out, fields);
    EXPECT_EQ(fields, "160,100,6");
}

TEST(StudioExport, FailuresSayWhyAndLeaveNoFile) {
    ExportDir dir;
    const doc::Document d = document_of("gyroid");
    struct Case {
        std::string path;
        int width;
        std::string message; // the start of the reason
    };
    fs::create_directory(dir.file("folder.svg"));
    std::ofstream(dir.file("plain")) << "x";
    const Case cases[] = {
        {dir.file("a.bmp"), 100, "unknown file type '.bmp'"},
        {dir.file("noext"), 100, "the file name has no extension"},
        {dir.file("a.svg"), 0, "the size must be between"},
        {dir.file("missing/a.svg"), 100, ""},
        {dir.file("plain/a.png"), 100, ""},
        {dir.file("folder.svg"), 100, ""},
        {dir.file("flat.csv"), 100, "CSV export needs the 2D plane"},
    };
    for (const Case& c : cases) {
        app::ExportRequest r;
        r.path = c.path;
        r.width = c.width;
        r.height = 100;
        const auto error = app::run_export(d, r);
        ASSERT_TRUE(error.has_value()) << c.path;
        EXPECT_EQ(error->rfind(c.message, 0), 0u) << *error;
    }
    // No ffmpeg on the path: the error names the package and nothing is written.
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    fs::create_directory(dir.file("empty"));
    setenv("PATH", dir.file("empty").c_str(), 1);
    app::ExportRequest r;
    r.path = dir.file("anim.gif");
    r.width = 64;
    r.height = 48;
    const auto error = app::run_export(d, r);
    setenv("PATH", saved_path.c_str(), 1);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("install the Debian package 'ffmpeg'"), std::string::npos) << *error;
    // A cancelled export removes what it wrote.
    r.path = dir.file("cancelled/");
    EXPECT_TRUE(app::run_export(d, r, [](int done, int) { return done < 3; }).has_value());
    for (const std::string& name : dir.names()) EXPECT_TRUE(name == "folder.svg" || name == "plain" || name == "empty") << name;
}

} // namespace
