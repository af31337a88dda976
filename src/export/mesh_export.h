// Triangle meshes for 3D printing and other programs: the scene's indexed meshes made ready for a file
// (float positions, one normal per vertex, nothing coincident or collapsed), a closedness report, and
// STL / OBJ / PLY writers.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "draw/color.h"
#include "render3d/mesh.h"

namespace exporter {

enum class MeshFormat : uint8_t { Stl, Obj, Ply };

// The format named by the path's extension (any letter case); empty for anything else.
std::optional<MeshFormat> mesh_format_for(const std::filesystem::path& path);

// One piece of a scene to be written: its triangles (segments and points are not surfaces; see
// solid_part). With `outward`, every closed component whose signed volume is negative is turned
// over: for surfaces with no inside of their own (parametric grids), whose corner order follows their
// parameters. Without, the triangles keep their corner order (isosurfaces ordered along +grad F).
struct MeshPart {
    render3d::Mesh3D mesh;
    bool outward = false;
};

// How thick to make what has no thickness of its own. Strokes and discs keep the size they have on the
// canvas, in scene units at the scene's centre, unless a tube radius is given.
struct SolidOptions {
    double units_per_point = 0.01;     // scene units per canvas point at the camera's target
    std::optional<double> tube_radius; // the radius of a curve's stroke; the rest in proportion
    int sides = 24;                    // around tubes and spheres
};

// The largest tube radius an export takes, in scene units: the widest scene's half-width.
inline constexpr double MAX_TUBE_RADIUS = 10.0;

// The parts a scene's mesh is written as: its smoothly shaded triangles as one part (`outward` as given),
// and each of the rest as a closed solid of its own that faces outwards: each run of segments through
// vertices where only two meet (a curve) as one tube, a ring when it comes back to its start; every
// other segment (a polytope's strut) as a tube that ends inside the spheres at its ends; each point as a
// sphere, and every vertex where three or more segments meet and no point stands as a sphere as thick as
// its tubes; each patch of flat triangles in one plane (a polytope's face) as a slab half as thick as a
// strut.
std::vector<MeshPart> solid_parts(render3d::Mesh3D mesh, bool outward, const SolidOptions& options);

// A mesh as a file holds it: single-precision positions with one unit normal and one colour value per
// vertex, and triangles of three distinct vertices.
struct FileMesh {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<double> values;
    std::vector<std::array<uint32_t, 3>> triangles;
};

struct MeshReport {
    size_t triangles = 0, vertices = 0;
    size_t dropped = 0;         // triangles left out: a corner not finite, or collapsed to a line or point
    size_t open_edges = 0;      // edges used by one triangle
    size_t crowded_edges = 0;   // edges used by three or more
    size_t misturned_edges = 0; // edges used by two triangles that run them the same way
    size_t flat_triangles = 0;  // triangles of zero area in single precision
    bool closed = false;        // every edge used by exactly two triangles
    double area = 0;
    double volume = 0; // signed: positive for a closed surface facing outwards
};

// The parts joined into one file mesh. Within a part, vertices that round to the same single-precision
// point become one, as do the vertices of open edges closer than a millionth of the part's size
// (the seams and poles of a parametric grid, which the grid itself keeps apart); triangles left with
// fewer than three distinct corners, and pairs of opposite triangles on the same three corners, are
// dropped. Parts do not share vertices.
FileMesh prepare(std::span<const MeshPart> parts, size_t* dropped = nullptr);

// Counts, edge use, area and signed volume of a file mesh.
MeshReport inspect(const FileMesh& mesh);

// Colour of a vertex from its value (the colormap); unset means a neutral grey.
using VertexColor = std::function<draw::Rgba(double value)>;

// Prepares the parts and writes them in the format of the path's extension, atomically: binary STL,
// OBJ with one normal per vertex, binary little-endian PLY with per-vertex RGB from `color`. The
// report, or why nothing was written (a file system's reason after the path: "out/m.stl: No such file or
// directory").
std::variant<MeshReport, std::string>
write_mesh(const std::filesystem::path& path, std::span<const MeshPart> parts, const VertexColor& color = {});

// One part as given (no turning).
std::variant<MeshReport, std::string> write_mesh(const std::filesystem::path& path, const render3d::Mesh3D& mesh,
                                                 const VertexColor& color = {});

} // namespace exporter
