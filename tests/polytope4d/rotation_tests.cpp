// SO(4) rotation, projection, angle wrapping, auto-rotation and Shift+drag.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "polytope4d/rotation.h"

using poly4d::Projected4;
using poly4d::Rotation4D;
using poly4d::Vec4;

namespace {

constexpr double PI = std::numbers::pi;

// Zeroes all six plane angles, since a default Rotation4D is already turned (the later tests rely
// on xw 0.48, yw 0.26, zw 0.34), and sets the eye distance.
Rotation4D zero_rotation(double distance = 4.2) {
    Rotation4D r;
    r.xw = r.yw = r.zw = r.xy = r.xz = r.yz = 0;
    r.distance = distance;
    return r;
}

// The rotated point before projection: q / s with w'.
Vec4 rotated(const Projected4& p) { return {p.q.x / p.s, p.q.y / p.s, p.q.z / p.s, p.w}; }

} // namespace

TEST(RotateProject, ZeroAnglesLeaveThePointBitExact) {
    // Angles within 1e-12 of zero count as zero, so tiny slider residue cannot perturb the bits.
    for (double tiny : {0.0, 1e-12, -1e-12}) {
        Rotation4D r = zero_rotation();
        r.xy = r.xz = r.yz = r.xw = r.yw = r.zw = tiny;
        // With w = 0 the perspective scale is exactly 1, so q must equal the input bit for bit.
        Projected4 p = poly4d::rotate_project(r, {1, 2, 3, 0});
        EXPECT_EQ(p.s, 1.0) << tiny;
        EXPECT_EQ(p.q.x, 1.0);
        EXPECT_EQ(p.q.y, 2.0);
        EXPECT_EQ(p.q.z, 3.0);
        EXPECT_EQ(p.w, 0.0);
    }
}

TEST(RotateProject, PerspectiveScaleIsFlooredAtTheEye) {
    Rotation4D r = zero_rotation();
    struct Case {
        double w, s;
    };
    // The scales fit s = distance / max(distance - w, 0.45): w = 2.1 gives 4.2 / 2.1 = 2, w = -4.2
    // gives 0.5, and from w = 3.75 on the denominator stays 0.45, so w = 4.2 never divides by
    // zero.
    const Case cases[] = {
        {0.0, 1.0}, {2.1, 2.0}, {-4.2, 0.5}, {3.75, 4.2 / 0.45}, {4.2, 4.2 / 0.45}, {10.0, 4.2 / 0.45},
    };
    for (const Case& c : cases) {
        Projected4 p = poly4d::rotate_project(r, {1, -2, 0.5, c.w});
        EXPECT_NEAR(p.s, c.s, 1e-12) << c.w;
        EXPECT_EQ(p.w, c.w);
        EXPECT_NEAR(p.q.x, c.s, 1e-12);
        EXPECT_NEAR(p.q.y, -2 * c.s, 1e-12);
        EXPECT_NEAR(p.q.z, 0.5 * c.s, 1e-12);
    }
}

TEST(RotateProject, EachAngleTurnsItsOwnPlanePositively) {
    struct Case {
        double Rotation4D::*angle;
        Vec4 from, to;
    };
    const Case cases[] = {
        {&Rotation4D::xy, {1, 0, 0, 0}, {0, 1, 0, 0}}, {&Rotation4D::xz, {1, 0, 0, 0}, {0, 0, 1, 0}},
        {&Rotation4D::yz, {0, 1, 0, 0}, {0, 0, 1, 0}}, {&Rotation4D::xw, {1, 0, 0, 0}, {0, 0, 0, 1}},
        {&Rotation4D::yw, {0, 1, 0, 0}, {0, 0, 0, 1}}, {&Rotation4D::zw, {0, 0, 1, 0}, {0, 0, 0, 1}},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        Rotation4D r = zero_rotation();
        // A quarter turn in this plane alone must carry its first axis onto its second.
        r.*cases[k].angle = PI / 2;
        Vec4 got = rotated(poly4d::rotate_project(r, cases[k].from));
        EXPECT_NEAR(got.x, cases[k].to.x, 1e-15) << k;
        EXPECT_NEAR(got.y, cases[k].to.y, 1e-15) << k;
        EXPECT_NEAR(got.z, cases[k].to.z, 1e-15) << k;
        EXPECT_NEAR(got.w, cases[k].to.w, 1e-15) << k;
    }
}

