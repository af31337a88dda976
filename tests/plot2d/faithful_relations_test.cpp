// Hard relations in faithful mode against an independent reference: each pixel's truth from dense
// sampling (16 × 16 points per pixel) corrected by what is known analytically (where the poles and
// jumps are, zero sets without a sign change). Faithful pixels never miss a reference pixel and never
// ink one without a reference pixel next to it; the default contours of today fail the same cases.
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plot2d/contours.h"
#include "plot2d/faithful.h"
#include "plot_fixture.h"

using namespace plot2d;
using plot2d_test::form_of;

namespace {

constexpr int SUB = 16; // reference samples per pixel side

// A world box [x0, x1) × [y0, y1).
struct Box {
    double x0, x1, y0, y1;
};

struct Case {
    const char* text;
    View2D view;
    // Analytic knowledge, when sampling alone cannot tell: whether the box holds a point of the
    // relation (zero sets without a sign change)...
    std::function<bool(const Box&)> holds = nullptr;
    // ... and whether F is continuous between two sample points (poles and jumps break it).
    std::function<bool(double, double, double, double)> continuous = nullptr;
    double max_uncertain = 0.02; // fraction of the reference pixels left uncertain, at most
};

// A small canvas: 160 × 120 pixels.
constexpr draw::Rect SMALL{0, 0, 160, 120};

struct Pixels {
    PixelWindow window;
    std::vector<uint8_t> on; // reference truth, or what a plot drew

