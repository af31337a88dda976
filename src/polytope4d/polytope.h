// Regular 4-polytopes (tesseract, exploded tesseract, 16-cell, 24-cell, 5-cell) and their per-frame mesh.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "polytope4d/rotation.h"
#include "render3d/mesh.h"

namespace poly4d {

struct PolytopeEdge {
    uint32_t from = 0, to = 0;
    uint8_t kind = 0; // axis the strut belongs to; 3 (w) is drawn highlighted
};

struct Polytope4D {
    std::vector<Vec4> vertices;
    std::vector<PolytopeEdge> edges;
    std::vector<std::array<uint32_t, 3>> faces; // triangles, as vertex indices
};

// Picker table: name, Schlaefli symbol, formula line and the fixed V, E, F, C counts.
struct PolytopeInfo {
    const char* name;
    const char* symbol;
    const char* formula;
    int vertices, edges, faces, cells;
};
inline constexpr PolytopeInfo POLYTOPES[4] = {
    {"Tesseract (8-Cell)", "{4, 3, 3}", "max(|x|, |y|, |z|, |w|) = a", 16, 32, 24, 8},
    {"16-Cell (Orthoplex)", "{3, 3, 4}", "|x| + |y| + |z| + |w| = a", 8, 24, 32, 16},
    {"24-Cell (Icositetrachoron)", "{3, 4, 3}", "max_{i<j}(|x_i| + |x_j|) = a", 24, 96, 96, 24},
    {"5-Cell (4D Simplex)", "{3, 3, 3}", "Regular 4-Simplex in R\u2074  (5 tetrahedral cells)", 5, 10, 10, 5},
};

// index 0 is the tesseract (exploded when |b| > 1e-4), 1 the 16-cell, 2 the 24-cell, 3 the 5-cell.
Polytope4D build_polytope(int index, double a, double b);

// Faces (flat), struts and vertex discs after rotate_project, coloured by the rotated w. Vertex i of
// the mesh is the polytope's vertex i, shared by its faces, struts and disc.
render3d::Mesh3D polytope_mesh(const Polytope4D& polytope, const Rotation4D& rotation, bool show_faces,
                               bool show_vertices);

// polytope_mesh into `out`, replacing all three of its lists and reusing their capacity.
void polytope_mesh_into(render3d::Mesh3D& out, const Polytope4D& polytope, const Rotation4D& rotation,
                        bool show_faces, bool show_vertices);

} // namespace poly4d
