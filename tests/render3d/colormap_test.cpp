/*
 * Checks palette sampling, value normalisation, and the palette bar and legend drawing, reading
 * back every rectangle and text a RecordingPainter recorded. STOPS holds five colours per palette,
 * which sample(map, t) must hit at t = k / 4 and blend linearly between. The bar is 20 overlapping
 * filled cells plus an outline; the legend is a card holding that bar, a title and two signed
 * range labels.
 */
#include <gtest/gtest.h>

#include <array>

#include "common/recording_painter.h"
#include "render3d/colormap.h"

using render3d::Colormap;
using testing_support::RecordingPainter;

namespace {

using Rgb = std::array<float, 3>;

// The palette stops as published, index by index.
// clang-format off
const Rgb STOPS[5][5] = {
    {{0.06f, 0.28f, 0.64f}, {0.12f, 0.72f, 0.94f}, {0.48f, 0.52f, 0.98f}, {0.88f, 0.38f, 0.95f}, {0.99f, 0.85f, 0.52f}},
    {{0.05f, 0.03f, 0.53f}, {0.49f, 0.01f, 0.66f}, {0.80f, 0.28f, 0.47f}, {0.97f, 0.58f, 0.25f}, {0.94f, 0.98f, 0.13f}},
    {{0.27f, 0.00f, 0.33f}, {0.23f, 0.32f, 0.55f}, {0.13f, 0.57f, 0.55f}, {0.37f, 0.79f, 0.38f}, {0.99f, 0.91f, 0.15f}},
    {{0.12f, 0.18f, 0.42f}, {0.42f, 0.22f, 0.65f}, {0.86f, 0.28f, 0.48f}, {0.98f, 0.60f, 0.24f}, {1.00f, 0.93f, 0.68f}},
    {{0.19f, 0.07f, 0.23f}, {0.16f, 0.58f, 0.96f}, {0.18f, 0.92f, 0.56f}, {0.96f, 0.78f, 0.16f}, {0.85f, 0.16f, 0.12f}},
};
// clang-format on

draw::Rgba bytes(Rgb c) {
    // Scales by 255 and truncates, so 0.06 gives 15 (from 15.3) and 0.85 gives 216 (from 216.75),
    // the bytes the bar test expects.
    auto b = [](float x) { return static_cast<uint8_t>(x * 255.0f); };
    return draw::rgb(b(c[0]), b(c[1]), b(c[2]));
}

} // namespace

TEST(Colormap, SamplesHitStopsExactlyAndBlendBetweenThem) {
    // t = 0.5 lands on stop 2 of palette 0, since 0.5 * 4 = 2.
    EXPECT_EQ(Colormap::sample(0, 0.5f), (Rgb{0.48f, 0.52f, 0.98f}));
    // t = 1 is stop 3 plus the whole step to stop 4; in single precision that may land one ulp
    // away from stop 4 itself, which no byte conversion can see.
    const Rgb last = Colormap::sample(4, 1.0f);
    EXPECT_FLOAT_EQ(last[0], 0.85f);
    EXPECT_FLOAT_EQ(last[1], 0.16f);
    EXPECT_FLOAT_EQ(last[2], 0.12f);
    // t = 0.625 is 2.5 stop widths in, so palette 1 averages stops 2 and 3: red (0.80 + 0.97) / 2
    // = 0.885.
    Rgb plasma = Colormap::sample(1, 0.625f);
    EXPECT_NEAR(plasma[0], 0.885f, 1e-6f);
    EXPECT_NEAR(plasma[1], 0.43f, 1e-6f);
    EXPECT_NEAR(plasma[2], 0.36f, 1e-6f);

    for (int map = 0; map < render3d::COLORMAP_COUNT; ++map) {
        for (int k = 0; k <= 4; ++k) {
            Rgb at = Colormap::sample(map, static_cast<float>(k) / 4.0f);
            for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(at[c], STOPS[map][k][c]) << map << " stop " << k;
        }
        for (int k = 0; k < 4; ++k) {
            Rgb mid = Colormap::sample(map, (static_cast<float>(k) + 0.5f) / 4.0f);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(mid[c], 0.5f * (STOPS[map][k][c] + STOPS[map][k + 1][c]), 1e-6f)
                    << map << " " << k;
            }
        }
    }
}

TEST(Colormap, NormaliseClampsAndWidensAZeroRange) {
    struct Case {
        double v, vmin, vmax, t;
    };
    // Out-of-range values clamp to 0 or 1; for vmin equal to vmax the cases fit a range widened to
    // 1e-6 above vmin, so 3 maps to 0 and 3.0000005 to 0.5.
    for (Case c : {Case{5, 0, 10, 0.5}, Case{-1, 0, 10, 0}, Case{11, 0, 10, 1}, Case{3, 3, 3, 0},
                   Case{3.0000005, 3, 3, 0.5}, Case{-4.5, -4.5, 4.5, 0}}) {
        EXPECT_NEAR(render3d::normalise(c.v, c.vmin, c.vmax), c.t, 1e-9)
            << c.v << " in " << c.vmin << ".." << c.vmax;
    }
}

