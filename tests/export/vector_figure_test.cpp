// Vector figures as editable files: SVG text stays text, lines of one stroke come out as polylines, a 3D
// surface is one embedded image by default and seamless triangle paths on request, and the PDF page is
// the picture at 96 pixels per inch.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "export/canvas.h"
#include "export/image_probe.h"
#include "export/scratch_dir.h"

using draw::Anchor;
using draw::Font;
using draw::MeshVertex;
using draw::Rect;
using draw::rgb;
using draw::rgba;
using draw::Vec2f;
using exporter::CanvasOptions;
using exporter::render_canvas;
using exporter::RgbaImage;
using testing_support::have_program;
using testing_support::load_png;
using testing_support::near;
using testing_support::pixel;
using testing_support::read_all;
using testing_support::ScratchDir;

namespace {

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Output of a command, or empty when it failed.
std::string run(const std::string& command) {
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        if (::pclose(p) != 0) out.clear();
    }
    return out;
}

// A 3D surface as the renderer hands it over: a grid of small triangles whose corner colours vary in two
// directions (no flat or ramp paint fits them), all with alpha `alpha`, on a black canvas.
void paint_surface(draw::Painter& p, Rect r, uint8_t alpha) {
    p.rect_filled(r, 0, rgb(0, 0, 0));
    std::vector<MeshVertex> v;
    std::vector<uint32_t> idx;
    constexpr int N = 24;
    for (int i = 0; i <= N; ++i)
        for (int j = 0; j <= N; ++j) {
            const float u = float(i) / N, w = float(j) / N;
            v.push_back({{20 + 160 * u + 10 * w, 20 + 120 * w},
                         rgba(uint8_t(170 + 80 * u), uint8_t(60 + 40 * w), uint8_t(60 + 30 * u * w), alpha)});
        }
    for (uint32_t i = 0; i < N; ++i)
        for (uint32_t j = 0; j < N; ++j) {
            const uint32_t a = i * (N + 1) + j, b = a + N + 1;
            for (uint32_t k : {a, b, b + 1, a, b + 1, a + 1}) idx.push_back(k);
        }
    p.begin_surface();
    // Two calls, as the renderer sends large surfaces in chunks: still one picture.
    const size_t half = idx.size() / 2 - (idx.size() / 2) % 3;
    p.mesh(v, std::span<const uint32_t>(idx).first(half));
    p.mesh(v, std::span<const uint32_t>(idx).subspan(half));
    p.end_surface();
    p.text({100, 150}, Anchor::CenterTop, Font::Proportional, 12, rgb(230, 230, 230), "Height z");
}

} // namespace

