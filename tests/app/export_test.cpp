// Exports of the studio's work through app::run_export: meshes read back, CSV samples, animations and the
// failures that must leave no file behind.
#include <gtest/gtest.h>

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
std::vector<std::array<std::array<float, 3>, 3>> read_stl(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char header[80];
    uint32_t count = 0;
    in.read(header, 80);
    in.read(reinterpret_cast<char*>(&count), 4);
    std::vector<std::array<std::array<float, 3>, 3>> tris(count);
    for (auto& t : tris) {
        float normal[3];
        uint16_t attr;
        in.read(reinterpret_cast<char*>(normal), 12);
        in.read(reinterpret_cast<char*>(t.data()), 36);
        in.read(reinterpret_cast<char*>(&attr), 2);
    }
    return in ? tris : decltype(tris){};
}

struct MeshFacts {
    double area = 0;
    bool closed = true;
};

// Area and closedness (every edge used by exactly two triangles) of triangles whose shared corners are the
// same floats, as the welding writer makes them.
MeshFacts facts(const std::vector<std::array<std::array<float, 3>, 3>>& tris) {
    MeshFacts f;
    std::map<std::array<float, 3>, int> ids;
    std::map<std::pair<int, int>, int> edges;
    for (const auto& t : tris) {
        int id[3];
        for (int k = 0; k < 3; ++k) id[k] = ids.emplace(t[k], static_cast<int>(ids.size())).first->second;
        for (int k = 0; k < 3; ++k) ++edges[std::minmax(id[k], id[(k + 1) % 3])];
        const double ax = t[1][0] - t[0][0], ay = t[1][1] - t[0][1], az = t[1][2] - t[0][2];
        const double bx = t[2][0] - t[0][0], by = t[2][1] - t[0][1], bz = t[2][2] - t[0][2];
        f.area += 0.5 * std::sqrt(std::pow(ay * bz - az * by, 2) + std::pow(az * bx - ax * bz, 2) +
                                  std::pow(ax * by - ay * bx, 2));
    }
    for (const auto& [edge, uses] : edges) f.closed &= uses == 2;
    return f;
}

TEST(StudioExport, MeshesReadBackClosedWithTheirArea) {
    ExportDir dir;
    app::ExportRequest r;
    r.path = dir.file("sphere.stl");
    r.resolution = 64;
    ASSERT_EQ(app::run_export(document_of("gyroid", "x^2 + y^2 + z^2 = 4"), r), std::nullopt);
    const auto sphere = read_stl(r.path);
    ASSERT_FALSE(sphere.empty());
    const MeshFacts s = facts(sphere);
    EXPECT_TRUE(s.closed);
    EXPECT_NEAR(s.area, 16 * M_PI, 0.01 * 16 * M_PI);

    // The Clifford torus (a 4D manifold, after rotation and projection) and a torus surface are closed.
    r.path = dir.file("clifford.stl");
    r.resolution.reset();
    doc::Document clifford = document_of("clifford-torus");
    clifford.model.dimension = app::Dimension::Hyper4D;
    ASSERT_EQ(app::run_export(clifford, r), std::nullopt);
    const auto c = read_stl(r.path);
    EXPECT_EQ(c.size(), 2u * 60 * 60); // the scene's grid: every cell two triangles
    EXPECT_TRUE(facts(c).closed);

    r.path = dir.file("torus.stl");
    ASSERT_EQ(app::run_export(document_of("gyroid", "[(2 + cos(v))*cos(u), (2 + cos(v))*sin(u), sin(v)]"), r),
              std::nullopt);
    EXPECT_TRUE(facts(read_stl(r.path)).closed);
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
    ASSERT_EQ(app::run_export(app::document_of(s), r), std::nullopt);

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
