// Mesh export: weld the renderer's triangle soup, report its edges, write one of three formats.
//
// The renderer gives every triangle its own corners. Slicers and mesh tools need shared vertices to see
// a connected (and, for printing, closed) surface, so corners are welded on a grid of cells as large as
// the tolerance: two corners within the tolerance lie in the same or a neighbouring cell.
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

namespace exporter {

using render3d::Vec3;

namespace {

static_assert(std::endian::native == std::endian::little, "STL and PLY bodies are written as in memory");

struct CellKey {
    int64_t x, y, z;
    bool operator==(const CellKey&) const = default;
};

struct CellHash {
    size_t operator()(const CellKey& k) const {
        uint64_t h = uint64_t(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= uint64_t(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= uint64_t(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return size_t(h);
    }
};

struct Vec3Hash {
    size_t operator()(const Vec3& v) const {
        uint64_t b[3];
        std::memcpy(b, &v, sizeof b);
        return size_t((b[0] * 0x9E3779B97F4A7C15ull) ^ (b[1] * 0xC2B2AE3D27D4EB4Full) ^ (b[2] * 0x165667B19E3779F9ull));
    }
};
struct Vec3Equal {
    bool operator()(const Vec3& a, const Vec3& b) const { return std::memcmp(&a, &b, sizeof a) == 0; }
};

Vec3 face_normal(const Vec3& a, const Vec3& b, const Vec3& c) {
    Vec3 n = render3d::cross(b - a, c - a);
    double len = render3d::length(n);
    return len > 0 ? n * (1 / len) : Vec3{0, 0, 0};
}

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool put(std::FILE* f, const void* data, size_t size) { return std::fwrite(data, 1, size, f) == size; }

// One formatted line. fmt rather than printf: the decimal point stays a point whatever locale the
// process runs in.
template <class... Args>
bool put_formatted(std::FILE* f, fmt::memory_buffer& line, fmt::format_string<Args...> format,
                   Args&&... args) {
    line.clear();
    fmt::format_to(fmt::appender(line), format, std::forward<Args>(args)...);
    return put(f, line.data(), line.size());
}

bool write_stl(std::FILE* f, const IndexedMesh& m) {
    char header[80] = {};
    std::snprintf(header, sizeof header, "Zorvane binary STL");
    const uint32_t count = uint32_t(m.triangles.size());
    if (!put(f, header, sizeof header) || !put(f, &count, 4)) return false;
    for (const auto& t : m.triangles) {
        const Vec3& a = m.positions[t[0]];
        const Vec3& b = m.positions[t[1]];
        const Vec3& c = m.positions[t[2]];
        const Vec3 n = face_normal(a, b, c);
        float record[12] = {float(n.x), float(n.y), float(n.z)};
        for (int k = 0; k < 3; ++k) {
            const Vec3& p = m.positions[t[k]];
            record[3 + 3 * k] = float(p.x);
            record[4 + 3 * k] = float(p.y);
            record[5 + 3 * k] = float(p.z);
        }
        const uint16_t attributes = 0;
        if (!put(f, record, sizeof record) || !put(f, &attributes, 2)) return false;
    }
    return true;
}

bool write_obj(std::FILE* f, const IndexedMesh& m) {
    fmt::memory_buffer line;
    auto put_line = [&]<class... Args>(fmt::format_string<Args...> format, Args&&... args) {
        return put_formatted(f, line, format, std::forward<Args>(args)...);
    };
    if (!put_line("# Zorvane mesh: {} vertices, {} triangles\n", m.positions.size(), m.triangles.size()))
        return false;
    for (const Vec3& p : m.positions)
        if (!put_line("v {:.9g} {:.9g} {:.9g}\n", p.x, p.y, p.z)) return false;
    for (const Vec3& n : m.normals)
        if (!put_line("vn {:.9g} {:.9g} {:.9g}\n", n.x, n.y, n.z)) return false;
    for (size_t i = 0; i < m.triangles.size(); ++i) {
        const auto& t = m.triangles[i];
        const auto& n = m.corner_normals[i];
        // OBJ counts from 1.
        if (!put_line("f {}//{} {}//{} {}//{}\n", t[0] + 1, n[0] + 1, t[1] + 1, n[1] + 1, t[2] + 1, n[2] + 1))
            return false;
    }
    return true;
}

bool write_ply(std::FILE* f, const IndexedMesh& m, const VertexColor& color) {
    const std::string header = fmt::format(
        "ply\nformat binary_little_endian 1.0\ncomment Zorvane mesh\nelement vertex {}\n"
        "property float x\nproperty float y\nproperty float z\n"
        "property uchar red\nproperty uchar green\nproperty uchar blue\n"
        "element face {}\nproperty list uchar int vertex_indices\nend_header\n",
        m.positions.size(), m.triangles.size());
    if (!put(f, header.data(), header.size())) return false;
    for (size_t i = 0; i < m.positions.size(); ++i) {
        const Vec3& p = m.positions[i];
        const float xyz[3] = {float(p.x), float(p.y), float(p.z)};
        const draw::Rgba c = color ? color(m.values[i]) : draw::rgb(200, 200, 200);
        const uint8_t rgb[3] = {c.r, c.g, c.b};
        if (!put(f, xyz, sizeof xyz) || !put(f, rgb, 3)) return false;
    }
    for (const auto& t : m.triangles) {
        const uint8_t three = 3;
        const int32_t idx[3] = {int32_t(t[0]), int32_t(t[1]), int32_t(t[2])};
        if (!put(f, &three, 1) || !put(f, idx, sizeof idx)) return false;
    }
    return true;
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

IndexedMesh weld(const render3d::Mesh3D& mesh, size_t* dropped) {
    IndexedMesh out;
    size_t dropped_count = 0;
    Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (const auto& t : mesh.triangles)
        for (const Vec3& p : t.positions) {
            if (!finite(p)) continue;
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    const double size = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 0.0});
    // A single point (or nothing) still gets a positive cell so the key arithmetic stays finite.
    const double tolerance = size > 0 ? 1e-9 * size : 1e-300;

    std::unordered_map<CellKey, std::vector<uint32_t>, CellHash> cells;
    std::vector<uint32_t> merged_count;
    auto cell_of = [&](const Vec3& p) {
        return CellKey{int64_t(std::floor((p.x - lo.x) / tolerance)), int64_t(std::floor((p.y - lo.y) / tolerance)),
                       int64_t(std::floor((p.z - lo.z) / tolerance))};
    };
    auto vertex_for = [&](const Vec3& p, double value) -> uint32_t {
        const CellKey key = cell_of(p);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    auto it = cells.find({key.x + dx, key.y + dy, key.z + dz});
                    if (it == cells.end()) continue;
                    for (uint32_t i : it->second) {
                        const Vec3 d = out.positions[i] - p;
                        if (std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}) <= tolerance) {
                            // Running mean of the values of every corner welded here.
                            out.values[i] += (value - out.values[i]) / double(++merged_count[i]);
                            return i;
                        }
                    }
                }
        const uint32_t index = uint32_t(out.positions.size());
        out.positions.push_back(p);
        out.values.push_back(value);
        merged_count.push_back(1);
        cells[key].push_back(index);
        return index;
    };

