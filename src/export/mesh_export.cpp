// Mesh export: the scene's indexed meshes made ready for a file, their edges reported, three formats.
//
// The meshers already share their vertices (an isosurface vertex per crossed edge, a grid vertex per
// grid point), so a file needs no welding of a triangle soup. What the file's single precision and a
// parametric grid's seams still ask for is done per part, in linear time:
//
//   1. vertices that round to the same float point are one vertex (found by hashing the floats);
//   2. the ends of an edge shorter than a millionth of the part's size are one vertex, and so are the
//      ends of open edges that close: the seam of a torus grid (u = 0 and u = 2 pi land within
//      rounding of each other) and the pole row of a sphere grid; only open edges' vertices are looked
//      at, so no surface is joined to itself;
//   3. triangles left with fewer than three distinct corners go, and so do pairs of opposite
//      triangles on the same three corners (a fin, where a tetrahedron's cut folded onto its
//      neighbour's around a grid point at which the field is exactly 0);
//   4. parts that ask for it have each closed component turned outwards.
//
// [SECTION] Helpers
// [SECTION] Edges
// [SECTION] Solids
// [SECTION] Preparing parts
// [SECTION] Writers
#include "export/mesh_export.h"
#include "export/file_types.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "fileio/atomic_file.h"
#include "render3d/solids.h"
#include "render3d/surfaces.h"

