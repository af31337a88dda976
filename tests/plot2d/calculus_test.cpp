// Integral and arc length, root/extremum/intersection markers, integral shading and read-outs.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/recording_painter.h"
#include "plot2d/calculus.h"
#include "plot_fixture.h"

using namespace plot2d;
using plot2d_test::CANVAS;
using plot2d_test::form_of;
using plot2d_test::Rows;
using testing_support::RecordingPainter;

namespace {

constexpr double PI = std::numbers::pi;

// Builds a plane from the fixture's default plane with the given view and runs the marker search
// over the rows with empty evaluation variables. The flags are left at their defaults unless a
// test passes its own.
std::vector<Marker> markers_of(const Rows& rows, MarkerFlags flags = {}, View2D view = {}) {
    return find_markers(rows.rows, plot2d_test::default_plane(view), expr::EvalVars{}, flags);
}

} // namespace

TEST(Integrate, SimpsonIntegralAndArcLength) {
    const expr::EquationForm sin = form_of("y = sin(x)");
    // The results are compared as six-decimal strings. For sin(x) over [0, π] the integral is
    // exactly 2, and the arc length comes out as 3.820198.
    auto r = integrate(sin.expr(), expr::EvalVars{}, 0, PI);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(fmt::format("{:.6f}", r->integral), "2.000000");
    EXPECT_EQ(fmt::format("{:.6f}", r->arc_length), "3.820198");

    const expr::EquationForm sq = form_of("y = x^2 - 2");
    // Here f = x² − 2 on [−2, 2], so the integral is 16/3 − 8 = −8/3. Swapping the bounds negates
    // the integral, but the arc length stays the same because it is a length and has no sign.
    auto forward = integrate(sq.expr(), expr::EvalVars{}, -2, 2),
         back = integrate(sq.expr(), expr::EvalVars{}, 2, -2);
    ASSERT_TRUE(forward && back);
    EXPECT_NEAR(forward->integral, 16.0 / 3 - 8, 1e-9);
    EXPECT_DOUBLE_EQ(back->integral, -forward->integral);
    EXPECT_DOUBLE_EQ(back->arc_length, forward->arc_length);

    // Base variables flow in: y = a·x over [0, 1] with a = 3.
    expr::EvalVars vars;
    // With a = 3 the line y = 3x on [0, 1] has integral 3·½ = 1.5 and arc length √(1 + 3²) = √10.
    vars.a = 3;
    auto scaled = integrate(form_of("y = a*x").expr(), vars, 0, 1);
    ASSERT_TRUE(scaled);
    EXPECT_NEAR(scaled->integral, 1.5, 1e-12);
    EXPECT_NEAR(scaled->arc_length, std::sqrt(10.0), 1e-9);
}

TEST(Integrate, UndefinedAndDegenerateIntervals) {
    const expr::EquationForm inv = form_of("y = 1/x"), root = form_of("y = sqrt(x)");
    // 1/x has its pole at 0, inside [−2, 2], so no result is returned at all.
    const auto pole = integrate(inv.expr(), expr::EvalVars{}, -2, 2);
    EXPECT_FALSE(pole.has_value());
    EXPECT_EQ(integral_summary(pole), "Integral undefined (pole/discontinuity in interval)");
    // Integral is built with the integral first and the arc length second. The summary prints both
    // to six decimals, joined by a spaced middle dot.
    EXPECT_EQ(integral_summary(Integral{-2, 3.8201978}), "∫ f(x) dx = -2.000000    ·    Arc L = 3.820198");
    // sqrt is undefined on the left half of [−1, 1], so the interval has no integral.
    EXPECT_FALSE(integrate(root.expr(), expr::EvalVars{}, -1, 1).has_value());
    // The slope test may reach past the interval: an undefined neighbour only flattens the arc.
    auto edge = integrate(root.expr(), expr::EvalVars{}, 0, 1);
    ASSERT_TRUE(edge);
    // ∫₀¹ √x dx = 2/3, checked only to 1e-3.
    EXPECT_NEAR(edge->integral, 2.0 / 3, 1e-3);

    using P = std::pair<double, double>;
    // These cases are an empty interval, one narrower than 1e-13, a NaN bound and an infinite
    // bound. Each one still yields a result, with both figures exactly zero, even for 1/x on [0,
    // ∞).
    for (auto [from, to] : {P{1, 1}, P{1, 1 + 1e-13}, P{NAN, 1}, P{0, INFINITY}}) {
        auto r = integrate(inv.expr(), expr::EvalVars{}, from, to);
        ASSERT_TRUE(r.has_value()) << from << " .. " << to;
        EXPECT_EQ(r->integral, 0);
        EXPECT_EQ(r->arc_length, 0);
    }
}

