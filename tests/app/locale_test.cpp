// Files and options are the same under any locale: a program that calls setlocale with a comma-decimal
// locale still writes and reads "1.5".
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/catalog.h"
#include "app/cli.h"
#include "app/edits.h"
#include "app/studio_export.h"
#include "doc/document.h"

namespace {

namespace fs = std::filesystem;

// Switches the whole process to a German locale for one test; skipped where it is not installed
// (scripts/deps.sh generates it).
class CommaDecimalLocale : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        char pattern[] = "/tmp/zorvane-locale-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

private:
    fs::path dir_;
};

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(CommaDecimalLocale, OptionsDocumentsAndExportsKeepTheDecimalPoint) {
    auto parsed = app::parse_arguments(std::vector<std::string>{
        "--export", "a.gif", "--fps", "29.97", "--t", "0.5:1.25", "--duration", "+2.5", "--scale", "1.5"});
    const auto* options = std::get_if<app::StartupOptions>(&parsed);
    ASSERT_NE(options, nullptr) << std::get<app::CliExit>(parsed).err;
    EXPECT_EQ(options->export_request.fps, 29.97);
    EXPECT_EQ(options->export_request.t_from, 0.5);
    EXPECT_EQ(options->export_request.t_to, 1.25);
    EXPECT_EQ(options->export_request.duration, 2.5);

    doc::Document d = app::fresh_document();
    d.model.a = 1.5;
    const std::string text = doc::write_document(d, app::preset_ids());
    EXPECT_NE(text.find("\"a\": 1.5,"), std::string::npos);
    const doc::ReadResult back = doc::read_document(text, app::fresh_document(), app::preset_ids());
    ASSERT_TRUE(std::holds_alternative<doc::Document>(back)) << std::get<std::string>(back);
    EXPECT_EQ(std::get<doc::Document>(back), d);

    // y = x/4 on the 2D plane: every sample's x and y are written with a point and nothing else.
    d.model.dimension = app::Dimension::Plane2D;
    d.model.eqs2d = {doc::Equation{"y = x/4", draw::Rgba{255, 255, 255, 255}, true, std::nullopt, {}}};
    app::ExportRequest csv;
    csv.path = file("samples.csv");
    ASSERT_EQ(app::run_export(d, csv).error, std::nullopt);
    const std::string samples = read_all(csv.path);
    ASSERT_GT(samples.size(), 100u);
    size_t lines = 0;
    for (size_t start = samples.find('\n') + 1; start < samples.size(); ++lines) {
        const size_t end = samples.find('\n', start);
        const std::string line = samples.substr(start, end - start);
        start = end + 1;
        char* rest = nullptr;
        std::strtol(line.c_str(), &rest, 10);
        ASSERT_EQ(*rest, ',') << line;
        std::strtoul(rest + 1, &rest, 10);
        ASSERT_EQ(*rest, ',') << line;
        // Parsed in the "C" manner by hand: digits, one point, an exponent; exactly two fields remain.
        const std::string xy = rest + 1;
        ASSERT_EQ(std::count(xy.begin(), xy.end(), ','), 1) << line;
        EXPECT_EQ(xy.find_first_not_of("0123456789.e+-,"), std::string::npos) << line;
    }
    EXPECT_GT(lines, 10u);

    d.model.dimension = app::Dimension::Space3D;
    app::ExportRequest obj;
    obj.path = file("surface.obj");
    obj.resolution = 8;
    ASSERT_EQ(app::run_export(d, obj).error, std::nullopt);
    const std::string mesh = read_all(obj.path);
    const size_t vertices = mesh.find("\nv ");
    ASSERT_NE(vertices, std::string::npos);
    const size_t faces = mesh.find("\nf ");
    ASSERT_NE(faces, std::string::npos);
    const std::string numbers = mesh.substr(vertices, faces - vertices); // the v and vn lines
    EXPECT_EQ(numbers.find(','), std::string::npos) << numbers.substr(0, 200);
    EXPECT_NE(numbers.find('.'), std::string::npos);
}

} // namespace
