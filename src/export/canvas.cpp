// Canvas export: one cairo surface per format, streamed into the atomic writer's temporary file.
//
// Vector surfaces write while drawing and on finish, so the whole rendering runs inside the atomic
// writer's callback; any cairo or write error abandons the temporary and keeps the old file.
#include "export/canvas.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "export/cairo_painter.h"
#include "export/file_types.h"
#include "fileio/atomic_file.h"

namespace exporter {

namespace {

struct StreamTarget {
    std::FILE* file = nullptr;
    int write_errno = 0;
};

cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
    auto* target = static_cast<StreamTarget*>(closure);
    if (std::fwrite(data, 1, length, target->file) != length) {
        target->write_errno = errno;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

void paint_canvas(cairo_t* cr, const CanvasOptions& options, const PaintCanvas& paint, MeshShading shading) {
    const draw::Rect bounds{0, 0, float(options.width), float(options.height)};
    if (!options.transparent) {
        const draw::Rgba bg = options.background;
        cairo_set_source_rgba(cr, bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a / 255.0);
        cairo_paint(cr);
    }
    CairoPainter painter(cr, bounds, shading);
    paint(painter, bounds);
}

// Converts one row of cairo's premultiplied native-endian ARGB32 into straight RGBA bytes (cairo blends
// in sRGB bytes, so the exact inverse divides the bytes).
void unpremultiply_row(const unsigned char* src, int width, uint8_t* dst) {
    const auto* row = reinterpret_cast<const uint32_t*>(src);
    for (int x = 0; x < width; ++x, dst += 4) {
        {
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (a != 0 && a != 255) {
                r = (r * 255 + a / 2) / a;
                g = (g * 255 + a / 2) / a;
                b = (b * 255 + a / 2) / a;
            }
            dst[0] = uint8_t(r);
            dst[1] = uint8_t(g);
            dst[2] = uint8_t(b);
            dst[3] = uint8_t(a);
        }
    }
}

// Converts a whole ARGB32 surface's pixels into `out` (whose size is set).
void unpremultiply(const unsigned char* src, int stride, RgbaImage& out) {
    out.pixels.resize(size_t(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y)
        unpremultiply_row(src + size_t(y) * stride, out.width, out.pixels.data() + size_t(y) * out.width * 4);
}

bool valid_size(const CanvasOptions& o) {
    return o.width >= 1 && o.height >= 1 && o.width <= MAX_CANVAS_SIDE && o.height <= MAX_CANVAS_SIDE;
}

} // namespace

std::optional<CanvasFormat> canvas_format_for(const std::filesystem::path& path) {
    switch (file_type_for(path).value_or(FileType::Zorv)) {
    case FileType::Svg: return CanvasFormat::Svg;
    case FileType::Pdf: return CanvasFormat::Pdf;
    case FileType::Png: return CanvasFormat::Png;
    default: return std::nullopt;
    }
}

std::optional<std::string> render_canvas(const std::filesystem::path& path, const CanvasOptions& options,
                                         const PaintCanvas& paint) {
    const std::optional<CanvasFormat> format = canvas_format_for(path);
    if (!format) {
        const std::string ext = path.extension().string();
        return ext.empty() ? std::string("the file name has no extension (use .svg, .pdf or .png)")
                           : fmt::format("unsupported file type '{}' (use .svg, .pdf or .png)", ext);
    }
    if (!valid_size(options))
        return fmt::format("the size must be between 1x1 and {0}x{0} pixels, not {1}x{2}", MAX_CANVAS_SIDE,
                           options.width, options.height);

    if (*format == CanvasFormat::Png) {
        // Painted into an image surface, then encoded row by row by the studio's PNG writer.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, options.width, options.height);
        cairo_t* cr = cairo_create(surface);
        paint_canvas(cr, options, paint, MeshShading::Gradient);
        const cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        std::optional<std::string> error;
        if (status != CAIRO_STATUS_SUCCESS) {
            error = std::string(cairo_status_to_string(status));
        } else {
            const unsigned char* data = cairo_image_surface_get_data(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            error = write_png(path, options.width, options.height, [&](int y, uint8_t* row) {
                unpremultiply_row(data + size_t(y) * stride, options.width, row);
            });
        }
        cairo_surface_destroy(surface);
        return error;
    }

    std::optional<std::string> cairo_error;
    StreamTarget target;
    auto write = [&](std::FILE* file) {
        target.file = file;
        cairo_surface_t* surface = nullptr;
        switch (*format) {
        case CanvasFormat::Svg:
            surface = cairo_svg_surface_create_for_stream(write_to_file, &target, options.width, options.height);
            // One user unit per pixel: viewers show the figure at the requested pixel size.
            cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
            break;
        case CanvasFormat::Pdf:
            surface = cairo_pdf_surface_create_for_stream(write_to_file, &target, options.width, options.height);
            break;
        case CanvasFormat::Png: return false; // encoded above
        }
        // SVG has no gradient-mesh paint; cairo would rasterise such triangles, so they become flat there.
        const MeshShading shading = *format == CanvasFormat::Svg ? MeshShading::Flat : MeshShading::Gradient;
        cairo_t* cr = cairo_create(surface);
        paint_canvas(cr, options, paint, shading);
        cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
        cairo_surface_destroy(surface);
        if (status == CAIRO_STATUS_SUCCESS) return true;
        cairo_error = status == CAIRO_STATUS_WRITE_ERROR && target.write_errno != 0
                          ? std::string(std::strerror(target.write_errno))
                          : std::string(cairo_status_to_string(status));
        return false;
    };
    std::optional<std::string> error = fileio::write_atomically(path, write);
    if (error && cairo_error) return cairo_error;
    return error;
}

RgbaImage render_rgba(const CanvasOptions& options, const PaintCanvas& paint) {
    RgbaImage image;
    if (!valid_size(options)) return image;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, options.width, options.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) { // out of memory
        cairo_surface_destroy(surface);
        return image;
    }
    cairo_t* cr = cairo_create(surface);
    paint_canvas(cr, options, paint, MeshShading::Gradient);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    image.width = options.width;
    image.height = options.height;
    unpremultiply(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface), image);
    cairo_surface_destroy(surface);
    return image;
}

} // namespace exporter
