// Row dispatch, sample counts and the breaking rules of explicit, polar and parametric curves.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/recording_painter.h"
#include "plot2d/curves.h"
#include "plot_fixture.h"

using namespace plot2d;
using plot2d_test::CANVAS;
using plot2d_test::form_of;
using testing_support::RecordingPainter;

namespace {

constexpr double PI = std::numbers::pi;

using Pieces = std::vector<std::vector<draw::Vec2f>>;

Pieces pieces_of(const expr::EquationForm& form, const Plane& plane, CalcSettings calc = {},
                 int* samples = nullptr) {
    Pieces out;
    std::vector<draw::Vec2f> pending;
    int n =
        sample_curve(form, expr::EvalVars{}, plane, calc, pending, [&](std::span<const draw::Vec2f> piece) {
            out.emplace_back(piece.begin(), piece.end());
        });
    if (samples) *samples = n;
    return out;
}

// True when some stroke of a piece joins points on both sides of world x = pole.
bool bridges(const Pieces& pieces, const Plane& plane, double pole) {
    for (const auto& piece : pieces)
        for (size_t k = 1; k < piece.size(); ++k) {
            double a = plane.to_world(piece[k - 1]).x - pole, b = plane.to_world(piece[k]).x - pole;
            if ((a < 0) != (b < 0)) return true;
        }
    return false;
}

} // namespace

TEST(CurveKind, RowDispatch) {
    struct Case {
        const char* text;
        CurveKind kind;
    };
    const Case cases[] = {
        {"y = x^2 - 2", CurveKind::Explicit},
        {"r = 1 + cos(theta)", CurveKind::Polar},
        {"x^2 + y^2 = 4", CurveKind::Implicit},
        {"y >= x^2 - 2", CurveKind::Inequality},
        {"[cos(u), sin(u)]", CurveKind::Parametric},
        {"[u, u^2, u^3]", CurveKind::Parametric},
        {"sin(3*theta)", CurveKind::Polar}, // reads θ only
        {"r - 2", CurveKind::Explicit},     // r alone is neither x nor y
        {"x*y - 1", CurveKind::Implicit},   // reads y
        {"theta*x", CurveKind::Explicit},   // θ together with x is not polar
        {"theta*y", CurveKind::Implicit},
        {"z = sin(theta)", CurveKind::Polar},
        {"z = x*y", CurveKind::Implicit},
        {"w = x^2", CurveKind::Explicit},
        {"f(x,y) = 3", CurveKind::Explicit}, // constant: a flat graph
    };
    for (const Case& c : cases) {
        EXPECT_EQ(curve_kind(form_of(c.text)), c.kind) << c.text;
        EXPECT_EQ(function_of_x(form_of(c.text)), c.kind == CurveKind::Explicit) << c.text;
    }
}

TEST(SampleCounts, FollowCanvasWidthAndParameterRanges) {
    EXPECT_EQ(explicit_count(0), 400);
    EXPECT_EQ(explicit_count(199.9f), 400);
    EXPECT_EQ(explicit_count(800), 1600);
    EXPECT_EQ(explicit_count(1399.9f), 2798); // whole pixels: 1399
    EXPECT_EQ(explicit_count(1400.5f), 2800);
    EXPECT_EQ(explicit_count(4000), 2800);

    EXPECT_EQ(polar_count(PI), 600);
    EXPECT_EQ(polar_count(2 * PI), 900);
    EXPECT_EQ(polar_count(5 * PI), 2250);
    EXPECT_EQ(polar_count(12 * PI), 4800);
    EXPECT_EQ(polar_count(std::nan("")), 600);

    EXPECT_EQ(parametric_count(PI), 500);
    EXPECT_EQ(parametric_count(2 * PI), 800);
    EXPECT_EQ(parametric_count(8 * PI), 3200);
    EXPECT_EQ(parametric_count(20 * PI), 4200);

    // A picture with more pixels per canvas unit takes as many times more samples.
    EXPECT_EQ(explicit_count(4000, 2.5f), 7000);
    EXPECT_EQ(explicit_count(800, 0.5f), 1600);
    EXPECT_EQ(polar_count(2 * PI, 2), 1800);
    EXPECT_EQ(parametric_count(20 * PI, 3), 12600);
}

