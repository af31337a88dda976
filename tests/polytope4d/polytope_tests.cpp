// Regular 4-polytopes: counts, coordinates, edge kinds, face order and the per-frame mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "polytope4d/polytope.h"

using poly4d::Polytope4D;
using poly4d::Vec4;

namespace {

// Maps k = 0, 1, 2 to x, y, z. Any other k gives w.
double coord(const Vec4& p, int k) { return k == 0 ? p.x : k == 1 ? p.y : k == 2 ? p.z : p.w; }

double dist(const Vec4& a, const Vec4& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z) +
                     (a.w - b.w) * (a.w - b.w));
}

// Counts the edges of kind 3, which the tests treat as w struts.
int kind3_count(const Polytope4D& p) {
    return static_cast<int>(
        std::count_if(p.edges.begin(), p.edges.end(), [](auto& e) { return e.kind == 3; }));
}

// Corner k of face t.
const Vec4& corner(const Polytope4D& p, size_t t, int k) {
    // Uses at(), so a bad face or vertex index throws instead of reading past the end of the
    // vector.
    return p.vertices.at(p.faces.at(t)[static_cast<size_t>(k)]);
}

// Zeroes the xw, yw and zw angles and sets the 4D viewing distance. Any other fields keep their
// defaults.
poly4d::Rotation4D zero_rotation(double distance) {
    poly4d::Rotation4D r;
    r.xw = r.yw = r.zw = 0;
    r.distance = distance;
    return r;
}

} // namespace

TEST(BuildPolytope, CountsEdgeLengthsAndWStruts) {
    struct Case {
        int index;
        double a, b;
        size_t vertices, edges, faces;
        int kind3;
        double edge_length;
    };
    // m = 1.05 * 1.3 = 1.365, the coordinate scale the 24-cell and 5-cell cases expect at a = 1.3.
    const double m = 1.05 * 1.3;
    // Each row is index, a, b, then the vertex, edge and face counts, the kind-3 count and the
    // common edge length. For example, tesseract edges are 2a = 2.6. With b = 0.32 it splits into
    // 8 separate cells of 8 vertices, 12 edges and 12 triangles each, giving 64, 96 and 96. A |b|
    // of 0.00005 leaves it whole.
    const Case cases[] = {
        {0, 1.3, 0.0, 16, 32, 48, 8, 2.6},
        {0, 1.3, 0.00005, 16, 32, 48, 8, 2.6}, // below the explode threshold
        {0, 1.3, -0.00005, 16, 32, 48, 8, 2.6},
        {0, 1.05, 0.32, 64, 96, 96, 24, 2.1}, // the two w cells
        {1, 1.3, 0.0, 8, 24, 32, 12, 1.48 * 1.3 * std::sqrt(2.0)},
        {1, 1.3, 0.5, 8, 24, 32, 12, 1.48 * 1.3 * std::sqrt(2.0)}, // b only explodes the tesseract
        {2, 1.3, 0.0, 24, 96, 96, 48, m * std::sqrt(2.0)},
        {2, 0.6, 0.0, 24, 96, 96, 48, 1.05 * 0.6 * std::sqrt(2.0)},
        {2, 2.4, 0.0, 24, 96, 96, 48, 1.05 * 2.4 * std::sqrt(2.0)},
        {3, 1.3, 0.0, 5, 10, 10, 4, 2.0 * std::sqrt(2.0) * m},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " a " << c.a << " b " << c.b);
        Polytope4D p = poly4d::build_polytope(c.index, c.a, c.b);
        ASSERT_EQ(p.vertices.size(), c.vertices);
        ASSERT_EQ(p.edges.size(), c.edges);
        ASSERT_EQ(p.faces.size(), c.faces);
        EXPECT_EQ(kind3_count(p), c.kind3);
        // Because from < to is asserted first, an edge listed twice in either direction gives the
        // same key and fails the insert.
        std::set<std::pair<uint32_t, uint32_t>> seen;
        for (const auto& e : p.edges) {
            ASSERT_LT(e.from, e.to);
            ASSERT_LT(e.to, p.vertices.size());
            EXPECT_TRUE(seen.insert({e.from, e.to}).second) << "duplicate edge";
            EXPECT_NEAR(dist(p.vertices[e.from], p.vertices[e.to]), c.edge_length, 1e-12);
        }
        for (const auto& f : p.faces)
            for (uint32_t v : f) EXPECT_LT(v, p.vertices.size());
    }
}