    bool at(int c, int r) const {
        return c >= 0 && r >= 0 && c < window.cols && r < window.rows &&
               on[static_cast<size_t>(r) * static_cast<size_t>(window.cols) + static_cast<size_t>(c)];
    }
    bool near(int c, int r) const {
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
                if (at(c + dc, r + dr)) return true;
        return false;
    }
};

Box pixel_box(const PixelWindow& w, int c, int r) {
    return {w.edge(w.col0 + c), w.edge(w.col0 + c + 1), w.edge(w.row0 + r), w.edge(w.row0 + r + 1)};
}

double eval_at(const expr::Expr& f, double x, double y) {
    expr::EvalVars v;
    v.x = x;
    v.y = y;
    v.theta = std::atan2(y, x);
    return expr::eval(f, v);
}

// The reference: dense samples in each pixel; an equation's pixel holds a point of it where two
// neighbouring samples differ in sign with F continuous between them, an inequality's where a sample
// satisfies it. Strict samples lie inside the pixel (what they find is certainly there); closed ones
// include its edges, where a curve along an edge or through a corner shows.
Pixels reference(const Case& c, const PixelWindow& w, bool closed) {
    const expr::EquationForm form = form_of(c.text);
    const RelationKind kind = relation_of(form);
    Pixels p{w, std::vector<uint8_t>(static_cast<size_t>(w.cols) * static_cast<size_t>(w.rows), 0)};
    for (int r = 0; r < w.rows; ++r)
        for (int col = 0; col < w.cols; ++col) {
            const Box b = pixel_box(w, col, r);
            bool hit = c.holds && c.holds(b);
            const int n = closed ? SUB + 1 : SUB;
            const double offset = closed ? 0.0 : 0.5;
            double v[SUB + 1][SUB + 1];
            for (int i = 0; i < n && !hit; ++i)
                for (int j = 0; j < n; ++j) {
                    const double x = b.x0 + (j + offset) / SUB * (b.x1 - b.x0);
                    const double y = b.y0 + (i + offset) / SUB * (b.y1 - b.y0);
                    v[i][j] = eval_at(form.expr(), x, y);
                    if (kind != RelationKind::Equal) {
                        const double f = v[i][j];
                        hit = (kind == RelationKind::Less && f < 0) ||
                              (kind == RelationKind::LessEqual && f <= 0) ||
                              (kind == RelationKind::Greater && f > 0) ||
                              (kind == RelationKind::GreaterEqual && f >= 0);
                        if (hit) break;
                        continue;
                    }
                    auto sign_change = [&](double f0, double x0, double y0) {
                        const double f1 = v[i][j];
                        if (!(std::isfinite(f0) && std::isfinite(f1))) return false;
                        if (!((f0 < 0 && f1 > 0) || (f0 > 0 && f1 < 0) || f1 == 0)) return false;
                        return !c.continuous || c.continuous(x0, y0, x, y);
                    };
                    if (v[i][j] == 0) hit = true;
                    if (j > 0 && sign_change(v[i][j - 1], x - (b.x1 - b.x0) / SUB, y)) hit = true;
                    if (i > 0 && sign_change(v[i - 1][j], x, y - (b.y1 - b.y0) / SUB)) hit = true;
                    if (hit) break;
                }
            p.on[static_cast<size_t>(r) * static_cast<size_t>(w.cols) + static_cast<size_t>(col)] = hit;
        }
    return p;
}

struct Score {
    int reference = 0, missed = 0, false_ink = 0, uncertain = 0;
};

// Faithful mode: missed = strict reference pixels drawn false; false ink = pixels drawn true with no
// closed reference pixel within one pixel.
Score score_faithful(const Case& c, const PixelWindow& w, const Pixels& ref, const Pixels& loose) {
    const expr::EquationForm form = form_of(c.text);
    RelationPicture picture;
    picture.set(form.expr(), relation_of(form), expr::EvalVars{}, w);
    picture.finish();
    Score s;
    for (int r = 0; r < w.rows; ++r)
        for (int col = 0; col < w.cols; ++col) {
            const Truth t = picture.at(col, r);
            s.reference += ref.at(col, r);
            s.missed += ref.at(col, r) && t == Truth::False;
            s.false_ink += t == Truth::True && !loose.near(col, r);
            s.uncertain += t == Truth::Uncertain;
        }
    return s;
}

// Today's default contours and fills, rasterised: a pixel is drawn when a segment passes through it
// or, for inequalities, when its centre is inside a fill polygon. missed = reference pixels with
// nothing drawn within one pixel; false ink = drawn pixels with no closed reference pixel within one.
Score score_default(const Case& c, const PixelWindow& w, const Pixels& ref, const Pixels& loose) {
    const expr::EquationForm form = form_of(c.text);
    const Plane plane = make_plane(SMALL, c.view);
    Pixels drawn{w, std::vector<uint8_t>(ref.on.size(), 0)};
    auto mark = [&](double x, double y) {
        const auto col = static_cast<int64_t>(std::floor(x / w.pixel)) - w.col0;
        const auto row = static_cast<int64_t>(std::floor(y / w.pixel)) - w.row0;
        if (col >= 0 && row >= 0 && col < w.cols && row < w.rows)
            drawn.on[static_cast<size_t>(row) * static_cast<size_t>(w.cols) + static_cast<size_t>(col)] = 1;
    };
    SampleGrid grid;
    if (form.kind == expr::FormKind::Inequality) {
        sample_grid(form.expr(), {}, plane, fill_grid_size(SMALL.width(), SMALL.height()), grid);
        const auto fill = [&](std::span<const Vec2d> poly) {
            double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
            for (const Vec2d& q : poly) {
                x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y),
                y1 = std::max(y1, q.y);
            }
            for (double y = (std::floor(y0 / w.pixel) + 0.5) * w.pixel; y < y1; y += w.pixel)
                for (double x = (std::floor(x0 / w.pixel) + 0.5) * w.pixel; x < x1; x += w.pixel) {
                    bool in = false; // even-odd test at the pixel centre
                    for (size_t k = 0, l = poly.size() - 1; k < poly.size(); l = k++)
                        if ((poly[k].y > y) != (poly[l].y > y) &&
                            x < (poly[l].x - poly[k].x) * (y - poly[k].y) / (poly[l].y - poly[k].y) +
                                    poly[k].x)
                            in = !in;
                    if (in) mark(x, y);
                }
        };
        for (int i = 0; i < grid.rows; ++i) inside_row(grid, form.relation, i, fill);
    }
    sample_grid(form.expr(), {}, plane, contour_grid_size(SMALL.width(), SMALL.height()), grid);
    march_squares(
        grid, form.expr(), {}, false,
        [&](Vec2d a, Vec2d b) {
            const int steps = 64;
            for (int k = 0; k <= steps; ++k)
                mark(a.x + (b.x - a.x) * k / steps, a.y + (b.y - a.y) * k / steps);
        },
        false);
    Score s;
    for (int r = 0; r < w.rows; ++r)
        for (int col = 0; col < w.cols; ++col) {
            s.reference += ref.at(col, r);
            s.missed += ref.at(col, r) && !drawn.near(col, r);
            s.false_ink += drawn.at(col, r) && !loose.near(col, r);
        }
    return s;
}

