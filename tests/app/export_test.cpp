// Exports of the studio's work through app::run_export: meshes read back, CSV samples, animations and the
// failures that must leave no file behind.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/catalog.h"
#include "app/cli.h"
#include "app/edits.h"
#include "app/session.h"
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
        while (s.model.eqs3d.size() > 1) app::remove_equation(s, app::List::Space3D, 1);
        app::set_equation_text(s, app::List::Space3D, 0, *row3d);
    }
    return app::document_of(s);
}

// A binary STL read back: its triangles as corner positions.
doc::Document document_4d(const char* preset) {
    doc::Document d = document_of(preset);
    d.model.dimension = app::Dimension::Hyper4D;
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
        const app::ExportOutcome out = app::run_export(c.document, r);
        ASSERT_EQ(out.error, std::nullopt) << c.name;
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
        EXPECT_EQ(out.summary, fmt::format("{} triangles, closed, volume {:.6g}", f.triangles, f.volume))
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
    EXPECT_EQ(app::run_export(document_of("gyroid"), r).error,
              "the mesh resolution 161 is above 160, the most for isosurfaces and w-slices");
    EXPECT_EQ(app::run_export(document_4d("hyper-gyroid"), r).error,
              "the mesh resolution 161 is above 160, the most for isosurfaces and w-slices");
    app::StartupOptions options;
    options.preset_id = "gyroid";
    options.dimension = app::Dimension::Space3D;
    options.export_path = r.path;
    options.export_request.resolution = 200;
    EXPECT_EQ(app::run_command_line_export(options), 2);
    EXPECT_TRUE(dir.names().empty());

    // Explicit surfaces and polytopes take the export limit of 400.
    options.preset_id = "sinc-ripple";
    options.export_request.resolution = 400;
    EXPECT_EQ(app::run_command_line_export(options), 0);
    EXPECT_EQ(testing_support::read_stl(read_all(r.path)).triangles.size(), 2u * 400 * 400);
    // So do complex surfaces (84 cells on screen).
    r.resolution = 400;
    ASSERT_EQ(app::run_export(document_4d("riemann-z2"), r).error, std::nullopt);
    EXPECT_EQ(testing_support::read_stl(read_all(r.path)).triangles.size(), 2u * 400 * 400);
    size_t previous = 0;
    for (int resolution : {16, 64}) {
        r.resolution = resolution;
        ASSERT_EQ(app::run_export(document_4d("tesseract"), r).error, std::nullopt);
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
    app::set_equation_text(s, app::List::Plane2D, 2, "y = x/8 {x > 0.3}");
    app::ExportRequest r;
    r.path = dir.file("rows.csv");
    ASSERT_EQ(app::run_export(app::document_of(s), r).error, std::nullopt);

    std::ifstream in(r.path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "row,piece,x,y");
    size_t parabola = 0;
    int tan_pieces = 0;
    double restricted_from = INFINITY;
    while (std::getline(in, line)) {
        int row = 0, piece = 0;
        double x = 0, y = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d,%lf,%lf", &row, &piece, &x, &y), 4) << line;
        if (row == 1) {
            ++parabola;
            EXPECT_EQ(y, x * x) << line; // %.17g reads back to the sampled doubles
        } else if (row == 2) {
            tan_pieces = std::max(tan_pieces, piece + 1);
        } else {
            restricted_from = std::min(restricted_from, x);
        }
    }
    // The restricted row starts at its boundary (the samples are 22.2/3200 apart), on its defined side.
    EXPECT_GT(restricted_from, 0.3);
    EXPECT_LT(restricted_from - 0.3, 1e-12 * 22.2);
    EXPECT_GT(parabola, 400u);
    // 1600 x 1000 px show the reference canvas (1060 x 790) widened to 1264 x 790 units: at 72 units per 1,
    // x from -8.8 to 8.8, six poles of tan, so seven pieces.
    EXPECT_EQ(tan_pieces, 7);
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
              }).error,
              std::nullopt);
    EXPECT_EQ(reported, 6);
    size_t pngs = 0;
    for (const auto& e : fs::directory_iterator(dir.file("frames"))) pngs += e.path().extension() == ".png";
    EXPECT_EQ(pngs, 6u);

    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is not installed";
    r.path = dir.file("wave.mp4");
    ASSERT_EQ(app::run_export(document_of("wave-packet"), r).error, std::nullopt);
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
        const auto error = app::run_export(d, r).error;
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
    const auto error = app::run_export(d, r).error;
    setenv("PATH", saved_path.c_str(), 1);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("install the Debian package 'ffmpeg'"), std::string::npos) << *error;
    // A cancelled export removes what it wrote.
    r.path = dir.file("cancelled/");
    EXPECT_TRUE(app::run_export(d, r, [](int done, int) { return done < 3; }).error.has_value());
    for (const std::string& name : dir.names()) EXPECT_TRUE(name == "folder.svg" || name == "plain" || name == "empty") << name;
}

} // namespace

