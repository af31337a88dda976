// One painted 2D frame: paint order, clipping, degenerate canvases and the background.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "common/recording_painter.h"
#include "plot2d/calculus.h"
#include "plot2d/grid.h"
#include "plot_fixture.h"

using namespace plot2d;
using plot2d_test::CANVAS;
using plot2d_test::Rows;
using testing_support::Call;
using testing_support::RecordingPainter;

namespace {

// Records, for every drawing call, the clip rectangle in force at that moment.
class ClipWatchingPainter : public RecordingPainter {
public:
    using RecordingPainter::RecordingPainter;
    // Each override records clip() before forwarding to RecordingPainter, so seen holds one rect
    // per line, polyline, mesh and text call, in call order; circles and rects are not watched.
    void line(draw::Vec2f a, draw::Vec2f b, float w, draw::Rgba c) override {
        seen.push_back(clip());
        RecordingPainter::line(a, b, w, c);
    }
    void polyline(std::span<const draw::Vec2f> pts, float w, draw::Rgba c) override {
        seen.push_back(clip());
        RecordingPainter::polyline(pts, w, c);
    }
    void mesh(std::span<const draw::MeshVertex> v, std::span<const uint32_t> i) override {
        seen.push_back(clip());
        RecordingPainter::mesh(v, i);
    }
    void text(draw::Vec2f pos, draw::Anchor a, draw::Font f, float size, draw::Rgba c,
              std::string_view s) override {
        seen.push_back(clip());
        RecordingPainter::text(pos, a, f, size, c, s);
    }
    std::vector<draw::Rect> seen;
};

// Exact comparison, since the expected clip is built from the same whole-number rects.
bool same_rect(const draw::Rect& a, const draw::Rect& b) {
    return a.min_x == b.min_x && a.min_y == b.min_y && a.max_x == b.max_x && a.max_y == b.max_y;
}

// One row of each kind the frame paints: a non-strict inequality in its own colour first, then
// curves given as y =, implicitly, in polar form and as a bracketed pair in u, and a strict
// inequality last.
Rows all_kinds() {
    Rows rows;
    rows.add("y >= 0.45*x^2 - 2.0", draw::rgb(52, 211, 153))
        .add("y = x^2 - 2")
        .add("x^2 + y^2 = 4")
        .add("r = 1 + cos(theta)")
        .add("[cos(u), sin(u)]")
        .add("x^2 + y^2 < 9");
    return rows;
}

} // namespace

