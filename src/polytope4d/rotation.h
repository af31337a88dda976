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

// A Rotation4D with the sine and cosine of each angle worked out once, for meshes that send every
// vertex through rotate_project each frame. Gives rotate_project's results bit for bit.
class PreparedRotation4D {
public:
    explicit PreparedRotation4D(const Rotation4D& rotation);

    // rotate_project(rotation, p).
    Projected4 operator()(Vec4 p) const {
        double x = p.x, y = p.y, z = p.z, w = p.w;
        planes_[0].apply(x, y);
        planes_[1].apply(x, z);
        planes_[2].apply(y, z);
        planes_[3].apply(x, w);
        planes_[4].apply(y, w);
        planes_[5].apply(z, w);
        // The 0.45 floor keeps points at or beyond the 4D eye finite instead of flipping
        // (std::max's comparison, so a NaN w stays NaN).
        const double gap = distance_ - w;
        const double s = distance_ / (gap < 0.45 ? 0.45 : gap);
        return Projected4{{x * s, y * s, z * s}, w, s};
    }

private:
    struct Plane {
        bool active = false; // angles of magnitude <= 1e-12 leave the pair bit-for-bit unchanged
        double s = 0, c = 1;
        void apply(double& a, double& b) const {
            if (!active) return;
            const double na = a * c - b * s;
            const double nb = b * c + a * s;
            a = na;
            b = nb;
        }
    };
    Plane planes_[6]; // XY, XZ, YZ, XW, YW, ZW
    double distance_ = 4.2;
};

// Maps an angle into (-pi, pi]; -pi becomes pi.
double wrap_angle(double a);

// Per-frame automatic rotation: XW += 0.52 dt, ZW += 0.31 dt, both wrapped.
void advance_auto_rotation(Rotation4D& rotation, double dt);

// Shift+drag: XW += 0.01 dx, YW += 0.01 dy, both wrapped.
void drag_rotate(Rotation4D& rotation, double dx, double dy);

// The W axis, gizmo W arm and tesseract cage of the rotated 4D views for this rotation and scene extent.
render3d::Guides4D guides_4d(const Rotation4D& rotation, double extent);

} // namespace poly4d