namespace {

// A 2D document whose rows are `rows` (the wave packet's settings otherwise).
doc::Document plane_of(const std::vector<std::string>& rows, app::Theme theme = app::Theme::ObsidianDark) {
    app::StartupOptions options;
    options.preset_id = "wave-packet";
    app::Studio s(options);
    app::set_theme(s, theme);
    while (s.model.eqs2d.size() > 1) app::remove_equation(s, app::List::Plane2D, s.model.eqs2d.size() - 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) app::add_equation(s, app::List::Plane2D);
        app::set_equation_text(s, app::List::Plane2D, i, rows[i]);
    }
    return app::document_of(s);
}

// A PNG read back as 8-bit RGB(A) through cairo: width, height and straight RGBA bytes.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    std::array<int, 3> at(int x, int y) const {
        const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }
};

Picture load(const std::string& path) {
    Picture pic;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        pic.width = cairo_image_surface_get_width(s);
        pic.height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) {
                const uint32_t v = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride))[x];
                for (uint8_t c : {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(255)}) pic.rgba.push_back(c);
            }
    }
    cairo_surface_destroy(s);
    return pic;
}

// Mean absolute difference per channel between `small` and `large` averaged over 2 x 2 blocks.
double difference_to_half(const Picture& small, const Picture& large) {
    if (large.width != 2 * small.width || large.height != 2 * small.height || small.width == 0) return 255;
    double sum = 0;
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double mean = (large.at(2 * x, 2 * y)[size_t(c)] + large.at(2 * x + 1, 2 * y)[size_t(c)] +
                                     large.at(2 * x, 2 * y + 1)[size_t(c)] + large.at(2 * x + 1, 2 * y + 1)[size_t(c)]) /
                                    4.0;
                sum += std::fabs(mean - small.at(x, y)[size_t(c)]);
            }
    return sum / (3.0 * small.width * small.height);
}

} // namespace

