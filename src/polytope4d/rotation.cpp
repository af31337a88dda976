#include "polytope4d/rotation.h"

#include <algorithm>
#include <cmath>

namespace poly4d {

namespace {

constexpr double PI = 3.141592653589793;

// Rotates the coordinate pair (a, b) by theta; skipped for negligible angles so that a zero
// angle leaves the coordinates bit-for-bit unchanged.
inline void rotate_plane(double& a, double& b, double theta) {
    if (std::fabs(theta) <= 1e-12) return;
    double s = std::sin(theta), c = std::cos(theta);
    double na = a * c - b * s;
    double nb = b * c + a * s;
    a = na;
    b = nb;
}

} // namespace

Projected4 rotate_project(const Rotation4D& r, Vec4 p) {
    double x = p.x, y = p.y, z = p.z, w = p.w;
    rotate_plane(x, y, r.xy);
    rotate_plane(x, z, r.xz);
    rotate_plane(y, z, r.yz);
    rotate_plane(x, w, r.xw);
    rotate_plane(y, w, r.yw);
    rotate_plane(z, w, r.zw);
    // The 0.45 floor keeps points at or beyond the 4D eye finite instead of flipping.
    double s = r.distance / std::max(r.distance - w, 0.45);
    return Projected4{{x * s, y * s, z * s}, w, s};
}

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
