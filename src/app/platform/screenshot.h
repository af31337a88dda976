// PNG screenshots: a frame image (premultiplied sRGB) written as a straight-alpha 8-bit RGBA PNG.
#pragma once

#include <optional>
#include <string>

#include "app/shell.h"

namespace app {

// Writes `image` to `path` as a PNG; empty on success, else a description of what went wrong.
std::optional<std::string> save_png(const std::string& path, const FrameImage& image);

} // namespace app
