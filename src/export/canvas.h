// Rendering a canvas into a file (.svg through SvgPainter, .pdf and .png through CairoPainter) or into
// memory (animation frames).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/cancel.h"
#include "draw/painter.h"
#include "export/png.h"

namespace exporter {

enum class CanvasFormat : uint8_t { Svg, Pdf, Png };

// The format named by the path's extension (any letter case); empty for anything else.
std::optional<CanvasFormat> canvas_format_for(const std::filesystem::path& path);

struct CanvasOptions {
    // The picture's size in pixels: a PNG's pixels, an SVG's CSS pixels, a PDF page's pixels at 96 per
    // inch (1600 px are 1200 pt).
    int width = 1600, height = 1000;
    // Pixels per canvas unit: the painter draws a canvas of width / ratio by height / ratio units, so a
    // larger ratio gives the same picture with more pixels.
    double pixel_ratio = 1;
    bool transparent = false; // leave the background out (PNG alpha, no backdrop in vector files)
    draw::Rgba background = draw::rgb(255, 255, 255);
    // SVG and PDF: a 3D scene's shaded surface as one embedded image at the picture's pixel density;
    // false keeps every triangle a path.
    bool surface_as_image = true;
    const cancel::Token* cancel = nullptr;
};

// Paints the canvas; the rectangle is the canvas in its own units (0, 0, width / ratio, height / ratio).
using PaintCanvas = std::function<void(draw::Painter&, draw::Rect)>;

// Largest side accepted (cairo's limit for image surfaces), and largest number of pixels: a frame of
// that many pixels takes 400 MB in memory, twice that while it is converted.
inline constexpr int MAX_CANVAS_SIDE = 32767;
inline constexpr int64_t MAX_CANVAS_PIXELS = 100'000'000;

// Why a picture of width x height pixels cannot be made, checked before anything is allocated; empty when
// it can.
std::optional<std::string> canvas_size_error(int width, int height);

// The message of an export stopped through its cancel token.
inline constexpr const char* CANCELLED = "the export was cancelled";

// The canvas rectangle a painter gets for these options.
draw::Rect canvas_rect(const CanvasOptions& options);

// Renders `paint` into `path` in the format of its extension, written atomically. Empty on success,
// else what went wrong ("unsupported file type '.bmp' ...", the size's limit, CANCELLED, an OS reason).
// An exception thrown while painting leaves no file and is passed on.
std::optional<std::string> render_canvas(const std::filesystem::path& path, const CanvasOptions& options,
                                         const PaintCanvas& paint);

// A frame in memory: width * height straight-alpha RGBA bytes, rows top to bottom.
struct RgbaImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// Renders `paint` as the PNG export would, into memory (for animation frames). A size that
// canvas_size_error refuses gives an empty image; throws std::bad_alloc when the pixels cannot be had.
RgbaImage render_rgba(const CanvasOptions& options, const PaintCanvas& paint);


} // namespace exporter
