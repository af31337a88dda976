/*
 * Paints scenes through a draw::Painter and checks the results two ways. render_rgba gives an
 * in-memory RGBA image whose pixels and ink bounds are compared with expected colours.
 * render_canvas writes a PNG, SVG or PDF chosen by the file's extension, and the written files are
 * compared with the memory rendering. paint_scene exercises every drawing call at once, ink_box
 * locates what was drawn, and render_test_canvas fills in only size and transparency. Cross-checks
 * through rsvg-convert, pdftoppm and pdftotext run only when those programs are installed, and
 * refused requests must leave the folder as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "export/cairo_painter.h"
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
using exporter::render_rgba;
using exporter::RgbaImage;
using testing_support::have_program;
using testing_support::load_png;
using testing_support::mean_difference;
using testing_support::near;
using testing_support::Pixel;
using testing_support::pixel;
using testing_support::read_all;
using testing_support::ScratchDir;
using testing_support::write_all;

namespace {

// Everything a canvas draws: a shaded backdrop, a translucent fill made of cells, Gouraud triangles,
// a curve, grid lines, markers, a card and labels.
void paint_scene(draw::Painter& p, Rect r) {
    // The top two corners share one colour and the bottom two another, so interpolating across the
    // mesh yields a vertical gradient.
    const MeshVertex backdrop[4] = {{{r.min_x, r.min_y}, rgb(10, 20, 40)},
                                    {{r.max_x, r.min_y}, rgb(10, 20, 40)},
                                    {{r.max_x, r.max_y}, rgb(40, 60, 90)},
                                    {{r.min_x, r.max_y}, rgb(40, 60, 90)}};
    // Two triangles split the quad along the diagonal from corner 0 to corner 2.
    const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
    p.mesh(backdrop, quad);
    // Translucent vertical grid lines every 40 px starting at x = 20; on a 320-wide canvas that is
    // x = 20, 60, …, 300.
    for (float x = 20; x < r.max_x; x += 40) p.line({x, 0}, {x, r.max_y}, 1, rgba(56, 189, 248, 60));
    // A 6 by 4 grid of 15-pixel cells, each with its own four vertices; neighbours share edges, so
    // a seam between them would show as a stripe in the translucent fill.
    std::vector<MeshVertex> cells;
    std::vector<uint32_t> idx;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j) {
            float x = 30 + 15.0f * static_cast<float>(i), y = 100 + 15.0f * static_cast<float>(j);
            // b is the index of this cell's first vertex, and the six indices below are offsets
            // from it; j runs innermost, so cell (i = 1, j = 0) is the fifth cell and gets b = 16.
            uint32_t b = uint32_t(cells.size());
            for (Vec2f q : {Vec2f{x, y}, Vec2f{x + 15, y}, Vec2f{x + 15, y + 15}, Vec2f{x, y + 15}})
                cells.push_back({q, rgba(52, 211, 153, 90)});
            for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(b + k);
        }
    p.mesh(cells, idx);
    // A lit surface patch: small triangles whose corner colours vary in two directions at once.
    std::vector<MeshVertex> lit;
    std::vector<uint32_t> lit_idx;
    // N = 16 gives (N + 1)² = 289 vertices and 2·N·N = 512 triangles.
    constexpr int N = 16;
    for (int i = 0; i <= N; ++i)
        for (int j = 0; j <= N; ++j) {
            // u and v run from 0 to 1; the position is sheared by 20·v, red grows with u, green
            // grows with v, and blue falls with u·v from 250 to 130.
            const float u = float(i) / N, v = float(j) / N;
            lit.push_back({{180 + 120 * u + 20 * v, 30 + 110 * v},
                           rgb(uint8_t(60 + 190 * u), uint8_t(60 + 190 * v), uint8_t(250 - 120 * u * v))});
        }
    for (uint32_t i = 0; i < N; ++i)
        for (uint32_t j = 0; j < N; ++j) {
            // Vertex (i, j) sits at index i·(N + 1) + j and b is the same j one column on; for i =
            // j = 0 that gives a = 0 and b = 17, so the triangles are (0, 17, 18) and (0, 18, 1).
            const uint32_t a = i * (N + 1) + j, b = a + N + 1;
            for (uint32_t k : {a, b, b + 1, a, b + 1, a + 1}) lit_idx.push_back(k);
        }
    p.mesh(lit, lit_idx);
    std::vector<Vec2f> curve;
    // Sampled every 2 px across the full width, swinging 40 px either side of y = 100.
    for (float x = 0; x <= r.max_x; x += 2) curve.push_back({x, 100 + 40 * std::sin(x / 25)});
    p.polyline(curve, 2.5f, rgb(232, 121, 249));
    p.circle_filled({60, 40}, 12, rgb(251, 191, 36));
    p.circle({100, 40}, 12, 2, rgb(251, 113, 133));
    p.rect_filled({200, 150, 310, 190}, 6, rgba(18, 24, 38, 220));
    p.rect({200, 150, 310, 190}, 6, 1, rgb(38, 50, 72));
    // The superscript two is a non-ASCII UTF-8 character, which the PDF text check later searches
    // for.
    p.text({255, 170}, Anchor::CenterCenter, Font::Proportional, 16, rgb(232, 240, 250), "y = x² + 1");
    p.text({4, 4}, Anchor::LeftTop, Font::Monospace, 13, rgb(172, 188, 212), "t = 0.25");
}

// Bounding box of the pixels that differ from `bg`; empty (min > max) when none do.
Rect ink_box(const RgbaImage& im, Pixel bg) {
    // The box starts inverted, so the first differing pixel sets all four edges, and it stays
    // empty if no pixel differs.
    Rect box{1e9f, 1e9f, -1e9f, -1e9f};
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            if (!near(pixel(im, x, y), bg, 40)) {
                box.min_x = std::min(box.min_x, float(x));
                box.min_y = std::min(box.min_y, float(y));
                // The max edges are exclusive, hence x + 1, so the box covers the whole last
                // pixel.
                box.max_x = std::max(box.max_x, float(x + 1));
                box.max_y = std::max(box.max_y, float(y + 1));
            }
    return box;
}

// Every option apart from size and transparency keeps its default, and nothing is written to disk.
RgbaImage render_test_canvas(int w, int h, const exporter::PaintCanvas& paint, bool transparent = false) {
    CanvasOptions o;
    o.width = w;
    o.height = h;
    o.transparent = transparent;
    return render_rgba(o, paint);
}

} // namespace

TEST(CanvasExport, VectorFilesRenderLikeThePng) {
    ScratchDir dir;
    CanvasOptions o;
    o.width = 320;
    o.height = 200;
    // The same scene goes to all three formats, and the extension alone selects the writer.
    for (const char* name : {"scene.png", "scene.svg", "scene.pdf"})
        ASSERT_EQ(render_canvas(dir / name, o, paint_scene), std::nullopt) << name;
    const RgbaImage png = load_png(dir / "scene.png");
    ASSERT_EQ(png.width, 320);
    ASSERT_EQ(png.height, 200);
    // A mean difference below 0.01 means encoding the PNG and reading it back changes essentially
    // no pixel.
    EXPECT_LT(mean_difference(png, render_rgba(o, paint_scene)), 0.01) << "file and memory renderings agree";

    // Vector stays vector: cairo would embed an <image> for any paint SVG cannot express.
    const std::string svg = read_all(dir / "scene.svg");
    EXPECT_EQ(svg.find("<image"), std::string::npos);
    // The SVG declares its size in px, equal to the canvas width.
    EXPECT_NE(svg.find("width=\"320px\""), std::string::npos) << svg.substr(0, 300);

    // Each external converter is used only when it is on the path; otherwise its check is skipped
    // without failing.
    if (have_program("rsvg-convert")) {
        ASSERT_EQ(std::system(("rsvg-convert -o " + (dir / "svg.png").string() + " " + (dir / "scene.svg").string())
                                  .c_str()),
                  0);
        const RgbaImage from_svg = load_png(dir / "svg.png");
        // Small shaded triangles filled flat, and anti-aliasing: small differences on average.
        EXPECT_LT(mean_difference(png, from_svg), 1.6);
    }
    if (have_program("pdftoppm")) {
        // The page is the picture's pixels at 96 per inch.
        ASSERT_EQ(std::system(("pdftoppm -r 96 -png -singlefile " + (dir / "scene.pdf").string() + " " +
                               (dir / "pdf").string())
                                  .c_str()),
                  0);
        // With -singlefile, pdftoppm writes the page to the prefix plus ".png", that is pdf.png.
        EXPECT_LT(mean_difference(png, load_png(dir / "pdf.png")), 1.6);
    }
    if (have_program("pdftotext")) {
        ASSERT_EQ(std::system(("pdftotext " + (dir / "scene.pdf").string() + " " + (dir / "scene.txt").string())
                                  .c_str()),
                  0);
        const std::string text = read_all(dir / "scene.txt");
        // The label must be extractable as text, so the PDF has to carry glyphs as text rather
        // than as outlines.
        EXPECT_NE(text.find("y = x² + 1"), std::string::npos) << "labels stay text: " << text;
        EXPECT_NE(text.find("t = 0.25"), std::string::npos) << text;
    }
}

// At alpha 128, straight alpha means the transparent image stores the unscaled colour (200, 100,
// 50) beside alpha 128, not colour values premultiplied by it.
TEST(CanvasExport, ColoursAreStraightAlphaAndTransparencyKeepsTheBackgroundOut) {
    auto paint = [](draw::Painter& p, Rect) { p.rect_filled({10, 10, 30, 30}, 0, rgba(200, 100, 50, 128)); };
    const RgbaImage clear = render_test_canvas(40, 40, paint, true);
    EXPECT_TRUE(near(pixel(clear, 20, 20), {200, 100, 50, 128}, 2));
    EXPECT_EQ(pixel(clear, 2, 2).a, 0);
    // On the white background: red 200·128/255 + 255·127/255 ≈ 227 and green 100·128/255 + 127 ≈
    // 177, which are the expected values.
    const RgbaImage opaque = render_test_canvas(40, 40, paint);
    // Half of (200, 100, 50) over white.
    EXPECT_TRUE(near(pixel(opaque, 20, 20), {227, 177, 152, 255}, 2));
    EXPECT_TRUE(near(pixel(opaque, 2, 2), {255, 255, 255, 255}, 0));
}

TEST(CanvasExport, MeshesFillInOrderWithoutSeamsAndShadeCorners) {
    // Two translucent triangles sharing a diagonal (wound opposite ways), then an opaque triangle on top,
    // then a Gouraud triangle: the square must be uniform along its diagonal, the later triangle wins.
    auto paint = [](draw::Painter& p, Rect) {
        const MeshVertex v[4] = {{{10, 10}, rgba(0, 0, 255, 100)}, {{70, 10}, rgba(0, 0, 255, 100)},
                                 {{70, 70}, rgba(0, 0, 255, 100)}, {{10, 70}, rgba(0, 0, 255, 100)}};
        // The second triangle, 0-3-2, is wound opposite to 0-1-2, while both cover the shared
        // diagonal 0-2.
        const uint32_t idx[6] = {0, 1, 2, 0, 3, 2};
        p.mesh(v, idx);
        const MeshVertex top[3] = {{{40, 40}, rgb(255, 0, 0)}, {{90, 40}, rgb(255, 0, 0)}, {{40, 90}, rgb(255, 0, 0)}};
        const uint32_t tri[3] = {0, 1, 2};
        p.mesh(top, tri);
        const MeshVertex shaded[3] = {{{100, 0}, rgb(255, 0, 0)}, {{200, 0}, rgb(0, 255, 0)},
                                      {{100, 100}, rgb(0, 0, 255)}};
        p.mesh(shaded, tri);
        // Overlapping triangles of one colour wound opposite ways: one run, and the overlap stays filled.
        const MeshVertex pair[6] = {{{0, 75}, rgb(0, 128, 0)},  {{35, 75}, rgb(0, 128, 0)},
                                    {{0, 100}, rgb(0, 128, 0)}, {{0, 75}, rgb(0, 128, 0)},
                                    {{0, 100}, rgb(0, 128, 0)}, {{35, 100}, rgb(0, 128, 0)}};
        const uint32_t both[6] = {0, 1, 2, 3, 4, 5};
        p.mesh(pair, both);
    };
    // The canvas is left opaque, so the translucent blue square blends over white.
    const RgbaImage im = render_test_canvas(200, 100, paint);
    // (5, 95) lies in both green triangles; it must come out exactly opaque green, neither blended
    // twice nor cut out where the opposite windings overlap.
    EXPECT_TRUE(near(pixel(im, 5, 95), {0, 128, 0, 255}, 0));
    // Alpha 100 over white: red and green become 255·(1 − 100/255) = 155, and blue stays 255.
    const Pixel fill = pixel(im, 20, 50);
    EXPECT_TRUE(near(fill, {155, 155, 255, 255}, 2)) << fill.r << " " << fill.g << " " << fill.b;
    // Pixels (12, 12) to (37, 37) lie on the shared diagonal and must match the interior within 1.
    for (int k = 12; k < 38; ++k) EXPECT_TRUE(near(pixel(im, k, k), fill, 1)) << "seam at " << k;
    // (45, 45) lies under both the square and the opaque red triangle; red wins because it is
    // drawn later.
    EXPECT_TRUE(near(pixel(im, 45, 45), {255, 0, 0, 255}, 0));
    // Tolerances grow for points farther from their vertex, since more of the other corners'
    // colours blends in there.
    EXPECT_TRUE(near(pixel(im, 102, 2), {250, 5, 5, 255}, 12)) << "near the red corner";
    EXPECT_TRUE(near(pixel(im, 190, 5), {0, 245, 0, 255}, 20)) << "near the green corner";
    EXPECT_TRUE(near(pixel(im, 103, 92), {0, 0, 245, 255}, 20)) << "near the blue corner";
}

TEST(CanvasExport, TextMeasuresAsItDrawsWithDejaVuScreenSizes) {
    ScratchDir dir;
    CanvasOptions o;
    o.width = 400;
    o.height = 120;
    Vec2f box{};
    auto paint = [&box](draw::Painter& p, Rect) {
        // The measured height equals the font size, 40.
        box = p.measure_text(Font::Proportional, 40, "Hxg");
        p.text({200, 60}, Anchor::CenterCenter, Font::Proportional, 40, rgb(0, 0, 0), "Hxg");
        // The screen's font sizing: DejaVu Sans Mono advances 1233/2048 em, em = size * 2048 / 2384.
        Vec2f mono = p.measure_text(Font::Monospace, 20, "0123456789");
        // Ten digits at 20 · 1233 / 2384 each make about 103.44 px.
        EXPECT_NEAR(mono.x, 10 * 20 * 1233.0 / 2384.0, 0.01);
        EXPECT_EQ(mono.y, 20);
        // Two lines give twice the height, and the width is that of the longest line.
        EXPECT_EQ(p.measure_text(Font::Monospace, 20, "ab\nlonger").y, 40);
        EXPECT_EQ(p.measure_text(Font::Monospace, 20, "ab\nlonger").x, p.measure_text(Font::Monospace, 20, "longer").x);
    };
    const RgbaImage im = render_test_canvas(o.width, o.height, paint);
    EXPECT_EQ(box.y, 40);
    const Rect ink = ink_box(im, {255, 255, 255, 255});
    // The ink lies inside the measured box centred on (200, 60) and spans most of its width.
    EXPECT_GE(ink.min_x, 200 - box.x / 2 - 1);
    EXPECT_LE(ink.max_x, 200 + box.x / 2 + 1);
    EXPECT_GT(ink.width(), 0.85f * box.x);
    EXPECT_GE(ink.min_y, 60 - box.y / 2 - 1);
    EXPECT_LE(ink.max_y, 60 + box.y / 2 + 1);
    EXPECT_GT(ink.height(), 0.7f * box.y) << "H's cap and g's descender";
}

TEST(CanvasExport, ClipStackIntersectsAndRestores) {
    auto paint = [](draw::Painter& p, Rect bounds) {
        // Before any push, the clip is the whole canvas.
        EXPECT_EQ(p.clip().max_x, bounds.max_x);
        p.push_clip({10, 10, 60, 60});
        // A push intersects with the current clip: {10, 10, 60, 60} ∩ {40, 40, 200, 200} leaves
        // {40, 40, 60, 60}.
        p.push_clip({40, 40, 200, 200});
        const Rect inner = p.clip();
        EXPECT_EQ(inner.min_x, 40);
        EXPECT_EQ(inner.max_x, 60);
        // Only the 40–60 square receives red.
        p.rect_filled({0, 0, 100, 100}, 0, rgb(255, 0, 0));
        p.pop_clip();
        EXPECT_EQ(p.clip().min_x, 10);
        // After one pop, the clip is back to 10–60, so the blue band covers x 10–60 and y 10–20.
        p.rect_filled({0, 0, 100, 20}, 0, rgb(0, 0, 255));
        p.pop_clip();
        // With both clips popped nothing restricts drawing, so the line reaches x = 5.
        p.line({0, 90}, {100, 90}, 3, rgb(0, 0, 0));
    };
    const RgbaImage im = render_test_canvas(100, 100, paint);
    EXPECT_TRUE(near(pixel(im, 50, 50), {255, 0, 0, 255}, 0));
    EXPECT_TRUE(near(pixel(im, 30, 50), {255, 255, 255, 255}, 0)) << "outside the inner clip";
    EXPECT_TRUE(near(pixel(im, 70, 50), {255, 255, 255, 255}, 0)) << "outside the outer clip";
    EXPECT_TRUE(near(pixel(im, 30, 15), {0, 0, 255, 255}, 0));
    // x = 5 is left of the outer clip's edge at 10.
    EXPECT_TRUE(near(pixel(im, 5, 15), {255, 255, 255, 255}, 0));
    EXPECT_TRUE(near(pixel(im, 5, 90), {0, 0, 0, 255}, 0)) << "all clips popped";
}

TEST(CanvasExport, RefusedRequestsWriteNothing) {
    ScratchDir dir;
    write_all(dir / "old.png", "old");
    auto paint = [](draw::Painter& p, Rect r) { p.rect_filled(r, 0, rgb(1, 2, 3)); };
    CanvasOptions ok;
    // The defaults are 1600×1000, as the expected messages show; each case overrides only one
    // dimension.
    CanvasOptions zero;
    zero.width = 0;
    CanvasOptions huge;
    huge.height = 40000;
    const struct {
        std::filesystem::path path;
        CanvasOptions options;
        const char* message;
    } CASES[] = {
        {dir / "figure.bmp", ok, "unsupported file type '.bmp' (use .svg, .pdf or .png)"},
        {dir / "figure", ok, "the file name has no extension (use .svg, .pdf or .png)"},
        {dir / "old.png", zero, "the size must be between 1x1 and 32767x32767 pixels, not 0x1000"},
        {dir / "old.png", huge, "the size must be between 1x1 and 32767x32767 pixels, not 1600x40000"},
        {dir / "missing" / "figure.svg", ok, "No such file or directory"},
        {dir / "old.png" / "figure.pdf", ok, "Not a directory"},
    };
    // Each refusal, whether for the extension, the size or the folder, comes back as a message,
    // and none creates or touches a file.
    for (const auto& c : CASES) EXPECT_EQ(render_canvas(c.path, c.options, paint), c.message) << c.path;
    // old.png is unchanged even by the size refusals that name it as their target.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"old.png"});
    EXPECT_EQ(read_all(dir / "old.png"), "old");
}
