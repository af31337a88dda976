// SvgPainter: the Painter interface written as SVG elements, so a figure stays editable: text is <text>
// in the interface's font family (outlines only for characters a viewer's fonts may lack), lines of one
// stroke are joined into polylines, 2D fills are paths, and a 3D scene's shaded surface is one embedded
// image at the export's pixel density (or, on request, one path per triangle).
#pragma once

#include <cairo.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export/file_painter.h"

namespace exporter {

struct SvgOptions {
    int width = 1600, height = 1000; // the picture's size in CSS pixels
    double pixel_ratio = 1;          // CSS pixels per canvas unit: the painter's canvas is width / ratio wide
    bool surface_as_image = true;    // a 3D surface as an embedded image rather than triangle paths
    const cancel::Token* cancel = nullptr;
};

class SvgPainter final : public FilePainter {
public:
    // Receives the document in pieces, in order; returning false stops the painter (a full disk).
    using Sink = std::function<bool(std::string_view)>;

    // Writes the document's head; the canvas is (0, 0, width / ratio, height / ratio).
    SvgPainter(const SvgOptions& options, Sink sink);
    ~SvgPainter() override;
    SvgPainter(const SvgPainter&) = delete;
    SvgPainter& operator=(const SvgPainter&) = delete;

    draw::Rect canvas() const { return clips_.front(); }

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

    // Writes what is held back and the document's end. False when the sink refused something.
    bool finish();

private:
    bool stopped() const override { return failed_ || finished_ || FilePainter::stopped(); }
    void stroke_lines(const std::vector<std::vector<draw::Vec2f>>& lines, float width, draw::Rgba color) override;
    void fill_mesh(std::span<const draw::MeshVertex> vertices, std::span<const uint32_t> indices,
                   bool surface) override;
    void draw_image(const SurfaceLayer::Image& image) override;
    void begin_group(int alpha) override;
    void end_group() override;
    void open_clip(draw::Rect r);
    void drain(bool all);
    void text_line(double x, double baseline, int column, draw::Font font, float size, draw::Rgba color,
                   std::string_view line);

    SvgOptions options_;
    Sink sink_;
    std::string out_;
    bool failed_ = false, finished_ = false;
    std::vector<draw::Rect> clips_;
    int next_id_ = 0;
    cairo_surface_t* scratch_surface_ = nullptr; // for text metrics and glyph outlines
    cairo_t* scratch_ = nullptr;
};

} // namespace exporter
