// The size check of canvas exports, apart from the painters: the command line checks --size with it
// before anything is drawn.
#include <fmt/format.h>

#include "export/canvas.h"

namespace exporter {

std::optional<std::string> canvas_size_error(int width, int height) {
    if (width < 1 || height < 1 || width > MAX_CANVAS_SIDE || height > MAX_CANVAS_SIDE)
        return fmt::format("the size must be between 1x1 and {0}x{0} pixels, not {1}x{2}", MAX_CANVAS_SIDE, width,
                           height);
    const int64_t pixels = int64_t(width) * height;
    if (pixels > MAX_CANVAS_PIXELS)
        return fmt::format("{}x{} is {:.1f} million pixels; an export may have at most {} million", width, height,
                           double(pixels) / 1e6, MAX_CANVAS_PIXELS / 1'000'000);
    return std::nullopt;
}

} // namespace exporter
