// Segments joined into polylines where exactly two meet at a point.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "plot2d/grid.h"
#include "plot2d/polylines.h"

using plot2d::join_segments;
using plot2d::Vec2d;

namespace {

using Segment = std::array<Vec2d, 2>;
using Line = std::vector<Vec2d>;

std::vector<Line> join(const std::vector<Segment>& segments) {
    return join_segments(std::span<const Segment>(segments));
}

bool same(const Line& a, const Line& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
    return true;
}

} // namespace

TEST(JoinSegments, ChainsLoopsOpenLinesAndStopsAtJunctions) {
    const Vec2d a{0, 0}, b{1, 0}, c{1, 1}, d{0, 1}, e{2, 2}, f{3, 2};
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        std::vector<Line> lines;
    } const CASES[] = {
        // A square given edge by edge out of order, some edges reversed, as marching squares hands them
        // over cell by cell: one loop that ends where it starts.
        {"loop", {{c, d}, {a, b}, {a, d}, {c, b}}, {{c, d, a, b, c}}},
        // An open chain found from its middle segment grows both ways.
        {"open", {{b, c}, {c, d}, {a, b}}, {{a, b, c, d}}},
        // Two separate pieces stay two, in the order of their first segments.
        {"apart", {{e, f}, {a, b}}, {{e, f}, {a, b}}},
        // Four segments meeting at one point (a saddle touching zero): no branch is lost.
        {"junction", {{a, b}, {a, d}, {a, Vec2d{-1, 0}}, {a, Vec2d{0, -1}}},
         {{a, b}, {a, d}, {a, Vec2d{-1, 0}}, {a, Vec2d{0, -1}}}},
        // A segment of no length draws nothing.
        {"point", {{a, a}, {b, c}}, {{b, c}}},
    };
    for (const Case& k : CASES) {
        const std::vector<Line> got = join(k.segments);
        ASSERT_EQ(got.size(), k.lines.size()) << k.name;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], k.lines[i])) << k.name << " line " << i;
    }
}

TEST(JoinSegments, EndsJoinOnlyWhenTheyAreTheSamePoint) {
    // A near miss (one unit in the last place) is a gap, not a join: ends are never moved.
    const Vec2d a{0, 0}, b{0.1, 0}, b2{std::nextafter(0.1, 1.0), 0}, c{0.2, 0};
    EXPECT_EQ(join({{a, b}, {b2, c}}).size(), 2u);
    EXPECT_EQ(join({{a, b}, {b, c}}).size(), 1u);
}