std::string show(const Score& s) {
    return "reference " + std::to_string(s.reference) + ", missed " + std::to_string(s.missed) +
           ", false ink " + std::to_string(s.false_ink) + ", uncertain " + std::to_string(s.uncertain);
}

// The faithful picture of a case against its reference; with `today_fails`, the default contours must
// get it wrong.
void check(const Case& c, bool today_fails = true) {
    const PixelWindow w = pixel_window(make_plane(SMALL, c.view));
    const Pixels ref = reference(c, w, false), loose = reference(c, w, true);
    const Score faithful = score_faithful(c, w, ref, loose);
    if (today_fails) {
        const Score today = score_default(c, w, ref, loose);
        EXPECT_GT(today.missed + today.false_ink, 0)
            << c.text << ": today draws it right (" << show(today) << ")";
    }
    EXPECT_EQ(faithful.missed, 0) << c.text << ": " << show(faithful);
    EXPECT_EQ(faithful.false_ink, 0) << c.text << ": " << show(faithful);
    EXPECT_LE(faithful.uncertain, c.max_uncertain * std::max(faithful.reference, 1))
        << c.text << ": " << show(faithful);
    EXPECT_GT(faithful.reference, 0) << c.text;
}

} // namespace

// Class 1: sign changes across poles and jumps are no zeros.
TEST(FaithfulRelations, PolesAndJumpsAreNotCurves) {
    const Case cases[] = {
        {"x = tan(y)",
         {0, 0, 20},
         nullptr,
         [](double, double y0, double, double y1) { return std::cos(y0) * std::cos(y1) > 0; }},
        {"x/sin(x) + y/sin(y) = x*y/sin(x*y)",
         {0.1, 0.1, 10},
         nullptr,
         [](double x0, double y0, double x1, double y1) {
             return std::sin(x0) * std::sin(x1) > 0 && std::sin(y0) * std::sin(y1) > 0 &&
                    std::sin(x0 * y0) * std::sin(x1 * y1) > 0;
         },
         // The axes stay uncertain: x/sin(x) has no value at 0, and interval division cannot see
         // that it is near 1 beside it.
         0.5},
        // Pixel edges are at multiples of 1/scale: at 20.3 the steps at whole y lie inside pixels.
        {"floor(x) = y",
         {0.1, 0.1, 20.3},
         nullptr,
         [](double x0, double, double x1, double) { return std::floor(x0) == std::floor(x1); }},
        {"1/(x - 0.53) = y*x",
         {0, 0, 20},
         nullptr,
         [](double x0, double, double x1, double) { return (x0 - 0.53) * (x1 - 0.53) > 0; }},
    };
    for (const Case& c : cases) check(c);
}

// Class 2: zero sets without a sign change are drawn, from exact zeros at simple points and whole
// boxes where F is 0.
TEST(FaithfulRelations, ZeroSetsWithoutSignChange) {
    const Case cases[] = {
        {"(x - 1)^2 = 0", {0, 0, 20}, [](const Box& b) { return b.x0 <= 1 && 1 < b.x1; }, nullptr, 1.05},
        {"(y - x^2)^2 = 0",
         {0, 1, 20},
         [](const Box& b) {
             // x^2 over [x0, x1): [lo, hi] or [lo, hi) as hi is reached at x0 or only towards x1.
             const double a = b.x0 * b.x0, c = b.x1 * b.x1;
             const double lo = b.x0 <= 0 && 0 < b.x1 ? 0 : std::min(a, c), hi = std::max(a, c);
             const bool hi_reached = a >= c;
             return lo < b.y1 && (hi_reached ? b.y0 <= hi : b.y0 < hi);
         }},
        {"1 = 1", {0, 0, 20}, [](const Box&) { return true; }},
        {"81 - x^2 - y^2 = abs(81 - x^2 - y^2)",
         {0, 0, 9},
         [](const Box& b) {
             const double x = std::clamp(0.0, b.x0, b.x1), y = std::clamp(0.0, b.y0, b.y1);
             return x * x + y * y <= 81;
         },
         nullptr,
         0.03},
        {"floor(x)^2 + floor(y)^2 = 25",
         {0, 0, 16},
         [](const Box& b) {
             for (double i = std::floor(b.x0); i < b.x1; ++i)
                 for (double j = std::floor(b.y0); j < b.y1; ++j)
                     if (i * i + j * j == 25) return true;
             return false;
         },
         nullptr,
         0.2},
    };
    for (const Case& c : cases) check(c);
}