namespace exporter {

using render3d::Vec3;
using Float3 = std::array<float, 3>;
using Triangle = std::array<uint32_t, 3>;

namespace {

static_assert(std::endian::native == std::endian::little, "STL and PLY bodies are written as in memory");

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Single precision, with -0 made +0 so that the same point has the same bits.
Float3 to_float(const Vec3& v) {
    Float3 f{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
    for (float& c : f)
        if (c == 0.0f) c = 0.0f;
    return f;
}

Vec3 to_double(const Float3& f) { return {f[0], f[1], f[2]}; }

Vec3 unit_or_zero(Vec3 n) {
    const double len = render3d::length(n);
    return len > 0 ? n * (1 / len) : Vec3{0, 0, 0};
}

// Groups of vertices; the smallest index of a group stands for it.
class Groups {
public:
    explicit Groups(size_t n) : parent_(n) {
        for (size_t i = 0; i < n; ++i) parent_[i] = static_cast<uint32_t>(i);
    }
    uint32_t find(uint32_t v) {
        while (parent_[v] != v) {
            parent_[v] = parent_[parent_[v]];
            v = parent_[v];
        }
        return v;
    }
    void join(uint32_t a, uint32_t b) {
        a = find(a);
        b = find(b);
        if (a < b)
            parent_[b] = a;
        else if (b < a)
            parent_[a] = b;
    }

private:
    std::vector<uint32_t> parent_;
};

// Open-addressing table of vertices by their float position: `first(v)` is the first vertex offered
// at v's exact point.
class PointTable {
public:
    PointTable(size_t count, const std::vector<Float3>& points) : points_(points) {
        size_t size = 16;
        while (size < 2 * count) size *= 2;
        slots_.assign(size, 0);
        mask_ = size - 1;
    }
    uint32_t first(uint32_t v) {
        const Float3& p = points_[v];
        uint64_t h = std::bit_cast<uint32_t>(p[0]) * 0x9E3779B97F4A7C15ull;
        h ^= (std::bit_cast<uint32_t>(p[1]) + (h >> 29)) * 0xC2B2AE3D27D4EB4Full;
        h ^= (std::bit_cast<uint32_t>(p[2]) + (h >> 31)) * 0x165667B19E3779F9ull;
        for (size_t s = (h >> 20) & mask_;; s = (s + 1) & mask_) {
            if (slots_[s] == 0) {
                slots_[s] = v + 1;
                return v;
            }
            const uint32_t other = slots_[s] - 1;
            if (std::memcmp(&points_[other], &p, sizeof p) == 0) return other;
        }
    }

private:
    const std::vector<Float3>& points_;
    std::vector<uint32_t> slots_;
    size_t mask_ = 0;
};

//-----------------------------------------------------------------------------
// [SECTION] Edges
//-----------------------------------------------------------------------------

// Every distinct edge of the triangles once, as f(lo, hi, uses, forward) with lo < hi: `uses` counts
// the triangles with that edge, `forward` those that run it from lo to hi. The edges are bucketed by
// their lower vertex (a vertex has a handful), so this takes linear time and 4 bytes per corner.
template <class Visit>
void for_each_edge(const std::vector<Triangle>& triangles, size_t vertex_count, Visit visit) {
    std::vector<uint32_t> start(vertex_count + 1, 0);
    for (const Triangle& t : triangles)
        for (int k = 0; k < 3; ++k) ++start[std::min(t[k], t[(k + 1) % 3]) + 1];
    for (size_t v = 0; v < vertex_count; ++v) start[v + 1] += start[v];
    std::vector<uint32_t> entries(start[vertex_count]);
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (const Triangle& t : triangles) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = t[k], b = t[(k + 1) % 3];
            entries[fill[std::min(a, b)]++] = std::max(a, b) << 1 | (a < b ? 1u : 0u);
        }
    }
    for (size_t v = 0; v < vertex_count; ++v) {
        uint32_t* first = entries.data() + start[v];
        uint32_t* last = entries.data() + start[v + 1];
        std::sort(first, last);
        while (first < last) {
            const uint32_t hi = *first >> 1;
            uint32_t uses = 0, forward = 0;
            for (; first < last && (*first >> 1) == hi; ++first) {
                ++uses;
                forward += *first & 1;
            }
            visit(static_cast<uint32_t>(v), hi, uses, forward);
        }
    }
}

Vec3 face_normal(const Float3& a, const Float3& b, const Float3& c) {
    const Vec3 pa = to_double(a);
    return render3d::cross(to_double(b) - pa, to_double(c) - pa);
}

//-----------------------------------------------------------------------------
// [SECTION] Solids
//-----------------------------------------------------------------------------

bool smooth(const render3d::Mesh3D& mesh, const render3d::MeshTriangle& t) {
    return render3d::has_normal(mesh.vertices[t.v[0]]) && render3d::has_normal(mesh.vertices[t.v[1]]) &&
           render3d::has_normal(mesh.vertices[t.v[2]]);
}

// The flat triangles grouped into patches: joined along an edge (two shared vertex indices) and in one
// plane (unit normals within 1e-9 of each other, either way round).
std::vector<std::vector<render3d::MeshTriangle>> flat_patches(const render3d::Mesh3D& mesh) {
    std::vector<render3d::MeshTriangle> flat;
    std::vector<Vec3> normals;
    for (const render3d::MeshTriangle& t : mesh.triangles) {
        if (smooth(mesh, t)) continue;
        const Vec3 a = mesh.vertices[t.v[0]].position;
        flat.push_back(t);
        normals.push_back(unit_or_zero(
            render3d::cross(mesh.vertices[t.v[1]].position - a, mesh.vertices[t.v[2]].position - a)));
    }
    Groups groups(flat.size());
    for (uint32_t i = 0; i < flat.size(); ++i)
        for (uint32_t j = i + 1; j < flat.size(); ++j) {
            int shared = 0;
            for (uint32_t a : flat[i].v)
                for (uint32_t b : flat[j].v) shared += a == b;
            if (shared >= 2 && std::fabs(render3d::dot(normals[i], normals[j])) > 1 - 1e-9) groups.join(i, j);
        }
    std::vector<std::vector<render3d::MeshTriangle>> patches;
    std::vector<int> patch_of(flat.size(), -1);
    for (uint32_t i = 0; i < flat.size(); ++i) {
        const uint32_t root = groups.find(i);
        if (patch_of[root] < 0) {
            patch_of[root] = static_cast<int>(patches.size());
            patches.emplace_back();
        }
        patches[static_cast<size_t>(patch_of[root])].push_back(flat[i]);
    }
    return patches;
}

MeshPart single(render3d::Mesh3D&& mesh) { return MeshPart{std::move(mesh), false}; }

//-----------------------------------------------------------------------------
// [SECTION] Preparing parts
//-----------------------------------------------------------------------------

// Step 3: the triangles with three distinct groups, in order, less the opposite pairs on the same
// three corners; only triangles at a joined vertex can have become such a pair.
std::vector<Triangle> without_collapsed(const std::vector<Triangle>& in, Groups& groups,
                                        const std::vector<uint8_t>& joined, size_t& dropped) {
    std::vector<Triangle> out;
    out.reserve(in.size());
    std::vector<uint32_t> suspects; // indices into `out`
    for (const Triangle& t : in) {
        const Triangle g{groups.find(t[0]), groups.find(t[1]), groups.find(t[2])};
        if (g[0] == g[1] || g[1] == g[2] || g[0] == g[2]) {
            ++dropped;
            continue;
        }
        if (joined[g[0]] || joined[g[1]] || joined[g[2]])
            suspects.push_back(static_cast<uint32_t>(out.size()));
        out.push_back(g);
    }
    // The corner set of each suspect, and whether its order is an odd turn of the sorted one.
    struct Key {
        Triangle sorted;
        bool odd;
        uint32_t index;
    };
    std::vector<Key> keys;
    keys.reserve(suspects.size());
    for (uint32_t i : suspects) {
        Triangle s = out[i];
        bool odd = false;
        for (int pass = 0; pass < 2; ++pass)
            for (int k = 0; k < 2; ++k)
                if (s[k] > s[k + 1]) {
                    std::swap(s[k], s[k + 1]);
                    odd = !odd;
                }
        keys.push_back({s, odd, i});
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return a.sorted != b.sorted ? a.sorted < b.sorted : a.index < b.index;
    });
    std::vector<uint8_t> removed(out.size(), 0);
    for (size_t a = 0; a < keys.size();) {
        size_t b = a;
        while (b < keys.size() && keys[b].sorted == keys[a].sorted) ++b;
        // Opposite triangles cancel in pairs; of those facing one way, one is kept.
        std::vector<uint32_t> one_way, other_way;
        for (size_t k = a; k < b; ++k) (keys[k].odd ? other_way : one_way).push_back(keys[k].index);
        const size_t pairs = std::min(one_way.size(), other_way.size());
        for (size_t k = 0; k < one_way.size(); ++k)
            if (k < pairs || k > pairs) removed[one_way[k]] = 1;
        for (size_t k = 0; k < other_way.size(); ++k)
            if (k < pairs || k > pairs) removed[other_way[k]] = 1;
        a = b;
    }
    size_t kept = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (removed[i])
            ++dropped;
        else
            out[kept++] = out[i];
    }
    out.resize(kept);
    return out;
}