    std::unordered_map<Vec3, uint32_t, Vec3Hash, Vec3Equal> normal_index;
    auto normal_for = [&](const Vec3& n) {
        auto [it, inserted] = normal_index.try_emplace(n, uint32_t(out.normals.size()));
        if (inserted) out.normals.push_back(n);
        return it->second;
    };

    for (const auto& t : mesh.triangles) {
        if (!finite(t.positions[0]) || !finite(t.positions[1]) || !finite(t.positions[2])) {
            ++dropped_count;
            continue;
        }
        std::array<uint32_t, 3> tri;
        for (int k = 0; k < 3; ++k) tri[k] = vertex_for(t.positions[k], t.values[k]);
        if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]) {
            ++dropped_count;
            continue;
        }
        const Vec3 flat = face_normal(t.positions[0], t.positions[1], t.positions[2]);
        std::array<uint32_t, 3> normals;
        for (int k = 0; k < 3; ++k) normals[k] = normal_for(t.has_normals ? t.normals[k] : flat);
        out.triangles.push_back(tri);
        out.corner_normals.push_back(normals);
    }
    if (dropped) *dropped = dropped_count;
    return out;
}

MeshReport inspect(const IndexedMesh& mesh) {
    MeshReport r;
    r.triangles = mesh.triangles.size();
    r.vertices = mesh.positions.size();
    std::unordered_map<uint64_t, uint32_t> edge_use;
    edge_use.reserve(mesh.triangles.size() * 2);
    for (const auto& t : mesh.triangles) {
        for (int k = 0; k < 3; ++k) {
            uint64_t a = t[k], b = t[(k + 1) % 3];
            if (a > b) std::swap(a, b);
            ++edge_use[(a << 32) | b];
        }
        const Vec3& p = mesh.positions[t[0]];
        r.area += 0.5 * render3d::length(render3d::cross(mesh.positions[t[1]] - p, mesh.positions[t[2]] - p));
    }
    for (const auto& [edge, uses] : edge_use) {
        if (uses == 1) ++r.open_edges;
        if (uses > 2) ++r.crowded_edges;
    }
    r.closed = r.triangles > 0 && r.open_edges == 0 && r.crowded_edges == 0;
    return r;
}

std::variant<MeshReport, std::string> write_mesh(const std::filesystem::path& path, const render3d::Mesh3D& mesh,
                                                 const VertexColor& color) {
    const std::optional<MeshFormat> format = mesh_format_for(path);
    if (!format) {
        const std::string ext = path.extension().string();
        return ext.empty() ? std::string("the file name has no extension (use .stl, .obj or .ply)")
                           : fmt::format("unsupported file type '{}' (use .stl, .obj or .ply)", ext);
    }
    size_t dropped = 0;
    const IndexedMesh welded = weld(mesh, &dropped);
    if (welded.triangles.empty()) return std::string("nothing to export: the scene shows no surface");
    MeshReport report = inspect(welded);
    report.dropped = dropped;
    auto write = [&](std::FILE* f) {
        switch (*format) {
        case MeshFormat::Stl: return write_stl(f, welded);
        case MeshFormat::Obj: return write_obj(f, welded);
        case MeshFormat::Ply: return write_ply(f, welded, color);
        }
        return false;
    };
    if (std::optional<std::string> error = fileio::write_atomically(path, write)) return *error;
    return report;
}

} // namespace exporter
