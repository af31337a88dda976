// Tubes, spheres and slabs (see solids.h).
//
// Orientation: with (r, b, t) a right-handed frame (b = t x r), the point at angle a around t is
// r cos a + b sin a, and a quad from angle a to a + da and from one ring to the next along t is cut
// into triangles (ring i at a, ring i at a + da, ring i + 1 at a + da) and (ring i at a, ring i + 1 at
// a + da, ring i + 1 at a): their normals point away from the axis.
#include "render3d/solids.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace render3d {

namespace {

constexpr double TAU = 2 * std::numbers::pi;

Vec3 unit(Vec3 v) {
    const double len = length(v);
    return len > 0 ? v * (1 / len) : Vec3{0, 0, 0};
}

// A unit vector at right angles to the unit vector t.
Vec3 across(Vec3 t) {
    const Vec3 axis = std::fabs(t.x) < 0.6   ? Vec3{1, 0, 0}
                      : std::fabs(t.y) < 0.6 ? Vec3{0, 1, 0}
                                             : Vec3{0, 0, 1};
    return unit(cross(t, axis));
}

// Rotates v about the unit axis by angle a.
Vec3 turned(Vec3 v, Vec3 axis, double a) {
    const double c = std::cos(a), s = std::sin(a);
    return v * c + cross(axis, v) * s + axis * (dot(axis, v) * (1 - c));
}

uint32_t add_vertex(Mesh3D& out, Vec3 position, Vec3 normal, double value) {
    out.vertices.push_back({position, normal, value});
    return static_cast<uint32_t>(out.vertices.size() - 1);
}

void add_triangle(Mesh3D& out, uint32_t a, uint32_t b, uint32_t c) { out.triangles.push_back({{a, b, c}}); }

// Quads between ring `from` and ring `to` (first vertex of each), `sides` vertices per ring.
void join_rings(Mesh3D& out, uint32_t from, uint32_t to, int sides) {
    const uint32_t n = static_cast<uint32_t>(sides);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t next = (k + 1) % n;
        add_triangle(out, from + k, from + next, to + next);
        add_triangle(out, from + k, to + next, to + k);
    }
}

} // namespace

int round_sides(int R) { return std::clamp(R / 2, 8, 200); }

void append_tube(Mesh3D& out, std::span<const Vec3> path, std::span<const double> values, bool closed,
                 double radius, int sides) {
    if (!(radius > 0) || sides < 3) return;
    // The points, each once.
    std::vector<Vec3> p;
    std::vector<double> v;
    for (size_t i = 0; i < path.size(); ++i) {
        if (!p.empty() && length(path[i] - p.back()) <= 1e-6 * radius) continue;
        p.push_back(path[i]);
        v.push_back(i < values.size() ? values[i] : 0.0);
    }
    if (closed && p.size() > 1 && length(p.back() - p.front()) <= 1e-6 * radius) {
        p.pop_back();
        v.pop_back();
    }
    const size_t m = p.size();
    if (m < 2 || (closed && m < 3)) closed = false;
    if (m < 2) return;

    // Tangents: central differences, one-sided at the ends of an open path.
    std::vector<Vec3> t(m);
    for (size_t i = 0; i < m; ++i) {
        const Vec3 before = i > 0 ? p[i - 1] : (closed ? p[m - 1] : p[i]);
        const Vec3 after = i + 1 < m ? p[i + 1] : (closed ? p[0] : p[i]);
        t[i] = unit(after - before);
    }
    // Frames by parallel transport (two reflections per step: no twist of their own), and for a ring
    // the twist the transport leaves on coming round spread evenly over the rings.
    std::vector<Vec3> r(m);
    r[0] = across(t[0]);
    auto transport = [&](Vec3 frame, Vec3 from_point, Vec3 to_point, Vec3 from_tangent, Vec3 to_tangent) {
        const Vec3 v1 = to_point - from_point;
        const double c1 = dot(v1, v1);
        if (!(c1 > 0)) return frame;
        const Vec3 rl = frame - v1 * (2 / c1 * dot(v1, frame));
        const Vec3 tl = from_tangent - v1 * (2 / c1 * dot(v1, from_tangent));
        const Vec3 v2 = to_tangent - tl;
        const double c2 = dot(v2, v2);
        return c2 > 0 ? rl - v2 * (2 / c2 * dot(v2, rl)) : rl;
    };
    for (size_t i = 1; i < m; ++i) r[i] = unit(transport(r[i - 1], p[i - 1], p[i], t[i - 1], t[i]));
    if (closed) {
        const Vec3 back = unit(transport(r[m - 1], p[m - 1], p[0], t[m - 1], t[0]));
        const double twist = std::atan2(dot(cross(r[0], back), t[0]), dot(r[0], back));
        for (size_t i = 1; i < m; ++i)
            r[i] = unit(turned(r[i], t[i], -twist * static_cast<double>(i) / static_cast<double>(m)));
    }

    // Rings, then the quads between them (and from the last to the first for a ring), then caps.
    const uint32_t first = static_cast<uint32_t>(out.vertices.size());
    for (size_t i = 0; i < m; ++i) {
        const Vec3 b = cross(t[i], r[i]);
        for (int k = 0; k < sides; ++k) {
            const double a = TAU * k / sides;
            const Vec3 d = r[i] * std::cos(a) + b * std::sin(a);
            add_vertex(out, p[i] + d * radius, d, v[i]);
        }
    }
    const uint32_t n = static_cast<uint32_t>(sides);
    for (size_t i = 0; i + 1 < m; ++i)
        join_rings(out, first + static_cast<uint32_t>(i) * n, first + static_cast<uint32_t>(i + 1) * n,
                   sides);
    if (closed) {
        join_rings(out, first + static_cast<uint32_t>(m - 1) * n, first, sides);
        return;
    }
    const uint32_t start = add_vertex(out, p[0], t[0] * -1.0, v[0]);
    const uint32_t end = add_vertex(out, p[m - 1], t[m - 1], v[m - 1]);
    const uint32_t last = first + static_cast<uint32_t>(m - 1) * n;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t next = (k + 1) % n;
        add_triangle(out, start, first + next, first + k);
        add_triangle(out, end, last + k, last + next);
    }
}