TEST(RotateProject, PlanesApplyInTheFixedOrderXyBeforeXw) {
    const double a = 0.7, b = 0.9;
    const Vec4 p{1.0, 0.5, -0.3, 0.2};
    Rotation4D r = zero_rotation();
    r.xy = a;
    r.xw = b;
    Vec4 got = rotated(poly4d::rotate_project(r, p));

    auto turn = [](double& u, double& v, double t) {
        double nu = u * std::cos(t) - v * std::sin(t), nv = v * std::cos(t) + u * std::sin(t);
        u = nu;
        v = nv;
    };
    // Both orders are built by hand; only xy-then-xw must match, and the last check makes sure the
    // other order differs enough to be told apart.
    Vec4 xy_first = p, xw_first = p;
    turn(xy_first.x, xy_first.y, a);
    turn(xy_first.x, xy_first.w, b);
    turn(xw_first.x, xw_first.w, b);
    turn(xw_first.x, xw_first.y, a);

    EXPECT_NEAR(got.x, xy_first.x, 1e-12);
    EXPECT_NEAR(got.y, xy_first.y, 1e-12);
    EXPECT_NEAR(got.z, xy_first.z, 1e-12);
    EXPECT_NEAR(got.w, xy_first.w, 1e-12);
    EXPECT_GT(std::fabs(got.y - xw_first.y) + std::fabs(got.w - xw_first.w), 1e-2);
}

TEST(WrapAngle, MapsIntoHalfOpenInterval) {
    struct Case {
        double in, out;
    };
    // Results lie in (-pi, pi]: -pi goes to +pi, and 100 loses 16 turns (32 pi is about 100.53),
    // landing near -0.53.
    const Case cases[] = {
        {0.0, 0.0}, {3.5, 3.5 - 2 * PI}, {-3.5, -3.5 + 2 * PI}, {PI, PI},
        {-PI, PI},  {2 * PI + 0.1, 0.1}, {-2 * PI - 0.1, -0.1}, {100.0, 100.0 - 32 * PI},
    };
    for (const Case& c : cases) EXPECT_NEAR(poly4d::wrap_angle(c.in), c.out, 1e-12) << c.in;
    EXPECT_GT(poly4d::wrap_angle(-PI), 0.0);
}

TEST(AutoRotation, TenSecondsAtSixtyFps) {
    Rotation4D r;
    // 600 steps of 1/60 s make 10 s; the expected values mean xw gains 0.52 and zw 0.31 per second
    // while yw, xy and distance stay put.
    for (int i = 0; i < 600; ++i) poly4d::advance_auto_rotation(r, 1.0 / 60.0);
    EXPECT_NEAR(r.xw, poly4d::wrap_angle(0.48 + 5.2), 1e-9);
    EXPECT_NEAR(r.zw, poly4d::wrap_angle(0.34 + 3.1), 1e-9);
    EXPECT_LT(r.xw, 0.0); // wrapped past pi
    EXPECT_EQ(r.yw, 0.26);
    EXPECT_EQ(r.xy, 0.0);
    EXPECT_EQ(r.distance, 4.2);
}

TEST(DragRotate, TurnsXwAndYwByHundredthsOfAPoint) {
    Rotation4D r;
    // Each point of drag adds 0.01: dx 100 takes xw from 0.48 to 1.48 and dy -50 takes yw from
    // 0.26 to -0.24.
    poly4d::drag_rotate(r, 100, -50);
    EXPECT_NEAR(r.xw, 1.48, 1e-12);
    EXPECT_NEAR(r.yw, -0.24, 1e-12);
    EXPECT_EQ(r.zw, 0.34);
    // 1.48 + 3 = 4.48 is past pi, so the stored angle is wrapped.
    poly4d::drag_rotate(r, 300, 0);
    EXPECT_NEAR(r.xw, 4.48 - 2 * PI, 1e-12);
}