TEST(StudioExport, TwiceTheCanvasIsTheSamePictureWithTwiceThePixels) {
    ExportDir dir;
    // The reference canvas (1060 x 790) at 1x and 2x: the 2x picture, halved, is the 1x one (text, lines,
    // the caption card and the sampled curves all scale). Before, 2x showed four times the area at the
    // same scale (the 2D models then differed by 2.3 to 3.4 on average, the gyroid by 0.96).
    struct Case {
        const char* id;
        double limit;
    } const CASES[] = {{"heart-circle", 0.5}, {"wave-packet", 0.5}, {"gyroid", 0.6}};
    for (const Case& c : CASES) {
        app::ExportRequest r;
        r.width = 1060;
        r.height = 790;
        r.path = dir.file(std::string(c.id) + "-1.png");
        ASSERT_EQ(app::run_export(document_of(c.id), r).error, std::nullopt);
        r.width = 2120;
        r.height = 1580;
        r.path = dir.file(std::string(c.id) + "-2.png");
        ASSERT_EQ(app::run_export(document_of(c.id), r).error, std::nullopt);
        EXPECT_LT(difference_to_half(load(dir.file(std::string(c.id) + "-1.png")), load(r.path)), c.limit) << c.id;
    }
    // --scale sets the pixels per canvas unit: 2 at 2120 x 1580 shows the canvas of 1060 x 790 again.
    app::ExportRequest scaled;
    scaled.width = 2120;
    scaled.height = 1580;
    scaled.canvas_width = 400; // left aside by the scale
    scaled.scale = 2;
    scaled.path = dir.file("scaled.png");
    ASSERT_EQ(app::run_export(document_of("heart-circle"), scaled).error, std::nullopt);
    EXPECT_LT(difference_to_half(load(dir.file("heart-circle-1.png")), load(scaled.path)), 0.5);

    // The samples follow the pixels: a circle's contour at 2x has twice the points of 1x.
    auto points = [&](int width, int height) {
        app::ExportRequest r;
        r.path = dir.file("circle.csv");
        r.width = width;
        r.height = height;
        EXPECT_EQ(app::run_export(plane_of({"x^2 + y^2 = 9"}), r).error, std::nullopt);
        std::ifstream in(r.path);
        std::string line;
        size_t n = 0;
        while (std::getline(in, line)) ++n;
        return double(n - 1);
    };
    const double ratio = points(2120, 1580) / points(1060, 790);
    EXPECT_GT(ratio, 1.9);
    EXPECT_LT(ratio, 2.1);
}

TEST(StudioExport, RowsWithErrorsAreNamedAndNothingLeftIsAFailure) {
    ExportDir dir;
    const doc::Document broken = plane_of({"y = sin(x"});
    for (const char* name : {"a.csv", "a.png", "a.svg"}) {
        app::ExportRequest r;
        r.path = dir.file(name);
        const app::ExportOutcome out = app::run_export(broken, r);
        ASSERT_TRUE(out.error.has_value()) << name;
        EXPECT_EQ(*out.error, "nothing is left to export: every visible row has an error");
        ASSERT_EQ(out.warnings.size(), 1u);
        EXPECT_EQ(out.warnings[0].rfind("skipped 2D row 1 \"y = sin(x\": ", 0), 0u) << out.warnings[0];
    }
    EXPECT_TRUE(dir.names().empty());
    // With a good row beside it, the export goes on and still names the bad one; an empty row is no error.
    app::ExportRequest r;
    r.path = dir.file("b.csv");
    const app::ExportOutcome out = app::run_export(plane_of({"x^2 + y^2 = 4", "", "y = (x"}), r);
    ASSERT_EQ(out.error, std::nullopt);
    ASSERT_EQ(out.warnings.size(), 1u);
    EXPECT_EQ(out.warnings[0].rfind("skipped 2D row 3 \"y = (x\"", 0), 0u) << out.warnings[0];
    // The circle is one closed piece, not hundreds of two-point pieces.
    std::ifstream in(r.path);
    std::string line, first, last;
    std::getline(in, line);
    size_t points = 0;
    while (std::getline(in, line)) {
        EXPECT_EQ(line.rfind("1,0,", 0), 0u) << line;
        if (first.empty()) first = line;
        last = line;
        ++points;
    }
    EXPECT_GT(points, 100u);
    EXPECT_EQ(first, last) << "the loop ends where it starts";
    // A CSV needs something to write.
    r.path = dir.file("c.csv");
    EXPECT_EQ(app::run_export(plane_of({""}), r).error, "there is no visible 2D row to export");
}

