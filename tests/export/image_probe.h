// Reading exported PNGs back and running the external viewers the vector tests compare against.
#pragma once

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "export/canvas.h"

namespace testing_support {

// A PNG file as straight RGBA bytes; width 0 when it cannot be read.
inline exporter::RgbaImage load_png(const std::filesystem::path& path) {
    exporter::RgbaImage image;
    // Cairo hands back a surface here even when the file cannot be read, with an error status
    // instead of pixels, so the status check guards the copy and the destroy below runs on both
    // paths.
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        // Only ARGB32 keeps alpha in the top byte; any other format counts as fully opaque.
        const bool has_alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
        const unsigned char* data = cairo_image_surface_get_data(s);
        image.width = w;
        image.height = h;
        image.pixels.resize(size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows begin every stride bytes, which can exceed w * 4, and each pixel is one
                // native 32-bit word with alpha in the high byte, then red, green and blue.
                uint32_t p = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride)[x];
                uint32_t a = has_alpha ? p >> 24 : 255;
                uint32_t c[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
                uint8_t* out = &image.pixels[(size_t(y) * w + x) * 4];
                // Cairo stores colour premultiplied by alpha, so this divides it back out with
                // rounding: a = 128, c = 64 gives (16320 + 64) / 128 = 128. A transparent pixel
                // becomes black.
                for (int k = 0; k < 3; ++k) out[k] = uint8_t(a == 0 ? 0 : (c[k] * 255 + a / 2) / a);
                out[3] = uint8_t(a);
            }
    }
    cairo_surface_destroy(s);
    return image;
}

struct Pixel {
    int r, g, b, a;
};

// No bounds check: x and y must lie inside the image.
inline Pixel pixel(const exporter::RgbaImage& im, int x, int y) {
    const uint8_t* p = &im.pixels[(size_t(y) * im.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

inline bool near(Pixel p, Pixel q, int tolerance) {
    return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance &&
           std::abs(p.b - q.b) <= tolerance && std::abs(p.a - q.a) <= tolerance;
}

// Mean absolute difference per colour channel (0..255) of two opaque images of one size.
inline double mean_difference(const exporter::RgbaImage& a, const exporter::RgbaImage& b) {
    // Mismatched or unreadable images score the worst value, 255, so any threshold check fails.
    // Alpha is skipped.
    if (a.width != b.width || a.height != b.height || a.width == 0) return 255;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); i += 4)
        for (int k = 0; k < 3; ++k) sum += std::abs(int(a.pixels[i + k]) - int(b.pixels[i + k]));
    // Two 1 x 1 images differing by 3 in red alone score 3 / 3 = 1.
    return sum / (3.0 * a.width * a.height);
}

inline bool have_program(const char* name) {
    // The shell's command -v exits 0 only when the name resolves, and its output is discarded.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace testing_support
