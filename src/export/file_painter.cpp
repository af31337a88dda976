// The file painters' shared part (see file_painter.h).
#include "export/file_painter.h"

#include <utility>
#include <vector>

#include "export/shapes.h"

namespace exporter {

void FilePainter::flush() {
    if (!lines_.empty()) {
        const float width = lines_.width();
        const draw::Rgba color = lines_.color();
        stroke_lines(lines_.take(), width, color);
    }
    if (!surface_meshes_.empty()) {
        SurfaceMeshes pending;
        std::swap(pending, surface_meshes_);
        paint_surface(pending);
    }
}

void FilePainter::add_line(draw::Vec2f a, draw::Vec2f b, float width, draw::Rgba color) {
    if (!surface_meshes_.empty() || !lines_.accepts(width, color)) flush();
    lines_.add(a, b, width, color);
}

void FilePainter::mesh(std::span<const draw::MeshVertex> vertices, std::span<const uint32_t> indices) {
    if (stopped() || vertices.empty() || indices.size() < 3) return;
    const std::span<const uint32_t> whole = indices.first(indices.size() - indices.size() % 3);
    if (in_surface_ && holds_surfaces()) {
        // Lines held now came after what the surface holds (a line draws the held surface first).
        if (!lines_.empty()) flush();
        surface_meshes_.append(vertices, whole);
        return;
    }
    flush();
    fill_mesh(vertices, whole, false);
}

void FilePainter::begin_surface() {
    flush();
    in_surface_ = true;
}

void FilePainter::end_surface() {
    in_surface_ = false;
    flush();
}

// One image at the picture's pixel density, or the triangles as paths (in one group with the surface's
// opacity when every corner shares it, so the strokes that hide the seams between triangles can be drawn
// opaque inside it).
void FilePainter::paint_surface(const SurfaceMeshes& surface) {
    if (stopped()) return;
    if (surface_as_image_) {
        SurfaceLayer layer;
        if (layer.begin(clip(), pixels_per_unit_)) {
            layer.add(surface.vertices, surface.indices, cancel_);
            const SurfaceLayer::Image image = layer.take();
            if (image.surface) {
                draw_image(image);
                cairo_surface_destroy(image.surface);
            }
            return;
        }
    }
    const int alpha = surface.uniform_alpha();
    if (alpha > 0 && alpha < 255) {
        std::vector<draw::MeshVertex> opaque = surface.vertices;
        for (draw::MeshVertex& v : opaque) v.color.a = 255;
        begin_group(alpha);
        fill_mesh(opaque, surface.indices, true);
        end_group();
        return;
    }
    fill_mesh(surface.vertices, surface.indices, true);
}

} // namespace exporter
