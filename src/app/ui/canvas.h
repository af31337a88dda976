// The central canvas: pointer input to view changes, then the current mode's picture.
#pragma once

#include "app/shell.h"
#include "app/studio.h"

namespace app {

// ImGui reports wheel notches; the canvas factors are per point of scroll, and one notch scrolls
// 50 points in the usual toolkits.
inline constexpr float WHEEL_POINTS_PER_STEP = 50.0f;

// Lays out the canvas and turns the pointer over it into view edits; the picture waits for
// paint_canvas_now.
void canvas(Studio& s, FrameIO& io);
// Paints the canvas laid out this frame into its window, after every window has made its edits: the
// flagged geometry is built first, so the picture shows this frame's state.
void paint_canvas_now(Studio& s);

} // namespace app
