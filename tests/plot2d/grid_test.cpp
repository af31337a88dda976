// Grid steps, tick-label text, label clamps and axes.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/recording_painter.h"
#include "plot2d/grid.h"
#include "plot_fixture.h"

using namespace plot2d;
using plot2d_test::CANVAS;
using testing_support::RecordingPainter;

namespace {

// Tick labels split by anchor: LeftTop texts go to the x rows and every other text to the y rows,
// kept both as bare strings for lookups and as full records for position checks.
struct LabelRows {
    std::vector<std::string> x, y; // x labels hang below their line (LeftTop), y labels sit on it
    std::vector<testing_support::RecText> x_texts, y_texts;
};

LabelRows labels_of(draw::Rect rect, View2D view) {
    RecordingPainter p;
    paint_grid(p, make_plane(rect, view), 0);
    LabelRows out;
    for (const auto& t : p.texts) {
        if (t.anchor == draw::Anchor::LeftTop) {
            out.x.push_back(t.text);
            out.x_texts.push_back(t);
        } else {
            out.y.push_back(t.text);
            out.y_texts.push_back(t);
        }
    }
    return out;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Axes are told apart from grid lines by width alone, compared exactly with 1.7f.
int axis_lines(const RecordingPainter& p) {
    return static_cast<int>(
        std::count_if(p.lines.begin(), p.lines.end(), [](auto& l) { return l.width == 1.7f; }));
}

} // namespace

// Worked steps: at scale 72 one unit is 72 px, under 84, so the step grows to 2 (144 px); at scale
// 4 a step of 20 gives only 80 px, so 50; at scale 30 a step of 2 gives 60 px, so 5.
TEST(GridSteps, FollowOneTwoFiveAtLeast84PixelsApart) {
    struct Case {
        double scale, major;
    };
    const Case cases[] = {{4, 50}, {72, 2}, {84, 1}, {6000, 0.02}, {100, 1}, {30, 5}, {0.84, 100}};
    for (const Case& c : cases) {
        GridSteps s = grid_steps(c.scale);
        EXPECT_NEAR(s.major, c.major, c.major * 1e-12) << "scale " << c.scale;
        EXPECT_NEAR(s.minor, c.major / 4, c.major * 1e-12) << "scale " << c.scale;
        // The 1e-9 slack lets the exact edges pass: scale 84 with step 1 and scale 0.84 with step
        // 100 both give 84 px, the latter only up to rounding.
        EXPECT_GE(s.major * c.scale, 84 - 1e-9) << "scale " << c.scale;
    }
}

// Tiny values such as 1e-13 print 0, float noise is trimmed (0.6000000000000001 reads 0.6), at
// most four decimals stay (0.12345 gives 0.1235), and values such as 100000 or 2.5e-4 print as a
// two-decimal mantissa with an exponent.
TEST(TickLabel, TextForms) {
    struct Case {
        double v;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {1e-13, "0"},
        {-5e-13, "0"},
        {2, "2"},
        {-4, "-4"},
        {-3.0000000001, "-3"},
        {0.25, "0.25"},
        {2.5, "2.5"},
        {0.6000000000000001, "0.6"},
        {0.02, "0.02"},
        {-0.06, "-0.06"},
        {0.001, "0.001"},
        {0.12345, "0.1235"},
        {99999.5, "99999.5"},
        {2.5e-4, "2.50e-4"},
        {100000, "1.00e5"},
        {300000, "3.00e5"},
        {-3000000, "-3.00e6"},
        {1.5e-7, "1.50e-7"},
        {1e100, "1.00e100"},
        {-2.5e-10, "-2.50e-10"},
    };
    for (const Case& c : cases) EXPECT_EQ(tick_label(c.v).view(), c.text) << "value " << c.v;
}

TEST(GridPaint, LabelsAtDefaultAndExtremeScales) {
    // At scale 72 the step is 2, so the centred view labels ±2 and ±4 and leaves the origin
    // unlabelled on both axes.
    LabelRows at72 = labels_of(CANVAS, {0, 0, 72});
    for (const char* s : {"-4", "-2", "2", "4"}) EXPECT_TRUE(contains(at72.x, s)) << s;
    EXPECT_FALSE(contains(at72.x, "0"));
    EXPECT_FALSE(contains(at72.y, "0"));

    // At scale 6000 the 800 px width spans about 0.133 units around 0.05, with step 0.02.
    LabelRows at6000 = labels_of(CANVAS, {0.05, 0, 6000});
    for (const char* s : {"0.02", "0.04", "0.06", "0.08"}) EXPECT_TRUE(contains(at6000.x, s)) << s;

    LabelRows far = labels_of(CANVAS, {300000, 0, 4});
    EXPECT_TRUE(contains(far.x, "3.00e5"));

    // Step 0.2 at scale 420: 3·0.2 = 0.6000000000000001 still reads "0.6".
    LabelRows fifths = labels_of(CANVAS, {0.5, 0, 420});
    EXPECT_TRUE(contains(fifths.x, "0.6"));
}

TEST(GridPaint, LabelsTrackAxesAndClampToEdges) {
    // Origin on screen: x labels 3 px below the x axis, y labels 4 px right of the y axis.
    LabelRows centred = labels_of(CANVAS, {0, 0, 72});
    ASSERT_FALSE(centred.x_texts.empty());
    ASSERT_FALSE(centred.y_texts.empty());
    // The default canvas puts the origin at (400, 300), hence 300 + 3 and 400 + 4.
    EXPECT_FLOAT_EQ(centred.x_texts[0].pos.y, 303);
    EXPECT_FLOAT_EQ(centred.y_texts[0].pos.x, 404);
    // A y label's bottom sits 2 px above its line: the label of world y = 2 at screen y 156.
    auto two =
        std::find_if(centred.y_texts.begin(), centred.y_texts.end(), [](auto& t) { return t.text == "2"; });
    ASSERT_NE(two, centred.y_texts.end());
    EXPECT_FLOAT_EQ(two->pos.y, 300 - 144 - 2);

    // Origin far above and far to the right of the canvas.
    const draw::Rect r{10, 20, 810, 620};
    // With the origin off screen the labels clamp, offsets kept: x labels 14 px below the top and
    // y labels 48 px in from the right, here 20 + 14 + 3 = 37 and 810 − 48 + 4 = 766.
    LabelRows off = labels_of(r, {-1000, -1000, 72});
    ASSERT_FALSE(off.x_texts.empty());
    ASSERT_FALSE(off.y_texts.empty());
    for (const auto& t : off.x_texts) EXPECT_FLOAT_EQ(t.pos.y, r.min_y + 14 + 3);
    for (const auto& t : off.y_texts) EXPECT_FLOAT_EQ(t.pos.x, r.max_x - 48 + 4);
    // And far below and to the left.
    LabelRows under = labels_of(r, {1000, 1000, 72});
    ASSERT_FALSE(under.x_texts.empty());
    for (const auto& t : under.x_texts) EXPECT_FLOAT_EQ(t.pos.y, r.max_y - 18 + 3);
    for (const auto& t : under.y_texts) EXPECT_FLOAT_EQ(t.pos.x, r.min_x + 6 + 4);
}

TEST(GridPaint, AxesOnlyWhenTheOriginLineIsOnScreen) {
    struct Case {
        View2D view;
        int axes;
    };
    // Centring 1000 units off along x puts the vertical axis off screen and leaves one axis; along
    // y, the other; along both, none.
    const Case cases[] = {{{0, 0, 72}, 2}, {{-1000, 0, 72}, 1}, {{0, -1000, 72}, 1}, {{-1000, -1000, 72}, 0}};
    for (const Case& c : cases) {
        RecordingPainter p;
        paint_grid(p, make_plane(CANVAS, c.view), 0);
        EXPECT_EQ(axis_lines(p), c.axes) << c.view.cx << ", " << c.view.cy;
        EXPECT_FALSE(p.texts.empty()); // labels stay
    }
    RecordingPainter p;
    paint_grid(p, make_plane(CANVAS, {}), 0);
    for (const auto& l : p.lines) {
        if (l.width != 1.7f) continue;
        EXPECT_EQ(l.color, AXIS_LINE[0]);
        bool horizontal = l.a.y == l.b.y;
        EXPECT_FLOAT_EQ(horizontal ? l.a.y : l.a.x, horizontal ? 300 : 400);
    }
}

TEST(GridPaint, MinorAndMajorLinesCoverTheViewAtTheirSteps) {
    RecordingPainter p;
    const Plane plane = make_plane(CANVAS, {0.3, -0.2, 72});
    paint_grid(p, plane, 1);
    // Steps at scale 72 are 2 and 0.5; vertical width-1.0 lines in the theme-1 minor colour count
    // as minor and any other colour as major, while axes and horizontal lines are skipped.
    std::vector<double> minor_x, major_x;
    for (const auto& l : p.lines) {
        if (l.a.x != l.b.x || l.width != 1.0f) continue;
        double wx = plane.to_world(l.a).x;
        (l.color == MINOR_GRID[1] ? minor_x : major_x).push_back(wx);
    }
    ASSERT_GE(minor_x.size(), 2u);
    ASSERT_GE(major_x.size(), 2u);
    for (size_t k = 1; k < minor_x.size(); ++k) EXPECT_NEAR(minor_x[k] - minor_x[k - 1], 0.5, 1e-5);
    for (size_t k = 1; k < major_x.size(); ++k) EXPECT_NEAR(major_x[k] - major_x[k - 1], 2, 1e-5);
    // Minor lines start at or left of the view's left edge and reach within one step of its right
    // edge, so no strip of the view is left bare.
    EXPECT_LE(minor_x.front(), plane.xmin + 1e-5);
    EXPECT_GE(minor_x.back(), plane.xmax - 0.5 - 1e-5);
}

TEST(GridPaint, CanvasTooSmallForLabelClampsDrawsMinorLinesOnly) {
    // Each canvas is short of the clamp bands: 53 < 48 + 6 across, 31 < 14 + 18 down, and the
    // empty rect fails both; none may get labels or major lines.
    for (draw::Rect r : {draw::Rect{0, 0, 53, 300}, draw::Rect{0, 0, 300, 31}, draw::Rect{5, 5, 5, 5}}) {
        RecordingPainter p;
        paint_grid(p, make_plane(r, {0, 0, 72}), 2);
        EXPECT_TRUE(p.texts.empty());
        for (const auto& l : p.lines) EXPECT_NE(l.color, MAJOR_GRID[2]);
    }
}