TEST(Markers, RootsAndMinimumOfParabola) {
    Rows rows;
    rows.add("y = x^2 - 2");
    std::vector<Marker> m = markers_of(rows);
    // For this parabola the markers come out in ascending x: the root at −√2, the minimum at 0,
    // then the root at +√2.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].label, "Root");
    EXPECT_NEAR(m[0].x, -std::sqrt(2.0), 1e-6);
    // A root's y is stored as exactly 0, not as the value of f there.
    EXPECT_EQ(m[0].y, 0);
    EXPECT_EQ(m[0].color, ROOT_COLOR);
    EXPECT_EQ(m[1].label, "Min");
    EXPECT_NEAR(m[1].x, 0, 1e-6);
    EXPECT_NEAR(m[1].y, -2, 1e-9);
    EXPECT_EQ(m[1].color, EXTREMUM_COLOR);
    EXPECT_EQ(m[2].label, "Root");
    EXPECT_NEAR(m[2].x, std::sqrt(2.0), 1e-6);

    Rows hill;
    hill.add("y = 3 - (x - 1)^2");
    // For 3 − (x − 1)² the middle marker is the maximum at x = 1, between its two roots.
    std::vector<Marker> h = markers_of(hill);
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[1].label, "Max");
    EXPECT_NEAR(h[1].x, 1, 1e-6);

    // An extremum outside the visible y range is not marked.
    Rows low;
    // The minimum lies at y = −20, far below the default view. The roots at ±√20 ≈ ±4.47 are still
    // marked.
    low.add("y = x^2 - 20");
    for (const Marker& mk : markers_of(low)) EXPECT_EQ(mk.label, "Root");
}

TEST(Markers, FlatZerosAndPolesAreRejected) {
    Rows cube;
    cube.add("y = x^3");
    // x³ changes sign at 0 but has a flat zero there, and it has no extremum, so no markers are
    // expected.
    EXPECT_TRUE(markers_of(cube).empty());

    Rows tan;
    tan.add("y = tan(x)");
    std::vector<Marker> m = markers_of(tan);
    ASSERT_EQ(m.size(), 3u); // −π, 0, π; the poles at ±π/2, ±3π/2 flip sign but fail the residual
    for (const Marker& mk : m) {
        EXPECT_EQ(mk.label, "Root");
        // Each root must lie within 1e-6 of the nearest multiple of π.
        EXPECT_NEAR(mk.x, PI * std::round(mk.x / PI), 1e-6);
    }
}

TEST(Markers, OnlyTheFirstFunctionRowIsScannedAndIntersectionsPairRows) {
    Rows rows;
    // The rows are an implicit circle, two functions of x and a polar row. Only y = x − 0.3 is
    // scanned, so the root of y = 1 − x at x = 1 is absent. The one intersection is x − 0.3 = 1 −
    // x, which gives x = 0.65 and y = 0.35.
    rows.add("x^2 + y^2 = 4").add("y = x - 0.3").add("y = 1 - x").add("r = 2");
    std::vector<Marker> m = markers_of(rows, {true, true});
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].label, "Root"); // of y = x - 0.3, the first function-of-x row
    EXPECT_NEAR(m[0].x, 0.3, 1e-6);
    EXPECT_EQ(m[1].label, "Intersect");
    EXPECT_NEAR(m[1].x, 0.65, 1e-6);
    EXPECT_NEAR(m[1].y, 0.35, 1e-6);
    EXPECT_EQ(m[1].color, INTERSECT_COLOR);

    // The counts 2, 1 and 0 show that the first flag turns on the root scan and the second turns
    // on intersections.
    EXPECT_EQ(markers_of(rows, {false, true}).size(), 1u);
    EXPECT_EQ(markers_of(rows, {false, false}).size(), 0u);
}

