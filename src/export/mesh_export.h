// Triangle meshes for 3D printing and other programs: welding, a closedness report, STL / OBJ / PLY.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "draw/color.h"
#include "render3d/mesh.h"

namespace exporter {

enum class MeshFormat : uint8_t { Stl, Obj, Ply };

// The format named by the path's extension (any letter case); empty for anything else.
std::optional<MeshFormat> mesh_format_for(const std::filesystem::path& path);

// A mesh with shared vertices. Corner normals are kept per triangle corner (indices into `normals`),
// so creases survive welding.
struct IndexedMesh {
    std::vector<render3d::Vec3> positions;
    std::vector<double> values;                     // per position: mean of the welded corners' values
    std::vector<std::array<uint32_t, 3>> triangles; // indices into positions
    std::vector<render3d::Vec3> normals;            // distinct corner normals
    std::vector<std::array<uint32_t, 3>> corner_normals; // per triangle, indices into normals
};

struct MeshReport {
    size_t triangles = 0, vertices = 0;
    size_t dropped = 0;       // triangles that collapsed to a line or point when welded
    size_t open_edges = 0;    // edges used by one triangle
    size_t crowded_edges = 0; // edges used by three or more
    bool closed = false;      // every edge used by exactly two triangles
    double area = 0;
};

// Joins corners closer than 1e-9 of the bounding box's largest side, and drops triangles left with
// fewer than three distinct corners. Only triangles are taken; segments and points are not surfaces.
IndexedMesh weld(const render3d::Mesh3D& mesh, size_t* dropped = nullptr);

// Counts, edge use and surface area of a welded mesh.
MeshReport inspect(const IndexedMesh& mesh);

// Colour of a vertex from its value (the colormap); unset means a neutral grey.
using VertexColor = std::function<draw::Rgba(double value)>;

// Welds `mesh` and writes it in the format of the path's extension, atomically: binary STL, OBJ with
// normals, binary little-endian PLY with per-vertex RGB from `color`. The report, or why nothing was
// written.
std::variant<MeshReport, std::string> write_mesh(const std::filesystem::path& path, const render3d::Mesh3D& mesh,
                                                 const VertexColor& color = {});

} // namespace exporter