TEST(ExplicitCurve, BreaksAtPolesWithoutBridging) {
    const Plane plane = plot2d_test::default_plane();

    Pieces tan = pieces_of(form_of("y = tan(x)"), plane);
    EXPECT_GE(tan.size(), 5u); // branches around ±π/2 and ±3π/2
    for (double pole : {-1.5 * PI, -0.5 * PI, 0.5 * PI, 1.5 * PI})
        EXPECT_FALSE(bridges(tan, plane, pole)) << pole;

    Pieces inv = pieces_of(form_of("y = 1/x"), plane);
    EXPECT_GE(inv.size(), 2u);
    EXPECT_FALSE(bridges(inv, plane, 0));

    // Every point is on the graph: the breaking never shifts samples.
    for (const auto& piece : inv)
        for (draw::Vec2f p : piece) {
            Vec2d w = plane.to_world(p);
            EXPECT_NEAR(w.y, 1 / w.x, 1e-4 * std::max(1.0, std::fabs(w.y)));
        }
}

TEST(ExplicitCurve, NaNSamplesProduceNoPoints) {
    const Plane plane = plot2d_test::default_plane();
    Pieces root = pieces_of(form_of("y = sqrt(x)"), plane);
    ASSERT_EQ(root.size(), 1u);
    const double step = (plane.xmax - plane.xmin) / explicit_count(800);
    double first_x = plane.to_world(root[0].front()).x;
    EXPECT_GE(first_x, -1e-5);
    EXPECT_LT(first_x, step + 1e-5);
}

TEST(ExplicitCurve, RowsWithConditionsEndAtTheirBoundaries) {
    // Centred off the grid of samples, so that no boundary below falls on a sample.
    const Plane plane = plot2d_test::default_plane({0.013, 0, 72});
    const double width = plane.xmax - plane.xmin;
    struct Case {
        const char* text;
        std::vector<std::pair<double, double>> pieces; // world x of each piece's ends; NAN: the view's edge
    };
    const Case cases[] = {
        {"y = x^2/8 {x > 0}", {{0, NAN}}},
        {"y = x {-1 <= x < 2}", {{-1, 2}}},
        {"y = {x < 0: -1, x > 1: 1}", {{NAN, 0}, {1, NAN}}},      // no default: undefined on [0, 1]
        {"y = sqrt(1 - x^2) {x < 0.5}", {{-1, 0.5}}},              // the function's own end is found too
        {"y = x {x < -2 or x > 2.5}", {{NAN, -2}, {2.5, NAN}}},
    };
    for (const Case& c : cases) {
        const Pieces pieces = pieces_of(form_of(c.text), plane);
        ASSERT_EQ(pieces.size(), c.pieces.size()) << c.text;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const double ends[2] = {plane.to_world(pieces[i].front()).x, plane.to_world(pieces[i].back()).x};
            const double expected[2] = {std::isnan(c.pieces[i].first) ? plane.xmin : c.pieces[i].first,
                                        std::isnan(c.pieces[i].second) ? plane.xmax : c.pieces[i].second};
            // Screen points are floats: a few 1e-7 of the width; a sample step is 6e-4 of it.
            for (int e = 0; e < 2; ++e) EXPECT_NEAR(ends[e], expected[e], 1e-6 * width) << c.text << " piece " << i;
        }
    }

    // In world coordinates the edge is within 1e-12 of the view width of the boundary, on the defined side.
    const expr::EquationForm form = form_of("y = x^2 {x > 0}");
    const double step = width / explicit_count(CANVAS.width());
    const double edge = defined_edge(form.expr(), expr::EvalVars{}, 0.4 * step, -0.6 * step);
    EXPECT_GT(edge, 0.0);
    EXPECT_LT(edge, 1e-12 * width);
}

TEST(ExplicitCurve, JumpRuleUsesTrendAndKeepsItAcrossGaps) {
    // A 576 px high canvas at scale 72 shows Hv = 8: jump threshold 13.6, big jump 17.6.
    const draw::Rect rect{0, 0, 800, 576};
    const Plane plane = make_plane(rect, {0.013, 0, 72});
    const int n = explicit_count(800);
    auto xs = [&](int i) { return plane.xmin + (static_cast<double>(i) / n) * (plane.xmax - plane.xmin); };
    auto mid = [&](int i) { return 0.5 * (xs(i) + xs(i + 1)); };

    // Undefined for samples i0 … i1−1, then a +15 jump right after the first sample past the gap.
    const int i0 = 700, i1 = 710;
    const std::string gap = fmt::format("0*sqrt((x - ({:.17g}))*(x - ({:.17g})))", mid(i0 - 1), mid(i1 - 1));
    const std::string jump = fmt::format("15*step(x - ({:.17g}))", mid(i1));

    struct Case {
        std::string text;
        size_t pieces;
        int last_starts_at; // sample index of the last piece's first point
    };
    const Case cases[] = {
        {"y = 0.1*x + " + jump, 1, 0},                  // a jump along a rising trend is a steep stretch
        {"y = -0.1*x + " + jump, 2, i1 + 1},            // a jump against the trend breaks
        {"y = 0.1*x - 8 + 17.7*step(x - 1.01)", 2, -1}, // beyond 2.2·Hv always breaks
        // The trend from before the gap still decides at the second sample after it: rising keeps
        // the sample past the gap with the jump, falling leaves it alone (and undrawn).
        {"y = 0.1*x + " + gap + " + " + jump, 2, i1},
        {"y = -0.1*x + " + gap + " + " + jump, 2, i1 + 1},
    };
    for (const Case& c : cases) {
        Pieces pieces = pieces_of(form_of(c.text), plane);
        ASSERT_EQ(pieces.size(), c.pieces) << c.text;
        if (c.last_starts_at >= 0) {
            EXPECT_NEAR(plane.to_world(pieces.back().front()).x, xs(c.last_starts_at), 1e-5) << c.text;
        }
    }
}

