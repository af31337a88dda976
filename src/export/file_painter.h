// What the file painters (CairoPainter for PDF and PNG, SvgPainter) share: lines of one stroke held back
// and joined into polylines, the meshes of a 3D surface held until the surface ends and then painted whole
// (as one image at the picture's pixel density, or as triangle paths inside one group with the surface's
// opacity), and a cancel token that turns every call into nothing.
#pragma once

#include <span>

#include "common/cancel.h"
#include "draw/painter.h"
#include "export/line_batch.h"
#include "export/mesh_runs.h"
#include "export/raster.h"

namespace exporter {

class FilePainter : public draw::Painter {
public:
    void mesh(std::span<const draw::MeshVertex> vertices, std::span<const uint32_t> indices) final;
    void begin_surface() final;
    void end_surface() final;

protected:
    // `surface_as_image`: a whole surface becomes one image of `pixels_per_unit` pixels per canvas unit.
    FilePainter(bool surface_as_image, double pixels_per_unit, const cancel::Token* cancel)
        : surface_as_image_(surface_as_image), pixels_per_unit_(pixels_per_unit), cancel_(cancel) {}

    virtual bool stopped() const { return cancel::requested(cancel_); }
    const cancel::Token* cancel_token() const { return cancel_; }
    double pixels_per_unit() const { return pixels_per_unit_; }

    // Draws everything held back; every drawing call but line() and mesh() calls it first.
    void flush();
    // A line, held in the batch (the batch is drawn first when the stroke changes).
    void add_line(draw::Vec2f a, draw::Vec2f b, float width, draw::Rgba color);

    // What a painter draws itself.
    virtual void stroke_lines(const std::vector<std::vector<draw::Vec2f>>& lines, float width, draw::Rgba color) = 0;
    // A mesh outside a surface, or a surface's triangles when they stay paths (`surface` true then).
    virtual void fill_mesh(std::span<const draw::MeshVertex> vertices, std::span<const uint32_t> indices,
                           bool surface) = 0;
    // Draws a surface's image (premultiplied ARGB32, owned by the caller) at `place`, in canvas units.
    virtual void draw_image(const SurfaceLayer::Image& image) = 0;
    // A group the surface's triangles are filled in opaquely, laid down at `alpha` (0..255) when it ends.
    virtual void begin_group(int alpha) = 0;
    virtual void end_group() = 0;
    // Whether meshes of a surface are held until it ends; an image surface paints them straight away.
    virtual bool holds_surfaces() const { return true; }

private:
    void paint_surface(const SurfaceMeshes& surface);

    bool surface_as_image_;
    double pixels_per_unit_;
    const cancel::Token* cancel_;
    LineBatch lines_;
    bool in_surface_ = false;
    SurfaceMeshes surface_meshes_;
};

} // namespace exporter
