// The frame-image hand-over: what the studio does with an image of a finished frame.
#pragma once

#include "app/shell.h"
#include "app/studio.h"

namespace app {

// Saves the requested screenshot and reports it in the bottom bar; in screenshot-and-exit mode it closes
// the window, with status 1 and a message on standard error when the save failed.
void deliver_frame_image(Studio& s, FrameIO& io, const FrameImage& image);

} // namespace app
