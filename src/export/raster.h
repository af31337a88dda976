// Triangles straight into pixels, as the screen paints meshes: no anti-aliasing, a pixel belongs to a
// triangle when its centre is inside (top-left rule on shared edges, so neighbours never both paint a
// pixel), corner colours interpolated as straight RGBA and blended over the target.
//
// PNG exports paint their meshes this way (several times faster than cairo paths on a 3D scene's tens of
// thousands of Gouraud triangles), and vector exports paint a 3D scene's shaded surface into a
// SurfaceLayer that they embed as one image.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <span>

#include "common/cancel.h"
#include "draw/painter.h"

namespace exporter {

// Premultiplied ARGB32 pixels (cairo's image format) and the window of them that may be painted.
struct RasterTarget {
    unsigned char* data = nullptr;
    int stride = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // clip in pixels, half-open
    cairo_matrix_t to_device{};          // canvas units to pixels
};

// Paints the triangles `indices` (three per triangle, into `vertices`) into `target`; returns the
// rectangle of pixels it may have touched (empty when none). Stops early once `cancel` is requested.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // half-open
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};
PixelBox raster_triangles(const RasterTarget& target, std::span<const draw::MeshVertex> vertices,
                          std::span<const uint32_t> indices, const cancel::Token* cancel = nullptr);

// A 3D surface collected as pixels for a vector file: begun over the clip rectangle at a pixel density,
// painted into by one or more meshes, then taken as the smallest image holding what was painted.
class SurfaceLayer {
public:
    SurfaceLayer() = default;
    ~SurfaceLayer();
    SurfaceLayer(const SurfaceLayer&) = delete;
    SurfaceLayer& operator=(const SurfaceLayer&) = delete;

    // Starts a layer over `area` (canvas units) at `pixels_per_unit`. False when its pixels cannot be
    // allocated (the caller then draws the meshes as paths).
    bool begin(draw::Rect area, double pixels_per_unit);
    bool active() const { return surface_ != nullptr; }
    void add(std::span<const draw::MeshVertex> vertices, std::span<const uint32_t> indices,
             const cancel::Token* cancel);

    struct Image {
        cairo_surface_t* surface = nullptr; // owned by the caller: premultiplied ARGB32
        draw::Rect place;                   // where it goes, in canvas units
    };
    // Ends the layer; the painted part as an image, or a null surface when nothing was painted.
    Image take();

private:
    cairo_surface_t* surface_ = nullptr;
    draw::Rect area_{};
    double pixels_per_unit_ = 1;
    PixelBox painted_{};
};

} // namespace exporter
