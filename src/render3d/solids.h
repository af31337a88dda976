// Closed solids for what has no thickness of its own, so that a mesh file can hold it: tubes around
// polylines, spheres, and thin slabs under flat triangles. Each is a closed 2-manifold whose triangles
// face outwards, with outward unit normals and the colour values of what it stands for.
#pragma once

#include <span>

#include "render3d/mesh.h"

namespace render3d {

// Sides around a tube (and around a sphere's equator) for a mesh resolution of R cells: R / 2, at
// least 8 and at most 200.
int round_sides(int R);

// A tube of `radius` around the polyline `path` (at least two points), `sides` around, its rings
// turned along the path by parallel transport. `values[i]` colours ring i. A closed path runs on from
// its last point to its first (give each point once) and makes a ring, a torus; an open one gets a flat
// cap at each end. Consecutive points closer than a millionth of the radius are taken once.
void append_tube(Mesh3D& out, std::span<const Vec3> path, std::span<const double> values, bool closed,
                 double radius, int sides);

// A sphere of `radius` about `centre`: `sides` around, sides / 2 bands from pole to pole.
void append_sphere(Mesh3D& out, Vec3 centre, double radius, double value, int sides);

// A flat patch thickened by `half_thickness` to each side: `triangles` of `mesh`, in one plane and
// joined along shared vertex indices, become a slab with the patch above and below and a side quad on
// every edge of its rim. The patch faces the way of its first triangle with area; a triangle facing
// the other way is turned. Nothing when no triangle has area.
void append_slab(Mesh3D& out, const Mesh3D& mesh, std::span<const MeshTriangle> triangles,
                 double half_thickness);

} // namespace render3d
