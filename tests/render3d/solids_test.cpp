// Tubes, spheres and slabs: closed 2-manifolds facing outwards with the volume of what they stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include "render3d/solids.h"

using render3d::Mesh3D;
using render3d::Vec3;

namespace {

constexpr double PI = std::numbers::pi;

struct Solid {
    bool closed = true;      // every edge used twice
    bool consistent = true;  // and once each way
    bool normals_out = true; // every vertex normal on the side its triangles face
    long euler = 0;
    double volume = 0;
    double longest_edge = 0;
};

Solid solid_of(const Mesh3D& m) {
    Solid s;
    std::map<std::pair<uint32_t, uint32_t>, int> edges; // directed
    std::vector<Vec3> around(m.vertices.size(), Vec3{0, 0, 0});
    for (const auto& t : m.triangles) {
        const Vec3 a = m.vertices[t.v[0]].position, b = m.vertices[t.v[1]].position,
                   c = m.vertices[t.v[2]].position;
        s.volume += render3d::dot(a, render3d::cross(b, c)) / 6;
        for (int k = 0; k < 3; ++k) {
            ++edges[{t.v[k], t.v[(k + 1) % 3]}];
            s.longest_edge =
                std::max(s.longest_edge, render3d::length(m.vertices[t.v[k]].position -
                                                          m.vertices[t.v[(k + 1) % 3]].position));
            around[t.v[k]] = around[t.v[k]] + render3d::cross(b - a, c - a);
        }
    }
    size_t undirected = 0;
    for (const auto& [e, uses] : edges) {
        const auto back = edges.find({e.second, e.first});
        s.consistent = s.consistent && uses == 1 && back != edges.end() && back->second == 1;
        s.closed = s.closed && back != edges.end();
        undirected += e.first < e.second || back == edges.end();
    }
    for (size_t v = 0; v < m.vertices.size(); ++v)
        s.normals_out = s.normals_out && render3d::dot(m.vertices[v].normal, around[v]) > 0;
    s.euler = static_cast<long>(m.vertices.size()) - static_cast<long>(undirected) +
              static_cast<long>(m.triangles.size());
    return s;
}

} // namespace

TEST(Solids, ClosedOutwardWithTheVolumeOfTheirShape) {
    const double R = 2, r = 0.3;
    std::vector<Vec3> circle, knot, helix;
    for (int i = 0; i < 200; ++i)
        circle.push_back({R * std::cos(2 * PI * i / 200), R * std::sin(2 * PI * i / 200), 0});
    // A trefoil: transport around it comes back turned, and the turn must be spread over the rings, or
    // the last quads twist across the tube.
    for (int i = 0; i < 600; ++i) {
        const double u = 2 * PI * i / 600;
        knot.push_back({(2 + 0.85 * std::cos(3 * u)) * std::cos(2 * u),
                        (2 + 0.85 * std::cos(3 * u)) * std::sin(2 * u), -0.85 * std::sin(3 * u)});
    }
    for (int i = 0; i <= 100; ++i) helix.push_back({std::cos(0.1 * i), std::sin(0.1 * i), 0.05 * i});
    const std::vector<double> values(600, 0.5);
    // A polygon of `sides` inscribed in a circle of radius r, and the ring's polygonal length.
    const double section = [](int sides, double radius) {
        return 0.5 * sides * radius * radius * std::sin(2 * PI / sides);
    }(48, r);
    const double ring = 200 * 2 * R * std::sin(PI / 200);
    const Vec3 square[4] = {{0, 0, 0}, {2, 0, 0}, {2, 1.5, 0.5}, {0, 1.5, 0.5}};

    struct Case {
        const char* name;
        std::function<void(Mesh3D&)> build;
        long euler;
        double volume;       // 0: only positive
        double longest_edge; // 0: not checked
    };
    const Case cases[] = {
        {"ring", [&](Mesh3D& m) { render3d::append_tube(m, circle, values, true, r, 48); }, 0, section * ring,
         0},
        {"knot", [&](Mesh3D& m) { render3d::append_tube(m, knot, values, true, 0.1, 16); }, 0, 0, 0.08},
        // The last point repeats the first: still a ring.
        {"ring given closed",
         [&](Mesh3D& m) {
             std::vector<Vec3> again = circle;
             again.push_back(circle[0]);
             render3d::append_tube(m, again, values, true, r, 48);
         },
         0, section * ring, 0},
        {"open helix", [&](Mesh3D& m) { render3d::append_tube(m, helix, values, false, 0.2, 16); }, 2, 0, 0},
        {"sphere",
         [](Mesh3D& m) {
             render3d::append_sphere(m, {1, -2, 3}, 1.5, 0.0, 96);
         },
         2, 4.0 / 3 * PI * 1.5 * 1.5 * 1.5, 0},
        // A flat square patch (two triangles sharing a diagonal) 0.1 thick: its area times 0.1.
        {"slab",
         [&](Mesh3D& m) {
             Mesh3D patch;
             for (const Vec3& p : square) patch.vertices.push_back({p, {}, 0});
             patch.triangles = {{{0, 1, 2}}, {{0, 3, 2}}}; // the second one facing the other way
             render3d::append_slab(m, patch, patch.triangles, 0.05);
         },
         2, 2 * std::hypot(1.5, 0.5) * 0.1, 0},
    };
    for (const Case& c : cases) {
        Mesh3D m;
        c.build(m);
        ASSERT_FALSE(m.triangles.empty()) << c.name;
        const Solid s = solid_of(m);
        EXPECT_TRUE(s.closed) << c.name;
        EXPECT_TRUE(s.consistent) << c.name;
        EXPECT_TRUE(s.normals_out) << c.name;
        EXPECT_EQ(s.euler, c.euler) << c.name;
        EXPECT_GT(s.volume, 0) << c.name;
        if (c.volume > 0) {
            EXPECT_NEAR(s.volume, c.volume, 0.01 * c.volume) << c.name;
        }
        if (c.longest_edge > 0) {
            EXPECT_LT(s.longest_edge, c.longest_edge) << c.name;
        }
    }
}

TEST(Solids, SidesFollowTheResolution) {
    struct Case {
        int R, sides;
    };
    for (Case c : {Case{0, 8}, Case{16, 8}, Case{60, 30}, Case{400, 200}, Case{1000, 200}})
        EXPECT_EQ(render3d::round_sides(c.R), c.sides) << c.R;
}