TEST(Markers, LimitsStopRootsAt80AndIntersectionsAt96) {
    Rows rows;
    rows.add("y = sin(40*x)").add("y = 0");
    std::vector<Marker> m = markers_of(rows, {true, true});
    // sin(40x) has far more zeros and extrema than fit. The scan stops after 80 markers, and
    // intersections are appended after them until the list holds 96.
    ASSERT_EQ(m.size(), 96u);
    for (size_t k = 0; k < 80; ++k) EXPECT_NE(m[k].label, "Intersect") << k;
    for (size_t k = 80; k < 96; ++k) EXPECT_EQ(m[k].label, "Intersect") << k;
}

TEST(IntegralShading, SignedStripsAndEndLines) {
    const Plane plane = plot2d_test::default_plane();
    const expr::EquationForm line = form_of("y = x");
    // The bounds are given reversed, from 2 to −1. Each of the 220 strips is a quad with 4
    // vertices and 6 indices.
    IntegralShading s = integral_shading(line.expr(), expr::EvalVars{}, plane, 2, -1);
    ASSERT_EQ(s.vertices.size(), 4u * 220);
    ASSERT_EQ(s.indices.size(), 6u * 220);
    for (size_t k = 0; k < s.vertices.size(); k += 4) {
        // Strips are 3/220 wide, so a right edge past ±0.01 decides the sign of the strip's mean.
        double right = plane.to_world(s.vertices[k + 1].pos).x;
        // Strips above the axis are sky blue and strips below are rose, both at alpha 52.
        draw::Rgba expect = right > 0.01 ? draw::rgba(56, 189, 248, 52) : draw::rgba(251, 113, 133, 52);
        // The strip that straddles x = 0 could take either colour, so strips within 0.01 of zero
        // are not checked.
        if (std::fabs(right) > 0.01) {
            EXPECT_EQ(s.vertices[k].color, expect) << right;
        }
    }
    // Each end line runs from the axis up to the curve. The lower bound, −1, comes first even
    // though it was passed second.
    ASSERT_EQ(s.end_count, 2);
    for (int e = 0; e < 2; ++e) {
        Vec2d base = plane.to_world(s.ends[e][0]), tip = plane.to_world(s.ends[e][1]);
        EXPECT_NEAR(base.y, 0, 1e-6);
        EXPECT_NEAR(tip.y, tip.x, 1e-5);
        EXPECT_NEAR(base.x, e == 0 ? -1 : 2, 1e-5);
    }

    // A pole drops the strips that touch it; empty for a vanishing interval.
    const expr::EquationForm inv = form_of("y = 1/x");
    IntegralShading pole = integral_shading(inv.expr(), expr::EvalVars{}, plane, -1, 1);
    // 2/220 divides [−1, 1] so that x = 0 falls on a strip boundary. The two strips meeting there
    // are dropped, which leaves 218.
    EXPECT_EQ(pole.vertices.size(), 4u * 218);
    for (const auto& v : pole.vertices) EXPECT_TRUE(std::isfinite(v.pos.y));
    // An interval 1e-10 wide produces no strips.
    EXPECT_TRUE(integral_shading(inv.expr(), expr::EvalVars{}, plane, 1, 1 + 1e-10).vertices.empty());

    // Finite values past float range (and bounds far off the canvas) stay finite on screen, still beyond
    // the canvas edge on their side.
    struct Case {
        const char* text;
        double a, b;
        bool above;
    } const HUGE_CASES[] = {{"y = 1e308", -2, 2, true}, {"y = -1e300 * x^2", -2, 2, false},
                            {"y = 1", -1e300, 1e300, true}};
    for (const Case& c : HUGE_CASES) {
        const expr::EquationForm f = form_of(c.text);
        const IntegralShading huge = integral_shading(f.expr(), expr::EvalVars{}, plane, c.a, c.b);
        ASSERT_EQ(huge.vertices.size(), 4u * 220) << c.text;
        for (const auto& v : huge.vertices) EXPECT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y)) << c.text;
        ASSERT_EQ(huge.end_count, 2) << c.text;
        for (int e = 0; e < 2; ++e) {
            const draw::Vec2f tip = huge.ends[e][1];
            EXPECT_TRUE(std::isfinite(tip.x) && std::isfinite(tip.y)) << c.text;
            // With bounds of ±1e300 the end lines are far off the canvas sideways, so only the
            // narrow cases check which side the tips fall on.
            if (c.b - c.a < 10) {
                // Screen y grows downward, so a tip above the canvas has y less than min_y.
                EXPECT_TRUE(c.above ? tip.y < CANVAS.min_y : tip.y > CANVAS.max_y) << c.text;
            }
        }
    }
}

