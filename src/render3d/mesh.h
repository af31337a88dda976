// 3D vectors, the orbit camera and Mesh3D: what every 3D and 4D producer hands the renderer.
#pragma once

#include <array>
#include <cmath>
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

// Filled, lit surface triangle; without normals it is shaded flat with its face normal.
struct MeshTriangle {
    bool has_normals = false;
    std::array<Vec3, 3> normals{};
    std::array<Vec3, 3> positions{};
    std::array<double, 3> values{};
};

struct MeshSegment {
    Vec3 a, b;
    double value = 0;
    float width = 1;
    bool highlight = false;
};

struct MeshPoint {
    Vec3 position;
    double value = 0;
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
    std::vector<MeshTriangle> triangles;
    std::vector<MeshSegment> segments;
    std::vector<MeshPoint> points;

    // Appends the three lists of `other`, in order.
    void append(const Mesh3D& other) {
        triangles.insert(triangles.end(), other.triangles.begin(), other.triangles.end());
        segments.insert(segments.end(), other.segments.begin(), other.segments.end());
        points.insert(points.end(), other.points.begin(), other.points.end());
    }
    void clear() {
        triangles.clear();
        segments.clear();
        points.clear();
    }
    bool empty() const { return triangles.empty() && segments.empty() && points.empty(); }
    // Gives back storage left over from a much larger mesh.
    void fit() {
        fit_if_oversized(triangles);
        fit_if_oversized(segments);
        fit_if_oversized(points);
    }
};

} // namespace render3d