void prepare_part(const MeshPart& part, FileMesh& file, size_t& dropped) {
    const render3d::Mesh3D& mesh = part.mesh;
    const size_t vertex_count = mesh.vertices.size();
    std::vector<Triangle> triangles;
    triangles.reserve(mesh.triangles.size());
    std::vector<uint8_t> used(vertex_count, 0);
    Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (const render3d::MeshTriangle& t : mesh.triangles) {
        bool ok = true;
        for (uint32_t v : t.v) ok = ok && v < vertex_count && finite(mesh.vertices[v].position);
        if (!ok) {
            ++dropped;
            continue;
        }
        triangles.push_back(t.v);
        for (uint32_t v : t.v) {
            if (used[v]) continue;
            used[v] = 1;
            const Vec3 p = mesh.vertices[v].position;
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    }
    if (triangles.empty()) return;

    // Step 1: one vertex per float point.
    std::vector<Float3> points(vertex_count);
    size_t used_count = 0;
    for (size_t v = 0; v < vertex_count; ++v) {
        if (!used[v]) continue;
        points[v] = to_float(mesh.vertices[v].position);
        ++used_count;
    }
    Groups groups(vertex_count);
    {
        PointTable table(used_count, points);
        for (uint32_t v = 0; v < vertex_count; ++v)
            if (used[v]) groups.join(v, table.first(v));
    }

    // Step 2: the ends of edges shorter than a millionth of the part's size (the slivers around a grid
    // point where the field is within rounding of 0: its crossings land a few ulps apart, and the
    // triangles between them have no area in single precision), then the ends of open edges within
    // that distance of each other.
    const double size = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    const double tolerance = 1e-6 * size;
    auto near = [&](uint32_t a, uint32_t b) {
        const Vec3 d = mesh.vertices[a].position - mesh.vertices[b].position;
        return std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}) <= tolerance;
    };
    for (const Triangle& t : triangles)
        for (int k = 0; k < 3; ++k)
            if (near(t[k], t[(k + 1) % 3])) groups.join(t[k], t[(k + 1) % 3]);
    {
        std::vector<Triangle> grouped;
        grouped.reserve(triangles.size());
        for (const Triangle& t : triangles)
            grouped.push_back({groups.find(t[0]), groups.find(t[1]), groups.find(t[2])});
        std::vector<uint32_t> rim;
        for_each_edge(grouped, vertex_count, [&](uint32_t a, uint32_t b, uint32_t uses, uint32_t) {
            if (uses != 1) return;
            rim.push_back(a);
            rim.push_back(b);
        });
        std::sort(rim.begin(), rim.end());
        rim.erase(std::unique(rim.begin(), rim.end()), rim.end());
        if (!rim.empty() && tolerance > 0) {
            struct Cell {
                int64_t x, y, z;
                bool operator==(const Cell&) const = default;
            };
            struct CellHash {
                size_t operator()(const Cell& c) const {
                    return static_cast<size_t>((static_cast<uint64_t>(c.x) * 0x9E3779B97F4A7C15ull) ^
                                               (static_cast<uint64_t>(c.y) * 0xC2B2AE3D27D4EB4Full) ^
                                               (static_cast<uint64_t>(c.z) * 0x165667B19E3779F9ull));
                }
            };
            auto cell_of = [&](const Vec3& p) {
                return Cell{static_cast<int64_t>(std::floor((p.x - lo.x) / tolerance)),
                            static_cast<int64_t>(std::floor((p.y - lo.y) / tolerance)),
                            static_cast<int64_t>(std::floor((p.z - lo.z) / tolerance))};
            };
            std::unordered_map<Cell, std::vector<uint32_t>, CellHash> cells;
            cells.reserve(rim.size());
            for (uint32_t v : rim) {
                const Vec3 p = mesh.vertices[v].position;
                const Cell c = cell_of(p);
                for (int64_t dx = -1; dx <= 1; ++dx)
                    for (int64_t dy = -1; dy <= 1; ++dy)
                        for (int64_t dz = -1; dz <= 1; ++dz) {
                            auto it = cells.find({c.x + dx, c.y + dy, c.z + dz});
                            if (it == cells.end()) continue;
                            for (uint32_t w : it->second)
                                if (near(v, w)) groups.join(v, w);
                        }
                cells[c].push_back(v);
            }
        }
    }

    // Step 3: what collapsed.
    std::vector<uint32_t> members(vertex_count, 0);
    for (uint32_t v = 0; v < vertex_count; ++v)
        if (used[v]) ++members[groups.find(v)];
    std::vector<uint8_t> joined(vertex_count, 0);
    for (uint32_t v = 0; v < vertex_count; ++v) joined[v] = members[v] > 1;
    triangles = without_collapsed(triangles, groups, joined, dropped);
    if (triangles.empty()) return;

    // Step 4: closed components turned outwards.
    std::vector<uint8_t> turned(vertex_count, 0); // by component root
    if (part.outward) {
        Groups components(vertex_count);
        for (const Triangle& t : triangles) {
            components.join(t[0], t[1]);
            components.join(t[0], t[2]);
        }
        std::vector<uint8_t> open(vertex_count, 0);
        for_each_edge(triangles, vertex_count, [&](uint32_t a, uint32_t, uint32_t uses, uint32_t forward) {
            if (uses != 2 || forward != 1) open[components.find(a)] = 1;
        });
        std::vector<double> volume(vertex_count, 0.0);
        for (const Triangle& t : triangles) {
            const Vec3 a = to_double(points[t[0]]), b = to_double(points[t[1]]), c = to_double(points[t[2]]);
            volume[components.find(t[0])] += render3d::dot(a, render3d::cross(b, c)) / 6.0;
        }
        for (Triangle& t : triangles) {
            const uint32_t root = components.find(t[0]);
            if (open[root] || !(volume[root] < 0)) continue;
            std::swap(t[1], t[2]);
            turned[t[0]] = turned[t[1]] = turned[t[2]] = 1;
        }
    }

    // The file's vertices: those the triangles use, in order of first use.
    const uint32_t base = static_cast<uint32_t>(file.positions.size());
    std::vector<uint32_t> index(vertex_count, UINT32_MAX);
    std::vector<Vec3> face_sum;
    for (Triangle& t : triangles) {
        for (uint32_t& v : t) {
            if (index[v] == UINT32_MAX) {
                index[v] = static_cast<uint32_t>(file.positions.size());
                file.positions.push_back(points[v]);
                file.values.push_back(mesh.vertices[v].value);
                face_sum.push_back({0, 0, 0});
            }
        }
        const Vec3 n = face_normal(points[t[0]], points[t[1]], points[t[2]]);
        for (uint32_t v : t) face_sum[index[v] - base] = face_sum[index[v] - base] + n;
    }
    // One normal per vertex: the mesher's own (gradient or grid normal), turned with its triangles,
    // unless the vertex has none, stands for vertices whose normals disagree, or it faces away from
    // its triangles (the stand-in (0, 0, 1) at the pole of a sphere grid, or a gradient across a
    // feature thinner than the grid's cells); then the area-weighted normal of its triangles.
    std::vector<Vec3> normal(vertex_count, Vec3{0, 0, 0});
    std::vector<uint8_t> disagree(vertex_count, 0);
    for (uint32_t v = 0; v < vertex_count; ++v) {
        if (!used[v]) continue;
        const uint32_t root = groups.find(v);
        const render3d::Vertex3D& vertex = mesh.vertices[v];
        if (!render3d::has_normal(vertex))
            disagree[root] = 1;
        else if (v == root)
            normal[root] = vertex.normal;
        else if (render3d::dot(vertex.normal, mesh.vertices[root].normal) < 0.99)
            disagree[root] = 1;
    }
    file.normals.resize(file.positions.size());
    for (uint32_t v = 0; v < vertex_count; ++v) {
        if (index[v] == UINT32_MAX) continue;
        const Vec3 faces = face_sum[index[v] - base];
        Vec3 n = normal[v] * (turned[v] ? -1.0 : 1.0);
        if (disagree[v] || !(render3d::dot(n, faces) > 0)) n = unit_or_zero(faces);
        file.normals[index[v]] = {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)};
    }
    for (Triangle& t : triangles) {
        for (uint32_t& v : t) v = index[v];
        file.triangles.push_back(t);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Writers
//-----------------------------------------------------------------------------

bool put(std::FILE* f, const void* data, size_t size) { return std::fwrite(data, 1, size, f) == size; }

// Records go out through a buffer of a few hundred kilobytes rather than one fwrite each.
class Output {
public:
    explicit Output(std::FILE* f) : f_(f) { buffer_.reserve(CAPACITY); }
    bool add(const void* data, size_t size) {
        if (buffer_.size() + size > CAPACITY && !flush()) return false;
        const char* bytes = static_cast<const char*>(data);
        buffer_.insert(buffer_.end(), bytes, bytes + size);
        return true;
    }
    bool flush() {
        const bool ok = put(f_, buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }

private:
    static constexpr size_t CAPACITY = size_t{1} << 18;
    std::FILE* f_;
    std::vector<char> buffer_;
};

bool write_stl(std::FILE* f, const FileMesh& m) {
    char header[80] = {};
    std::snprintf(header, sizeof header, "Zorvane binary STL");
    const uint32_t count = static_cast<uint32_t>(m.triangles.size());
    Output out(f);
    if (!out.add(header, sizeof header) || !out.add(&count, 4)) return false;
    for (const Triangle& t : m.triangles) {
        const Vec3 n = unit_or_zero(face_normal(m.positions[t[0]], m.positions[t[1]], m.positions[t[2]]));
        char record[50] = {};
        const float normal[3] = {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)};
        std::memcpy(record, normal, 12);
        for (int k = 0; k < 3; ++k) std::memcpy(record + 12 + 12 * k, m.positions[t[k]].data(), 12);
        if (!out.add(record, sizeof record)) return false;
    }
    return out.flush();
}

bool write_obj(std::FILE* f, const FileMesh& m) {
    Output out(f);
    // fmt rather than printf: the decimal point stays a point whatever locale the process runs in.
    fmt::memory_buffer text;
    auto line = [&]<class... Args>(fmt::format_string<Args...> format, Args&&... args) {
        text.clear();
        fmt::format_to(fmt::appender(text), format, std::forward<Args>(args)...);
        return out.add(text.data(), text.size());
    };
    if (!line("# Zorvane mesh: {} vertices, {} triangles\n", m.positions.size(), m.triangles.size())) return false;
    for (const Float3& p : m.positions)
        if (!line("v {:.9g} {:.9g} {:.9g}\n", double(p[0]), double(p[1]), double(p[2]))) return false;
    for (const Float3& n : m.normals)
        if (!line("vn {:.9g} {:.9g} {:.9g}\n", double(n[0]), double(n[1]), double(n[2]))) return false;
    // OBJ counts from 1; vertex k has normal k.
    for (const Triangle& t : m.triangles)
        if (!line("f {}//{} {}//{} {}//{}\n", t[0] + 1, t[0] + 1, t[1] + 1, t[1] + 1, t[2] + 1, t[2] + 1))
            return false;
    return out.flush();
}

bool write_ply(std::FILE* f, const FileMesh& m, const VertexColor& color) {
    const std::string header = fmt::format(
        "ply\nformat binary_little_endian 1.0\ncomment Zorvane mesh\nelement vertex {}\n"
        "property float x\nproperty float y\nproperty float z\n"
        "property uchar red\nproperty uchar green\nproperty uchar blue\n"
        "element face {}\nproperty list uchar int vertex_indices\nend_header\n",
        m.positions.size(), m.triangles.size());
    Output out(f);
    if (!out.add(header.data(), header.size())) return false;
    for (size_t i = 0; i < m.positions.size(); ++i) {
        const draw::Rgba c = color ? color(m.values[i]) : draw::rgb(200, 200, 200);
        const uint8_t rgb[3] = {c.r, c.g, c.b};
        if (!out.add(m.positions[i].data(), 12) || !out.add(rgb, 3)) return false;
    }
    for (const Triangle& t : m.triangles) {
        const uint8_t three = 3;
        const int32_t idx[3] = {static_cast<int32_t>(t[0]), static_cast<int32_t>(t[1]),
                                static_cast<int32_t>(t[2])};
        if (!out.add(&three, 1) || !out.add(idx, sizeof idx)) return false;
    }
    return out.flush();
}

} // namespace

