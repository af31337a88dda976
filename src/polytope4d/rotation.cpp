/*
 * Rotates 4D points through six plane rotations and projects them to 3D, wraps rotation angles,
 * advances the W-plane angles per frame or per drag, and builds the W axis and tesseract cage
 * guides. Both increment functions pass their sums through wrap_angle, so stored angles stay in
 * (-pi, pi]; guides_4d runs its points through the same rotation as the mesh.
 */
#include "polytope4d/rotation.h"

#include <algorithm>
#include <cmath>

#include "expr/numbers.h"

namespace poly4d {

using expr::PI;

PreparedRotation4D::PreparedRotation4D(const Rotation4D& r) : distance_(r.distance) {
    const double angles[6] = {r.xy, r.xz, r.yz, r.xw, r.yw, r.zw};
    for (int i = 0; i < 6; ++i) {
        if (std::fabs(angles[i]) <= 1e-12) continue;
        planes_[i] = Plane{true, std::sin(angles[i]), std::cos(angles[i])};
    }
}

Projected4 rotate_project(const Rotation4D& r, Vec4 p) { return PreparedRotation4D(r)(p); }

double wrap_angle(double a) {
    // Example: a = 3pi/2 gives fmod(5pi/2, 2pi) = pi/2, then -pi/2; a = -pi gives 0, then -pi,
    // which the last step turns into pi.
    double r = std::fmod(a + PI, 2.0 * PI);
    if (r < 0) r += 2.0 * PI;
    r -= PI;
    if (r <= -PI) r += 2.0 * PI;
    return r;
}

void advance_auto_rotation(Rotation4D& r, double dt) {
    r.xw = wrap_angle(r.xw + 0.52 * dt);
    r.zw = wrap_angle(r.zw + 0.31 * dt);
}

void drag_rotate(Rotation4D& r, double dx, double dy) {
    r.xw = wrap_angle(r.xw + 0.01 * dx);
    r.yw = wrap_angle(r.yw + 0.01 * dy);
}

render3d::Guides4D guides_4d(const Rotation4D& rotation, double extent) {
    render3d::Guides4D g;
    const double axis = 1.15 * extent;
    g.w_axis[0] = rotate_project(rotation, {0, 0, 0, -0.78 * axis}).q;
    g.w_axis[1] = rotate_project(rotation, {0, 0, 0, 0.78 * axis}).q;
    g.w_direction = rotate_project(rotation, {0, 0, 0, 1}).q;
    // Example: extent 1 gives 0.55, raised to 1.1; extent 10 gives 5.5, capped at 2.5.
    const double h = std::clamp(0.55 * extent, 1.1, 2.5);
    g.cage_half = h;
    const PreparedRotation4D rotate(rotation);
    for (int i = 0; i < 16; ++i) {
        // Example: i = 5 sets bits 0 and 2, giving (h, -h, h, -h).
        const Projected4 r = rotate(Vec4{(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h, (i & 8) ? h : -h});
        g.cage[i] = r.q;
        g.cage_w[i] = r.w;
    }
    return g;
}

} // namespace poly4d