TEST(StudioExport, TimeOfStillsAndTheMotionOfAnimations) {
    ExportDir dir;
    const doc::Document wave = plane_of({"y = sin(x - t)"});
    // --t A sets t for a CSV (and stills and meshes).
    app::ExportRequest r;
    r.path = dir.file("t.csv");
    r.t = 1.25;
    ASSERT_EQ(app::run_export(wave, r).error, std::nullopt);
    std::ifstream in(r.path);
    std::string line;
    std::getline(in, line);
    int row = 0, piece = 0, checked = 0;
    double x = 0, y = 0;
    while (std::getline(in, line) && std::sscanf(line.c_str(), "%d,%d,%lf,%lf", &row, &piece, &x, &y) == 4) {
        EXPECT_EQ(y, std::sin(x - 1.25)) << line;
        ++checked;
    }
    EXPECT_GT(checked, 400);

    // A loop over [0, 2π) of a periodic row: four different frames, the last not a copy of the first.
    auto frames_of = [&](const doc::Document& d, const std::string& folder, app::ExportRequest a) {
        a.path = dir.file(folder + "/");
        a.width = 160;
        a.height = 100;
        a.fps = 4;
        a.duration = 1;
        const app::ExportOutcome out = app::run_export(d, a);
        EXPECT_EQ(out.error, std::nullopt) << folder;
        std::vector<std::string> bytes;
        for (int i = 0; i < 4; ++i) {
            std::ifstream f(dir.file(folder + "/frame-000" + std::to_string(i) + ".png"), std::ios::binary);
            bytes.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
        return std::make_pair(out, bytes);
    };
    const auto [loop, loop_frames] = frames_of(wave, "loop", {});
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) EXPECT_NE(loop_frames[size_t(i)], loop_frames[size_t(j)]) << i << " " << j;
    EXPECT_TRUE(loop.warnings.empty());

    // The tesseract turns as on screen though nothing in it reads t.
    doc::Document tesseract = document_of("tesseract");
    tesseract.model.dimension = app::Dimension::Hyper4D;
    const auto [turning, turning_frames] = frames_of(tesseract, "turn", {});
    EXPECT_NE(turning_frames[0], turning_frames[3]);
    EXPECT_TRUE(turning.warnings.empty());

    // A scene that does not move is exported but reported.
    const auto [still, still_frames] = frames_of(plane_of({"y = x^2"}), "still", {});
    EXPECT_EQ(still_frames[0], still_frames[3]);
    ASSERT_EQ(still.warnings.size(), 1u);
    EXPECT_EQ(still.warnings[0].rfind("every frame is the same picture", 0), 0u) << still.warnings[0];
}

TEST(StudioExport, TransparentVideoIsPaintedOverTheThemesBackground) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    ExportDir dir;
    app::ExportRequest r;
    r.path = dir.file("light.mp4");
    r.width = 160;
    r.height = 100;
    r.duration = 0.2;
    r.transparent = true;
    const app::ExportOutcome out = app::run_export(plane_of({"y = sin(x - t)"}, app::Theme::SolarPaper), r);
    ASSERT_EQ(out.error, std::nullopt);
    ASSERT_EQ(out.warnings.size(), 1u);
    EXPECT_EQ(out.warnings[0], "MP4 keeps no transparency: the frames are painted over the theme's background");
    ASSERT_EQ(std::system(("ffmpeg -v error -i " + r.path + " -frames:v 1 " + dir.file("frame.png")).c_str()), 0);
    // Solar Paper's canvas, not the black an encoder makes of transparent pixels.
    const std::array<int, 3> corner = load(dir.file("frame.png")).at(150, 90);
    for (int c = 0; c < 3; ++c) EXPECT_GT(corner[size_t(c)], 200) << c;
}

TEST(StudioExport, CaptionCardCanBeLeftOut) {
    ExportDir dir;
    app::ExportRequest r;
    r.width = 530;
    r.height = 395;
    r.canvas_width = 530;
    r.canvas_height = 395;
    r.path = dir.file("with.png");
    ASSERT_EQ(app::run_export(document_of("heart-circle"), r).error, std::nullopt);
    r.caption = false;
    r.path = dir.file("without.png");
    ASSERT_EQ(app::run_export(document_of("heart-circle"), r).error, std::nullopt);
    const Picture with = load(dir.file("with.png")), without = load(r.path);
    // The card sits at the top-left corner; the rest of the picture is the same.
    int card = 0, elsewhere = 0;
    for (int y = 0; y < with.height; ++y)
        for (int x = 0; x < with.width; ++x) {
            const bool differs = with.at(x, y) != without.at(x, y);
            (x < 260 && y < 60 ? card : elsewhere) += differs;
        }
    EXPECT_GT(card, 500);
    EXPECT_EQ(elsewhere, 0);
}

