// Faithful curves: graphs reach the view's edge at asymptotes, steps and poles draw no risers, far
// coordinates are drawn, and a row's own parameter range is followed; today's sampler fails each.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "plot2d/curves.h"
#include "plot2d/faithful.h"
#include "plot_fixture.h"

using namespace plot2d;
using plot2d_test::CANVAS;
using plot2d_test::form_of;

namespace {

using Pieces = std::vector<std::vector<draw::Vec2f>>;

Pieces sampled(const char* text, View2D view, bool faithful,
               std::optional<ParameterRange> range = std::nullopt) {
    const expr::EquationForm form = form_of(text);
    const Plane plane = make_plane(CANVAS, view);
    const Row row{&form, draw::rgb(56, 189, 248), range};
    Pieces out;
    std::vector<draw::Vec2f> pending;
    auto sink = [&](std::span<const draw::Vec2f> p) { out.emplace_back(p.begin(), p.end()); };
    if (faithful)
        sample_curve_faithful(form, {}, plane, parameter_range(row, CalcSettings{}), 1.0, pending, sink);
    else
        sample_curve(row, {}, plane, CalcSettings{}, pending, sink);
    return out;
}

// Screen points of all pieces.
std::vector<draw::Vec2f> points(const Pieces& pieces) {
    std::vector<draw::Vec2f> all;
    for (const auto& p : pieces) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The longest segment of any piece, in pixels.
double longest_segment(const Pieces& pieces) {
    double longest = 0;
    for (const auto& p : pieces)
        for (size_t k = 1; k < p.size(); ++k)
            longest = std::max(longest, std::hypot(double(p[k].x) - p[k - 1].x, double(p[k].y) - p[k - 1].y));
    return longest;
}

// Steep segments (risers): more than `rise` pixels up or down within a pixel across.
int risers(const Pieces& pieces, double rise) {
    int n = 0;
    for (const auto& p : pieces)
        for (size_t k = 1; k < p.size(); ++k)
            n += std::fabs(p[k].y - p[k - 1].y) > rise && std::fabs(p[k].x - p[k - 1].x) <= 1;
    return n;
}

// Pieces that touch the canvas's top or bottom edge.
int pieces_at_edge(const Pieces& pieces) {
    int n = 0;
    for (const auto& p : pieces) {
        bool edge = false;
        for (const draw::Vec2f& q : p) edge = edge || q.y <= CANVAS.min_y || q.y >= CANVAS.max_y;
        n += edge;
    }
    return n;
}

} // namespace

// Class 4: atanh and ln run up to the view's top or bottom edge (600 px tall canvas), and every spike
// of gamma between its poles at 0, -1, ..., -10 does.
TEST(FaithfulCurves, GraphsReachTheEdgeAtAsymptotes) {
    struct Case {
        const char* text;
        View2D view;
        bool top, bottom; // must reach the top edge, the bottom edge
    };
    const Case cases[] = {
        {"y = atanh(x)", {0, 0, 30}, true, true},
        {"y = ln(x)", {0, 0, 30}, false, true},
    };
    for (const Case& c : cases) {
        for (bool faithful : {false, true}) {
            const auto all = points(sampled(c.text, c.view, faithful));
            ASSERT_FALSE(all.empty()) << c.text;
            float top = 1e9f, bottom = -1e9f;
            for (const draw::Vec2f& p : all) {
                top = std::min(top, p.y);
                bottom = std::max(bottom, p.y);
            }
            const bool reaches = (!c.top || top <= CANVAS.min_y) && (!c.bottom || bottom >= CANVAS.max_y);
            EXPECT_EQ(reaches, faithful)
                << c.text << (faithful ? " faithful" : " today") << ": " << top << " .. " << bottom;
        }
    }
    const int today = pieces_at_edge(sampled("y = gamma(x)", {-3.5, 0, 60}, false));
    const int faithful = pieces_at_edge(sampled("y = gamma(x)", {-3.5, 0, 60}, true));
    EXPECT_GE(faithful, 11); // ten gaps between the poles and the branch right of 0
    EXPECT_LT(today, faithful);
}

// Class 1 in curves: steps and poles have no risers, a parametric folium no asymptote.
TEST(FaithfulCurves, NoRisersNoAsymptotes) {
    for (const char* text :
         {"y = floor(x)", "y = ceil(x/2)", "y = sign(x)", "y = saw(x)", "y = mod(x, 1.5)"}) {
        EXPECT_GT(risers(sampled(text, {0.1, 0, 60}, false), 10), 0) << text << ": today has no riser";
        EXPECT_EQ(risers(sampled(text, {0.1, 0, 60}, true), 10), 0) << text;
    }
    // The folium x^3 + y^3 = 3xy through u = -1, where it runs off along x + y = -1 both ways.
    const char* folium = "[3*u/(1 + u^3), 3*u^2/(1 + u^3)]";
    const ParameterRange range{-4, 4};
    EXPECT_GT(longest_segment(sampled(folium, {0, 0, 60}, false, range)), 200) << "today draws no asymptote";
    const Pieces faithful = sampled(folium, {0, 0, 60}, true, range);
    EXPECT_LT(longest_segment(faithful), 20);
    EXPECT_GE(faithful.size(), 2u);
}

// Class 5: coordinates far from the origin are drawn when the view is there; a row's own range is
// sampled from its start to its end.
TEST(FaithfulCurves, FarCoordinatesAndRowRanges) {
    const View2D far{10003, 0, 72};
    EXPECT_TRUE(sampled("[10003 + cos(u), sin(u)]", far, false).empty());
    EXPECT_FALSE(sampled("[10003 + cos(u), sin(u)]", far, true).empty());
    EXPECT_TRUE(sampled("r = 10003 + sin(5*theta)", {10003, 0, 72}, false).empty());
    EXPECT_FALSE(
        sampled("r = 10003 + sin(5*theta)", {10003, 0, 72}, true, ParameterRange{-0.001, 0.001}).empty());

    // A spiral over θ from 20π to 30π at a wide view: its points run out to r = 30π, and not inside 20π.
    const ParameterRange spiral{20 * expr::PI, 30 * expr::PI};
    const Plane plane = make_plane(CANVAS, {0, 0, 3});
    for (bool faithful : {false, true}) {
        const auto all = points(sampled("r = theta", {0, 0, 3}, faithful, spiral));
        ASSERT_FALSE(all.empty());
        double r_min = 1e9, r_max = 0;
        for (const draw::Vec2f& p : all) {
            const Vec2d w = plane.to_world(p);
            r_min = std::min(r_min, std::hypot(w.x, w.y));
            r_max = std::max(r_max, std::hypot(w.x, w.y));
        }
        EXPECT_NEAR(r_min, 20 * expr::PI, 0.5) << faithful;
        EXPECT_NEAR(r_max, 30 * expr::PI, 0.5) << faithful;
    }
}
