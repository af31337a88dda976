// Canvas export: one surface or writer per format, streamed into the atomic writer's temporary file.
//
// Vector files write while drawing and on finish, so the whole rendering runs inside the atomic writer's
// callback; any write error, a cancel or an exception abandons the temporary and keeps the old file.
#include "export/canvas.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "export/cairo_painter.h"
#include "export/file_types.h"
#include "export/files.h"
#include "export/png.h"
#include "export/svg_painter.h"

namespace exporter {

namespace {

// A PDF page is the picture's pixels at 96 per inch: 72 / 96 points each.
constexpr double PDF_POINTS_PER_PIXEL = 0.75;

struct StreamTarget {
    std::FILE* file = nullptr;
    int write_errno = 0;
    const cancel::Token* cancel = nullptr;
};

cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
    auto* target = static_cast<StreamTarget*>(closure);
    if (cancel::requested(target->cancel)) return CAIRO_STATUS_WRITE_ERROR;
    if (std::fwrite(data, 1, length, target->file) != length) {
        target->write_errno = errno;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

double ratio_of(const CanvasOptions& o) {
    return o.pixel_ratio > 0 && std::isfinite(o.pixel_ratio) ? o.pixel_ratio : 1.0;
}

// Paints the canvas on `cr`, whose user space is already in picture pixels.
void paint_on(cairo_t* cr, const CanvasOptions& options, const PaintCanvas& paint) {
    if (!options.transparent) {
        const draw::Rgba bg = options.background;
        cairo_set_source_rgba(cr, bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a / 255.0);
        cairo_paint(cr);
    }
    const double ratio = ratio_of(options);
    cairo_scale(cr, ratio, ratio);
    CairoPainterOptions po;
    po.surface_as_image = options.surface_as_image;
    po.pixels_per_unit = ratio;
    po.cancel = options.cancel;
    const draw::Rect canvas = canvas_rect(options);
    CairoPainter painter(cr, canvas, po);
    paint(painter, canvas);
}

// Converts one row of cairo's premultiplied native-endian ARGB32 into straight RGBA bytes (cairo blends
// in sRGB bytes, so the exact inverse divides the bytes).
void unpremultiply_row(const unsigned char* src, int width, uint8_t* dst) {
    const auto* row = reinterpret_cast<const uint32_t*>(src);
    for (int x = 0; x < width; ++x, dst += 4) {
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

// Converts a whole ARGB32 surface's pixels into `out` (whose size is set).
void unpremultiply(const unsigned char* src, int stride, RgbaImage& out) {
    out.pixels.resize(size_t(out.width) * size_t(out.height) * 4);
    for (int y = 0; y < out.height; ++y)
        unpremultiply_row(src + size_t(y) * size_t(stride), out.width,
                          out.pixels.data() + size_t(y) * size_t(out.width) * 4);
}

// An image surface, or std::bad_alloc when cairo cannot have its pixels.
cairo_surface_t* image_surface(cairo_format_t format, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(format, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        throw std::bad_alloc();
    }
    return surface;
}

// Owns a cairo surface and context for one rendering, whatever way it ends.
struct Drawing {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    explicit Drawing(cairo_surface_t* s) : surface(s), cr(cairo_create(s)) {}
    ~Drawing() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
    // Ends drawing and finishes the surface (a vector file's last bytes); cairo's first error, if any.
    cairo_status_t finish() {
        cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        cr = nullptr;
        cairo_surface_finish(surface);
        if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
        return status;
    }
};

} // namespace

std::optional<CanvasFormat> canvas_format_for(const std::filesystem::path& path) {
    switch (file_type_for(path).value_or(FileType::Zorv)) {
    case FileType::Svg: return CanvasFormat::Svg;
    case FileType::Pdf: return CanvasFormat::Pdf;
    case FileType::Png: return CanvasFormat::Png;
    default: return std::nullopt;
    }
}

draw::Rect canvas_rect(const CanvasOptions& options) {
    const double ratio = ratio_of(options);
    return {0, 0, float(options.width / ratio), float(options.height / ratio)};
}

std::optional<std::string> render_canvas(const std::filesystem::path& path, const CanvasOptions& options,
                                         const PaintCanvas& paint) {
    const std::optional<CanvasFormat> format = canvas_format_for(path);
    if (!format) {
        const std::string ext = path.extension().string();
        return ext.empty() ? std::string("the file name has no extension (use .svg, .pdf or .png)")
                           : fmt::format("unsupported file type '{}' (use .svg, .pdf or .png)", ext);
    }
    if (auto error = canvas_size_error(options.width, options.height)) return error;

    if (*format == CanvasFormat::Png) {
        // Painted into an image surface, then encoded row by row by the studio's PNG writer.
        Drawing d(image_surface(CAIRO_FORMAT_ARGB32, options.width, options.height));
        paint_on(d.cr, options, paint);
        if (cancel::requested(options.cancel)) return std::string(CANCELLED);
        const cairo_status_t status = cairo_status(d.cr);
        if (status != CAIRO_STATUS_SUCCESS) return std::string(cairo_status_to_string(status));
        cairo_surface_flush(d.surface);
        const unsigned char* data = cairo_image_surface_get_data(d.surface);
        const int stride = cairo_image_surface_get_stride(d.surface);
        return write_png(path, options.width, options.height, [&](int y, uint8_t* row) {
            unpremultiply_row(data + size_t(y) * size_t(stride), options.width, row);
        });
    }

    std::optional<std::string> write_error;
    StreamTarget target;
    target.cancel = options.cancel;
    auto fail = [&](cairo_status_t status) {
        write_error = status == CAIRO_STATUS_WRITE_ERROR && target.write_errno != 0
                          ? std::string(std::strerror(target.write_errno))
                          : std::string(cairo_status_to_string(status));
        return false;
    };
    auto write = [&](std::FILE* file) {
        target.file = file;
        switch (*format) {
        case CanvasFormat::Svg: {
            SvgOptions so;
            so.width = options.width;
            so.height = options.height;
            so.pixel_ratio = ratio_of(options);
            so.surface_as_image = options.surface_as_image;
            so.cancel = options.cancel;
            SvgPainter painter(so, [&](std::string_view bytes) {
                if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return true;
                target.write_errno = errno;
                return false;
            });
            if (!options.transparent)
                painter.rect_filled(painter.canvas(), 0, options.background);
            paint(painter, painter.canvas());
            if (painter.finish()) return !cancel::requested(options.cancel);
            if (target.write_errno != 0) write_error = std::strerror(target.write_errno);
            return false;
        }
        case CanvasFormat::Pdf: {
            Drawing d(cairo_pdf_surface_create_for_stream(write_to_file, &target,
                                                          options.width * PDF_POINTS_PER_PIXEL,
                                                          options.height * PDF_POINTS_PER_PIXEL));
            cairo_scale(d.cr, PDF_POINTS_PER_PIXEL, PDF_POINTS_PER_PIXEL);
            paint_on(d.cr, options, paint);
            const cairo_status_t status = d.finish();
            if (cancel::requested(options.cancel)) return false;
            return status == CAIRO_STATUS_SUCCESS || fail(status);
        }
        case CanvasFormat::Png: return false; // encoded above
        }
        return false;
    };
    std::optional<std::string> error = write_file(path, write);
    if (cancel::requested(options.cancel)) return std::string(CANCELLED);
    if (error && write_error) return write_error;
    return error;
}

RgbaImage render_rgba(const CanvasOptions& options, const PaintCanvas& paint) {
    RgbaImage image;
    if (canvas_size_error(options.width, options.height)) return image;
    Drawing d(image_surface(CAIRO_FORMAT_ARGB32, options.width, options.height));
    paint_on(d.cr, options, paint);
    cairo_surface_flush(d.surface);
    image.width = options.width;
    image.height = options.height;
    unpremultiply(cairo_image_surface_get_data(d.surface), cairo_image_surface_get_stride(d.surface), image);
    return image;
}

} // namespace exporter
