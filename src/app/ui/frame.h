// The frame function the shells call.
#pragma once

#include "app/shell.h"
#include "app/studio.h"

namespace app {

// One frame of the studio: the frame image delivered, step_frame (screenshot schedule, shortcut keys,
// clock, animation, geometry), the theme installed when it changed, the interface laid out (its widgets
// call the edit layer), the canvas painted once every window has made its edits, and the run of edits
// sealed when no widget is active.
void run_frame(Studio& s, FrameIO& io);

} // namespace app
