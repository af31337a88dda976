// The Export window: file and format, size in pixels or as a multiple of the canvas, transparency, mesh
// resolution, the animation's t range, frame rate and duration, and the progress of a running export.
#pragma once

#include "app/studio.h"

namespace app {

// `canvas_width`, `canvas_height`: the canvas on screen, for "× canvas" sizes.
void export_window(Studio& s, double now, float canvas_width, float canvas_height);

} // namespace app
