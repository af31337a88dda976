// Mesh files read back the plain way, without the exporter's code: binary STL (its triangles' corners,
// joined where their floats are equal, as slicers and admesh join them), ASCII OBJ and binary PLY (their
// own vertex lists), and what a 3D printing check asks of the result.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using Point = std::array<float, 3>;

struct ReadMesh {
    std::vector<Point> vertices;
    std::vector<Point> normals; // OBJ only: its vn lines
    std::vector<std::array<uint32_t, 3>>
        triangles;                               // into vertices (and, for OBJ, the same index into normals)
    std::vector<std::array<uint8_t, 3>> colours; // PLY only: per vertex
    bool ok = false;                             // the bytes parsed and every index is in range
};

namespace detail {

template <class T> T take(const std::string& bytes, size_t& at) {
    T v{};
    if (at + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + at, sizeof v);
    at += sizeof v;
    return v;
}

inline bool in_range(const ReadMesh& m) {
    for (const auto& t : m.triangles)
        for (uint32_t v : t)
            if (v >= m.vertices.size()) return false;
    return true;
}

} // namespace detail

// Binary STL: 80-byte header, count, then 50 bytes per facet (normal, three corners, attributes).
inline ReadMesh read_stl(const std::string& bytes) {
    ReadMesh m;
    size_t at = 80;
    const uint32_t count = detail::take<uint32_t>(bytes, at);
    if (bytes.size() != 84 + size_t(count) * 50) return m;
    std::map<Point, uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) {
        at += 12; // the facet normal
        std::array<uint32_t, 3> t{};
        for (uint32_t& v : t) {
            Point p;
            for (float& c : p) c = detail::take<float>(bytes, at);
            // 0 and -0 are the same point.
            for (float& c : p) c = c == 0.0f ? 0.0f : c;
            auto [it, fresh] = ids.emplace(p, static_cast<uint32_t>(m.vertices.size()));
            if (fresh) m.vertices.push_back(p);
            v = it->second;
        }
        at += 2;
        m.triangles.push_back(t);
    }
    m.ok = true;
    return m;
}

// OBJ lines "v x y z", "vn x y z" and "f a//n b//n c//n" (1-based); anything else is ignored, but a face
// whose vertex and normal numbers differ is refused (one normal per vertex).
inline ReadMesh read_obj(const std::string& text) {
    ReadMesh m;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        Point p;
        unsigned a, na, b, nb, c, nc;
        if (std::sscanf(line.c_str(), "v %f %f %f", &p[0], &p[1], &p[2]) == 3 && line.rfind("v ", 0) == 0) {
            m.vertices.push_back(p);
        } else if (std::sscanf(line.c_str(), "vn %f %f %f", &p[0], &p[1], &p[2]) == 3) {
            m.normals.push_back(p);
        } else if (std::sscanf(line.c_str(), "f %u//%u %u//%u %u//%u", &a, &na, &b, &nb, &c, &nc) == 6) {
            if (a != na || b != nb || c != nc || !a || !b || !c) return {};
            m.triangles.push_back({a - 1, b - 1, c - 1});
        }
    }
    m.ok = m.normals.size() == m.vertices.size() && detail::in_range(m);
    return m;
}

// Binary little-endian PLY with float x y z, uchar red green blue and a uchar-counted int face list.
inline ReadMesh read_ply(const std::string& bytes) {
    ReadMesh m;
    const size_t end = bytes.find("end_header\n");
    if (end == std::string::npos || bytes.rfind("ply\nformat binary_little_endian 1.0\n", 0) != 0) return m;
    std::istringstream header(bytes.substr(0, end));
    std::string line;
    size_t nv = 0, nf = 0;
    while (std::getline(header, line)) {
        std::sscanf(line.c_str(), "element vertex %zu", &nv);
        std::sscanf(line.c_str(), "element face %zu", &nf);
    }
    size_t at = end + 11;
    if (bytes.size() != at + nv * 15 + nf * 13) return m;
    for (size_t i = 0; i < nv; ++i) {
        Point p;
        for (float& c : p) c = detail::take<float>(bytes, at);
        std::array<uint8_t, 3> rgb;
        for (uint8_t& c : rgb) c = detail::take<uint8_t>(bytes, at);
        m.vertices.push_back(p);
        m.colours.push_back(rgb);
    }
    for (size_t i = 0; i < nf; ++i) {
        if (detail::take<uint8_t>(bytes, at) != 3) return {};
        std::array<uint32_t, 3> t;
        for (uint32_t& v : t) v = static_cast<uint32_t>(detail::take<int32_t>(bytes, at));
        m.triangles.push_back(t);
    }
    m.ok = detail::in_range(m);
    return m;
}

// What a slicer or admesh would say about a mesh file.
struct SolidFacts {
    size_t vertices = 0, edges = 0, triangles = 0;
    size_t open_edges = 0, crowded_edges = 0;
    size_t misturned_edges = 0;     // used twice, both times in the same direction
    size_t degenerate = 0;          // a repeated corner or zero area
    size_t duplicate_facets = 0;    // the same three corners as an earlier facet
    size_t coincident_vertices = 0; // vertex records at the point of an earlier one
    size_t unused_vertices = 0;
    size_t normals_against = 0; // OBJ: vertex normals facing away from the facets around them
    double area = 0, volume = 0;
    bool closed() const { return triangles > 0 && open_edges == 0 && crowded_edges == 0; }
    long euler() const { return long(vertices) - long(edges) + long(triangles); }
};

inline SolidFacts facts(const ReadMesh& m) {
    SolidFacts f;
    f.vertices = m.vertices.size();
    f.triangles = m.triangles.size();
    std::map<std::pair<uint32_t, uint32_t>, std::pair<int, int>> edges; // uses, uses from lower to higher
    std::set<std::array<uint32_t, 3>> seen;
    std::vector<int> used(m.vertices.size(), 0);
    std::vector<std::array<double, 3>> around(m.vertices.size(), {0, 0, 0});
    for (const auto& t : m.triangles) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = t[k], b = t[(k + 1) % 3];
            auto& e = edges[std::minmax(a, b)];
            ++e.first;
            e.second += a < b;
            ++used[a];
        }
        std::array<uint32_t, 3> key = t;
        std::sort(key.begin(), key.end());
        if (!seen.insert(key).second) ++f.duplicate_facets;
        const Point &a = m.vertices[t[0]], &b = m.vertices[t[1]], &c = m.vertices[t[2]];
        const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
        const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double area = 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2] || !(area > 0)) ++f.degenerate;
        f.area += area;
        f.volume += (double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) +
                     double(a[1]) * (double(b[2]) * c[0] - double(b[0]) * c[2]) +
                     double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0])) /
                    6.0;
        for (uint32_t corner : t)
            for (int k = 0; k < 3; ++k) around[corner][k] += n[k];
    }
    f.edges = edges.size();
    for (const auto& [edge, use] : edges) {
        if (use.first == 1) ++f.open_edges;
        if (use.first > 2) ++f.crowded_edges;
        if (use.first == 2 && use.second != 1) ++f.misturned_edges;
    }
    std::set<Point> points;
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        Point p = m.vertices[i];
        for (float& c : p) c = c == 0.0f ? 0.0f : c;
        if (!points.insert(p).second) ++f.coincident_vertices;
        if (!used[i]) ++f.unused_vertices;
        if (i < m.normals.size()) {
            const Point& n = m.normals[i];
            if (n[0] * around[i][0] + n[1] * around[i][1] + n[2] * around[i][2] < 0) ++f.normals_against;
        }
    }
    return f;
}

} // namespace testing_support