TEST(BuildPolytope, TesseractVerticesEdgesAndSquares) {
    Polytope4D p = poly4d::build_polytope(0, 1.3, 0.0);
    // Vertex i has coordinate k equal to +a when bit k of i is set and -a otherwise. For example,
    // vertex 5 = 0101b is (1.3, -1.3, 1.3, -1.3).
    for (size_t i = 0; i < 16; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(coord(p.vertices[i], k), (i >> k) & 1 ? 1.3 : -1.3);
    // An edge of kind k moves along axis k only.
    for (const auto& e : p.edges) {
        // An edge of kind k joins vertex i to i with bit k flipped, so kind names the axis the
        // edge runs along.
        EXPECT_EQ(e.to, e.from ^ (1u << e.kind));
        for (int k = 0; k < 4; ++k)
            if (k != e.kind) {
                EXPECT_EQ(coord(p.vertices[e.from], k), coord(p.vertices[e.to], k));
            }
    }
    EXPECT_EQ(p.edges[0].from, 0u);
    EXPECT_EQ(p.edges[0].to, 1u);
    // Edge 3 is 0 to 8, i.e. bit 3 flipped, and so runs along w.
    EXPECT_EQ(p.edges[3].to, 8u);
    EXPECT_EQ(p.edges[3].kind, 3);

    // Triangles come in pairs splitting one square; the pair shares its diagonal W..W+2^F0+2^F1.
    const int first[][3] = {{0, 4, 12}, {0, 12, 8}, {2, 6, 14}, {2, 14, 10}};
    // The first two squares, each split into two triangles that share a diagonal.
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(static_cast<int>(p.faces[t][k]), first[t][k]) << t;
    // Each consecutive pair of triangles is one square. A square in 4D keeps exactly two
    // coordinates fixed, so this counts the axes on which all six corners agree.
    for (size_t t = 0; t < p.faces.size(); t += 2) {
        int fixed = 0;
        for (int k = 0; k < 4; ++k) {
            double v = coord(corner(p, t, 0), k);
            bool constant = true;
            for (size_t u = t; u < t + 2; ++u)
                for (int c = 0; c < 3; ++c) constant = constant && coord(corner(p, u, c), k) == v;
            fixed += constant;
        }
        EXPECT_EQ(fixed, 2) << "square " << t / 2;
    }
}

TEST(BuildPolytope, ExplodedTesseractCellsSitOnTheirNormals) {
    Polytope4D p = poly4d::build_polytope(0, 1.05, 0.32);
    // Cell offset a * (1 + b) = 1.05 * 1.32 = 1.386, which is the value the fabs check below
    // expects.
    const double c = 1.05 * 1.32;
    for (int cell = 0; cell < 8; ++cell) {
        // Cells come in pairs per axis: cells 0 and 1 face -x and +x, cells 2 and 3 face -y and
        // +y, and so on.
        int normal = cell / 2;
        double sigma = cell % 2 ? 1.0 : -1.0;
        for (int v = 0; v < 8; ++v) {
            const Vec4& q = p.vertices[8 * cell + v];
            EXPECT_NEAR(coord(q, normal), sigma * c, 1e-12) << cell;
            EXPECT_NEAR(std::fabs(coord(q, normal)), 1.386, 1e-12);
            // m walks through the three axes other than the normal in ascending order, so bit m of
            // v sets the sign on that axis.
            int m = 0;
            for (int k = 0; k < 4; ++k)
                if (k != normal) {
                    EXPECT_EQ(coord(q, k), (v >> m++) & 1 ? 1.05 : -1.05);
                }
        }
        for (int e = 0; e < 12; ++e) {
            const auto& edge = p.edges[12 * cell + e];
            // In the exploded tesseract an edge's kind is the normal axis of its cell, not the
            // axis the edge runs along.
            EXPECT_EQ(edge.kind, normal);
            EXPECT_EQ(edge.from / 8, static_cast<uint32_t>(cell));
            EXPECT_EQ(edge.to / 8, static_cast<uint32_t>(cell));
        }
        // The cell's 12 triangles cover its 6 square faces, each split on a diagonal of length 2 sqrt(2) a.
        for (int t = 0; t < 12; ++t) {
            const size_t f = static_cast<size_t>(12 * cell + t);
            for (uint32_t v : p.faces[f]) EXPECT_EQ(static_cast<int>(v) / 8, cell);
            // Each triangle has two legs of 2a = 2.1 and a diagonal of 2.1 * sqrt(2), so its
            // perimeter is 4.2 + 2.1 * sqrt(2).
            EXPECT_NEAR(dist(corner(p, f, 0), corner(p, f, 2)) + dist(corner(p, f, 0), corner(p, f, 1)) +
                            dist(corner(p, f, 1), corner(p, f, 2)),
                        4.2 + 2.1 * std::sqrt(2.0), 1e-12);
        }
    }
    // First cell, first face pair: local axes p = 1, q = 2 (c' = 0).
    EXPECT_EQ(static_cast<int>(p.faces[0][1]), 2);
    EXPECT_EQ(static_cast<int>(p.faces[0][2]), 6);
    EXPECT_EQ(static_cast<int>(p.faces[2][0]), 1);
}

TEST(BuildPolytope, SixteenCellListedEdgesAndFaces) {
    Polytope4D p = poly4d::build_polytope(1, 1.3, 0.0);
    for (int k = 0; k < 4; ++k) {
        for (int sign = 0; sign < 2; ++sign) {
            // Vertices 2k and 2k + 1 sit at -1.924 and +1.924 on axis k, where 1.924 = 1.48 * 1.3.
            const Vec4& v = p.vertices[2 * k + sign];
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(coord(v, j), j == k ? (sign ? 1.924 : -1.924) : 0.0, 1e-12);
        }
    }
    // Every pair of vertices that are not opposite: 28 pairs minus 4 opposite ones gives 24. The
    // kind is the higher axis of the two endpoints, e.g. (2, 6) joins y and w and so has kind 3.
    const int listed[24][3] = {{0, 2, 1}, {0, 3, 1}, {0, 4, 2}, {0, 5, 2}, {0, 6, 3}, {0, 7, 3},
                               {1, 2, 1}, {1, 3, 1}, {1, 4, 2}, {1, 5, 2}, {1, 6, 3}, {1, 7, 3},
                               {2, 4, 2}, {2, 5, 2}, {2, 6, 3}, {2, 7, 3}, {3, 4, 2}, {3, 5, 2},
                               {3, 6, 3}, {3, 7, 3}, {4, 6, 3}, {4, 7, 3}, {5, 6, 3}, {5, 7, 3}};
    for (int e = 0; e < 24; ++e) {
        EXPECT_EQ(p.edges[e].from, static_cast<uint32_t>(listed[e][0])) << e;
        EXPECT_EQ(p.edges[e].to, static_cast<uint32_t>(listed[e][1])) << e;
        EXPECT_EQ(p.edges[e].kind, listed[e][2]) << e;
        // Vertices 6 and 7 lie on the w axis, so kind 3 means exactly that the edge touches one of
        // them.
        bool touches_w = p.edges[e].from >= 6 || p.edges[e].to >= 6;
        EXPECT_EQ(p.edges[e].kind == 3, touches_w);
    }
    // Triple (0,1,2) with signs (-,-,-), (-,-,+), ...; then (0,1,3).
    const int faces[][3] = {{0, 2, 4}, {0, 2, 5}, {0, 3, 4}, {0, 3, 5}, {1, 2, 4},
                            {1, 2, 5}, {1, 3, 4}, {1, 3, 5}, {0, 2, 6}};
    for (int t = 0; t < 9; ++t)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(static_cast<int>(p.faces[t][k]), faces[t][k]) << t;
    // Face 31 is the last triple, (y, z, w), with all signs positive: vertices 3, 5 and 7.
    EXPECT_EQ(static_cast<int>(p.faces[31][0]), 3);
    EXPECT_EQ(static_cast<int>(p.faces[31][2]), 7);
}

TEST(BuildPolytope, TwentyFourCellNeighboursAndTriangles) {
    Polytope4D p = poly4d::build_polytope(2, 1.3, 0.0);
    const double m = 1.05 * 1.3;
    EXPECT_EQ(p.vertices[0].x, -m);
    EXPECT_EQ(p.vertices[0].y, -m);
    EXPECT_EQ(p.vertices[3].y, m);
    EXPECT_EQ(p.vertices[23].z, m);
    EXPECT_EQ(p.vertices[23].w, m);
    std::vector<int> degree(24, 0);
    for (const auto& e : p.edges) {
        ++degree[e.from];
        ++degree[e.to];
        // Kind 3 is given exactly when the edge changes w; every other edge is kind 0.
        bool crosses_w = p.vertices[e.from].w != p.vertices[e.to].w;
        EXPECT_EQ(e.kind, crosses_w ? 3 : 0);
    }
    // Degree 8 at each of the 24 vertices gives 24 * 8 / 2 = 96 edges, which matches the count
    // checked above.
    for (int d : degree) EXPECT_EQ(d, 8);
    for (size_t i = 1; i < p.edges.size(); ++i) {
        auto key = [&](size_t k) { return std::pair{p.edges[k].from, p.edges[k].to}; };
        EXPECT_LT(key(i - 1), key(i)) << "edges in lexicographic order";
    }
    // Every triangle is equilateral with side m * sqrt(2) and lists its corners in ascending index
    // order.
    for (size_t t = 0; t < p.faces.size(); ++t) {
        EXPECT_NEAR(dist(corner(p, t, 0), corner(p, t, 1)), m * std::sqrt(2.0), 1e-12);
        EXPECT_NEAR(dist(corner(p, t, 1), corner(p, t, 2)), m * std::sqrt(2.0), 1e-12);
        EXPECT_NEAR(dist(corner(p, t, 0), corner(p, t, 2)), m * std::sqrt(2.0), 1e-12);
        EXPECT_LT(p.faces[t][0], p.faces[t][1]);
        EXPECT_LT(p.faces[t][1], p.faces[t][2]);
    }
}

TEST(BuildPolytope, FiveCellApexEdgesAreWStruts) {
    Polytope4D p = poly4d::build_polytope(3, 1.3, 0.0);
    const double m = 1.05 * 1.3;
    // The four base vertices each have w = -0.4472... * m, so 4 * (-0.4472) + 1.7889 is about 0.
    // This is what makes the centroid check below hold on w.
    EXPECT_NEAR(p.vertices[4].w, 1.7888543819998317 * m, 1e-12);
    EXPECT_NEAR(p.vertices[0].w, -0.4472135954999579 * m, 1e-12);
    // Only the four edges that end at the apex, vertex 4, are w struts.
    for (const auto& e : p.edges) EXPECT_EQ(e.kind, e.to == 4 ? 3 : 0);
    // The centroid is the origin, so the simplex is centred in the view.
    Vec4 sum;
    for (const Vec4& v : p.vertices) sum = {sum.x + v.x, sum.y + v.y, sum.z + v.z, sum.w + v.w};
    EXPECT_NEAR(std::fabs(sum.x) + std::fabs(sum.y) + std::fabs(sum.z) + std::fabs(sum.w), 0.0, 1e-12);
}

TEST(PolytopeMesh, FacesStrutsAndDiscsFollowTheProjection) {
    Polytope4D p = poly4d::build_polytope(0, 1.3, 0.0);
    poly4d::Rotation4D r; // default, non-trivial rotation
    render3d::Mesh3D mesh = poly4d::polytope_mesh(p, r, true, true);
    ASSERT_EQ(mesh.triangles.size(), 48u);
    ASSERT_EQ(mesh.segments.size(), 32u);
    ASSERT_EQ(mesh.points.size(), 16u);
    // Faces, segments and discs all index the 16 projected vertices instead of copying them, so
    // mesh vertex v is polytope vertex v.
    ASSERT_EQ(mesh.vertices.size(), 16u); // each vertex once, shared by faces, struts and disc
    for (size_t v = 0; v < 16; ++v) {
        poly4d::Projected4 pr = poly4d::rotate_project(r, p.vertices[v]);
        EXPECT_EQ(mesh.vertices[v].position.x, pr.q.x);
        EXPECT_EQ(mesh.vertices[v].position.z, pr.q.z);
        EXPECT_EQ(mesh.vertices[v].value, pr.w);
        EXPECT_FALSE(render3d::has_normal(mesh.vertices[v])) << "crystal faces shade flat";
    }
    for (size_t t = 0; t < 48; ++t) EXPECT_EQ(mesh.triangles[t].v, p.faces[t]);
    for (size_t e = 0; e < 32; ++e) {
        const auto& s = mesh.segments[e];
        poly4d::Projected4 a = poly4d::rotate_project(r, p.vertices[p.edges[e].from]);
        poly4d::Projected4 b = poly4d::rotate_project(r, p.vertices[p.edges[e].to]);
        EXPECT_EQ(s.a, p.edges[e].from);
        EXPECT_EQ(s.b, p.edges[e].to);
        // A segment's colour value is the mean of its endpoints' rotated w.
        EXPECT_DOUBLE_EQ(s.value, (a.w + b.w) / 2);
        bool w_strut = p.edges[e].kind == 3;
        EXPECT_EQ(s.highlight, w_strut);
        // W struts are highlighted and drawn thinner, 2.8 against 3.2.
        EXPECT_EQ(s.width, w_strut ? 2.8f : 3.2f);
    }
    for (size_t v = 0; v < 16; ++v) {
        poly4d::Projected4 pr = poly4d::rotate_project(r, p.vertices[v]);
        EXPECT_EQ(mesh.points[v].vertex, v);
        // The disc radius scales 5.2 by the projection factor s, clamped to [3.2, 8.8], and then
        // converted to float.
        EXPECT_EQ(mesh.points[v].radius, static_cast<float>(std::clamp(5.2 * pr.s, 3.2, 8.8)));
    }
}

TEST(PolytopeMesh, DiscRadiusIsClamped) {
    // Near the 4D eye s = 1.8 / 0.45 = 4 (radius 20.8 -> 8.8); far side s = 1.8 / 4.2 (2.23 -> 3.2).
    Polytope4D p = poly4d::build_polytope(1, 2.4 / 1.48, 0.0);
    render3d::Mesh3D mesh = poly4d::polytope_mesh(p, zero_rotation(1.8), false, true);
    ASSERT_EQ(mesh.points.size(), 8u);
    // Vertex 7 is the +w vertex, near the 4D eye, and its radius clamps to the maximum. Vertex 6,
    // at -w, clamps to the minimum.
    EXPECT_EQ(mesh.points[7].radius, 8.8f);
    EXPECT_EQ(mesh.points[6].radius, 3.2f);
    // Vertex 0 lies on the x axis with w = 0, so its projection factor leaves the radius at the
    // unclamped 5.2.
    EXPECT_FLOAT_EQ(mesh.points[0].radius, 5.2f);
}

TEST(PolytopeMesh, SwitchesLeaveOnlyStruts) {
    for (int index = 0; index < 4; ++index) {
        Polytope4D p = poly4d::build_polytope(index, 1.3, 0.0);
        // With faces and discs both off, every polytope still emits one segment per edge.
        render3d::Mesh3D mesh = poly4d::polytope_mesh(p, poly4d::Rotation4D{}, false, false);
        EXPECT_TRUE(mesh.triangles.empty()) << index;
        EXPECT_TRUE(mesh.points.empty()) << index;
        EXPECT_EQ(mesh.segments.size(), p.edges.size()) << index;
    }
    // A polytope with no vertices gives an empty mesh even with both switches on.
    render3d::Mesh3D empty = poly4d::polytope_mesh(Polytope4D{}, poly4d::Rotation4D{}, true, true);
    EXPECT_TRUE(empty.empty());
}