TEST(ExplicitCurve, SamplesLeavingTheMarginWindowBreakTheCurve) {
    const Plane plane = plot2d_test::default_plane(); // Hv = 600/72, window ±(Hv/2 + 1.6·Hv)
    const double limit = plane.ymax + 1.6 * (plane.ymax - plane.ymin);
    Pieces pieces = pieces_of(form_of("y = x^6"), plane);
    ASSERT_EQ(pieces.size(), 1u);
    for (draw::Vec2f p : pieces[0]) EXPECT_LE(plane.to_world(p).y, limit + 1e-3);
    EXPECT_GT(plane.to_world(pieces[0].front()).y, limit * 0.95); // starts right at the window edge
}

TEST(ExplicitCurve, ExpressionOfROnlyIsDrawnAsAbsXMinusTwo) {
    const Plane plane = plot2d_test::default_plane();
    Pieces pieces = pieces_of(form_of("r - 2"), plane);
    ASSERT_EQ(pieces.size(), 1u);
    for (draw::Vec2f p : pieces[0]) {
        Vec2d w = plane.to_world(p);
        EXPECT_NEAR(w.y, std::fabs(w.x) - 2, 1e-4);
    }
}

TEST(PolarCurve, ButterflyTakesAllSamplesUpToThetaMax) {
    const Plane plane = plot2d_test::default_plane();
    CalcSettings calc;
    calc.theta_max = 12 * PI;
    int samples = 0;
    Pieces pieces = pieces_of(form_of("r = exp(sin(theta)) - 2*cos(4*theta) + sin((2*theta - pi)/24)^5"),
                              plane, calc, &samples);
    EXPECT_EQ(samples, 4801);
    ASSERT_EQ(pieces.size(), 1u);
    ASSERT_EQ(pieces[0].size(), 4801u);
    const double end_r =
        std::exp(std::sin(12 * PI)) - 2 * std::cos(48 * PI) + std::pow(std::sin(23 * PI / 24), 5);
    draw::Vec2f last = plane.to_screen(end_r * std::cos(12 * PI), end_r * std::sin(12 * PI));
    EXPECT_NEAR(pieces[0].back().x, last.x, 1e-3);
    EXPECT_NEAR(pieces[0].back().y, last.y, 1e-3);
}

TEST(PolarCurve, RadiusLimitBreaksAndExpressionRowsReadTheta) {
    const Plane plane = plot2d_test::default_plane();
    CalcSettings calc; // θmax = 2π, 900 intervals
    Pieces inv = pieces_of(form_of("r = 1/theta"), plane, calc);
    ASSERT_EQ(inv.size(), 1u);
    const double t1 = 2 * PI / 900;
    draw::Vec2f first = plane.to_screen(std::cos(t1) / t1, std::sin(t1) / t1);
    EXPECT_NEAR(inv[0].front().x, first.x, 1e-2);
    EXPECT_NEAR(inv[0].front().y, first.y, 1e-2);
    EXPECT_EQ(inv[0].size(), 900u);

    Pieces rose = pieces_of(form_of("sin(3*theta)"), plane, calc);
    ASSERT_EQ(rose.size(), 1u);
    for (draw::Vec2f p : rose[0]) {
        Vec2d w = plane.to_world(p);
        EXPECT_LE(plot2d_test::dist(w.x, w.y), 1 + 1e-4);
    }
}

