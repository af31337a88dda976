// PNG screenshots through the studio's PNG writer (export/png.h).
//
// The frame image arrives premultiplied (the renderer's blending output); the file holds straight alpha.
// Un-premultiplying happens in linear light so translucent edges keep their brightness, one row at a
// time, so memory stays at one row whatever the image size.
#include "app/platform/screenshot.h"

#include "export/file_types.h"
#include "export/png.h"

#include <fmt/format.h>

#include <array>
#include <filesystem>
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
std::optional<std::string> check_extension(const std::string& path) {
    if (exporter::file_type_for(path) == exporter::FileType::Png) return std::nullopt;
    // A leading dot names a hidden file, not an extension (".png" alone has none).
    const std::string ext = std::filesystem::path(path).extension().string();
    if (ext.empty() || ext == ".")
        return std::string("unsupported image format: the file name has no extension (only .png is supported)");
    return fmt::format("unsupported image format '{}' (only .png is supported)", ext);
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

    // Converted one row at a time as the writer asks for it, so memory stays at one row whatever the size.
    const size_t stride = static_cast<size_t>(image.width) * 4;
    return exporter::write_png(path, image.width, image.height, [&](int y, uint8_t* row) {
        unpremultiply_row(image.pixels.data() + stride * static_cast<size_t>(y), row, image.width);
    });
}

} // namespace app