TEST(HoverReadout, SnapTraceAndFreeCoordinates) {
    const Plane plane = plot2d_test::default_plane();
    Rows rows;
    rows.add("y = x^2 - 2", draw::rgb(232, 121, 249)).add("y = x^2 - 1.8", draw::rgb(52, 211, 153));
    const std::vector<Marker> markers = markers_of(rows);

    struct Case {
        double wx, wy; // world point the pointer is put on
        float nudge_y; // then moved this many pixels down
        std::string text;
        draw::Rgba border;
    };
    const Case cases[] = {
        {std::sqrt(2.0), 0, 5, "Root:  x = 1.414214   y = 0.000000", ROOT_COLOR},
        {0.5, 0.25 - 2, -2, "x = 0.5000   y = -1.7500   f'(x) = 1.0000", draw::rgb(232, 121, 249)},
        {0.5, 0.25 - 1.8, 3, "x = 0.5000   y = -1.5500   f'(x) = 1.0000", draw::rgb(52, 211, 153)},
        {-1, 0, 0, "x = -1.0000   y = 0.0000   (r = 1.000, θ = 3.142)", draw::CARD_STROKE[0]},
        {-1, 0.7, 0, "x = -1.0000   y = 0.7000   (r = 1.221, θ = 2.531)", draw::CARD_STROKE[0]},
    };
    for (const Case& c : cases) {
        draw::Vec2f p = plane.to_screen(c.wx, c.wy);
        p.y += c.nudge_y;
        Readout r = hover_readout(rows.rows, markers, plane, expr::EvalVars{}, 0, p);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.border, c.border) << c.text;
    }

    // With no rows there is nothing to trace: always the free read-out.
    Readout below = hover_readout({}, {}, plane, expr::EvalVars{}, 1, plane.to_screen(0, -1));
    // θ for (0, −1) is shown as 4.712 = 3π/2, an angle in [0, 2π) rather than atan2's negative
    // value. The border uses the theme index passed in, here 1.
    EXPECT_EQ(below.text, "x = 0.0000   y = -1.0000   (r = 1.000, θ = 4.712)");
    EXPECT_EQ(below.border, draw::CARD_STROKE[1]);
    EXPECT_FALSE(below.has_dot);
}