TEST(ParametricCurve, LimitsAndConstantVectors) {
    const Plane plane = plot2d_test::default_plane();
    CalcSettings calc;
    calc.u_max = PI; // 500 intervals

    Pieces fixed = pieces_of(form_of("[1, 2]"), plane, calc);
    ASSERT_EQ(fixed.size(), 1u);
    EXPECT_EQ(fixed[0].size(), 501u);

    EXPECT_TRUE(pieces_of(form_of("[u, 1e5]"), plane, calc).empty());
    EXPECT_TRUE(pieces_of(form_of("[u, ln(u - 10)]"), plane, calc).empty());

    // tan(u) leaves the limit near u = π/2 and comes back: two pieces.
    EXPECT_EQ(pieces_of(form_of("[u, tan(u)]"), plane, calc).size(), 2u);

    // z is ignored: the third component never shows up.
    Pieces helix = pieces_of(form_of("[cos(u), sin(u), 1e9]"), plane, calc);
    ASSERT_EQ(helix.size(), 1u);
    for (draw::Vec2f p : helix[0]) {
        Vec2d w = plane.to_world(p);
        EXPECT_NEAR(plot2d_test::dist(w.x, w.y), 1, 1e-4);
    }
}

TEST(CurvePaint, HaloUnderMainStrokeAndTransparentDrawsNothing) {
    const Plane plane = plot2d_test::default_plane();
    struct Case {
        const char* text;
        float halo_width;
    };
    const Case cases[] = {{"y = sin(x)", 5.5f}, {"r = 2", 5.2f}, {"[cos(u), sin(u)]", 5.2f}};
    const draw::Rgba color = draw::rgb(56, 189, 248);
    for (const Case& c : cases) {
        const expr::EquationForm form = form_of(c.text);
        RecordingPainter p;
        std::vector<draw::Vec2f> pending;
        paint_curve(p, Row{&form, color}, expr::EvalVars{}, plane, CalcSettings{}, pending);
        ASSERT_EQ(p.polylines.size(), 2u) << c.text;
        EXPECT_EQ(p.polylines[0].width, c.halo_width);
        EXPECT_EQ(p.polylines[0].color, draw::rgba(11, 38, 50, 51));
        EXPECT_EQ(p.polylines[1].width, 2.3f);
        EXPECT_EQ(p.polylines[1].color, color);
        EXPECT_EQ(p.polylines[0].points.size(), p.polylines[1].points.size());

        RecordingPainter none;
        paint_curve(none, Row{&form, draw::rgba(56, 189, 248, 0)}, expr::EvalVars{}, plane, CalcSettings{},
                    pending);
        EXPECT_TRUE(none.order.empty()) << c.text;
    }
}

TEST(CurveSampling, EverySampleIsTheScalarValueAtItsParameter) {
    // The samplers evaluate in batches; each point must still be exactly what one evaluation at its
    // parameter gives. The polar row reads the angle both as x and as theta, and the base theta is
    // set to a value no sample may pick up.
    const Plane plane = plot2d_test::default_plane();
    CalcSettings calc;
    expr::EvalVars base;
    base.t = 0.7;
    base.theta = 5.0;
    struct Case {
        const char* text;
        int samples;
    };
    for (Case c : {Case{"y = sin(x) + 0.3*t", explicit_count(CANVAS.width()) + 1},
                   Case{"r = 1 + 0.3*cos(x) + 0.2*sin(3*theta) + 0.1*t", polar_count(calc.theta_max) + 1},
                   Case{"[cos(u) + 0.1*t, sin(2*u)]", parametric_count(calc.u_max) + 1}}) {
        const expr::EquationForm form = form_of(c.text);
        const int n = c.samples - 1;
        auto at = [&](int k) -> draw::Vec2f {
            expr::EvalVars v = base;
            switch (curve_kind(form)) {
            case CurveKind::Explicit:
                v.x = plane.xmin + (static_cast<double>(k) / n) * (plane.xmax - plane.xmin);
                return plane.to_screen(v.x, expr::eval(form.expr(), v));
            case CurveKind::Polar: {
                v.x = v.theta = (static_cast<double>(k) / n) * calc.theta_max;
                const double r = expr::eval(form.expr(), v);
                return plane.to_screen(r * std::cos(v.theta), r * std::sin(v.theta));
            }
            default:
                v.u = (static_cast<double>(k) / n) * calc.u_max;
                return plane.to_screen(expr::eval(form.exprs[0], v), expr::eval(form.exprs[1], v));
            }
        };
        Pieces pieces;
        std::vector<draw::Vec2f> pending;
        EXPECT_EQ(sample_curve(form, base, plane, calc, pending,
                               [&](std::span<const draw::Vec2f> piece) {
                                   pieces.emplace_back(piece.begin(), piece.end());
                               }),
                  c.samples);
        ASSERT_EQ(pieces.size(), 1u) << c.text;
        ASSERT_EQ(pieces[0].size(), static_cast<size_t>(c.samples)) << c.text;
        for (int k = 0; k <= n; ++k) {
            const draw::Vec2f want = at(k);
            ASSERT_TRUE(pieces[0][k].x == want.x && pieces[0][k].y == want.y) << c.text << " sample " << k;
        }
    }
}