void append_sphere(Mesh3D& out, Vec3 centre, double radius, double value, int sides) {
    if (!(radius > 0) || sides < 3) return;
    const int bands = std::max(2, sides / 2);
    const uint32_t n = static_cast<uint32_t>(sides);
    // Pole, the rings between the poles from top to bottom, pole. Seen from outside, a ring runs
    // anticlockwise about +z.
    const uint32_t top = add_vertex(out, centre + Vec3{0, 0, radius}, {0, 0, 1}, value);
    for (int i = 1; i < bands; ++i) {
        const double polar = std::numbers::pi * i / bands;
        for (int k = 0; k < sides; ++k) {
            const double a = TAU * k / sides;
            const Vec3 d{std::sin(polar) * std::cos(a), std::sin(polar) * std::sin(a), std::cos(polar)};
            add_vertex(out, centre + d * radius, d, value);
        }
    }
    const uint32_t bottom = add_vertex(out, centre + Vec3{0, 0, -radius}, {0, 0, -1}, value);
    const uint32_t ring0 = top + 1, last = top + 1 + static_cast<uint32_t>(bands - 2) * n;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t next = (k + 1) % n;
        add_triangle(out, top, ring0 + k, ring0 + next);
        add_triangle(out, bottom, last + next, last + k);
    }
    // Between rings i and i + 1 (downwards, i.e. along -z): the ring order is anticlockwise about +z.
    for (int i = 0; i + 2 < bands; ++i) {
        const uint32_t upper = ring0 + static_cast<uint32_t>(i) * n, lower = upper + n;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t next = (k + 1) % n;
            add_triangle(out, upper + k, lower + k, lower + next);
            add_triangle(out, upper + k, lower + next, upper + next);
        }
    }
}

void append_slab(Mesh3D& out, const Mesh3D& mesh, std::span<const MeshTriangle> triangles,
                 double half_thickness) {
    if (!(half_thickness > 0)) return;
    auto face = [&](const MeshTriangle& t) {
        const Vec3 a = mesh.vertices[t.v[0]].position;
        return cross(mesh.vertices[t.v[1]].position - a, mesh.vertices[t.v[2]].position - a);
    };
    Vec3 n{0, 0, 0};
    for (const MeshTriangle& t : triangles)
        if (length(n = unit(face(t))) > 0) break;
    if (!(length(n) > 0)) return;
    // The patch's triangles facing n, without those that have no area.
    std::vector<std::array<uint32_t, 3>> patch;
    for (const MeshTriangle& t : triangles) {
        const double along = dot(face(t), n);
        if (along > 0)
            patch.push_back(t.v);
        else if (along < 0)
            patch.push_back({t.v[0], t.v[2], t.v[1]});
    }
    // Each corner twice, lifted and lowered.
    std::vector<std::pair<uint32_t, uint32_t>> corners; // (mesh vertex, its lifted copy in out)
    auto lifted = [&](uint32_t v) {
        for (const auto& [vertex, copy] : corners)
            if (vertex == v) return copy;
        const Vertex3D& source = mesh.vertices[v];
        const uint32_t copy = add_vertex(out, source.position + n * half_thickness, n, source.value);
        add_vertex(out, source.position - n * half_thickness, n * -1.0, source.value);
        corners.emplace_back(v, copy);
        return copy;
    };
    std::vector<std::pair<uint32_t, uint32_t>> edges; // directed, as the patch's triangles run them
    for (const auto& t : patch) {
        const uint32_t up[3] = {lifted(t[0]), lifted(t[1]), lifted(t[2])};
        add_triangle(out, up[0], up[1], up[2]);
        add_triangle(out, up[0] + 1, up[2] + 1, up[1] + 1);
        for (int k = 0; k < 3; ++k) edges.emplace_back(up[k], up[(k + 1) % 3]);
    }
    // The rim: edges no other triangle runs the other way. An edge from a to b, anticlockwise about n,
    // faces (b - a) x n, away from the patch, and so do (down a, down b, up b) and (down a, up b, up a).
    for (const auto& [a, b] : edges) {
        if (std::find(edges.begin(), edges.end(), std::pair{b, a}) != edges.end()) continue;
        add_triangle(out, a + 1, b + 1, b);
        add_triangle(out, a + 1, b, a);
    }
}

} // namespace render3d
