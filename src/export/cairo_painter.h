// CairoPainter: the Painter interface drawn with cairo, for PDF and PNG output (and frames in memory).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "export/file_painter.h"

// `export` is a C++ keyword, so the module's namespace is `exporter`.
namespace exporter {

struct CairoPainterOptions {
    // Vector surfaces: a 3D scene's shaded surface (Painter::begin_surface) is embedded as one image at
    // `pixels_per_unit` pixels per canvas unit instead of one path per triangle.
    bool surface_as_image = true;
    double pixels_per_unit = 1;
    // Once requested, every drawing call returns at once (the picture is then thrown away).
    const cancel::Token* cancel = nullptr;
};

class CairoPainter final : public FilePainter {
public:
    // Draws on `cr` (not owned) in its user space; `bounds` is the outermost clip rectangle.
    CairoPainter(cairo_t* cr, draw::Rect bounds, const CairoPainterOptions& options = {});
    ~CairoPainter() override;
    CairoPainter(const CairoPainter&) = delete;
    CairoPainter& operator=(const CairoPainter&) = delete;

    void line(draw::Vec2f a, draw::Vec2f b, float width, draw::Rgba color) override;
    void polyline(std::span<const draw::Vec2f> points, float width, draw::Rgba color) override;
    void circle_filled(draw::Vec2f center, float radius, draw::Rgba color) override;
    void circle(draw::Vec2f center, float radius, float width, draw::Rgba color) override;
    void rect_filled(draw::Rect r, float rounding, draw::Rgba color) override;
    void rect(draw::Rect r, float rounding, float width, draw::Rgba color) override;
    void text(draw::Vec2f pos, draw::Anchor anchor, draw::Font font, float size, draw::Rgba color,
              std::string_view text) override;
    draw::Vec2f measure_text(draw::Font font, float size, std::string_view text) override;

    void push_clip(draw::Rect r) override;
    void pop_clip() override;
    draw::Rect clip() const override;

private:
    void set_color(draw::Rgba c);
    void stroke_polyline(std::span<const draw::Vec2f> points, float width, draw::Rgba color, draw::Vec2f offset);
    void stroke_lines(const std::vector<std::vector<draw::Vec2f>>& lines, float width, draw::Rgba color) override;
    void fill_mesh(std::span<const draw::MeshVertex> vertices, std::span<const uint32_t> indices,
                   bool surface) override;
    void draw_image(const SurfaceLayer::Image& image) override;
    void begin_group(int alpha) override;
    void end_group() override;
    bool holds_surfaces() const override { return vector_; }
    bool raster_mesh(std::span<const draw::MeshVertex> vertices, std::span<const uint32_t> indices);
    void path_mesh(std::span<const draw::MeshVertex> vertices, std::span<const uint32_t> indices, bool surface);

    cairo_t* cr_;
    bool vector_; // a PDF surface (anything but an image)
    std::vector<draw::Rect> clips_;
    int group_alpha_ = 255;
};

} // namespace exporter
