// The embedded application image, decoded for the window icon and the top-bar logo texture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/studio.h"

namespace app {

// Straight-alpha RGBA pixels, top row first, 4 bytes per pixel.
struct DecodedImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// Decodes a PNG of any colour type and depth to 8-bit RGBA; empty when the data is not a readable PNG.
std::optional<DecodedImage> decode_png(std::span<const uint8_t> data);

// The embedded application image (256 x 256), decoded.
std::optional<DecodedImage> decode_logo();

// The embedded image uploaded as the top-bar logo texture; empty without an uploader or a GPU.
std::optional<Texture> upload_logo(const TextureUploader& upload);

} // namespace app