TEST(PaletteBar, TwentyOverlappingCellsFromFirstToLastStop) {
    for (float width : {100.0f, 37.0f}) {
        for (int map : {0, 4}) {
            RecordingPainter p;
            const draw::Rect bar{10, 20, 10 + width, 30};
            render3d::draw_palette_bar(p, bar, map);
            ASSERT_EQ(p.rects.size(), 21u);
            const auto& first = p.rects.front();
            const auto& last = p.rects[19];
            EXPECT_TRUE(first.filled);
            EXPECT_FLOAT_EQ(first.r.min_x, 10.0f);
            // Each cell is width / 20 plus 0.6 of overlap, so at width 37 the first spans 10 to
            // 12.45 and the last ends 0.6 past the bar.
            EXPECT_FLOAT_EQ(first.r.max_x, 10.0f + width / 20 + 0.6f);
            EXPECT_FLOAT_EQ(last.r.max_x, 10.0f + width + 0.6f);
            EXPECT_FLOAT_EQ(first.r.min_y, 20.0f);
            EXPECT_FLOAT_EQ(first.r.max_y, 30.0f);
            EXPECT_EQ(first.color, bytes(STOPS[map][0]));
            EXPECT_EQ(last.color, bytes(STOPS[map][4]));

            // The outline is drawn last, unfilled with rounding 3, and ends exactly at the bar's
            // right edge.
            const auto& outline = p.rects.back();
            EXPECT_FALSE(outline.filled);
            EXPECT_FLOAT_EQ(outline.rounding, 3.0f);
            EXPECT_FLOAT_EQ(outline.r.max_x, bar.max_x);
            EXPECT_EQ(outline.color, draw::rgba(148, 163, 184, 110));
        }
    }
    // Cyan-Violet's end stops in bytes, truncated.
    RecordingPainter p;
    render3d::draw_palette_bar(p, {0, 0, 200, 10}, 0);
    EXPECT_EQ(p.rects.front().color, draw::rgb(15, 71, 163));
    EXPECT_EQ(p.rects[19].color, draw::rgb(252, 216, 132));
}

TEST(Legend, CardTitleBarAndSignedRange) {
    RecordingPainter p;
    // The third argument 2 selects index 2 of the OVERLAY_FILL, CARD_STROKE, TEXT_STATUS and
    // TEXT_MUTED colour tables checked below.
    render3d::draw_legend(p, {0, 0, 800, 600}, 2, 0, "Height z", -4.5, 4.5);

    ASSERT_GE(p.rects.size(), 2u);
    EXPECT_TRUE(p.rects[0].filled);
    // The card sits 12 from the canvas's left and bottom edges (600 - 588 = 12) and measures 196
    // by 42.
    EXPECT_FLOAT_EQ(p.rects[0].r.min_x, 12.0f);
    EXPECT_FLOAT_EQ(p.rects[0].r.min_y, 546.0f);
    EXPECT_FLOAT_EQ(p.rects[0].r.max_x, 208.0f);
    EXPECT_FLOAT_EQ(p.rects[0].r.max_y, 588.0f);
    EXPECT_FLOAT_EQ(p.rects[0].rounding, 8.0f);
    EXPECT_EQ(p.rects[0].color, draw::OVERLAY_FILL[2]);
    EXPECT_EQ(p.rects[1].color, draw::CARD_STROKE[2]);
    // The palette bar sits inside the card: 20 cells from x = 54 to 166, y = 572..581.
    ASSERT_EQ(p.rects.size(), 2u + 21u);
    EXPECT_FLOAT_EQ(p.rects[2].r.min_x, 54.0f);
    EXPECT_FLOAT_EQ(p.rects[2].r.min_y, 572.0f);
    EXPECT_FLOAT_EQ(p.rects.back().r.max_x, 166.0f);
    EXPECT_FLOAT_EQ(p.rects.back().r.max_y, 581.0f);

    ASSERT_EQ(p.texts.size(), 3u);
    const auto& title = p.texts[0];
    EXPECT_EQ(title.text, "Height z");
    EXPECT_EQ(title.anchor, draw::Anchor::CenterTop);
    // The title is centred on the card (12 + 196 / 2 = 110) and 6 below its top.
    EXPECT_FLOAT_EQ(title.pos.x, 110.0f);
    EXPECT_FLOAT_EQ(title.pos.y, 552.0f);
    EXPECT_EQ(title.color, draw::TEXT_STATUS[2]);

    EXPECT_EQ(p.texts[1].text, "-4.5");
    EXPECT_EQ(p.texts[1].anchor, draw::Anchor::LeftCenter);
    // Range labels sit 7 in from the card's sides and at the bar's vertical centre, (572 + 581) /
    // 2 = 576.5.
    EXPECT_FLOAT_EQ(p.texts[1].pos.x, 19.0f);
    EXPECT_FLOAT_EQ(p.texts[1].pos.y, 576.5f);
    EXPECT_EQ(p.texts[2].text, "+4.5");
    EXPECT_EQ(p.texts[2].anchor, draw::Anchor::RightCenter);
    EXPECT_FLOAT_EQ(p.texts[2].pos.x, 201.0f);
    for (const auto& t : p.texts) {
        EXPECT_EQ(t.font, draw::Font::Monospace);
        EXPECT_FLOAT_EQ(t.size, 10.0f);
    }
    EXPECT_EQ(p.texts[1].color, draw::TEXT_MUTED[2]);

    RecordingPainter single;
    // With equal minimum and maximum both labels show the same value, with a sign and one decimal.
    render3d::draw_legend(single, {0, 0, 800, 600}, 0, 0, "Height z", 2.0, 2.0);
    EXPECT_EQ(single.texts[1].text, "+2.0");
    EXPECT_EQ(single.texts[2].text, "+2.0");
}
