// Regular 4-polytopes and their per-frame mesh.
//
// [SECTION] Tesseract and exploded tesseract
// [SECTION] 16-cell, 24-cell, 5-cell
// [SECTION] Per-frame mesh
#include "polytope4d/polytope.h"

#include <algorithm>
#include <cmath>

namespace poly4d {

namespace {

double& coord(Vec4& p, int k) {
    switch (k) {
    case 0:
        return p.x;
    case 1:
        return p.y;
    case 2:
        return p.z;
    default:
        return p.w;
    }
}

double squared_distance(const Vec4& a, const Vec4& b) {
    double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, dw = a.w - b.w;
    return dx * dx + dy * dy + dz * dz + dw * dw;
}

void add_edge(Polytope4D& p, uint32_t from, uint32_t to, int kind) {
    p.edges.push_back(PolytopeEdge{from, to, static_cast<uint8_t>(kind)});
}

void add_face(Polytope4D& p, uint32_t i, uint32_t j, uint32_t k) { p.faces.push_back({i, j, k}); }

//-----------------------------------------------------------------------------
// [SECTION] Tesseract and exploded tesseract
//-----------------------------------------------------------------------------

// Vertex i has +a on axis k when bit k of i is set, so edges and faces are index arithmetic.
Polytope4D tesseract(double a) {
    Polytope4D p;
    p.vertices.reserve(16);
    for (int i = 0; i < 16; ++i) {
        Vec4 v;
        for (int k = 0; k < 4; ++k) coord(v, k) = (i >> k) & 1 ? a : -a;
        p.vertices.push_back(v);
    }
    p.edges.reserve(32);
    for (uint32_t i = 0; i < 16; ++i) {
        for (int k = 0; k < 4; ++k) {
            uint32_t j = i ^ (1u << k);
            if (j > i) add_edge(p, i, j, k);
        }
    }
    // Each axis pair (p, q) fixes two coordinates; the four squares span the other two axes.
    p.faces.reserve(48);
    for (int ap = 0; ap < 4; ++ap) {
        for (int aq = ap + 1; aq < 4; ++aq) {
            int f[2], nf = 0;
            for (int k = 0; k < 4; ++k)
                if (k != ap && k != aq) f[nf++] = k;
            uint32_t f0 = 1u << f[0], f1 = 1u << f[1];
            for (uint32_t bp = 0; bp < 2; ++bp) {
                for (uint32_t bq = 0; bq < 2; ++bq) {
                    uint32_t base = (bp << ap) + (bq << aq);
                    add_face(p, base, base + f0, base + f0 + f1);
                    add_face(p, base, base + f0 + f1, base + f1);
                }
            }
        }
    }
    return p;
}

// Eight disjoint cubes, each pushed out to c = a(1 + b) along its normal axis N.
Polytope4D exploded_tesseract(double a, double b) {
    static constexpr uint32_t CUBE_EDGES[12][2] = {{0, 1}, {0, 2}, {0, 4}, {1, 3}, {1, 5}, {2, 3},
                                                   {2, 6}, {3, 7}, {4, 5}, {4, 6}, {5, 7}, {6, 7}};
    double c = a * (1.0 + b);
    Polytope4D p;
    p.vertices.reserve(64);
    p.edges.reserve(96);
    p.faces.reserve(96);
    uint32_t cell = 0;
    for (int n = 0; n < 4; ++n) {
        int ks[3], nk = 0;
        for (int k = 0; k < 4; ++k)
            if (k != n) ks[nk++] = k;
        for (double sigma : {-1.0, 1.0}) {
            uint32_t o = 8 * cell++;
            for (int v = 0; v < 8; ++v) {
                Vec4 q;
                coord(q, n) = sigma * c;
                for (int m = 0; m < 3; ++m) coord(q, ks[m]) = (v >> m) & 1 ? a : -a;
                p.vertices.push_back(q);
            }
            for (const auto& e : CUBE_EDGES) add_edge(p, o + e[0], o + e[1], n);
            // Local axis c' is the one the face pair is perpendicular to; p < q span the faces.
            for (int cl = 0; cl < 3; ++cl) {
                int lp = cl == 0 ? 1 : 0;
                int lq = cl == 2 ? 1 : 2;
                uint32_t pp = 1u << lp, qq = 1u << lq, cc = 1u << cl;
                add_face(p, o, o + pp, o + pp + qq);
                add_face(p, o, o + pp + qq, o + qq);
                add_face(p, o + cc, o + cc + pp, o + cc + pp + qq);
                add_face(p, o + cc, o + cc + pp + qq, o + cc + qq);
            }
        }
    }
    return p;
}

//-----------------------------------------------------------------------------
// [SECTION] 16-cell, 24-cell, 5-cell
//-----------------------------------------------------------------------------

// Vertex 2k is -s e_k and 2k + 1 is +s e_k; every non-opposite pair is an edge.
Polytope4D sixteen_cell(double a) {
    double s = 1.48 * a;
    Polytope4D p;
    p.vertices.reserve(8);
    for (int k = 0; k < 4; ++k) {
        for (double sign : {-1.0, 1.0}) {
            Vec4 v;
            coord(v, k) = sign * s;
            p.vertices.push_back(v);
        }
    }
    p.edges.reserve(24);
    for (uint32_t i = 0; i < 8; ++i) {
        for (uint32_t j = i + 1; j < 8; ++j) {
            if (j == i + 1 && i % 2 == 0) continue; // opposite pair on one axis
            add_edge(p, i, j, static_cast<int>(j / 2));
        }
    }
    p.faces.reserve(32);
    static constexpr int TRIPLES[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    for (const auto& t : TRIPLES) {
        for (uint32_t signs = 0; signs < 8; ++signs) {
            // Sign bits in (h, i, k) order, most significant first: (-,-,-), (-,-,+), ...
            add_face(p, 2 * t[0] + ((signs >> 2) & 1), 2 * t[1] + ((signs >> 1) & 1), 2 * t[2] + (signs & 1));
        }
    }
    return p;
}

// The 24 permutations of (+-M, +-M, 0, 0); neighbours are exactly the pairs at distance sqrt(2) M.
Polytope4D twenty_four_cell(double a) {
    double m = 1.05 * a;
    Polytope4D p;
    p.vertices.reserve(24);
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            for (double si : {-1.0, 1.0}) {
                for (double sj : {-1.0, 1.0}) {
                    Vec4 v;
                    coord(v, i) = si * m;
                    coord(v, j) = sj * m;
                    p.vertices.push_back(v);
                }
            }
        }
    }
    double d2 = 2.0 * m * m;
    double tol = std::max(d2, 1.0) * 1e-6;
    auto adjacent = [&](uint32_t i, uint32_t j) {
        return std::fabs(squared_distance(p.vertices[i], p.vertices[j]) - d2) < tol;
    };
    uint32_t count = static_cast<uint32_t>(p.vertices.size());
    p.edges.reserve(96);
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t j = i + 1; j < count; ++j) {
            if (!adjacent(i, j)) continue;
            bool crosses_w = std::fabs(p.vertices[i].w - p.vertices[j].w) > 1e-6;
            add_edge(p, i, j, crosses_w ? 3 : 0);
        }
    }
    p.faces.reserve(96);
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t j = i + 1; j < count; ++j) {
            if (!adjacent(i, j)) continue;
            for (uint32_t k = j + 1; k < count; ++k)
                if (adjacent(i, k) && adjacent(j, k)) add_face(p, i, j, k);
        }
    }
    return p;
}

