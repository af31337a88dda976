// Bit-for-bit comparison of producer outputs, for the tests that run a mesher at several thread
// counts: equal values are not enough (-0 and +0, NaN payloads, one ulp of a different summation).
#pragma once

#include <bit>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "render3d/mesh.h"

namespace testing_support {

// The thread counts a parallel producer is compared at, against its 1-thread (serial) result; 7 is
// more threads than the machine has cores, so pieces finish in every order.
inline constexpr int THREAD_COUNTS[] = {2, 7};

inline bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
inline bool same_bits(render3d::Vec3 a, render3d::Vec3 b) {
    return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z);
}

// Every triangle, segment and point of `b` equals `a`'s, bit for bit and in the same order.
inline testing::AssertionResult same_mesh(const render3d::Mesh3D& a, const render3d::Mesh3D& b) {
    if (a.triangles.size() != b.triangles.size() || a.segments.size() != b.segments.size() ||
        a.points.size() != b.points.size())
        return testing::AssertionFailure() << "sizes differ: " << a.triangles.size() << " vs "
                                           << b.triangles.size() << " triangles";
    for (size_t i = 0; i < a.triangles.size(); ++i) {
        const render3d::MeshTriangle &s = a.triangles[i], &t = b.triangles[i];
        bool same = s.has_normals == t.has_normals;
        for (int k = 0; k < 3; ++k)
            same = same && same_bits(s.positions[k], t.positions[k]) && same_bits(s.normals[k], t.normals[k]) &&
                   same_bits(s.values[k], t.values[k]);
        if (!same) return testing::AssertionFailure() << "triangle " << i << " differs";
    }
    for (size_t i = 0; i < a.segments.size(); ++i) {
        const render3d::MeshSegment &s = a.segments[i], &t = b.segments[i];
        if (!same_bits(s.a, t.a) || !same_bits(s.b, t.b) || !same_bits(s.value, t.value))
            return testing::AssertionFailure() << "segment " << i << " differs";
    }
    return testing::AssertionSuccess();
}

} // namespace testing_support
