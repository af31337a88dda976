// A 64-bit digest of a mesh as the renderer reads it: every triangle expanded to its three corners
// (position, normal when it is shaded smoothly, value), every segment and point with its ends' or its
// vertex's position, in order. The digest does not depend on how vertices are shared, so meshes can
// be compared with digests recorded before they were, and one differing bit changes it.
#pragma once

#include <bit>
#include <cstdint>

#include "render3d/mesh.h"

namespace testing_support {

class MeshDigest {
public:
    explicit MeshDigest(const render3d::Mesh3D& m) {
        word(m.triangles.size());
        for (size_t t = 0; t < m.triangles.size(); ++t) {
            const bool smooth =
                has_normal(m.corner(t, 0)) && has_normal(m.corner(t, 1)) && has_normal(m.corner(t, 2));
            word(smooth ? 1 : 0);
            for (int c = 0; c < 3; ++c) {
                const render3d::Vertex3D& v = m.corner(t, c);
                vec(v.position);
                if (smooth) vec(v.normal);
                f64(v.value);
            }
        }
        word(m.segments.size());
        for (const render3d::MeshSegment& s : m.segments) {
            vec(m.vertices.at(s.a).position);
            vec(m.vertices.at(s.b).position);
            f64(s.value);
            f32(s.width);
            word(s.highlight);
        }
        word(m.points.size());
        for (const render3d::MeshPoint& p : m.points) {
            vec(m.vertices.at(p.vertex).position);
            f64(m.vertices.at(p.vertex).value);
            f32(p.radius);
        }
    }
    uint64_t value() const { return h_; }

private:
    void word(uint64_t w) {
        h_ = (h_ ^ w) * 0x100000001b3ull;
        h_ ^= h_ >> 29;
    }
    void f64(double d) { word(std::bit_cast<uint64_t>(d)); }
    void f32(float f) { word(std::bit_cast<uint32_t>(f)); }
    void vec(render3d::Vec3 v) {
        f64(v.x);
        f64(v.y);
        f64(v.z);
    }
    uint64_t h_ = 0xcbf29ce484222325ull;
};

inline uint64_t mesh_digest(const render3d::Mesh3D& m) { return MeshDigest(m).value(); }

} // namespace testing_support