// A regular tetrahedron at w = -g under an apex at w = h; both heights keep every edge 2 sqrt(2) M.
Polytope4D five_cell(double a) {
    double m = 1.05 * a;
    double g = m / std::sqrt(5.0);
    double h = 4.0 * m / std::sqrt(5.0);
    Polytope4D p;
    p.vertices = {{m, m, m, -g}, {m, -m, -m, -g}, {-m, m, -m, -g}, {-m, -m, m, -g}, {0, 0, 0, h}};
    p.edges.reserve(10);
    for (uint32_t i = 0; i < 5; ++i)
        for (uint32_t j = i + 1; j < 5; ++j) add_edge(p, i, j, j == 4 ? 3 : 0);
    p.faces.reserve(10);
    for (uint32_t i = 0; i < 5; ++i)
        for (uint32_t j = i + 1; j < 5; ++j)
            for (uint32_t k = j + 1; k < 5; ++k) add_face(p, i, j, k);
    return p;
}

} // namespace

Polytope4D build_polytope(int index, double a, double b) {
    switch (index) {
    case 1:
        return sixteen_cell(a);
    case 2:
        return twenty_four_cell(a);
    case 3:
        return five_cell(a);
    default:
        return std::fabs(b) <= 1e-4 ? tesseract(a) : exploded_tesseract(a, b);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Per-frame mesh
//-----------------------------------------------------------------------------

render3d::Mesh3D polytope_mesh(const Polytope4D& polytope, const Rotation4D& rotation, bool show_faces,
                               bool show_vertices) {
    render3d::Mesh3D mesh;
    polytope_mesh_into(mesh, polytope, rotation, show_faces, show_vertices);
    return mesh;
}

void polytope_mesh_into(render3d::Mesh3D& mesh, const Polytope4D& polytope, const Rotation4D& rotation,
                        bool show_faces, bool show_vertices) {
    mesh.clear();
    const PreparedRotation4D rotate(rotation);
    // Each vertex is projected once and shared by its faces (no normals: crystal faces shade flat),
    // struts and disc.
    mesh.vertices.reserve(polytope.vertices.size());
    thread_local std::vector<double> scales; // kept across frames: the view rebuilds this mesh every frame
    scales.clear();
    for (const Vec4& v : polytope.vertices) {
        const Projected4 pr = rotate(v);
        mesh.vertices.push_back({pr.q, {}, pr.w});
        scales.push_back(pr.s);
    }
    if (show_faces) {
        mesh.triangles.reserve(polytope.faces.size());
        for (const auto& face : polytope.faces) mesh.triangles.push_back({face});
    }

    mesh.segments.reserve(polytope.edges.size());
    for (const PolytopeEdge& e : polytope.edges) {
        bool w_strut = e.kind == 3;
        const double mean = (mesh.vertices[e.from].value + mesh.vertices[e.to].value) / 2.0;
        mesh.segments.push_back(render3d::MeshSegment{e.from, e.to, mean, w_strut ? 2.8f : 3.2f, w_strut});
    }

    if (show_vertices) {
        mesh.points.reserve(polytope.vertices.size());
        for (uint32_t i = 0; i < polytope.vertices.size(); ++i) {
            float radius = static_cast<float>(std::clamp(5.2 * scales[i], 3.2, 8.8));
            mesh.points.push_back(render3d::MeshPoint{i, radius});
        }
    }
    mesh.fit(); // the caller's mesh may have held a large manifold before
}

} // namespace poly4d
