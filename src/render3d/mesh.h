// 3D vectors, the orbit camera and Mesh3D: what every 3D and 4D producer hands the renderer.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace render3d {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }

// Orbit camera looking at `target`; pitch kept in [-1.52, 1.52], distance in [1.8, 65].
struct Camera3D {
    double yaw = 0.72, pitch = 0.46, distance = 10.2;
    Vec3 target{};
};
inline constexpr Camera3D CAMERA3D_DEFAULT{0.72, 0.46, 10.2, {0, 0, 0}};
// The pitch and distance the camera controls keep to.
inline constexpr double PITCH_LIMIT = 1.52;
inline constexpr double MIN_DISTANCE = 1.8, MAX_DISTANCE = 65.0;
inline constexpr Camera3D CAMERA4D_DEFAULT{0.68, 0.42, 9.2, {0, 0, 0}};

// The fourth axis as the rotated 4D views draw it (W axis, tesseract cage, gizmo W arm), already turned
// and projected for one rotation and extent. The 4D module fills it, so the renderer needs no 4D math.
struct Guides4D {
    std::array<Vec3, 2> w_axis{};     // the w axis from -0.78 to +0.78 of the axis length 1.15·extent
    Vec3 w_direction{};               // where the unit w vector lands (the gizmo's W arm)
    std::array<Vec3, 16> cage{};      // tesseract vertices, bit k of the index picks the sign of coordinate k
    std::array<double, 16> cage_w{};  // their rotated w
    double cage_half = 0;             // half the cage's edge
};

// Mesh3D: shared vertices and the triangles, segments and points that index them.
//
// A vertex is stored once however many triangles meet at it (a closed surface has about half a
// vertex per triangle), with the float64 position, normal and colour value the producer worked out,
// so every corner drawn has exactly the numbers it would have as a corner of its own.
struct Vertex3D {
    Vec3 position;
    Vec3 normal; // unit; (0, 0, 0) for none: the triangles of such a vertex are shaded flat
    double value = 0;
};

inline bool has_normal(const Vertex3D& v) { return v.normal.x != 0 || v.normal.y != 0 || v.normal.z != 0; }

// Filled, lit surface triangle: three vertex indices. It is shaded smoothly with its corners' normals
// when all three have one, else flat with its face normal and the mean of its corners' values.
struct MeshTriangle {
    std::array<uint32_t, 3> v{};
};

struct MeshSegment {
    uint32_t a = 0, b = 0; // vertex indices
    double value = 0;
    float width = 1;
    bool highlight = false;
};

// A disc at a vertex, coloured by the vertex's value.
struct MeshPoint {
    uint32_t vertex = 0;
    float radius = 1;
};

// Scratch and cache buffers keep their storage from frame to frame, so that a steady scene does not
// allocate. Left alone, the storage of the largest scene ever shown would stay with the process for
// good; these give it back once a buffer has more than four times the room it needs (and holds at
// least 256 KiB), which a slider drag that changes the size a little never reaches.
template <class T> bool oversized(const std::vector<T>& v, size_t need) {
    return v.capacity() * sizeof(T) >= (size_t{256} << 10) && v.capacity() / 4 > need;
}
// For a buffer whose content is spent: frees it when oversized for `need` elements.
template <class T> void release_if_oversized(std::vector<T>& v, size_t need) {
    if (oversized(v, need)) std::vector<T>().swap(v);
}
// For a buffer whose content is kept: shrinks it to its size when oversized.
template <class T> void fit_if_oversized(std::vector<T>& v) {
    if (oversized(v, v.size())) v.shrink_to_fit();
}

struct Mesh3D {
    std::vector<Vertex3D> vertices;
    std::vector<MeshTriangle> triangles;
    std::vector<MeshSegment> segments;
    std::vector<MeshPoint> points;

    // Appends the vertices and the three lists of `other`, in order, its indices moved past this
    // mesh's vertices.
    void append(const Mesh3D& other) {
        const uint32_t base = static_cast<uint32_t>(vertices.size());
        vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
        for (MeshTriangle t : other.triangles)
            triangles.push_back({{t.v[0] + base, t.v[1] + base, t.v[2] + base}});
        for (MeshSegment s : other.segments) {
            s.a += base;
            s.b += base;
            segments.push_back(s);
        }
        for (MeshPoint p : other.points) {
            p.vertex += base;
            points.push_back(p);
        }
    }
    void clear() {
        vertices.clear();
        triangles.clear();
        segments.clear();
        points.clear();
    }
    bool empty() const { return triangles.empty() && segments.empty() && points.empty(); }
    // Gives back storage left over from a much larger mesh.
    void fit() {
        fit_if_oversized(vertices);
        fit_if_oversized(triangles);
        fit_if_oversized(segments);
        fit_if_oversized(points);
    }
    // The vertex at corner c of triangle t.
    const Vertex3D& corner(size_t t, int c) const { return vertices[triangles[t].v[static_cast<size_t>(c)]]; }
};

} // namespace render3d