TEST(PaintPlane, LayersInOrder) {
    Rows rows = all_kinds();
    CalcSettings calc;
    calc.show_integral = true;
    // The hover sits at world (√2, 0), a root of y = x² − 2, so the read-out card reports that
    // root.
    const draw::Vec2f hover = make_plane(CANVAS, {}).to_screen(std::sqrt(2.0), 0);
    RecordingPainter p;
    paint_plane(p, CANVAS, {}, 0, rows.rows, expr::EvalVars{}, calc, hover);

    // Positions in call order of each kind of drawing.
    std::vector<int> mesh_at, polyline_at, circle_at, text_at, rect_at, grid_at, curve_line_at, strict_at;
    // li walks p.lines in step with the Line entries of p.order, so each Line call finds its own
    // record.
    size_t li = 0;
    for (int k = 0; k < static_cast<int>(p.order.size()); ++k) {
        switch (p.order[k]) {
        case Call::Mesh:
            mesh_at.push_back(k);
            break;
        case Call::Polyline:
            polyline_at.push_back(k);
            break;
        case Call::Circle:
            circle_at.push_back(k);
            break;
        case Call::Text:
            text_at.push_back(k);
            break;
        case Call::Rect:
            rect_at.push_back(k);
            break;
        case Call::Line: {
            const auto& l = p.lines[li++];
            // Grid lines are picked by their theme-0 colours; widths 2.3 and 1.8 count as curve
            // strokes, and 1.8 alone marks the strict boundary.
            if (l.color == MINOR_GRID[0] || l.color == MAJOR_GRID[0]) grid_at.push_back(k);
            if (l.width == 2.3f || l.width == 1.8f) curve_line_at.push_back(k);
            if (l.width == 1.8f) strict_at.push_back(k);
            break;
        }
        }
    }
    ASSERT_EQ(mesh_at.size(), 3u); // two inequality fills, then the integral shading
    ASSERT_FALSE(grid_at.empty());
    ASSERT_FALSE(polyline_at.empty());
    ASSERT_FALSE(strict_at.empty());
    ASSERT_FALSE(circle_at.empty());
    ASSERT_FALSE(rect_at.empty());

    EXPECT_LT(mesh_at[1], grid_at.front());     // fills under the grid
    EXPECT_GT(mesh_at[2], grid_at.back());      // integral over the grid
    EXPECT_LT(mesh_at[2], polyline_at.front()); // and under the curves
    // Curves in list order: the first row's boundary, ..., the strict boundary of the last row.
    EXPECT_GT(curve_line_at.front(), mesh_at[2]);
    EXPECT_LT(curve_line_at.front(), polyline_at.front());
    // The strict boundary belongs to the last row, so it comes after every polyline of the rows
    // before it.
    EXPECT_GT(strict_at.front(), polyline_at.back());
    EXPECT_GT(circle_at.front(), std::max(polyline_at.back(), curve_line_at.back())); // markers over curves
    EXPECT_GT(rect_at.front(), circle_at.front());                                    // read-out last
    // The last text is the read-out line for the hovered root, printed to six decimals.
    EXPECT_EQ(p.texts.back().text, "Root:  x = 1.414214   y = 0.000000");
    // The first row's fill takes its row colour at alpha 38.
    EXPECT_EQ(p.meshes[0].vertices[0].color, draw::rgba(52, 211, 153, 38));
}

TEST(PaintPlane, EverythingDrawnInsideTheCanvasClip) {
    // The caller's clip cuts the canvas at x = 700, so every watched call must see {50, 40, 700,
    // 640}.
    const draw::Rect caller{0, 0, 700, 700};
    const draw::Rect canvas{50, 40, 850, 640};
    ClipWatchingPainter p(caller);
    Rows rows = all_kinds();
    CalcSettings calc;
    calc.show_integral = calc.show_intersections = true;
    // Theme 1, a shifted view at scale 60 and a hover inside the canvas, with integral and
    // intersections asked for, so shading, markers and read-out all go through the clip.
    paint_plane(p, canvas, {0.5, 0.2, 60}, 1, rows.rows, expr::EvalVars{}, calc, draw::Vec2f{300, 300});
    ASSERT_FALSE(p.seen.empty());
    for (const draw::Rect& r : p.seen) EXPECT_TRUE(same_rect(r, canvas.intersect(caller)));
    EXPECT_EQ(p.clips.size(), 1u); // popped again
}

TEST(PaintPlane, DegenerateCanvasesAndViewsDoNotBreak) {
    Rows rows = all_kinds();
    CalcSettings calc;
    calc.show_integral = calc.show_intersections = true;
    // Canvases of zero area, a point and a line, paint nothing at all, not even the background.
    for (draw::Rect r : {draw::Rect{10, 10, 10, 10}, draw::Rect{0, 0, 0, 500}}) {
        RecordingPainter p;
        paint_plane(p, r, {}, 0, rows.rows, expr::EvalVars{}, calc, draw::Vec2f{10, 10});
        EXPECT_TRUE(p.order.empty());
    }
    // A scale of zero, below zero or NaN gives no usable plane either: again no call at all.
    for (View2D v : {View2D{0, 0, 0}, View2D{0, 0, -5}, View2D{0, 0, NAN}}) {
        RecordingPainter p;
        paint_plane(p, CANVAS, v, 0, rows.rows, expr::EvalVars{}, calc, std::nullopt);
        EXPECT_TRUE(p.order.empty());
    }
    // Too small for the label clamps: curves and minor lines still, no tick labels.
    RecordingPainter tiny;
    // A 40 × 20 canvas is below the label clamps; other texts, such as the read-out at the hover,
    // may remain, so only tick-sized texts are ruled out.
    paint_plane(tiny, draw::Rect{0, 0, 40, 20}, {}, 0, rows.rows, expr::EvalVars{}, calc, draw::Vec2f{20, 10});
    for (const auto& t : tiny.texts) EXPECT_NE(t.size, TICK_FONT_SIZE);
    EXPECT_FALSE(tiny.polylines.empty());
}

