// The software 3D renderer: camera operations, perspective projection and paint_scene.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "draw/painter.h"
#include "render3d/mesh.h"

namespace render3d {

// Per-call switches of paint_scene.
struct RenderOptions {
    float opacity = 0.92f;
    uint8_t colormap = 0;
    uint8_t theme = 0;
    bool wireframe = false;
    bool axes = true;
    bool box = true;
    bool grid = true;
    bool tesseract_cage = false;
    bool gizmo = true;
    // The X, Y, Z and W axis labels are text on the canvas, so they take the caller's text shades of the
    // axis colours (the raw accents read too faintly on a light canvas); the axes themselves keep them.
    std::array<draw::Rgba, 4> axis_labels = {draw::ERROR_ROSE, draw::ACCENT_GREEN, draw::ACCENT_SKY,
                                             draw::ACCENT_VIOLET};
};

struct Projection {
    draw::Vec2f screen;
    double depth = 0;
};

// Derived camera frame: eye position, forward, right and up unit vectors.
struct CameraFrame {
    Vec3 eye, forward, right, up;
};
CameraFrame camera_frame(const Camera3D& camera);

// Projects p onto the canvas; empty when p is at or before the 0.15 near limit or lands off float range.
std::optional<Projection> project(const Camera3D& camera, Vec3 p, draw::Rect rect);

// Scene units per canvas point at the camera's target: a length there of this many units is drawn one
// point long in `rect`.
double units_per_point(const Camera3D& camera, draw::Rect rect);

// Camera operations driven by pointer input (dx, dy drag delta in points, s scroll delta).
void orbit(Camera3D& camera, double dx, double dy);
void pan(Camera3D& camera, double dx, double dy);
void zoom(Camera3D& camera, double s);

// Draws guides, the lit depth-sorted mesh and the gizmo into `rect`; returns the value range
// used for colouring, empty when the mesh has no finite value. `guides` is given for the
// rotated 4D views (W axis, tesseract cage, gizmo W direction).
std::optional<std::pair<double, double>> paint_scene(draw::Painter& painter, draw::Rect rect, const Camera3D& camera,
                                                     const Mesh3D& mesh, const Guides4D* guides,
                                                     double extent, const RenderOptions& options);

// The small axis triad in the canvas's top-right corner.
void draw_orientation_gizmo(draw::Painter& painter, const Camera3D& camera, const Guides4D* guides,
                            int theme, draw::Rect rect);

} // namespace render3d
