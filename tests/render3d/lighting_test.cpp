// The two-light model: the scalar reference against an independent double-precision reading of its
// formula, and the SSE2 batch against the reference, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "render3d/lighting.h"

using render3d::Shader;
using render3d::ShadeBatch;
using render3d::Vec3;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

Vec3 unit(Vec3 v) { return v * (1.0 / render3d::length(v)); }

Shader make_shader(int colormap, uint8_t alpha, Vec3 half) {
    Shader s;
    s.colormap = colormap;
    s.set_range(-2.0, 3.0);
    s.half = unit(half);
    s.alpha = alpha;
    return s;
}

} // namespace

// Palette colour x min(0.3 + 0.58 |n.K| + 0.18 |n.F|, 1.18) + 0.24 (n.H)^18, worked out in double: the
// reference's single-precision bytes may differ from it by the last unit only.
TEST(Lighting, ReferenceIsTheTwoLightModel) {
    struct Case {
        Vec3 n;
        double v;
        Vec3 half;
    };
    const Case CASES[] = {
        {render3d::KEY_LIGHT, -2.0, {0, 0, 1}},   // full key light, first palette stop
        {{0, 0, -1}, 3.0, {0, 0, 1}},             // the back side lit like the front, with the highlight
        {render3d::FILL_LIGHT, 0.5, {1, 1, 1}},   // mid palette
        {{0.6, -0.8, 0}, 1.75, {0.6, -0.8, 0.0}}, // highlight at its peak: channels saturate
        {{0, 1, 0}, -7.0, {1, 0, 0}},             // value below the range clamps to the first stop
    };
    for (int map = 0; map < render3d::COLORMAP_COUNT; ++map) {
        for (const Case& c : CASES) {
            const Shader s = make_shader(map, 200, c.half);
            const double t = std::clamp((c.v + 2.0) / 5.0, 0.0, 1.0);
            const double nk = render3d::dot(c.n, render3d::KEY_LIGHT), nf = render3d::dot(c.n, render3d::FILL_LIGHT);
            const double diffuse = std::min(0.3 + 0.58 * std::fabs(nk) + 0.18 * std::fabs(nf), 1.18);
            const double specular = 0.24 * std::pow(render3d::dot(c.n, s.half), 18);
            const std::array<float, 3> base = render3d::Colormap::sample(map, static_cast<float>(t));
            const draw::Rgba got = s.shade(c.n, c.v);
            const uint8_t channels[3] = {got.r, got.g, got.b};
            for (int k = 0; k < 3; ++k) {
                const double want = std::clamp((base[k] * diffuse + specular) * 255.0, 0.0, 255.0);
                EXPECT_NEAR(channels[k], std::floor(want), 1.0) << "colormap " << map << ", channel " << k;
            }
            EXPECT_EQ(got.a, 200);
        }
    }
    // A fully transparent surface is not lit.
    EXPECT_EQ(make_shader(0, 0, {0, 0, 1}).shade(render3d::KEY_LIGHT, 1.0), draw::rgba(0, 0, 0, 0));
}

// shade_batch does the reference's operations four lanes at a time; any difference in order,
// precision, clamping or NaN handling shows as a different byte somewhere in these inputs.
TEST(Lighting, BatchGivesTheReferenceBytes) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Vec3> normals;
    std::vector<double> values;
    for (int i = 0; i < 4000; ++i) {
        const Vec3 n{u(rng), u(rng), u(rng)};
        // Unit normals mostly; some long, short or zero ones as a degenerate mesh can hand in.
        normals.push_back(i % 7 == 0 ? n * (3.0 * u(rng)) : unit(n));
        values.push_back(i % 11 == 0 ? 10.0 * u(rng) : 2.5 * u(rng) + 0.5);
    }
    // Values outside the range and not finite, normals not finite, exact palette stops and segment edges.
    for (double v : {NaN, INF, -INF, -2.0, 3.0, -0.75, 0.5, 1.75, 1e308, -1e308}) {
        for (Vec3 n : {render3d::KEY_LIGHT, Vec3{0, 0, -1}, Vec3{0, 0, 0}, Vec3{NaN, 0, 0}, Vec3{INF, 1, 0}}) {
            normals.push_back(n);
            values.push_back(v);
        }
    }
    for (int map = -1; map <= render3d::COLORMAP_COUNT; ++map) { // out-of-range indices clamp
        for (uint8_t alpha : {uint8_t{1}, uint8_t{87}, uint8_t{255}}) {
            const Shader s = make_shader(map, alpha, {0.3, -0.2, 0.9});
            // Batch sizes that leave 0 to 3 padding lanes.
            for (size_t size : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, ShadeBatch::CAPACITY}) {
                std::vector<draw::Rgba> got(normals.size(), draw::rgba(1, 2, 3, 4));
                ShadeBatch batch;
                for (size_t i = 0; i < normals.size(); ++i) {
                    batch.add(normals[i], values[i], &got[i]);
                    if (batch.count == size) render3d::shade_batch(s, batch);
                }
                render3d::shade_batch(s, batch);
                EXPECT_EQ(batch.count, 0u);
                for (size_t i = 0; i < normals.size(); ++i)
                    ASSERT_EQ(got[i], s.shade(normals[i], values[i]))
                        << "colormap " << map << ", alpha " << int{alpha} << ", batches of " << size << ", corner "
                        << i << ": n = (" << normals[i].x << ", " << normals[i].y << ", " << normals[i].z
                        << "), v = " << values[i];
            }
        }
    }
}