// Class 3: detail finer than the fixed contour grid (144 columns), drawn at the pixels' resolution.
TEST(FaithfulRelations, DetailBelowTheContourGrid) {
    const Case cases[] = {
        {"x = sin(exp(y))", {0, 2.2, 30}},
        {"sin(x^2 + y^2) = 0", {0, 0, 5}, nullptr, nullptr, 0.05},
        {"abs(x - 0.3) < 0.004", {0, 0, 20}},
        // A band 0.4 pixels wide: where it only grazes a pixel, the pixel stays uncertain.
        {"abs(y - sin(3*x)) <= 0.01", {0, 0, 20}, nullptr, nullptr, 0.1},
    };
    for (const Case& c : cases) check(c);
}

// Regions made of conditions, restricted and piecewise relations, sums and special functions: drawn
// as the reference has them, with few pixels left uncertain (all of them were, while conditions,
// choices, loops and these functions had no enclosure).
TEST(FaithfulRelations, ConditionsChoicesLoopsAndSpecialFunctions) {
    const auto jump_at = [](double at) {
        return [at](double x0, double, double x1, double) { return (x0 - at) * (x1 - at) > 0; };
    };
    const Case cases[] = {
        {"x^2 + y^2 < 1 and y > 0", {0, 0, 50}},
        {"0 < x < y < 1", {0.5, 0.5, 60}},
        {"x^2 + y^2 < 4 or abs(x) < 0.5", {0, 0, 30}},
        {"not (x^2 + y^2 >= 1) or y < -1", {0, 0, 40}},
        // The ends of restricted curves stay uncertain where the boundary crosses a pixel of the curve.
        {"x^2 + y^2 = 4 {x > 0}", {0, 0, 30}, nullptr, nullptr, 0.05},
        {"x*y = 1 {x > 0} {y < 3}", {0, 0, 20}, nullptr, nullptr, 0.05},
        {"y - {x < 1: sin(x), 2.01} = 0", {0, 0, 20}, nullptr, jump_at(1.0)},
        {"{x < 0: -x, x^2} < y", {0, 0, 20}},
        // Five terms, each as wide as the pixel: where the curve is steep, sub-pixels do not separate it.
        {"sum(sin((2k - 1)*x)/(2k - 1), k, 1, 5) = y", {0, 0, 20}, nullptr, nullptr, 0.2},
        {"y < erfc(x)", {0, 0, 30}},
        {"x = lambertw(y)", {0, 0, 20}, nullptr, nullptr, 0.05},
        {"lngamma(x) = y", {2, 1, 20}, nullptr, [](double x0, double, double x1, double) { return std::floor(x0) == std::floor(x1) || x0 > 0; }, 0.05},
        // About a fifth of the curve's pixels stay uncertain (127 of 640 when written).
        {"digamma(x) = y", {0, 0, 20}, nullptr, [](double x0, double, double x1, double) { return std::floor(x0) == std::floor(x1) || x0 > 0; }, 0.25},
        {"si(x) = y", {0, 0, 10}, nullptr, nullptr, 0.05},
        {"ei(x) = y", {0, 0, 20}, nullptr, jump_at(0.0)},
    };
    for (const Case& c : cases) check(c, false);
}

// A pixel is judged alone the same as inside a picture, and the simplest point is the one with the
// fewest significant bits.
TEST(FaithfulRelations, SimplestPointAndZeroSetPrograms) {
    EXPECT_EQ(simplest_in(0.95, 1.05), 1.0);
    EXPECT_EQ(simplest_in(-0.3, 0.1), 0.0);
    EXPECT_EQ(simplest_in(2.3, 2.7), 2.5);
    EXPECT_EQ(simplest_in(-1.05, -1.0), -1.03125);
    EXPECT_EQ(simplest_in(1000.001, 1000.002), 1000.001953125);
    // Even powers, absolute values, roots and scalings are peeled; odd structure is not.
    auto peeled = [](const char* text) { return zero_set_program(form_of(text).expr()).ops.size(); };
    EXPECT_EQ(peeled("(y - x^2)^2 = 0"), form_of("y - x^2 = 0").expr().ops.size() - 1); // no "- 0" left
    EXPECT_EQ(peeled("abs(x - 1) = 0"), peeled("x - 1 = 0"));
    EXPECT_EQ(peeled("3*sqrt(x*y) = 0"), peeled("x*y = 0"));
    EXPECT_EQ(peeled("x^2 = 1"), form_of("x^2 = 1").expr().ops.size());
}