// A pointer off the canvas paints exactly what no pointer paints; on the canvas, its edges included,
// it adds the crosshair and the read-out card.
TEST(PaintPlane, HoverOutsideCanvasIsIgnored) {
    Rows rows;
    rows.add("y = x");
    auto paint = [&](std::optional<draw::Vec2f> hover) {
        RecordingPainter p;
        paint_plane(p, CANVAS, {}, 0, rows.rows, expr::EvalVars{}, CalcSettings{}, hover);
        return p;
    };
    const RecordingPainter none = paint(std::nullopt);
    ASSERT_FALSE(none.polylines.empty()); // the frame has a curve to read out
    ASSERT_FALSE(none.lines.empty());
    // CANVAS spans 0..800 by 0..600 with its edges counted as inside, so half a pixel past an edge
    // is outside; a NaN coordinate must also be ignored.
    for (draw::Vec2f outside : {draw::Vec2f{900, 300}, draw::Vec2f{800.5f, 300}, draw::Vec2f{-0.5f, 300},
                               draw::Vec2f{400, 600.5f}, draw::Vec2f{400, -1}, draw::Vec2f{NAN, 300}}) {
        const RecordingPainter p = paint(outside);
        EXPECT_EQ(p.order, none.order) << outside.x << ", " << outside.y;
        EXPECT_EQ(p.lines.size(), none.lines.size());
        EXPECT_EQ(p.texts.size(), none.texts.size());
    }
    // Points exactly on the corners (0, 0) and (800, 600) count as on the canvas.
    for (draw::Vec2f inside : {draw::Vec2f{400, 300}, draw::Vec2f{800, 600}, draw::Vec2f{0, 0}}) {
        const RecordingPainter p = paint(inside);
        EXPECT_EQ(p.lines.size(), none.lines.size() + 2) << inside.x << ", " << inside.y; // crosshair
        EXPECT_EQ(p.rects.size(), none.rects.size() + 2);                                 // read-out card
        EXPECT_EQ(p.texts.size(), none.texts.size() + 1);
    }
}

TEST(PaintBackground, VerticalGradientPerTheme) {
    // Themes 0 to 2 each get one quad of two triangles, six indices.
    for (int theme = 0; theme < 3; ++theme) {
        RecordingPainter p;
        paint_background(p, CANVAS, theme);
        ASSERT_EQ(p.meshes.size(), 1u);
        const auto& m = p.meshes[0];
        ASSERT_EQ(m.indices.size(), 6u);
        for (const auto& v : m.vertices)
            EXPECT_EQ(v.color, v.pos.y == CANVAS.min_y ? BACKGROUND_TOP[theme] : BACKGROUND_BOTTOM[theme]);
        double area = 0;
        // Half the absolute cross product gives each triangle's area; the sum must be 800 × 600 =
        // 480000, as two triangles of 240000 each give when they split the canvas.
        for (size_t k = 0; k < 6; k += 3) {
            draw::Vec2f a = m.vertices[m.indices[k]].pos, b = m.vertices[m.indices[k + 1]].pos,
                       c = m.vertices[m.indices[k + 2]].pos;
            area += 0.5 * std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
        }
        EXPECT_DOUBLE_EQ(area, 800.0 * 600.0);
    }
}