TEST(VectorFigure, SvgTextStaysTextAndLinesOfOneStrokeAreJoined) {
    ScratchDir dir;
    CanvasOptions o;
    o.width = 300;
    o.height = 200;
    ASSERT_EQ(render_canvas(dir / "fig.svg", o,
                            [](draw::Painter& p, Rect) {
                                p.text({10, 10}, Anchor::LeftTop, Font::Proportional, 14, rgb(20, 20, 20),
                                       "y = x² + θ & a<b");
                                // An arrow and an integral sign: outlines; the letters around them stay text.
                                p.text({10, 40}, Anchor::LeftTop, Font::Monospace, 14, rgb(20, 20, 20), "a → ∫b");
                                // A square traced segment by segment in no particular order, as contours
                                // come cell by cell, then a lone segment of another colour.
                                const Vec2f c[4] = {{100, 100}, {150, 100}, {150, 150}, {100, 150}};
                                for (int k : {2, 0, 3, 1}) p.line(c[k], c[(k + 1) % 4], 2, rgb(200, 0, 0));
                                p.line({10, 180}, {90, 180}, 1, rgb(0, 0, 200));
                            }),
              std::nullopt);
    const std::string svg = read_all(dir / "fig.svg");
    EXPECT_NE(svg.find("font-family=\"'DejaVu Sans'"), std::string::npos);
    EXPECT_NE(svg.find(">y = x² + θ &amp; a&lt;b</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">a </text>"), std::string::npos) << "text before the arrow";
    EXPECT_NE(svg.find(">b</text>"), std::string::npos) << "text after the integral sign";
    EXPECT_EQ(svg.find("→"), std::string::npos) << "the arrow is drawn as outlines";
    EXPECT_EQ(count(svg, "<text"), 4u) << "a, the space between the signs, b and the first line";
    // The square is one closed path of five points; the blue segment another.
    EXPECT_EQ(count(svg, "stroke=\"#c80000\""), 1u);
    const size_t red = svg.find("stroke=\"#c80000\"");
    ASSERT_NE(red, std::string::npos);
    const size_t path = svg.rfind("<path d=\"M", red);
    ASSERT_NE(path, std::string::npos);
    EXPECT_EQ(count(svg.substr(path, red - path), " L"), 4u) << svg.substr(path, red - path);
    EXPECT_EQ(count(svg, "stroke=\"#0000c8\""), 1u);
    if (have_program("rsvg-convert")) {
        EXPECT_EQ(std::system(("rsvg-convert -o " + (dir / "fig.png").string() + " " + (dir / "fig.svg").string()).c_str()),
                  0)
            << "well-formed";
    }
}

TEST(VectorFigure, SurfaceIsOneImageByDefaultAndSeamlessPathsOnRequest) {
    ScratchDir dir;
    CanvasOptions o;
    o.width = 400; // twice the canvas: the image has twice the canvas's pixels
    o.height = 320;
    o.pixel_ratio = 2;
    auto opaque = [](draw::Painter& p, Rect r) { paint_surface(p, r, 255); };
    auto translucent = [](draw::Painter& p, Rect r) { paint_surface(p, r, 128); };
    ASSERT_EQ(render_canvas(dir / "image.svg", o, opaque), std::nullopt);
    ASSERT_EQ(render_canvas(dir / "image.pdf", o, opaque), std::nullopt);
    ASSERT_EQ(render_canvas(dir / "reference.png", o, opaque), std::nullopt);
    CanvasOptions paths = o;
    paths.surface_as_image = false;
    ASSERT_EQ(render_canvas(dir / "paths.svg", paths, opaque), std::nullopt);
    ASSERT_EQ(render_canvas(dir / "group.svg", paths, translucent), std::nullopt);

    const std::string image = read_all(dir / "image.svg");
    EXPECT_EQ(count(image, "<image"), 1u);
    EXPECT_EQ(count(image, "<path"), 0u) << "no triangle is a path";
    EXPECT_EQ(count(image, "<text"), 1u) << "labels stay text beside the image";
    // The surface spans canvas x 20 .. 190, y 20 .. 140 (inside pixels 60 .. 360 across): at 2 pixels per
    // unit, 340 x 240 pixels.
    EXPECT_NE(image.find("<image x=\"20\" y=\"20\" width=\"170\" height=\"120\""), std::string::npos) << image.substr(0, 2000);
    const std::string paths_svg = read_all(dir / "paths.svg");
    EXPECT_EQ(count(paths_svg, "<image"), 0u);
    EXPECT_GT(count(paths_svg, "<path"), 500u) << "every triangle a path";
    const std::string group = read_all(dir / "group.svg");
    EXPECT_EQ(count(group, "<g opacity=\"0.502\">"), 1u) << "a translucent surface is one layer";

    if (have_program("pdfimages")) {
        const std::string list = run("pdfimages -list " + (dir / "image.pdf").string());
        EXPECT_NE(list.find(" 340   240 "), std::string::npos) << list;
    }
    if (!have_program("rsvg-convert")) return;
    ASSERT_EQ(render_canvas(dir / "group.png", o, translucent), std::nullopt);
    for (const char* name : {"image", "paths", "group"}) {
        const std::string stem = (dir / name).string();
        ASSERT_EQ(std::system(("rsvg-convert -o " + stem + "-svg.png " + stem + ".svg").c_str()), 0);
        const RgbaImage im = load_png(stem + "-svg.png");
        const RgbaImage reference = load_png(dir / (name == std::string("group") ? "group.png" : "reference.png"));
        ASSERT_EQ(im.width, 400);
        // Inside the surface no pixel lets the black canvas through: none is much darker than the PNG's
        // (whose triangles are painted without anti-aliasing, so they have no seams).
        int seams = 0, darkest = 0;
        for (int y = 50; y < 270; ++y)
            for (int x = 70; x < 350; ++x) {
                const int dark = pixel(reference, x, y).r - pixel(im, x, y).r;
                darkest = std::max(darkest, dark);
                seams += dark > 12;
            }
        EXPECT_EQ(seams, 0) << name << ": darkest by " << darkest;
    }
    EXPECT_LT(testing_support::mean_difference(load_png(dir / "reference.png"), load_png(dir / "image-svg.png")), 0.8)
        << "the image is the PNG's surface";
}

TEST(VectorFigure, PdfPageIsThePictureAt96PixelsPerInch) {
    if (!have_program("pdfinfo")) GTEST_SKIP() << "pdfinfo is not installed";
    ScratchDir dir;
    CanvasOptions o;
    o.width = 1600;
    o.height = 1000;
    ASSERT_EQ(render_canvas(dir / "page.pdf", o, [](draw::Painter& p, Rect r) { p.rect_filled(r, 0, rgb(9, 9, 9)); }),
              std::nullopt);
    EXPECT_NE(run("pdfinfo " + (dir / "page.pdf").string()).find("Page size:       1200 x 750 pts"), std::string::npos);
}
