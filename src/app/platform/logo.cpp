// PNG decoding from memory with libpng's simplified API.
#include "app/platform/logo.h"

#include <png.h>

#include <cstring>

#include "app/platform/assets.h"

namespace app {

// Fills `image` from the header first, then checks its size, then decodes into a buffer sized from
// that header. Once the header has been read, each failure path frees `image` before returning.
// `version` must be set before the header read.
std::optional<DecodedImage> decode_png(std::span<const uint8_t> data) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (data.empty() || !png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return std::nullopt;
    // Refuse absurd headers before allocating for them; the libpng limits already cap each side.
    constexpr size_t MAX_PIXELS = size_t{1} << 28;
    // A zero side is rejected. The cap of 2^28 pixels bounds the RGBA buffer at 4 bytes each, so
    // at most 1 GiB.
    if (image.width == 0 || image.height == 0 || size_t{image.width} * image.height > MAX_PIXELS) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Set after the header is read, so libpng converts whatever it found to 8-bit RGBA.
    // PNG_IMAGE_SIZE then gives width × height × 4 bytes, and the stride of 0 means tightly packed
    // rows.
    image.format = PNG_FORMAT_RGBA;
    DecodedImage out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

std::optional<DecodedImage> decode_logo() { return decode_png(embedded_logo_png()); }

// An empty uploader or an undecodable image yields no texture rather than an error.
std::optional<Texture> upload_logo(const TextureUploader& upload) {
    if (!upload) return std::nullopt;
    std::optional<DecodedImage> image = decode_logo();
    if (!image) return std::nullopt;
    return upload("zorvane_logo", image->width, image->height, image->pixels.data());
}

} // namespace app
