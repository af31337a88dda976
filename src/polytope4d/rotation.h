// SO(4) rotation as six plane rotations, and the 4D-to-3D perspective projection.
#pragma once

#include "render3d/mesh.h"

namespace poly4d {

struct Vec4 {
    double x = 0, y = 0, z = 0, w = 0;
};

// Six plane angles (radians) and the 4D viewer distance.
struct Rotation4D {
    double xw = 0.48, yw = 0.26, zw = 0.34, xy = 0, xz = 0, yz = 0, distance = 4.2;
};
inline constexpr Rotation4D ROTATION4D_DEFAULT{};

struct Projected4 {
    render3d::Vec3 q; // projected 3D point
    double w = 0;     // rotated w
    double s = 1;     // perspective scale
};

// Rotates p by XY, XZ, YZ, XW, YW, ZW in that order (angles of magnitude <= 1e-12 skipped) and
// projects it to 3D with scale D / max(D - w', 0.45).
Projected4 rotate_project(const Rotation4D& rotation, Vec4 p);

// Maps an angle into (-pi, pi]; -pi becomes pi.
double wrap_angle(double a);

// Per-frame automatic rotation: XW += 0.52 dt, ZW += 0.31 dt, both wrapped.
void advance_auto_rotation(Rotation4D& rotation, double dt);

// Shift+drag: XW += 0.01 dx, YW += 0.01 dy, both wrapped.
void drag_rotate(Rotation4D& rotation, double dx, double dy);

} // namespace poly4d
