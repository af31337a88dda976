// The frame-image hand-over (see frame_image.h).
#include "app/platform/frame_image.h"

#include <cstdio>

#include <fmt/format.h>

#include "app/platform/screenshot.h"
#include "fileio/printable_path.h"

namespace app {

void deliver_frame_image(Studio& s, FrameIO& io, const FrameImage& image) {
    if (!s.session.screenshot_path) return;
    std::string path = std::move(*s.session.screenshot_path);
    s.session.screenshot_path.reset();
    std::optional<std::string> error = save_png(path, image);
    const std::string shown = fileio::printable_path(path);
    s.session.screenshot_message =
        error ? fmt::format("PNG save failed: {}: {}", shown, *error) : fmt::format("Saved PNG: {}", shown);
    s.session.screenshot_failed = error.has_value();
    s.session.document_message.reset();
    if (s.session.screenshot_exit_path) {
        s.session.screenshot_exit_path.reset();
        io.close = true;
        // A failed save in screenshot-and-exit mode must not look like success to a script.
        if (error) {
            std::fprintf(stderr, "Error: %s\n", s.session.screenshot_message->c_str());
            io.exit_status = 1;
        }
    }
}

} // namespace app
