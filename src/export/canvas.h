// Rendering a canvas through CairoPainter into a file (.svg, .pdf, .png) or into memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "draw/painter.h"
#include "export/png.h"

namespace exporter {

enum class CanvasFormat : uint8_t { Svg, Pdf, Png };

// The format named by the path's extension (any letter case); empty for anything else.
std::optional<CanvasFormat> canvas_format_for(const std::filesystem::path& path);

struct CanvasOptions {
    int width = 1600, height = 1000; // pixels (PNG), or CSS pixels / points (SVG / PDF)
    bool transparent = false;        // leave the background out (PNG alpha, no backdrop in vector files)
    draw::Rgba background = draw::rgb(255, 255, 255);
};

// Paints the canvas; the rectangle is (0, 0, width, height).
using PaintCanvas = std::function<void(draw::Painter&, draw::Rect)>;

// Largest side accepted, cairo's limit for image surfaces.
inline constexpr int MAX_CANVAS_SIDE = 32767;

// Renders `paint` into `path` in the format of its extension, written atomically. Empty on success,
// else what went wrong ("unsupported file type '.bmp' ...", "the size must be ...", an OS reason).
std::optional<std::string> render_canvas(const std::filesystem::path& path, const CanvasOptions& options,
                                         const PaintCanvas& paint);

// A frame in memory: width * height straight-alpha RGBA bytes, rows top to bottom.
struct RgbaImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// Renders `paint` as the PNG export would, into memory (for animation frames). Sizes outside
// 1..MAX_CANVAS_SIDE give an empty image.
RgbaImage render_rgba(const CanvasOptions& options, const PaintCanvas& paint);


} // namespace exporter
