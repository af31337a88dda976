// A painter's mesh cut into runs of triangles that share one paint, for the vector formats: consecutive
// triangles with the same paint become one path of triangle sub-paths, each wound the same way, so the
// union is filled once (no anti-aliasing seam between neighbours inside a run, and a translucent fill
// does not darken along shared edges), while different paints keep their order. The paints:
//   flat     all three corners alike (or, when gradients are flattened, their mean)
//   ramp     the corners' interpolation varies along one direction only: a linear gradient reproduces
//            it exactly (the backdrop's top-to-bottom shade, a legend bar); one affine colour extends
//            the run
//   patches  anything else: a gradient mesh where the format has one (PDF), consecutive opaque
//            triangles in one run
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "draw/painter.h"
#include "plot2d/function_ref.h"

namespace exporter {

struct MeshRun {
    enum class Paint : uint8_t { Flat, Ramp, Patches } paint = Paint::Flat;
    draw::Rgba color{};                    // flat
    std::array<draw::Vec2f, 2> ramp_ends{}; // ramp: the gradient runs from the first end to the second,
    std::array<draw::Rgba, 2> ramp_colors{}; //       colours there, padded beyond them
    bool opaque = true;                      // every corner of every triangle has alpha 255
    // Corners of each triangle, wound counter-clockwise on screen (positive cross product, y down).
    std::vector<std::array<draw::MeshVertex, 3>> triangles;
};

// Cuts the mesh into runs and hands each to `emit` in order (the run is reused afterwards). Triangles
// with a non-finite corner, no area or three transparent corners are left out. `flatten` fills
// triangles that are neither flat nor a ramp with the mean of their corners.
void for_each_mesh_run(std::span<const draw::MeshVertex> vertices, std::span<const uint32_t> indices, bool flatten,
                       plot2d::FunctionRef<void(const MeshRun&)> emit);

} // namespace exporter

namespace exporter {

// The meshes of one 3D surface (Painter::begin_surface .. end_surface), held until the surface ends so a
// painter can treat it as a whole: embed it as one image, or fill it inside one translucent group.
struct SurfaceMeshes {
    std::vector<draw::MeshVertex> vertices;
    std::vector<uint32_t> indices;

    void append(std::span<const draw::MeshVertex> more_vertices, std::span<const uint32_t> more_indices);
    bool empty() const { return indices.empty(); }
    void clear();
    // The alpha every corner shares, or -1 when they differ (or there are none).
    int uniform_alpha() const;
};

} // namespace exporter
