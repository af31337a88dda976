// PNG screenshot writer.
//
// The frame image arrives premultiplied (the renderer's blending output); the file holds straight alpha.
// Un-premultiplying happens in linear light so translucent edges keep their brightness, one row at a
// time, so memory stays at one row whatever the image size.
#include "app/platform/screenshot.h"

#include "fileio/atomic_file.h"

#include <fmt/format.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace app {

namespace {

// sRGB byte → linear light, with the 8-bit breakpoint C ≤ 10 of IEC 61966-2-1.
const std::array<double, 256>& srgb_decode_table() {
    static const std::array<double, 256> TABLE = [] {
        std::array<double, 256> t{};
        for (int c = 0; c < 256; ++c) t[c] = c <= 10 ? c / 3294.6 : std::pow((c + 14.025) / 269.025, 2.4);
        return t;
    }();
    return TABLE;
}

uint8_t srgb_encode(double v) {
    double c;
    if (v <= 0)
        c = 0;
    else if (v <= 0.0031308)
        c = 3294.6 * v;
    else if (v <= 1)
        c = 269.025 * std::pow(v, 1.0 / 2.4) - 14.025;
    else
        c = 255; // premultiplied colour brighter than its alpha allows: saturate
    long r = std::lround(c);
    return static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

// Premultiplied → straight for one row. Opaque pixels (every pixel of a window image) and fully
// transparent ones pass through untouched.
void unpremultiply_row(const uint8_t* src, uint8_t* dst, int width) {
    const std::array<double, 256>& decode = srgb_decode_table();
    for (int x = 0; x < width; ++x, src += 4, dst += 4) {
        uint8_t a = src[3];
        if (a == 255 || a == 0) {
            std::memcpy(dst, src, 4);
            continue;
        }
        double alpha = a / 255.0;
        for (int k = 0; k < 3; ++k) dst[k] = srgb_encode(decode[src[k]] / alpha);
        dst[3] = a;
    }
}

// "png" in any letter case, as the extension of the last path component; else an error text.
std::optional<std::string> check_extension(std::string_view path) {
    size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    // A leading dot names a hidden file, not an extension (".png" alone has none).
    if (dot == std::string_view::npos || dot == 0)
        return std::string(
            "unsupported image format: the file name has no extension (only .png is supported)");
    std::string_view ext = name.substr(dot + 1);
    bool is_png = ext.size() == 3;
    for (size_t i = 0; is_png && i < 3; ++i) is_png = (ext[i] | 0x20) == "png"[i];
    if (!is_png) return fmt::format("unsupported image format '.{}' (only .png is supported)", ext);
    return std::nullopt;
}

struct WriteState {
    FILE* file = nullptr;
    char error[256] = {};
};

void set_error(WriteState& state, const char* text) {
    if (state.error[0] == '\0') std::snprintf(state.error, sizeof state.error, "%s", text);
}

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    set_error(*static_cast<WriteState*>(png_get_error_ptr(png)), message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Output through stdio, so write failures carry the system's description rather than libpng's generic one.
void write_data(png_structp png, png_bytep data, size_t length) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, state->file) != length) {
        char text[200];
        std::snprintf(text, sizeof text, "write failed: %s", std::strerror(errno));
        set_error(*state, text);
        png_error(png, state->error);
    }
}

void flush_data(png_structp png) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    if (std::fflush(state->file) != 0) {
        char text[200];
        std::snprintf(text, sizeof text, "write failed: %s", std::strerror(errno));
        set_error(*state, text);
        png_error(png, state->error);
    }
}

// Runs the encoder; false with state.error set on failure. libpng reports errors by longjmp, so nothing
// with a destructor lives in this frame.
bool encode(WriteState& state, const FrameImage& image, uint8_t* row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        set_error(state, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &state, write_data, flush_data);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(image.width) * 4;
    for (int y = 0; y < image.height; ++y) {
        unpremultiply_row(image.pixels.data() + stride * static_cast<size_t>(y), row, image.width);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::optional<std::string> save_png(const std::string& path, const FrameImage& image) {
    if (auto error = check_extension(path)) return error;
    if (image.width <= 0 || image.height <= 0)
        return fmt::format("invalid image size {}x{}", image.width, image.height);
    const size_t expected = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
    if (image.pixels.size() != expected)
        return fmt::format("pixel buffer holds {} bytes, expected {} for {}x{} RGBA", image.pixels.size(),
                           expected, image.width, image.height);
    // fopen would stop at an embedded NUL and create a different file.
    if (path.find('\0') != std::string::npos) return std::string(std::strerror(EINVAL));

    // Written beside the target and renamed over it when complete: a failed save leaves no partial file and
    // an older screenshot of that name intact.
    WriteState state;
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 4);
    const std::optional<std::string> error = fileio::write_atomically(path, [&](std::FILE* f) {
        state.file = f;
        return encode(state, image, row.data());
    });
    if (!error) return std::nullopt;
    return std::string(state.error[0] ? state.error : error->c_str());
}

} // namespace app
