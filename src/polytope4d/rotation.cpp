#include "polytope4d/rotation.h"

#include <algorithm>
#include <cmath>

namespace poly4d {

namespace {

constexpr double PI = 3.141592653589793;

} // namespace

PreparedRotation4D::PreparedRotation4D(const Rotation4D& r) : distance_(r.distance) {
    const double angles[6] = {r.xy, r.xz, r.yz, r.xw, r.yw, r.zw};
    for (int i = 0; i < 6; ++i) {
        if (std::fabs(angles[i]) <= 1e-12) continue;
        planes_[i] = Plane{true, std::sin(angles[i]), std::cos(angles[i])};
    }
}

Projected4 rotate_project(const Rotation4D& r, Vec4 p) { return PreparedRotation4D(r)(p); }

double wrap_angle(double a) {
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

} // namespace poly4d