std::optional<MeshFormat> mesh_format_for(const std::filesystem::path& path) {
    switch (file_type_for(path).value_or(FileType::Zorv)) {
    case FileType::Stl: return MeshFormat::Stl;
    case FileType::Obj: return MeshFormat::Obj;
    case FileType::Ply: return MeshFormat::Ply;
    default: return std::nullopt;
    }
}

std::vector<MeshPart> solid_parts(render3d::Mesh3D mesh, bool outward, const SolidOptions& options) {
    std::vector<MeshPart> parts;
    const bool all_smooth = mesh.segments.empty() && mesh.points.empty() &&
                            std::all_of(mesh.triangles.begin(), mesh.triangles.end(),
                                        [&](const render3d::MeshTriangle& t) { return smooth(mesh, t); });
    if (all_smooth) {
        if (!mesh.triangles.empty()) parts.push_back({std::move(mesh), outward});
        return parts;
    }
    // Scene units per canvas point: the canvas's, or the tube radius given for a curve's stroke.
    const double scale = options.tube_radius ? *options.tube_radius / (0.5 * render3d::CURVE_STROKE_WIDTH)
                                             : options.units_per_point;
    const int sides = options.sides;

    MeshPart surface{{}, outward};
    surface.mesh.vertices = mesh.vertices;
    for (const render3d::MeshTriangle& t : mesh.triangles)
        if (smooth(mesh, t)) surface.mesh.triangles.push_back(t);
    if (!surface.mesh.triangles.empty()) parts.push_back(std::move(surface));

    // Faces: slabs half as thick as a strut (a curve's stroke).
    for (const std::vector<render3d::MeshTriangle>& patch : flat_patches(mesh)) {
        render3d::Mesh3D slab;
        render3d::append_slab(slab, mesh, patch, 0.25 * render3d::CURVE_STROKE_WIDTH * scale);
        if (!slab.triangles.empty()) parts.push_back(single(std::move(slab)));
    }

    // Spheres: a point's, or a joint's as thick as the thickest strut there.
    const size_t vertex_count = mesh.vertices.size();
    std::vector<uint32_t> degree(vertex_count, 0);
    for (const render3d::MeshSegment& s : mesh.segments) ++degree[s.a], ++degree[s.b];
    std::vector<double> sphere(vertex_count, 0.0);
    for (const render3d::MeshSegment& s : mesh.segments)
        for (uint32_t v : {s.a, s.b})
            if (degree[v] >= 3) sphere[v] = std::max(sphere[v], 0.5 * s.width * scale);
    for (const render3d::MeshPoint& p : mesh.points) sphere[p.vertex] = p.radius * scale;

    // Tubes: runs of segments through vertices where two meet, each end pulled back by half the radius
    // of a sphere there, so that struts meeting at a vertex end inside its sphere at points of their own.
    for (size_t s = 0; s < mesh.segments.size();) {
        const size_t first = s;
        while (s + 1 < mesh.segments.size() && mesh.segments[s + 1].a == mesh.segments[s].b &&
               degree[mesh.segments[s].b] == 2)
            ++s;
        const size_t last = s++;
        std::vector<Vec3> path{mesh.vertices[mesh.segments[first].a].position};
        std::vector<double> values{mesh.segments[first].value};
        Vec3 lo = path[0], hi = path[0];
        for (size_t k = first; k <= last; ++k) {
            const Vec3 p = mesh.vertices[mesh.segments[k].b].position;
            path.push_back(p);
            values.push_back(mesh.segments[k].value);
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        const double size = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
        const bool closed = path.size() > 3 && render3d::length(path.back() - path.front()) <= 1e-6 * size;
        if (!closed) {
            const uint32_t ends[2] = {mesh.segments[first].a, mesh.segments[last].b};
            for (int e = 0; e < 2; ++e) {
                const double pull = 0.5 * sphere[ends[e]];
                Vec3& end = e == 0 ? path.front() : path.back();
                const Vec3 inward = e == 0 ? path[1] - path[0] : path[path.size() - 2] - path.back();
                const double len = render3d::length(inward);
                if (pull > 0 && len > 2 * pull) end = end + inward * (pull / len);
            }
        }
        render3d::Mesh3D tube;
        render3d::append_tube(tube, path, values, closed, 0.5 * mesh.segments[first].width * scale, sides);
        if (!tube.triangles.empty()) parts.push_back(single(std::move(tube)));
    }
    for (uint32_t v = 0; v < vertex_count; ++v) {
        if (!(sphere[v] > 0)) continue;
        render3d::Mesh3D ball;
        render3d::append_sphere(ball, mesh.vertices[v].position, sphere[v], mesh.vertices[v].value, sides);
        parts.push_back(single(std::move(ball)));
    }
    return parts;
}

FileMesh prepare(std::span<const MeshPart> parts, size_t* dropped) {
    FileMesh file;
    size_t count = 0;
    for (const MeshPart& part : parts) prepare_part(part, file, count);
    if (dropped) *dropped = count;
    return file;
}

MeshReport inspect(const FileMesh& mesh) {
    MeshReport r;
    r.triangles = mesh.triangles.size();
    r.vertices = mesh.positions.size();
    for_each_edge(mesh.triangles, mesh.positions.size(),
                  [&](uint32_t, uint32_t, uint32_t uses, uint32_t forward) {
                      if (uses == 1) ++r.open_edges;
                      if (uses > 2) ++r.crowded_edges;
                      if (uses == 2 && forward != 1) ++r.misturned_edges;
                  });
    for (const Triangle& t : mesh.triangles) {
        const Vec3 a = to_double(mesh.positions[t[0]]), b = to_double(mesh.positions[t[1]]),
                   c = to_double(mesh.positions[t[2]]);
        const Vec3 n = render3d::cross(b - a, c - a);
        const double area = 0.5 * render3d::length(n);
        if (!(area > 0)) ++r.flat_triangles;
        r.area += area;
        r.volume += render3d::dot(a, render3d::cross(b, c)) / 6.0;
    }
    r.closed = r.triangles > 0 && r.open_edges == 0 && r.crowded_edges == 0;
    return r;
}

std::variant<MeshReport, std::string> write_mesh(const std::filesystem::path& path,
                                                 std::span<const MeshPart> parts, const VertexColor& color) {
    const std::optional<MeshFormat> format = mesh_format_for(path);
    if (!format) {
        const std::string ext = path.extension().string();
        return ext.empty() ? std::string("the file name has no extension (use .stl, .obj or .ply)")
                           : fmt::format("unsupported file type '{}' (use .stl, .obj or .ply)", ext);
    }
    size_t dropped = 0;
    const FileMesh file = prepare(parts, &dropped);
    if (file.triangles.empty()) return std::string("nothing to export: the scene shows no surface");
    MeshReport report = inspect(file);
    report.dropped = dropped;
    auto write = [&](std::FILE* f) {
        switch (*format) {
        case MeshFormat::Stl:
            return write_stl(f, file);
        case MeshFormat::Obj:
            return write_obj(f, file);
        case MeshFormat::Ply:
            return write_ply(f, file, color);
        }
        return false;
    };
    if (std::optional<std::string> error = fileio::write_atomically(path, write))
        return fmt::format("{}: {}", path.string(), *error);
    return report;
}

std::variant<MeshReport, std::string> write_mesh(const std::filesystem::path& path,
                                                 const render3d::Mesh3D& mesh, const VertexColor& color) {
    const MeshPart part{mesh, false};
    return write_mesh(path, std::span<const MeshPart>(&part, 1), color);
}

} // namespace exporter