TEST(HoverReadout, PaintedBoxDotAndCrosshair) {
    const draw::Rect rect{100, 50, 900, 650};
    const Plane plane = make_plane(rect, {});
    Rows rows;
    rows.add("y = x^2 - 2");
    const std::vector<Marker> markers = find_markers(rows.rows, plane, expr::EvalVars{}, {});
    const draw::Vec2f pointer = plane.to_screen(std::sqrt(2.0), 0) + draw::Vec2f{3, -4};

    RecordingPainter p;
    paint_hover(p, rows.rows, markers, plane, expr::EvalVars{}, 2, pointer);

    ASSERT_GE(p.lines.size(), 2u);
    const draw::Rgba cross = draw::scale_bytes(AXIS_LINE[2], 0.45f);
    // The crosshair is drawn first: a vertical line through the pointer across the full canvas
    // height, then a horizontal line at the pointer's y.
    EXPECT_EQ(p.lines[0].color, cross);
    EXPECT_FLOAT_EQ(p.lines[0].a.x, pointer.x);
    EXPECT_FLOAT_EQ(p.lines[0].a.y, rect.min_y);
    EXPECT_FLOAT_EQ(p.lines[0].b.y, rect.max_y);
    EXPECT_FLOAT_EQ(p.lines[1].a.y, pointer.y);

    // Snapped: a 6.5 px disc with a white 2 px ring on the root.
    ASSERT_EQ(p.circles.size(), 2u);
    // The pointer sits 3 px right and 4 px up of the +√2 root, which is markers[2], so it snaps
    // there.
    const draw::Vec2f root = plane.to_screen(markers[2].x, 0);
    EXPECT_TRUE(p.circles[0].filled);
    EXPECT_EQ(p.circles[0].radius, 6.5f);
    EXPECT_EQ(p.circles[0].color, ROOT_COLOR);
    EXPECT_FLOAT_EQ(p.circles[0].center.x, root.x);
    EXPECT_EQ(p.circles[1].width, 2.0f);
    EXPECT_EQ(p.circles[1].color, draw::rgb(255, 255, 255));

    ASSERT_EQ(p.texts.size(), 1u);
    const std::string text = "Root:  x = 1.414214   y = 0.000000";
    EXPECT_EQ(p.texts[0].text, text);
    EXPECT_EQ(p.texts[0].color, draw::rgb(18, 27, 42));
    EXPECT_EQ(p.texts[0].font, draw::Font::Monospace);
    EXPECT_EQ(p.texts[0].size, 11.5f);

    // Text size plus (18, 10), bottom-left 12 px in from the canvas corner, text at (+9, +5).
    const float tw = 0.6f * 11.5f * static_cast<float>(text.size()), th = 11.5f;
    ASSERT_EQ(p.rects.size(), 2u);
    const draw::Rect box = p.rects[0].r;
    // With the canvas at 100 … 900 × 50 … 650, the box starts at x = 112 and ends at y = 638.
    EXPECT_FLOAT_EQ(box.min_x, rect.min_x + 12);
    EXPECT_FLOAT_EQ(box.max_y, rect.max_y - 12);
    EXPECT_FLOAT_EQ(box.width(), tw + 18);
    EXPECT_FLOAT_EQ(box.height(), th + 10);
    EXPECT_EQ(p.rects[0].color, draw::OVERLAY_FILL[2]);
    EXPECT_EQ(p.rects[0].rounding, 8.0f);
    EXPECT_EQ(p.rects[1].color, ROOT_COLOR);
    EXPECT_EQ(p.rects[1].width, 1.0f);
    EXPECT_FLOAT_EQ(p.texts[0].pos.x, box.min_x + 9);
    EXPECT_FLOAT_EQ(p.texts[0].pos.y, box.min_y + 5);
}

TEST(MarkerPaint, OnlyMarkersInsideTheCanvas) {
    const Plane plane = plot2d_test::default_plane();
    const Marker markers[] = {{"Root", 1, 0, ROOT_COLOR}, {"Max", 100, 0, EXTREMUM_COLOR}};
    RecordingPainter p;
    // The "Max" at world x = 100 lies off the canvas, so only the root is painted, as a filled 4.3
    // px disc and a 1.4 px ring.
    paint_markers(p, markers, plane);
    ASSERT_EQ(p.circles.size(), 2u);
    EXPECT_EQ(p.circles[0].radius, 4.3f);
    EXPECT_TRUE(p.circles[0].filled);
    EXPECT_EQ(p.circles[1].width, 1.4f);
    // On the default plane at scale 72, world x = 1 lands at screen x 472.
    EXPECT_FLOAT_EQ(p.circles[0].center.x, 472);
}
