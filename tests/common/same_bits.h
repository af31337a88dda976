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

// Every vertex, triangle, segment and point of `b` equals `a`'s, bit for bit and in the same order.
inline testing::AssertionResult same_mesh(const render3d::Mesh3D& a, const render3d::Mesh3D& b) {
    if (a.vertices.size() != b.vertices.size() || a.triangles.size() != b.triangles.size() ||
        a.segments.size() != b.segments.size() || a.points.size() != b.points.size())
        return testing::AssertionFailure()
               << "sizes differ: " << a.vertices.size() << " vs " << b.vertices.size() << " vertices, "
               << a.triangles.size() << " vs " << b.triangles.size() << " triangles";
    for (size_t i = 0; i < a.vertices.size(); ++i) {
        const render3d::Vertex3D &s = a.vertices[i], &t = b.vertices[i];
        if (!same_bits(s.position, t.position) || !same_bits(s.normal, t.normal) ||
            !same_bits(s.value, t.value))
            return testing::AssertionFailure() << "vertex " << i << " differs";
    }
    for (size_t i = 0; i < a.triangles.size(); ++i)
        if (a.triangles[i].v != b.triangles[i].v)
            return testing::AssertionFailure() << "triangle " << i << " differs";
    for (size_t i = 0; i < a.segments.size(); ++i) {
        const render3d::MeshSegment &s = a.segments[i], &t = b.segments[i];
        if (s.a != t.a || s.b != t.b || !same_bits(s.value, t.value) || s.width != t.width ||
            s.highlight != t.highlight)
            return testing::AssertionFailure() << "segment " << i << " differs";
    }
    for (size_t i = 0; i < a.points.size(); ++i)
        if (a.points[i].vertex != b.points[i].vertex || a.points[i].radius != b.points[i].radius)
            return testing::AssertionFailure() << "point " << i << " differs";
    return testing::AssertionSuccess();
}

} // namespace testing_support
