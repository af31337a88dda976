// CairoPainter: the Painter interface drawn with cairo, for SVG, PDF and PNG output.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "app/painter.h"

// `export` is a C++ keyword, so the module's namespace is `exporter`.
namespace exporter {

// How triangles whose three corner colours differ are filled.
enum class MeshShading : uint8_t {
    Gradient, // a cairo mesh pattern per triangle: exact, but SVG has no such paint and cairo rasterises it
    Flat,     // the mean of the corners: stays vector in every format
};

class CairoPainter final : public app::Painter {
public:
    // Draws on `cr` (not owned) in its user space; `bounds` is the outermost clip rectangle.
    CairoPainter(cairo_t* cr, app::Rect bounds, MeshShading shading = MeshShading::Gradient);
    ~CairoPainter() override;

    void line(app::Vec2f a, app::Vec2f b, float width, app::Rgba color) override;
    void polyline(std::span<const app::Vec2f> points, float width, app::Rgba color) override;
    void circle_filled(app::Vec2f center, float radius, app::Rgba color) override;
    void circle(app::Vec2f center, float radius, float width, app::Rgba color) override;
    void rect_filled(app::Rect r, float rounding, app::Rgba color) override;
    void rect(app::Rect r, float rounding, float width, app::Rgba color) override;
    void mesh(std::span<const app::MeshVertex> vertices, std::span<const uint32_t> indices) override;
    void text(app::Vec2f pos, app::Anchor anchor, app::Font font, float size, app::Rgba color,
              std::string_view text) override;
    app::Vec2f measure_text(app::Font font, float size, std::string_view text) override;

    void push_clip(app::Rect r) override;
    void pop_clip() override;
    app::Rect clip() const override;

private:
    // Selects the face and the cairo size whose ascent + descent is `size` pixels, as the screen's
    // fonts are sized; returns the ascent in pixels.
    double select_font(app::Font font, float size);
    void set_color(app::Rgba c);
    bool raster_mesh(std::span<const app::MeshVertex> vertices, std::span<const uint32_t> indices);

    cairo_t* cr_;
    MeshShading shading_;
    bool vector_; // an SVG or PDF surface (anything but an image)
    std::vector<app::Rect> clips_;
};

} // namespace exporter
