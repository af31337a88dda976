// CairoPainter: the Painter interface drawn with cairo, for SVG, PDF and PNG output.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "draw/painter.h"

// `export` is a C++ keyword, so the module's namespace is `exporter`.
namespace exporter {

// How triangles whose three corner colours differ are filled.
enum class MeshShading : uint8_t {
    Gradient, // a cairo mesh pattern per triangle: exact, but SVG has no such paint and cairo rasterises it
    Flat,     // the mean of the corners: stays vector in every format
};

class CairoPainter final : public draw::Painter {
public:
    // Draws on `cr` (not owned) in its user space; `bounds` is the outermost clip rectangle.
    CairoPainter(cairo_t* cr, draw::Rect bounds, MeshShading shading = MeshShading::Gradient);
    ~CairoPainter() override;

    void line(draw::Vec2f a, draw::Vec2f b, float width, draw::Rgba color) override;
    void polyline(std::span<const draw::Vec2f> points, float width, draw::Rgba color) override;
    void circle_filled(draw::Vec2f center, float radius, draw::Rgba color) override;
    void circle(draw::Vec2f center, float radius, float width, draw::Rgba color) override;
    void rect_filled(draw::Rect r, float rounding, draw::Rgba color) override;
    void rect(draw::Rect r, float rounding, float width, draw::Rgba color) override;
    void mesh(std::span<const draw::MeshVertex> vertices, std::span<const uint32_t> indices) override;
    void text(draw::Vec2f pos, draw::Anchor anchor, draw::Font font, float size, draw::Rgba color,
              std::string_view text) override;
    draw::Vec2f measure_text(draw::Font font, float size, std::string_view text) override;

    void push_clip(draw::Rect r) override;
    void pop_clip() override;
    draw::Rect clip() const override;

private:
    // Selects the face and the cairo size whose ascent + descent is `size` pixels, as the screen's
    // fonts are sized; returns the ascent in pixels.
    double select_font(draw::Font font, float size);
    void set_color(draw::Rgba c);
    bool raster_mesh(std::span<const draw::MeshVertex> vertices, std::span<const uint32_t> indices);

    cairo_t* cr_;
    MeshShading shading_;
    bool vector_; // an SVG or PDF surface (anything but an image)
    std::vector<draw::Rect> clips_;
};

} // namespace exporter