TEST(StudioExport, ACancelledExportWritesNothing) {
    ExportDir dir;
    cancel::Token token;
    token.request();
    for (const char* name : {"a.png", "a.svg", "a.pdf", "a.csv", "frames/"}) {
        app::ExportRequest r;
        r.path = dir.file(name);
        const app::ExportOutcome out = app::run_export(plane_of({"y = x"}), r, {}, &token);
        EXPECT_TRUE(out.cancelled) << name;
        EXPECT_EQ(out.error, "the export was cancelled") << name;
    }
    // Asked to stop while painting: the painters return at once and the file is abandoned.
    cancel::Token later;
    app::ExportRequest r;
    r.path = dir.file("b.pdf");
    int calls = 0;
    const app::ExportOutcome out = app::run_export(document_of("gyroid"), r, [&](int, int) {
        if (++calls == 1) later.request(); // the first report comes before painting starts
        return true;
    }, &later);
    EXPECT_TRUE(out.cancelled);
    EXPECT_TRUE(dir.names().empty());
}

// Cancelled while the mesher runs (a 160-cell gyroid takes a few hundred ms to mesh): the isosurface
// sweep stops at the next plane, the export ends as a cancel and writes nothing. How soon it returns
// after the request is printed (it is a figure for the benchmark's machine, not a pass condition).
TEST(StudioExport, CancellingAMeshExportStopsTheMesher) {
    ExportDir dir;
    cancel::Token token;
    app::ExportRequest r;
    r.path = dir.file("gyroid.stl");
    r.resolution = 160;
    std::chrono::steady_clock::time_point asked;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        asked = std::chrono::steady_clock::now();
        token.request();
    });
    const app::ExportOutcome out = app::run_export(document_of("gyroid"), r, {}, &token);
    const auto returned = std::chrono::steady_clock::now();
    canceller.join();
    EXPECT_TRUE(out.cancelled);
    EXPECT_EQ(out.error, "the export was cancelled");
    EXPECT_TRUE(dir.names().empty());
    std::printf("mesh export returned %.1f ms after the cancel\n",
                std::chrono::duration<double, std::milli>(returned - asked).count());
}

TEST(StudioExport, FinishedExportsAreReportedAndClosingAsksAboutARunningOne) {
    ExportDir dir;
    app::StartupOptions options;
    options.preset_id = "wave-packet";
    app::Studio s(options);
    s.session.uses_state_folder = false;
    app::ExportRequest first;
    first.path = dir.file("first.svg");
    first.width = 200;
    first.height = 100;
    app::start_export(s, first, 0);
    while (!s.session.export_job->finished) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The next export starts before a frame reported the first: its message is not lost.
    app::ExportRequest second = first;
    second.path = dir.file("second.gif");
    second.duration = 60; // long enough to still run below
    app::start_export(s, second, 0);
    ASSERT_TRUE(s.session.document_message.has_value());
    EXPECT_EQ(*s.session.document_message, "Exported " + first.path + " (200x100 px)");

    // Closing now asks first; keeping the export keeps the window open.
    ASSERT_TRUE(app::export_running(s));
    app::request_close(s);
    EXPECT_TRUE(s.session.close_during_export);
    EXPECT_FALSE(s.session.close_confirmed);
    app::answer_close_during_export(s, false);
    EXPECT_FALSE(s.session.close_during_export);
    EXPECT_FALSE(s.session.export_job->cancel.requested());
    // Stopping it lets the close go on (nothing unsaved here) and the export ends as a cancel.
    app::request_close(s);
    app::answer_close_during_export(s, true);
    EXPECT_TRUE(s.session.export_job->cancel.requested());
    EXPECT_TRUE(s.session.close_confirmed);
    while (!s.session.export_job->finished) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    app::poll_export(s);
    EXPECT_EQ(s.session.document_message, "Export cancelled");
    EXPECT_FALSE(s.session.document_message_failed);
    EXPECT_FALSE(fs::exists(second.path));
}
