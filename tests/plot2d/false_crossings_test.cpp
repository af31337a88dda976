// Marching squares draws no segment across a pole or a jump, and everything else exactly as before.
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/catalog.h"
#include "plot2d/contours.h"
#include "plot_fixture.h"

using namespace plot2d;
using plot2d_test::CANVAS;
using plot2d_test::form_of;

namespace {

struct Segment {
    Vec2d a, b;
};

std::vector<Segment> segments(const expr::EquationForm& form, const View2D& view, bool mend,
                              const expr::EvalVars& vars = {}) {
    const Plane plane = make_plane(CANVAS, view);
    SampleGrid grid;
    sample_grid(form.expr(), vars, plane, contour_grid_size(CANVAS.width(), CANVAS.height()), grid);
    std::vector<Segment> out;
    march_squares(
        grid, form.expr(), vars, false,
        [&](Vec2d a, Vec2d b) {
            out.push_back({a, b});
        },
        mend);
    return out;
}

bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

} // namespace

// Sign changes across poles (tan, 1/x, x/sin x), jumps (floor, mod) and the cut of atan2 drew
// segments along the discontinuity, one contour cell (0.077 at scale 72) from it; none is left.
TEST(FalseCrossings, PolesAndJumpsDrawNoSegment) {
    // Distance of a point to the nearest line v = c + k·period.
    auto off = [](double v, double c, double period) {
        return std::fabs(v - c - period * std::round((v - c) / period));
    };
    struct Case {
        const char* text;
        // How far a point is from the pole or jump of F.
        std::function<double(Vec2d)> distance;
        bool steep_only; // only steep segments run along the discontinuity (the curve itself is flat there)
    };
    const double pi = std::numbers::pi;
    const Case cases[] = {
        {"x = tan(y)", [&](Vec2d p) { return off(p.y, pi / 2, pi); }, false},
        {"tan(x) - y = 0", [&](Vec2d p) { return off(p.x, pi / 2, pi); }, false},
        {"1/(x - 0.5) - y = 0", [](Vec2d p) { return std::fabs(p.x - 0.5); }, false},
        // Risers of the staircases, away from their corners (where the true steps begin).
        {"floor(x) = y", [&](Vec2d p) { return off(p.y, 0, 1) > 0.1 ? off(p.x, 0, 1) : 1.0; }, true},
        {"mod(x, 2) = y", [&](Vec2d p) { return off(p.y, 0, 2) > 0.1 ? off(p.x, 0, 2) : 1.0; }, true},
        {"atan2(y, x) = 1", [](Vec2d p) { return p.x < 0 ? std::fabs(p.y) : 1.0; }, false},
        // Near its many pole curves the true curve itself runs close: here a false segment is one
        // whose ends lie on two sides of a pole curve (x, y or xy a non-zero multiple of π).
        {"x/sin(x) + y/sin(y) = x*y/sin(x*y)", nullptr, false},
    };
    auto straddles_pole = [](Vec2d a, Vec2d b) {
        return std::sin(a.x) * std::sin(b.x) < 0 || std::sin(a.y) * std::sin(b.y) < 0 ||
               std::sin(a.x * a.y) * std::sin(b.x * b.y) < 0;
    };
    for (const Case& c : cases) {
        const expr::EquationForm form = form_of(c.text);
        auto along = [&](const std::vector<Segment>& segs) {
            int n = 0;
            for (const Segment& s : segs)
                n += c.distance
                         ? c.distance(s.a) < 0.08 && c.distance(s.b) < 0.08 &&
                               (!c.steep_only || std::fabs(s.b.y - s.a.y) > 2 * std::fabs(s.b.x - s.a.x))
                         : straddles_pole(s.a, s.b);
            return n;
        };
        const auto before = segments(form, {0, 0, 72}, false), after = segments(form, {0, 0, 72}, true);
        EXPECT_GT(along(before), 0) << c.text << ": the case shows nothing to mend";
        EXPECT_EQ(along(after), 0) << c.text;
        EXPECT_FALSE(after.empty()) << c.text;
    }
}

// Every 2D model's contour rows and a table of ordinary relations (smooth curves, crossings, cusps,
// domain ends, steep stretches) give the very same segments, bit for bit, with and without the mend.
TEST(FalseCrossings, NothingDrawnCorrectlyChanges) {
    struct Case {
        std::string text;
        double scale;
    };
    std::vector<Case> cases;
    for (const app::Preset2D& p : app::presets_2d())
        for (const char* text : p.equations) {
            const expr::EquationForm form = form_of(text);
            if (form.kind == expr::FormKind::Implicit || form.kind == expr::FormKind::Inequality)
                cases.push_back({text, p.view_scale});
        }
    for (const char* text : {"x^2 + y^2 = 4",
                             "x^2 - y^2 = 0",
                             "abs(x) + abs(y) = 3",
                             "max(abs(x), abs(y)) = 2",
                             "y^2 = x^3",
                             "sqrt(x) = y",
                             "x*y = 1",
                             "exp(5*x) = y + 2",
                             "sin(x) = cos(y)",
                             "y^3 = x",
                             "x = 3",
                             "sin(3*x) + cos(3*y) = 0.5",
                             "(x^2 + y^2 - 4)*(x - y) = 0",
                             "ln(x) = y",
                             "x = 100*y^3",
                             "atan(y) = x/2",
                             "r - 2 = sin(5*theta)",
                             "y = x^9",
                             "x^2 + y^2 < 9",
                             "1/(x^2 + 1) = y"})
        cases.push_back({text, 72});
    const expr::EvalVars vars{.a = 1.5, .b = 1.0};
    for (const Case& c : cases) {
        const expr::EquationForm form = form_of(c.text);
        const auto before = segments(form, {0.3, -0.2, c.scale}, false, vars);
        const auto after = segments(form, {0.3, -0.2, c.scale}, true, vars);
        ASSERT_FALSE(before.empty()) << c.text;
        ASSERT_EQ(before.size(), after.size()) << c.text;
        for (size_t k = 0; k < before.size(); ++k) {
            ASSERT_TRUE(same_bits(before[k].a.x, after[k].a.x) && same_bits(before[k].a.y, after[k].a.y) &&
                        same_bits(before[k].b.x, after[k].b.x) && same_bits(before[k].b.y, after[k].b.y))
                << c.text << " segment " << k;
        }
    }
}
